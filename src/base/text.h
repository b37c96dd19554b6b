// Small text routines of the ground floor, used by the option parsers, the
// definition file reader, the tag and FEN readers, the comment handling and the
// export's tag writer. C-locale rules throughout: the high half of the byte
// range is neither white space nor a digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvane {

// Result of parse_decimal: the value (unsigned 32-bit, wrapping), and whether
// the scan stopped on something other than the end of the text.
struct DecimalParse {
  std::uint32_t value = 0;
  bool parse_error = false;
  const char* parse_error_at = nullptr;  // where the digits stopped, when parse_error
};

// Reads an optional sign (skipped, it does not change the value) and decimal digits.
// An empty text is an error at its start; a lone sign gives 0 without error.
DecimalParse parse_decimal(const char* text);

// C-locale white space: blank, tab, newline, vertical tab, form feed, carriage return.
inline bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips white space from `position`; returns the start of the next word, or nullptr
// when none is left. Stores the word's length (0 when none) when `length` is given.
const char* next_word(const char* position, std::size_t* length);
char* next_word(char* position, std::size_t* length);

// Replaces, in place, every `from` by `to` up to the NUL the text had on entry.
void replace_char(char* text, char from, char to);

// Rewrites `text` in place so that its words are separated by exactly one blank,
// with no white space at either end.
void squeeze_spaces(char* text);
void squeeze_spaces(std::string& text);

}  // namespace orvane
