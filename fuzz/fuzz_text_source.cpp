// Opens arbitrary bytes as text, twice: once delivered in whole blocks and read
// in large reads, once delivered 1 to 8 bytes at a time (chosen by the first
// input byte) and read in small reads. Neither may crash or hang, an error
// must stay, and when both succeed they must give the same text. (A success on
// one side only is allowed: libzstd's streaming decoder can judge a malformed
// frame header differently when its bytes arrive a few at a time.)
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/byte_stream.h"

namespace {

constexpr std::size_t TEXT_LIMIT = std::size_t{1} << 20;

struct Outcome {
  bool refused = false;
  orvane::StreamErrorKind error = orvane::STREAM_OK;
  std::string text;
};

Outcome read_all(const std::string& bytes, std::size_t raw_max_read, std::size_t chunk) {
  Outcome outcome;
  orvane::OpenedSource opened = orvane::open_text_stream(std::make_unique<orvane::MemorySource>(bytes, raw_max_read));
  if (opened.error.failed()) {
    outcome.refused = true;
    return outcome;
  }
  std::string buffer(chunk, '\0');
  for (;;) {
    const orvane::ReadResult got = opened.source->read(buffer.data(), chunk);
    if (got.error.failed()) {
      outcome.error = got.error.kind;
      // The error stays.
      if (opened.source->read(buffer.data(), chunk).error.kind != got.error.kind) std::abort();
      return outcome;
    }
    if (got.count == 0) return outcome;
    if (got.count > chunk) std::abort();
    outcome.text.append(buffer.data(), got.count);
    // Compressed data can expand a thousandfold: both sides stop at the same length.
    if (outcome.text.size() >= TEXT_LIMIT) {
      outcome.text.resize(TEXT_LIMIT);
      return outcome;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t small = data[0] % 8 + 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome whole = read_all(bytes, 0, 1 << 16);
  const Outcome pieces = read_all(bytes, small, small + 2);
  const bool whole_ok = !whole.refused && whole.error == orvane::STREAM_OK;
  const bool pieces_ok = !pieces.refused && pieces.error == orvane::STREAM_OK;
  if (whole_ok && pieces_ok && whole.text != pieces.text) std::abort();
  return 0;
}
