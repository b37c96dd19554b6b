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
  std::size_t length = 99;
  EXPECT_EQ(next_word("   ", &length), nullptr);
  EXPECT_EQ(length, 0u);
  const char* text = "ab cd";
  EXPECT_EQ(next_word(text, &length), text);
  EXPECT_EQ(length, 2u);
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
  };
  for (const auto& [in, out] : cases) {
    std::string s = in;
    squeeze_spaces(s);
    EXPECT_EQ(s, out) << '"' << in << '"';
  }
}

TEST(ReplaceChar, ReplacesUpToTheOriginalEnd) {
  char line[] = "a\nb\n";
  replace_char(line, '\n', '\0');
  EXPECT_EQ(std::memcmp(line, "a\0b\0", 5), 0);
  char empty[] = "";
  replace_char(empty, 'a', 'b');
  EXPECT_STREQ(empty, "");
}

}  // namespace
}  // namespace orvane
