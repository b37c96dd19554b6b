// Small text routines of the ground floor, used by the option parsers, the
// definition file reader, the tag and FEN readers, the comment handling and the
// export's tag writer. C-locale rules throughout: the high half of the byte
// range is neither white space nor a digit.
//
// Also the character set of the stored texts, the IBM PC character set (code
// page 437), which import converts to and export may write as UTF-8.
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
constexpr bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Skips white space from `position`; returns the start of the next word, or nullptr
// when none is left. Stores the word's length (0 when none) when `length` is given.
const char* next_word(const char* position, std::size_t* length);
char* next_word(char* position, std::size_t* length);

// Replaces, in place, every `from` by `to` up to the NUL the text had on entry.
void replace_char(char* text, char from, char to);

// Rewrites `text` in place so that its words are separated by exactly one blank,
// with no white space at either end. Returns the new length.
std::size_t squeeze_spaces(char* text);
void squeeze_spaces(std::string& text);

// ---- Code page 437 and UTF-8 ------------------------------------------------------

// The Unicode characters of code page 437, bytes 0x80..0xFF.
inline constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 C, ue, e, a, ae ...
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The Unicode character that the code page 437 byte stands for (bytes below
// 0x80 stand for themselves; the stored control bytes keep their meaning).
constexpr char32_t cp437_code_point(unsigned char byte) { return byte < 0x80 ? byte : CP437_HIGH[byte - 0x80]; }

// The longest UTF-8 encoding of one character.
inline constexpr std::size_t UTF8_MAX_LENGTH = 4;

// Writes the UTF-8 encoding of `c` (at most U+10FFFF) to `out`, which has room
// for UTF8_MAX_LENGTH bytes, and returns its length.
constexpr std::size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}
void append_utf8(std::string& out, char32_t c);

// Whether the byte continues a character in UTF-8 (10xxxxxx) rather than starting one.
constexpr bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace orvane
