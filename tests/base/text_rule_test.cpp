// The text-or-binary rule: small fixtures on either side of it, a real
// ChessBase database, and every file of the shared PGN corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/byte_stream.h"
#include "base/stream_test_support.h"

namespace orvane {
namespace {

using namespace std::string_literals;
using namespace testing_support;

// A PGN game XORed with a running key: what a scrambled record looks like.
std::string scrambled(const std::string& text) {
  // The key steps before it is used, so 0x65 itself is not what the first byte meets: 0x65 * 29 +
  // 17 is 2946, which the cast wraps to 0x82, and '[' (0x5B) becomes 0xD9. The next key is 0xCB,
  // which turns 'E' (0x45) into 0x8E. The length stays that of the text, and the result is the
  // same on every run.
  std::string out = text;
  std::uint8_t key = 0x65;
  for (char& c : out) {
    key = static_cast<std::uint8_t>(key * 29 + 17);
    c = static_cast<char>(c ^ key);
  }
  return out;
}

const std::string GAME = "[Event \"Casual\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Qh5 Nc6 "
                         "3. Bc4 Nf6 4. Qxf7# 1-0\n";

// Every row is judged twice, by not_text_reason on the bare bytes and by read_text through a whole
// stream, so the rule and the code that opens streams cannot drift apart.
TEST(TextRule, FixturesOnEitherSide) {
  const struct {
    const char* what;
    // Rows with NUL bytes need the s suffix, which keeps the literal's full length; without it
    // "\0\x01\x02" would convert to an empty string and test nothing. A hex escape also runs on
    // through any hex digit, which is why the ELF row splits its literal before the E.
    std::string bytes;
    const char* refused_as;  // nullptr: accepted
  } cases[] = {
      {"plain ASCII", GAME, nullptr},
      {"empty", "", nullptr},
      {"CRLF line ends", "[Event \"x\"]\r\n\r\n1. e4 *\r\n", nullptr},
      {"NUL padding at the end", GAME + "\0\0"s, nullptr},
      {"a NUL byte inside", "[Event \"x\0\"]\n1. e4 *\n"s, nullptr},
      {"short text of three control bytes", "\0\x01\x02"s, nullptr},
      {"DOS end-of-file byte", GAME + "\x1A", nullptr},
      {"form feed between games", GAME + "\f" + GAME, nullptr},
      {"Latin-1", "[White \"M\xFCller, J\xF6rg\"]\n1. e4 *\n", nullptr},
      {"code page 437", "[White \"Andr\x82\"]\n{\xAE\xAF} 1. d4 *\n", nullptr},
      {"UTF-8", "[White \"M\xC3\xBCller\"]\n{\xE2\x99\x94 \xE2\x80\x94} 1. e4 *\n", nullptr},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + GAME, nullptr},
      {"long text with a few control bytes", sample_text(4000) + "\x01\x02\x03\x04\x05", nullptr},
      {"zip archive", "PK\x03\x04\x14\0\0\0\x08\0games.pgn"s, "zip archive"},
      {"empty zip archive", "PK\x05\x06"s + std::string(18, '\0'), "zip archive"},
      {"7z archive", "7z\xBC\xAF\x27\x1C\0\x04"s, "7z archive"},
      {"compress (.Z)", "\x1F\x9D\x90[Event"s, "compress (.Z) data"},
      {"ELF program", "\x7F" "ELF\x02\x01\x01"s + std::string(9, '\0'), "an executable program"},
      {"UTF-16 text", "\xFF\xFE[\0E\0v\0e\0n\0t\0"s, "UTF-16 text"},
      {"UTF-16 without a mark", "[\0E\0v\0e\0n\0t\0 \0\"\0x\0\"\0]\0"s, "binary data"},
      {"random binary", random_bytes(4096), "binary data"},
      {"short random binary", random_bytes(64, 3), "binary data"},
      {"scrambled game record", scrambled(GAME), "binary data"},
      {"database index", "\0\0\0\x02\0\0\0\x02\0\0\0\xE3"s, "binary data"},
  };
  for (const auto& [what, bytes, refused_as] : cases) {
    const char* reason = not_text_reason(bytes);
    if (refused_as == nullptr) {
      // The message is built only when the check fails, and reason is not null then, so streaming
      // it is valid.
      EXPECT_EQ(reason, nullptr) << what << " refused as " << reason;
      const Drained got = read_text(bytes);
      EXPECT_FALSE(got.error.failed()) << what;
      // Accepted bytes come back unchanged: byte-order mark, carriage returns and trailing NULs
      // included. A failure prints the label, not the contents.
      EXPECT_TRUE(got.text == bytes) << what;
    } else {
      EXPECT_STREQ(reason, refused_as) << what;
      // read_text returns the refusal in the same field as a read error, and its detail must be
      // the very wording that not_text_reason gave.
      const Drained got = read_text(bytes);
      EXPECT_EQ(got.error.kind, STREAM_NOT_TEXT) << what;
      EXPECT_STREQ(got.error.detail, refused_as) << what;
    }
  }
}

// Only the first block counts: binary bytes later on are the reader's business.
TEST(TextRule, LooksAtTheFirstBlockOnly) {
  // sample_text cuts its result to exactly the size asked for, so the first random byte is the
  // first one past the checked block.
  const std::string text = sample_text(TEXT_CHECK_SIZE) + random_bytes(10000);
  EXPECT_EQ(not_text_reason(text), nullptr);
  // The 100 goes to the MemorySource as max_read; drain still asks for 65536 bytes at a time.
  const Drained got = read_text(text, 100);
  EXPECT_FALSE(got.error.failed());
  EXPECT_TRUE(got.text == text);
}

// The decision about compressed data is made on the text inside it.
TEST(TextRule, AppliesToTheDecompressedText) {
  // COMPRESSION_NONE is left out because it has no inner text to unpack; the fixtures above cover
  // plain bytes.
  for (const Compression compression : {COMPRESSION_GZIP, COMPRESSION_BZIP2, COMPRESSION_XZ, COMPRESSION_ZSTD}) {
    const char* name = compression_name(compression);
    EXPECT_EQ(read_text(compress(compression, random_bytes(5000))).error.kind, STREAM_NOT_TEXT) << name;
    EXPECT_STREQ(read_text(compress(compression, "PK\x03\x04 etc.")).error.detail, "zip archive") << name;
    // The inner layer is gzip under each outer format, gzip in gzip included. Only one layer is
    // unpacked, and finding compressed data beneath it is a refusal with its own wording.
    EXPECT_STREQ(read_text(compress(compression, compress(COMPRESSION_GZIP, GAME))).error.detail,
                 "compressed twice")
        << name;
    // A NUL after the game is accepted inside compressed data as well, and has to survive
    // decompression.
    const Drained good = read_text(compress(compression, GAME + "\0"s));
    EXPECT_FALSE(good.error.failed()) << name;
    EXPECT_TRUE(good.text == GAME + "\0"s) << name;
  }
}

// A database written by orvane32 itself: neither file is text, compressed or not.
TEST(TextRule, RefusesRealDatabaseFiles) {
  const TestDirectory dir("streams");
  const std::string base = dir.file("games");
  // The import has to succeed first, since the loop reads the two files it leaves beside base; the
  // program's own output explains a failure.
  const Outcome import = ProgramRunner(dir.path()).run({"-i", "-q", ORVANE_TEST_DATA_DIR "/example.pgn", base});
  ASSERT_EQ(import.status, 0) << import.out << import.err;
  for (const char* extension : {".cbf", ".cbi"}) {
    const std::string bytes = read_file(base + extension);
    // Empty input counts as text, so an empty database file would otherwise show up below as a
    // puzzling acceptance.
    ASSERT_FALSE(bytes.empty()) << extension;
    // The refusal has to come from opening the file, before anything is read from the source.
    OpenedSource opened = open_text_source(base + extension);
    EXPECT_EQ(opened.error.kind, STREAM_NOT_TEXT) << extension;
    EXPECT_EQ(read_text(compress(COMPRESSION_GZIP, bytes)).error.kind, STREAM_NOT_TEXT) << extension;
    EXPECT_EQ(read_text(compress(COMPRESSION_ZSTD, bytes)).error.kind, STREAM_NOT_TEXT) << extension;
  }
}

// Every file of the shared corpus (PGN with NUL bytes, Latin-1, UTF-8, BOMs,
// text that is not PGN) is text and reads back byte for byte.
TEST(TextRule, AcceptsEveryCorpusFile) {
  const std::filesystem::path corpus = ORVANE_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    // The recursive walk yields directories too, and those cannot be opened as text.
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().string();
    OpenedSource opened = open_text_source(name);
    ASSERT_FALSE(opened.error.failed()) << name << ": " << describe_stream_error(opened.error);
    // A file mistaken for compressed data would be unpacked, and the comparison with its raw bytes
    // below would mean nothing.
    EXPECT_EQ(opened.compression, COMPRESSION_NONE) << name;
    const Drained got = testing_support::drain(*opened.source);
    EXPECT_FALSE(got.error.failed()) << name;
    EXPECT_TRUE(got.text == read_file(name)) << name;
    ++files;
  }
  // A corpus directory without files would otherwise pass with nothing checked.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace orvane
