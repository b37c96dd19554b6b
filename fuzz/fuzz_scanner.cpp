// Scans arbitrary bytes to the end, three times: once with whole blocks, once
// with reads of 1 to 8 bytes (chosen by the first input byte), and once taking
// the plain tokens the scanner hands out in place whenever it has one. All
// three scans must give the same tokens, and every newline of the input must be
// counted once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "import/scanner.h"

namespace {

struct Token {
  int code;
  std::string text;
  std::uint32_t line;
  bool operator==(const Token&) const = default;
};

std::vector<Token> scan(std::vector<char>& bytes, std::size_t max_read, bool plain_first = false) {
  std::vector<Token> tokens;
  orvane::MemorySource input(std::string(bytes.begin(), bytes.end()));
  orvane::Scanner scanner;
  scanner.max_read = max_read;
  orvane::scanner_set_input(scanner, &input);
  for (;;) {
    orvane::PlainToken plain;
    if (plain_first && orvane::peek_plain_token(scanner, plain)) {
      if (plain.length == 0) std::abort();
      orvane::take_plain_token(scanner, plain);
      tokens.push_back({plain.code, std::string(plain.text, plain.length), scanner.line_number});
      continue;
    }
    const int code = orvane::next_token(scanner);
    if (code == orvane::TOK_END && scanner.token_length == 0) break;
    if (scanner.token_length == 0) std::abort();  // every token consumes input
    tokens.push_back({code, std::string(scanner.token_text, scanner.token_length), scanner.line_number});
  }
  tokens.push_back({0, "", scanner.line_number});
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t small_reads = 1 + data[0] % 8;
  std::vector<char> bytes(data + 1, data + size);

  const std::vector<Token> whole = scan(bytes, 0);
  const std::vector<Token> pieces = scan(bytes, small_reads);
  if (whole != pieces) std::abort();
  if (scan(bytes, 0, true) != whole || scan(bytes, small_reads, true) != whole) std::abort();

  std::uint32_t newlines = 0;
  for (char c : bytes) newlines += c == '\n';
  if (whole.back().line != 1 + newlines) std::abort();
  return 0;
}
