// Helpers for the byte stream tests: text to compress, every compression with
// its file suffix, and reading a source to its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_stream.h"
#include "test_support.h"

namespace orvane::testing_support {

inline constexpr Compression ALL_COMPRESSIONS[] = {COMPRESSION_NONE, COMPRESSION_GZIP, COMPRESSION_BZIP2,
                                                   COMPRESSION_XZ, COMPRESSION_ZSTD};

inline const char* suffix_of(Compression compression) {
  switch (compression) {
    case COMPRESSION_GZIP:
      return ".gz";
    case COMPRESSION_BZIP2:
      return ".bz2";
    case COMPRESSION_XZ:
      return ".xz";
    case COMPRESSION_ZSTD:
      return ".zst";
    case COMPRESSION_NONE:
      break;
  }
  return "";
}

// Deterministic bytes: `size` of PGN-like text, or of anything at all.
inline std::string sample_text(std::size_t size, std::uint32_t seed = 1) {
  static const char* const WORDS[] = {"e4",  "e5",  "Nf3", "Nc6",  "Bb5", "a6",   "O-O", "{a comment}",
                                      "1-0", "Qxd8+", "(",  ")",    "$14", "\r\n", "\n",  "[Event \"x\"]\n"};
  std::string text;
  std::uint32_t state = seed;
  while (text.size() < size) {
    state = state * 1664525u + 1013904223u;
    text += WORDS[(state >> 16) % 16];
    text += ' ';
  }
  text.resize(size);
  return text;
}
inline std::string random_bytes(std::size_t size, std::uint32_t seed = 7) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// `text` compressed as one member by the sinks under test.
inline std::string compress(Compression compression, const std::string& text) {
  std::string out;
  auto sink = make_compressor(compression, std::make_unique<StringSink>(out));
  EXPECT_FALSE(sink->write(text).failed());
  EXPECT_FALSE(sink->finish().failed());
  return out;
}

struct Drained {
  std::string text;
  StreamError error;
};

// Reads `source` to its end (or first error) in reads of `chunk` bytes.
inline Drained drain(ByteSource& source, std::size_t chunk = 1 << 16) {
  Drained drained;
  std::string buffer(chunk, '\0');
  for (;;) {
    const ReadResult got = source.read(buffer.data(), chunk);
    if (got.error.failed()) {
      drained.error = got.error;
      return drained;
    }
    if (got.count == 0) return drained;
    EXPECT_LE(got.count, chunk);
    drained.text.append(buffer.data(), got.count);
  }
}

// What open_text_stream makes of `bytes`: the refusal, or the text read.
inline Drained read_text(const std::string& bytes, std::size_t max_read = 0, std::size_t chunk = 1 << 16) {
  OpenedSource opened = open_text_stream(std::make_unique<MemorySource>(bytes, max_read));
  if (opened.error.failed()) return {"", opened.error};
  return drain(*opened.source, chunk);
}

}  // namespace orvane::testing_support
