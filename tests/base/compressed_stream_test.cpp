// Round trips through every format, concatenated members, and damaged data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/stream_test_support.h"

namespace orvane {
namespace {

using namespace testing_support;

std::string format_name(const ::testing::TestParamInfo<Compression>& info) {
  return compression_name(info.param);
}

class EveryFormat : public ::testing::TestWithParam<Compression> {};
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(ALL_COMPRESSIONS), format_name);
class CompressedFormat : public ::testing::TestWithParam<Compression> {};
INSTANTIATE_TEST_SUITE_P(Formats, CompressedFormat,
                         ::testing::Values(COMPRESSION_GZIP, COMPRESSION_BZIP2, COMPRESSION_XZ, COMPRESSION_ZSTD),
                         format_name);

// Larger than the sink's and the readers' 64 KiB buffers.
const std::string& long_text() {
  static const std::string text = sample_text(200000);
  return text;
}

TEST(CompressionNames, SuffixDecidesTheWrittenFormat) {
  const struct {
    const char* name;
    Compression expected;
  } cases[] = {
      {"games.pgn.gz", COMPRESSION_GZIP}, {"games.PGN.GZ", COMPRESSION_GZIP}, {"a.bz2", COMPRESSION_BZIP2},
      {"a.xz", COMPRESSION_XZ},           {"a.zst", COMPRESSION_ZSTD},        {"a.pgn", COMPRESSION_NONE},
      {"a.gz.pgn", COMPRESSION_NONE},     {"a.zstd", COMPRESSION_NONE},       {"-", COMPRESSION_NONE},
      {"gz", COMPRESSION_NONE},           {"", COMPRESSION_NONE},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(compression_for_name(name), expected) << name;
}

TEST(CompressionNames, MagicNumbersDecideTheReadFormat) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    Compression expected;
  } cases[] = {
      {"\x1F\x8B\x08"s, COMPRESSION_GZIP},
      {"BZh9"s, COMPRESSION_BZIP2},
      {"\xFD" "7zXZ\0"s, COMPRESSION_XZ},
      {"\xFD" "7zXZ"s, COMPRESSION_NONE},  // cut short
      {"\x28\xB5\x2F\xFD"s, COMPRESSION_ZSTD},
      {"\x50\x2A\x4D\x18"s, COMPRESSION_ZSTD},  // skippable frame
      {"\x5F\x2A\x4D\x18"s, COMPRESSION_ZSTD},
      {"\x60\x2A\x4D\x18"s, COMPRESSION_NONE},
      {"\x1F"s, COMPRESSION_NONE},
      {"BZ"s, COMPRESSION_NONE},
      {"[Event"s, COMPRESSION_NONE},
      {""s, COMPRESSION_NONE},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(detect_compression(bytes), expected) << testing::PrintToString(bytes);
  }
}

// Written by open_text_sink in pieces of every size, read by open_text_source
// in reads of 1 to 5 bytes and more, from a source that delivers its raw bytes
// a few at a time as well as in big blocks.
TEST_P(EveryFormat, RoundTripThroughFiles) {
  const Compression compression = GetParam();
  const TestDirectory dir("streams");
  const std::string name = dir.file(std::string("games.pgn") + suffix_of(compression));
  const std::string& text = long_text();

  OpenedSink opened = open_text_sink(name, false);
  ASSERT_FALSE(opened.error.failed());
  EXPECT_EQ(opened.compression, compression);
  std::size_t done = 0;
  bool big_written = false;
  for (std::size_t piece = 1; done < text.size(); piece = piece % 9 + 1) {
    // Small pieces, then one larger than the sink's buffer, then small again.
    const bool big = !big_written && done >= 30000;
    big_written = big_written || big;
    const std::size_t size = big ? 100000 : piece;
    const std::size_t take = std::min(size, text.size() - done);
    ASSERT_FALSE(opened.sink->write(text.data() + done, take).failed());
    done += take;
  }
  ASSERT_FALSE(opened.sink->finish().failed());
  EXPECT_EQ(read_file(name) == text, compression == COMPRESSION_NONE);

  OpenedSource source = open_text_source(name);
  ASSERT_FALSE(source.error.failed()) << describe_stream_error(source.error);
  EXPECT_EQ(source.compression, compression);
  const Drained whole = drain(*source.source);
  EXPECT_FALSE(whole.error.failed()) << describe_stream_error(whole.error);
  EXPECT_TRUE(whole.text == text);

  const std::string stored = read_file(name);
  const std::string part = text.substr(0, 70000);
  const std::string stored_part = compression == COMPRESSION_NONE ? part : compress(compression, part);
  const struct {
    std::size_t raw_max_read;
    std::size_t chunk;
  } reads[] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 4096}, {3, 7}, {5, 1 << 16}, {0, 1 << 20}};
  for (const auto& [raw_max_read, chunk] : reads) {
    const bool tiny = chunk <= 5 || raw_max_read != 0;
    const Drained got = read_text(tiny ? stored_part : stored, raw_max_read, chunk);
    EXPECT_FALSE(got.error.failed()) << describe_stream_error(got.error);
    EXPECT_TRUE(got.text == (tiny ? part : text)) << "raw reads of " << raw_max_read << ", reads of " << chunk;
  }
}

// Appending writes a new member; the reader goes through all of them, empty
// members included.
TEST_P(EveryFormat, AppendedMembersReadAsOneText) {
  const Compression compression = GetParam();
  const TestDirectory dir("streams");
  const std::string name = dir.file(std::string("games.pgn") + suffix_of(compression));
  const std::string pieces[] = {sample_text(5000, 1), "", long_text(), "[Event \"last\"]\n"};
  bool append = false;
  for (const std::string& piece : pieces) {
    OpenedSink opened = open_text_sink(name, append);
    ASSERT_FALSE(opened.error.failed());
    ASSERT_FALSE(opened.sink->write(piece).failed());
    ASSERT_FALSE(opened.sink->finish().failed());
    append = true;
  }
  const std::string expected = pieces[0] + pieces[1] + pieces[2] + pieces[3];
  OpenedSource source = open_text_source(name);
  ASSERT_FALSE(source.error.failed()) << describe_stream_error(source.error);
  const Drained got = drain(*source.source, 1000);
  EXPECT_FALSE(got.error.failed()) << describe_stream_error(got.error);
  EXPECT_TRUE(got.text == expected);

  // The same members split between raw reads of 3 bytes, read 5 at a time.
  const Drained small = read_text(read_file(name), 3, 5);
  EXPECT_FALSE(small.error.failed()) << describe_stream_error(small.error);
  EXPECT_TRUE(small.text == expected);
}

// Files made by the command-line tools, two members each: `tool -c a > f;
// tool -c b >> f`.
TEST_P(CompressedFormat, ToolMadeConcatenationsReadWhole) {
  const Compression compression = GetParam();
  const char* tool = compression_name(compression);  // the tools bear the formats' names
  if (!testing_support::have_command(tool)) GTEST_SKIP() << tool << " is not installed";
  const TestDirectory dir("streams");
  const std::string first = dir.file("first.pgn");
  const std::string second = dir.file("second.pgn");
  const std::string both = dir.file("both");  // no suffix: the magic number decides
  write_file(first, long_text());
  write_file(second, sample_text(3000, 9));
  const std::string command = std::string(tool) + " -q -c '" + first + "' > '" + both + "' && " + tool +
                              " -q -c '" + second + "' >> '" + both + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  OpenedSource source = open_text_source(both);
  ASSERT_FALSE(source.error.failed()) << describe_stream_error(source.error);
  EXPECT_EQ(source.compression, compression);
  const Drained got = drain(*source.source, 4093);
  EXPECT_FALSE(got.error.failed()) << describe_stream_error(got.error);
  EXPECT_TRUE(got.text == long_text() + sample_text(3000, 9));
}

// Damaged compressed data is an error, never a crash or a quiet end; the
// error stays.
TEST_P(CompressedFormat, TruncatedAndCorruptDataAreErrors) {
  const Compression compression = GetParam();
  const std::string text = sample_text(120000, 3);
  const std::string whole = compress(compression, text);
  const std::size_t magic_size = compression == COMPRESSION_GZIP    ? 2
                                 : compression == COMPRESSION_BZIP2 ? 3
                                 : compression == COMPRESSION_XZ    ? 6
                                                                    : 4;
  std::string middle_flipped = whole;
  middle_flipped[whole.size() / 2] = static_cast<char>(middle_flipped[whole.size() / 2] ^ 0x55);
  std::string end_flipped = whole;  // the integrity check or the end marker
  end_flipped[whole.size() - 3] = static_cast<char>(end_flipped[whole.size() - 3] ^ 0x01);
  const struct {
    const char* what;
    std::string bytes;
    StreamErrorKind expected;
  } cases[] = {
      {"magic number only", whole.substr(0, magic_size), STREAM_TRUNCATED},
      {"header only", whole.substr(0, 12), STREAM_TRUNCATED},
      {"half", whole.substr(0, whole.size() / 2), STREAM_TRUNCATED},
      {"last byte missing", whole.substr(0, whole.size() - 1), STREAM_TRUNCATED},
      {"byte changed in the middle", middle_flipped, STREAM_CORRUPT},
      {"byte changed near the end", end_flipped, STREAM_CORRUPT},
      {"garbage after the member", whole + "garbage after it", STREAM_CORRUPT},
      {"a whole member, then a cut one", whole + whole.substr(0, whole.size() / 3), STREAM_TRUNCATED},
  };
  for (const auto& [what, bytes, expected] : cases) {
    for (const std::size_t raw_max_read : {std::size_t{0}, std::size_t{7}}) {
      OpenedSource opened = open_text_stream(std::make_unique<MemorySource>(bytes, raw_max_read));
      ASSERT_FALSE(opened.error.failed()) << what << ": " << describe_stream_error(opened.error);
      const Drained got = drain(*opened.source, 1000);
      EXPECT_EQ(got.error.kind, expected) << what << ": " << describe_stream_error(got.error);
      // A damaged member may give wrong text before its check fails; a cut
      // one gives only true text.
      const std::string full = text + (bytes.size() > whole.size() ? text : "");
      if (expected == STREAM_TRUNCATED) {
        EXPECT_TRUE(full.starts_with(got.text)) << what << ": the text read is not the start of the original";
      }
      char byte;
      EXPECT_EQ(opened.source->read(&byte, 1).error.kind, expected) << what << ": the error did not stay";
    }
  }
}

// A header that asks for a huge window or dictionary is refused before
// anything is allocated for it.
TEST(StoredSizes, HugeWindowsAreRefused) {
  // zstd: the window descriptor follows the frame header descriptor when the
  // frame is not a single segment (a streamed frame never is); exponent 21
  // asks for a window of 2^31 bytes.
  std::string zstd = compress(COMPRESSION_ZSTD, sample_text(1000));
  ASSERT_EQ(zstd[4] & 0x20, 0);
  zstd[5] = static_cast<char>(21 << 3);
  // xz: the block header after the 12-byte stream header holds the LZMA2
  // filter (id 21, one property byte: the dictionary size; 40 is 4 GiB - 1)
  // and ends in the CRC32 of the header.
  std::string xz = compress(COMPRESSION_XZ, sample_text(1000));
  const std::size_t header_size = (static_cast<unsigned char>(xz[12]) + 1) * 4;
  ASSERT_EQ(xz[13] & 0xC0, 0);  // no sizes stored before the filter flags
  ASSERT_EQ(xz[14], 0x21);
  xz[16] = 40;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(xz.data() + 12), static_cast<uInt>(header_size - 4));
  for (int i = 0; i < 4; ++i) xz[12 + header_size - 4 + i] = static_cast<char>(crc >> (8 * i));
  for (const std::string& bytes : {zstd, xz}) {
    const Drained got = read_text(bytes);
    EXPECT_EQ(got.error.kind, STREAM_COMPRESSION_FAILED) << describe_stream_error(got.error);
  }
}

TEST(PlainText, EmptyFileIsAnEmptyText) {
  const TestDirectory dir("streams");
  write_file(dir.file("empty.pgn"), "");
  OpenedSource source = open_text_source(dir.file("empty.pgn"));
  ASSERT_FALSE(source.error.failed());
  EXPECT_EQ(source.compression, COMPRESSION_NONE);
  char byte;
  const ReadResult got = source.source->read(&byte, 1);
  EXPECT_EQ(got.count, 0u);
  EXPECT_FALSE(got.error.failed());
}

// A compressed member holding no text reads as an empty text.
TEST_P(EveryFormat, EmptyMemberIsAnEmptyText) {
  const Drained got = read_text(compress(GetParam(), ""));
  EXPECT_FALSE(got.error.failed()) << describe_stream_error(got.error);
  EXPECT_EQ(got.text, "");
}

// The compressing sinks pass on the failure of the sink they write into, and
// still finish it (so that its file is closed).
TEST_P(EveryFormat, CompressorReportsTheFailureOfItsOutput) {
  std::string out;
  auto plain = std::make_unique<testing_support::StringSink>(out, 100);
  testing_support::StringSink& inner = *plain;
  auto sink = make_compressor(GetParam(), std::move(plain));
  StreamError first;
  for (int i = 0; i < 40 && !first.failed(); ++i) first = sink->write(sample_text(10000, i + 1));
  const StreamError finished = sink->finish();
  EXPECT_EQ(finished.kind, STREAM_WRITE_FAILED);
  EXPECT_STREQ(finished.detail, "test failure");
  EXPECT_TRUE(inner.completed);
  EXPECT_EQ(sink->write("more").kind, STREAM_WRITE_FAILED);
  EXPECT_EQ(sink->finish().kind, STREAM_WRITE_FAILED);
}

TEST(StreamErrors, DescriptionsNameTheCauseAndTheDetail) {
  EXPECT_EQ(describe_stream_error({STREAM_CORRUPT, 0, "invalid block type"}),
            "corrupt compressed data (invalid block type)");
  EXPECT_EQ(describe_stream_error({STREAM_WRITE_FAILED, ENOSPC, ""}), "write failed: No space left on device");
  EXPECT_EQ(describe_stream_error({STREAM_BROKEN_PIPE, EPIPE, ""}), "broken pipe");
  EXPECT_EQ(describe_stream_error({STREAM_NOT_TEXT, 0, "zip archive"}), "not a text file (zip archive)");
}

}  // namespace
}  // namespace orvane
