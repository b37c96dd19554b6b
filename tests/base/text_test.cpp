/*
 * Checks small text helpers, mostly by running tables of inputs and expected results through them.
 * Where a helper returns a position, the tests compare addresses within the caller's own text, not
 * just characters. Helpers that edit in place get a fresh copy or a local array, so no state
 * passes from one test to another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/text.h"

namespace orvane {
namespace {

TEST(ParseDecimal, Cases) {
  struct Case {
    const char* text;
    std::uint32_t value;
    bool error;
    // Index of the character that stops the parse, used only when error is true. "6x" keeps the
    // value 6 and points at index 1; "" points at its terminator. A lone "+" is no error, and
    // "-65" gives 65.
    int error_offset;
  };
  const Case cases[] = {
      {"65", 65, false, 0}, {"6x", 6, true, 1}, {"x", 0, true, 0}, {"", 0, true, 0},
      {"+", 0, false, 0},   {"0", 0, false, 0}, {"-65", 65, false, 0},
      {"4294967296", 0, false, 0},  // wraps in unsigned 32-bit arithmetic
  };
  for (const auto& c : cases) {
    DecimalParse r = parse_decimal(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.parse_error, c.error) << c.text;
    if (c.error) {
      EXPECT_EQ(r.parse_error_at, c.text + c.error_offset) << c.text;
    }
  }
}

TEST(NextWord, FindsWordsAndLengths) {
  // Starts at a value no case expects, so the 0 below proves that length is written even when no
  // word is found.
  std::size_t length = 99;
  EXPECT_EQ(next_word("   ", &length), nullptr);
  EXPECT_EQ(length, 0u);
  const char* text = "ab cd";
  EXPECT_EQ(next_word(text, &length), text);
  EXPECT_EQ(length, 2u);
  // text + 2 is the space, so the search has to skip it and return the start of "cd".
  EXPECT_EQ(next_word(text + 2, &length), text + 3);
  EXPECT_EQ(length, 2u);
}

TEST(SqueezeSpaces, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a \t b  ", "a b"},
      {" \t\n ", ""},
      {"a b", "a b"},
      {"Varnik   -  Tolmar", "Varnik - Tolmar"},
      {"", ""},
      {"x", "x"},
      {"a\tb\r\nc\v\fd", "a b c d"},
      {"\t a  b ", "a b"},
  };
  for (const auto& [in, out] : cases) {
    std::string s = in;
    squeeze_spaces(s);
    EXPECT_EQ(s, out) << '"' << in << '"';
  }
}

// The rows sit on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF and
// 0x10000.
TEST(EncodeUtf8, EachLengthAtItsBounds) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'\0', std::string(1, '\0')},
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xFC, "\xC3\xBC"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20A7, "\xE2\x82\xA7"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [c, wanted] : cases) {
    char bytes[UTF8_MAX_LENGTH];
    const std::size_t length = encode_utf8(c, bytes);
    // The buffer gets no terminator, so the returned length delimits it; code point 0 is one byte
    // long, not empty.
    EXPECT_EQ(std::string(bytes, length), wanted) << std::hex << static_cast<std::uint32_t>(c);
    std::string appended = "x";
    append_utf8(appended, c);
    EXPECT_EQ(appended, "x" + wanted);
  }
}

TEST(Cp437CodePoint, LowBytesStandForThemselves) {
  const std::pair<unsigned char, char32_t> cases[] = {
      {0x00, 0x00}, {0x1F, 0x1F}, {'A', U'A'}, {0x7F, 0x7F}, {0x80, 0xC7}, {0x81, 0xFC},
      {0x9E, 0x20A7}, {0xE1, 0xDF}, {0xFE, 0x25A0}, {0xFF, 0xA0},
  };
  for (const auto& [byte, c] : cases) EXPECT_EQ(cp437_code_point(byte), c) << std::hex << int{byte};
}

TEST(ReplaceChar, ReplacesUpToTheOriginalEnd) {
  char line[] = "a\nb\n";
  replace_char(line, '\n', '\0');
  // Compares all five bytes, terminator included, because a string comparison would stop at the
  // first NUL written. The second newline lies beyond that NUL and must still be replaced.
  EXPECT_EQ(std::memcmp(line, "a\0b\0", 5), 0);
  char empty[] = "";
  replace_char(empty, 'a', 'b');
  EXPECT_STREQ(empty, "");
}

}  // namespace
}  // namespace orvane
