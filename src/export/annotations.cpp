// Symbols and comments of an exported game.
//
// Annotation data: ANNOT_MARK, then one entry per flagged move (in the order the
// walker meets the moves), each ended by ANNOT_MARK:
//   +1 move evaluation  +2 position evaluation  +3 prefix symbol  +4 reserved
//   +5.. comment text
// An entry may stop after any of its code bytes. The reader never looks past the
// stored length, so damaged data can only lose annotations, never read stray memory.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "export/export_state.h"

namespace orvane {

namespace {

bool only_blanks(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

constexpr std::uint8_t FIRST_HIGH_BYTE = 0x80;
constexpr std::uint8_t DELETE_BYTE = 0x7F;  // stands for the "with the idea" symbol
constexpr const char* DELETE_TEXT = "/\\ ";

// The accented letters of code page 437: C cedilla to U umlaut, a acute to
// N tilde, and sharp s.
constexpr std::uint8_t FIRST_LETTERS_END = 0x9A;
constexpr std::uint8_t SECOND_LETTERS_START = 0xA0;
constexpr std::uint8_t SECOND_LETTERS_END = 0xA5;
constexpr std::uint8_t SHARP_S = 0xE1;

constexpr bool letter_byte(std::uint8_t byte) {
  return (byte >= FIRST_HIGH_BYTE && byte <= FIRST_LETTERS_END) ||
         (byte >= SECOND_LETTERS_START && byte <= SECOND_LETTERS_END) || byte == SHARP_S;
}

// The UTF-8 of each letter byte, two bytes each (the letters lie between
// U+0080 and U+07FF, as checked below); unused for the other high bytes.
using Utf8Pair = std::array<char, 2>;

constexpr bool letters_take_two_bytes() {
  for (unsigned byte = FIRST_HIGH_BYTE; byte <= 0xFF; ++byte) {
    char bytes[UTF8_MAX_LENGTH] = {};
    const char32_t letter = cp437_code_point(static_cast<unsigned char>(byte));
    if (letter_byte(static_cast<std::uint8_t>(byte)) && encode_utf8(letter, bytes) != Utf8Pair{}.size()) {
      return false;
    }
  }
  return true;
}
static_assert(letters_take_two_bytes());

constexpr std::array<Utf8Pair, 128> LETTER_UTF8 = [] {
  std::array<Utf8Pair, 128> table{};
  for (unsigned i = 0; i < table.size(); ++i) {
    char bytes[UTF8_MAX_LENGTH] = {};
    encode_utf8(cp437_code_point(static_cast<unsigned char>(FIRST_HIGH_BYTE + i)), bytes);
    table[i] = {bytes[0], bytes[1]};
  }
  return table;
}();

// The characters of a text as a reader sees them: with UTF-8, the bytes that
// continue a character do not count.
int text_width(std::string_view text, bool utf8) {
  if (!utf8) return static_cast<int>(text.size());
  int width = 0;
  for (const char c : text) width += is_utf8_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return width;
}

// A comment asks for a diagram with the mark byte or the word "DIAGRAM" (or
// "DIAGRAMM") at its start; the request is taken off the text.
constexpr std::string_view DIAGRAM_WORD = "DIAGRAM";
constexpr char DIAGRAM_WORD_EXTRA = 'M';

bool take_diagram_request(const std::uint8_t*& text, std::size_t& count) {
  std::size_t skip = 0;
  if (count >= 1 && text[0] == DIAGRAM_MARK) {
    skip = 1;
  } else if (count >= DIAGRAM_WORD.size() &&
             std::string_view(reinterpret_cast<const char*>(text), DIAGRAM_WORD.size()) == DIAGRAM_WORD) {
    skip = DIAGRAM_WORD.size();
    if (count > skip && text[skip] == DIAGRAM_WORD_EXTRA) ++skip;
  } else {
    return false;
  }
  text += skip;
  count -= skip;
  return true;
}

// A delimiter character inside the text would end the comment early for a
// reader: it becomes '*'. Only an ASCII delimiter can stand in the text: the
// bytes from 0x80 up in a UTF-8 text are parts of its letters.
void mask_delimiter(std::string& words, std::uint8_t delimiter) {
  if (delimiter == 0 || delimiter >= FIRST_HIGH_BYTE) return;
  std::replace(words.begin(), words.end(), static_cast<char>(delimiter), '*');
}

void write_delimiter_counted(ExportState& state, std::uint8_t delimiter) {
  if (delimiter == 0) return;
  const char c = static_cast<char>(delimiter);
  state.write_counted(std::string_view(&c, 1));
}

// The words of a comment, separated by blanks (0x20 only; a run of them is one
// separator), filling lines up to LINE_LIMIT.
void write_words(ExportState& state, const std::string& words, bool utf8) {
  // Positions rather than pointers: the compiler then sees that no length
  // below can come out negative.
  const std::string_view text(words);
  std::size_t at = 0;
  bool first = true;
  for (;;) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    const std::size_t stop = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, stop - at);
    const int width = text_width(word, utf8);
    if (state.output_column + width >= LINE_LIMIT) {
      break_line(state);
      state.write_counted(word, width);
    } else if (first) {
      state.write_counted(word, width);
    } else {
      // The blank before the word is the text's own: both go in one piece.
      state.write_counted(text.substr(at - 1, word.size() + 1), width + 1);
    }
    first = false;
    at = stop;
  }
}

}  // namespace

bool is_letter_byte(std::uint8_t byte) { return letter_byte(byte); }

void append_number(std::string& out, long value) {
  char digits[std::numeric_limits<unsigned long>::digits10 + 2];  // and the sign
  char* first = std::end(digits);
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  out.append(first, std::end(digits));
}

const char* move_eval_text(int code) { return code >= 1 && code <= 9 ? MOVE_EVAL_SYMBOLS[code] : ""; }

const char* position_eval_text(int code) { return code >= 1 && code <= 15 ? POSITION_EVAL_SYMBOLS[code] : ""; }

const char* prefix_symbol_text(int code) { return code >= 1 && code <= 7 ? PREFIX_SYMBOLS[code] : ""; }

int write_nags(ExportState& state) {
  const std::size_t start = state.out.size();
  const struct {
    NagKind kind;
    std::uint8_t code;
  } codes[] = {{NAG_MOVE_EVAL, state.entry.move_eval},
               {NAG_POSITION_EVAL, state.entry.position_eval},
               {NAG_PREFIX, state.entry.prefix_symbol}};
  for (const auto& [kind, code] : codes) {
    if (code == 0) continue;
    const int nag = nag_for_code(kind, code);
    if (nag < 0) continue;
    state.out += " $";
    append_number(state.out, nag);
  }
  return static_cast<int>(state.out.size() - start);
}

int write_symbols_after_move(ExportState& state) {
  const ExportSettings& options = state.options;
  const std::size_t start = state.out.size();
  const EntryView& entry = state.entry;
  if (options.export_format == FORMAT_CB) {
    state.write(move_eval_text(entry.move_eval));
    state.write(position_eval_text(entry.position_eval));
  } else if (options.no_nags) {
    // PGN without NAGs can only carry the move evaluations that PGN has suffixes for.
    if (entry.move_eval >= 1 && entry.move_eval <= 6) state.write(move_eval_text(entry.move_eval));
  } else if (entry.move_eval != 0 || entry.position_eval != 0 || entry.prefix_symbol != 0) {
    write_nags(state);
  }
  return static_cast<int>(state.out.size() - start);
}

void write_comment(ExportState& state, const EntryView& entry, bool opening) {
  const ExportSettings& options = state.options;
  if (state.skipping) return;

  const std::uint8_t* text = entry.text;
  std::size_t count = entry.text_length;
  const bool diagram = take_diagram_request(text, count);
  if (diagram) write_diagram(state, opening);

  std::string& words = state.comment_text;
  expand_comment_text(words, text, static_cast<long>(count), options.utf8_text);
  if (only_blanks(words)) return;
  mask_delimiter(words, options.comment_start);
  mask_delimiter(words, options.comment_end);

  if (!opening && !diagram) state.write_counted(" ");
  write_delimiter_counted(state, options.comment_start);
  write_words(state, words, options.utf8_text);
  write_delimiter_counted(state, options.comment_end);
}

void expand_comment_text(std::string& result, const std::uint8_t* bytes, long count, bool utf8) {
  result.clear();
  if (count <= 0) return;
  const auto size = static_cast<std::size_t>(count);
  result.reserve(size * 2);
  std::size_t i = 0;
  while (i < size) {
    // Bytes below 0x7F stand for themselves: a run of them is copied at once.
    std::size_t run_end = i;
    while (run_end < size && bytes[run_end] < DELETE_BYTE) ++run_end;
    result.append(reinterpret_cast<const char*>(bytes + i), run_end - i);
    if (run_end == size) break;
    const std::uint8_t byte = bytes[run_end];
    if (byte == DELETE_BYTE) {
      result += DELETE_TEXT;
    } else if (utf8 && letter_byte(byte)) {
      const Utf8Pair& letter = LETTER_UTF8[byte - FIRST_HIGH_BYTE];
      result.append(letter.data(), letter.size());
    } else {
      result += COMMENT_SYMBOLS[byte - FIRST_HIGH_BYTE];
    }
    i = run_end + 1;
  }
}

std::string expand_comment_text(const std::uint8_t* bytes, long count, bool utf8) {
  std::string result;
  expand_comment_text(result, bytes, count, utf8);
  return result;
}

void expand_in_place(std::string& text, std::string& spare, bool utf8) {
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<std::uint8_t>(c) < DELETE_BYTE; });
  if (plain) return;
  expand_comment_text(spare, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<long>(text.size()), utf8);
  text.swap(spare);
}

std::string expand_text(std::string_view text, bool utf8) {
  std::string result;
  expand_comment_text(result, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<long>(text.size()),
                      utf8);
  return result;
}

}  // namespace orvane
