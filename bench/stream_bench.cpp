// Reading compressed text: the large real PGN file compressed at each format's
// default level, decompressed to nowhere through our readers (open_text_source
// over the file) and, when the build found libarchive, through libarchive's raw
// format with all its filters, the other way a program could read these
// formats. The compressed copies are written once, by our own sinks, into the
// bench directory below the system's temporary directory.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/byte_stream.h"

#if defined(ORVANE_HAVE_LIBARCHIVE)
#include <archive.h>
#endif

namespace orvane {
namespace {

const std::string BENCH_PGN = ORVANE_CORPUS_DIR "/bench/bench-1.pgn";

// The bench file in `compression`, made on first use; empty when the corpus is absent.
std::string compressed_copy(Compression compression) {
  if (!std::filesystem::exists(BENCH_PGN)) return "";
  if (compression == COMPRESSION_NONE) return BENCH_PGN;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvane-stream-bench";
  std::filesystem::create_directories(dir);
  const std::string suffix = compression == COMPRESSION_ZSTD    ? ".zst"
                             : compression == COMPRESSION_BZIP2 ? ".bz2"
                             : compression == COMPRESSION_XZ    ? ".xz"
                                                                : ".gz";
  const std::string name = (dir / "bench-1.pgn").string() + suffix;
  if (std::filesystem::exists(name)) return name;
  std::ifstream in(BENCH_PGN, std::ios::binary);
  // Written under another name with the same suffix, renamed when complete.
  const std::string part = (dir / "partial.pgn").string() + suffix;
  OpenedSink out = open_text_sink(part, false);
  if (out.error.failed()) return "";
  std::vector<char> block(1 << 16);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    if (out.sink->write(block.data(), static_cast<std::size_t>(in.gcount())).failed()) return "";
  }
  if (out.sink->finish().failed()) return "";
  std::filesystem::rename(part, name);
  return name;
}

// Times `read_all(name, buffer)`, which reads the whole file and returns the
// bytes of text it got, or -1 when it failed.
template <typename ReadAll>
void time_reading(benchmark::State& state, Compression compression, ReadAll read_all) {
  const std::string name = compressed_copy(compression);
  if (name.empty()) {
    state.SkipWithError("no bench file");
    return;
  }
  std::vector<char> buffer(1 << 16);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::int64_t got = read_all(name, buffer);
    if (got < 0) {
      state.SkipWithError("reading failed");
      return;
    }
    bytes += got;
  }
  state.SetBytesProcessed(bytes);
}

void read_direct(benchmark::State& state, Compression compression) {
  time_reading(state, compression, [](const std::string& name, std::vector<char>& buffer) -> std::int64_t {
    OpenedSource opened = open_text_source(name);
    if (opened.error.failed()) return -1;
    std::int64_t bytes = 0;
    for (;;) {
      const ReadResult got = opened.source->read(buffer.data(), buffer.size());
      if (got.error.failed()) return -1;
      if (got.count == 0) return bytes;
      bytes += static_cast<std::int64_t>(got.count);
    }
  });
}

#if defined(ORVANE_HAVE_LIBARCHIVE)
void read_libarchive(benchmark::State& state, Compression compression) {
  time_reading(state, compression, [](const std::string& name, std::vector<char>& buffer) -> std::int64_t {
    archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_raw(reader);
    archive_entry* entry = nullptr;
    std::int64_t bytes = -1;
    if (archive_read_open_filename(reader, name.c_str(), 1 << 16) == ARCHIVE_OK &&
        archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      la_ssize_t got;
      bytes = 0;
      while ((got = archive_read_data(reader, buffer.data(), buffer.size())) > 0) bytes += got;
      if (got < 0) bytes = -1;
    }
    archive_read_free(reader);
    return bytes;
  });
}
#endif

void register_benchmarks() {
  for (const Compression compression :
       {COMPRESSION_NONE, COMPRESSION_GZIP, COMPRESSION_BZIP2, COMPRESSION_XZ, COMPRESSION_ZSTD}) {
    const std::string format = compression_name(compression);
    benchmark::RegisterBenchmark(("ReadText/direct/" + format).c_str(), read_direct, compression)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
#if defined(ORVANE_HAVE_LIBARCHIVE)
    benchmark::RegisterBenchmark(("ReadText/libarchive/" + format).c_str(), read_libarchive, compression)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
#endif
  }
}

const int REGISTERED = (register_benchmarks(), 0);

}  // namespace
}  // namespace orvane
