#include "base/text.h"

#include <cstring>

namespace orvane {

DecimalParse parse_decimal(const char* text) {
  DecimalParse result;
  if (*text == '\0') {
    result.parse_error = true;
    result.parse_error_at = text;
    return result;
  }
  const char* p = text;
  if (*p == '+' || *p == '-') {
    ++p;
    if (*p == '\0') return result;
  }
  std::uint32_t value = 0;
  while (is_digit(static_cast<unsigned char>(*p))) {
    value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  result.value = value;
  if (*p != '\0') {
    result.parse_error = true;
    result.parse_error_at = p;
  }
  return result;
}

const char* next_word(const char* position, std::size_t* length) {
  while (is_space(static_cast<unsigned char>(*position))) ++position;
  std::size_t count = 0;
  while (position[count] != '\0' && !is_space(static_cast<unsigned char>(position[count]))) ++count;
  if (length != nullptr) *length = count;
  return count > 0 ? position : nullptr;
}

char* next_word(char* position, std::size_t* length) {
  return const_cast<char*>(next_word(static_cast<const char*>(position), length));
}

void replace_char(char* text, char from, char to) {
  std::size_t length = std::strlen(text);  // the NUL it had on entry ends the walk
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == from) text[i] = to;
  }
}

std::size_t squeeze_spaces(char* text) {
  // One pass: a run of white space becomes one blank, written only when a
  // word follows it and one stands before it.
  char* write = text;
  bool blank_due = false;
  for (const char* read = text; *read != '\0'; ++read) {
    const auto c = static_cast<unsigned char>(*read);
    if (c <= ' ' && is_space(c)) {  // every white space character is at most a blank
      blank_due = write != text;
      continue;
    }
    if (blank_due) {
      *write++ = ' ';
      blank_due = false;
    }
    *write++ = *read;
  }
  *write = '\0';
  return static_cast<std::size_t>(write - text);
}

void squeeze_spaces(std::string& text) { text.resize(squeeze_spaces(text.data())); }

void append_utf8(std::string& out, char32_t c) {
  char bytes[UTF8_MAX_LENGTH];
  out.append(bytes, encode_utf8(c, bytes));
}

}  // namespace orvane
