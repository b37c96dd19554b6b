// Tag pairs into the record: the year, ratings, result, ECO code and start
// position go straight into record fields; the names, event, site, round and
// annotator are kept and, at the end of the game, joined into the record's
// players text ("White-Black") and source text ("Event, Site (Round)
// [Annotator]"), each at most 47 characters.
//
// The two texts are built so that export can take them apart again: it splits
// the players text at its dash, takes the first bracketed number of the source
// text as the round and the first square-bracketed group as the annotator. So a
// dash inside a name becomes an underscore, and a bracketed number inside a tag
// text becomes a group in braces.

#include <climits>
#include <cstring>
#include <string>

#include "import/parse_state.h"
#include "import/text_encoding.h"

namespace orvane {

int read_int(const char* text) {
  while (is_space(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  long long value = 0;
  while (is_digit(static_cast<unsigned char>(*text))) {
    if (value <= INT_MAX) value = value * 10 + (*text - '0');
    ++text;
  }
  if (value > INT_MAX) value = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
  return static_cast<int>(negative ? -value : value);
}

namespace {

bool is_ascii_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What the tidying of a tag text looks for, as bits: a text is looked at once,
// and the steps that would find nothing to do are left out.
enum TextTraits : std::uint8_t {
  HIGH_BYTES = 1,  // bytes 0x80 and up: not plain ASCII
  BRACKETS = 2,    // '[' or ']'
  PARENTHESIS = 4, // '(': with '[', what a bracketed number may start with
  WHITE_SPACE = 8,
};

struct TraitTable {
  std::uint8_t of[256];
};

constexpr TraitTable make_trait_table() {
  TraitTable table{};
  for (int c = 0x80; c < 256; ++c) table.of[c] = HIGH_BYTES;
  table.of[static_cast<unsigned char>('[')] = BRACKETS;
  table.of[static_cast<unsigned char>(']')] = BRACKETS;
  table.of[static_cast<unsigned char>('(')] = PARENTHESIS;
  for (int c = 0; c < 0x80; ++c) {
    if (is_space(c)) table.of[c] = WHITE_SPACE;
  }
  return table;
}

constexpr TraitTable TRAITS = make_trait_table();

unsigned traits_of(std::string_view text) {
  unsigned traits = 0;
  for (const unsigned char c : text) traits |= TRAITS.of[c];
  return traits;
}

// Keeps a tag value in the store's character set: valid UTF-8 and the Windows
// code pages are turned into code page 437 before the text is tidied or cut.
// Returns the traits of the text kept.
unsigned keep_text(KeptText& kept, std::string_view value) {
  const unsigned traits = traits_of(value);
  if ((traits & HIGH_BYTES) == 0) {
    kept.set(value);
    return traits;
  }
  kept.set(to_cp437(value));
  return traits_of(kept.text);
}

void brace_all_numbers(KeptText& kept) {
  while (brace_numbers(kept.text.data()) != 0) {
  }
}

// The record keeps ECO numbers 0..99 and subcodes in seven bits. A larger
// number is kept as ECO_NUMBER_UNCODED, out of range, rather than cut to its
// low bits, which could name another code: write_game then stores no ECO code
// and the game gets a warning. A larger subcode is dropped.
constexpr int ECO_NUMBER_MAX = 99;
constexpr int ECO_NUMBER_UNCODED = 255;
constexpr int ECO_SUBCODE_MAX = 127;

int read_eco(ImportRun& run, const char* value) {
  GameRecord& record = run.record;
  char letter = value[0];
  if (letter >= 'a' && letter <= 'e') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'E' || !is_digit(static_cast<unsigned char>(value[1])) ||
      !is_digit(static_cast<unsigned char>(value[2]))) {
    report(run, true, "invalid ECO code");
    return -1;
  }
  // All digits count.
  int number = read_int(value + 1);
  if (number > ECO_NUMBER_MAX) number = ECO_NUMBER_UNCODED;
  int subcode = 0;
  if (value[3] == '/' || value[3] == '_') {
    if (!is_digit(static_cast<unsigned char>(value[4])) || !is_digit(static_cast<unsigned char>(value[5]))) {
      report(run, true, "invalid ECO code");
      return -1;
    }
    subcode = read_int(value + 4);
    if (subcode > ECO_SUBCODE_MAX) subcode = 0;
  }
  record.eco_letter = letter;
  record.eco_number = static_cast<std::uint8_t>(number);
  record.eco_subcode = static_cast<std::uint8_t>(subcode);
  return 0;
}

}  // namespace

namespace {

// The value of a tag line: from its first double quote to the next one that is
// not escaped. A backslash before a double quote or a backslash is dropped and
// the character after it taken literally; any other backslash stays. Whatever
// follows the value on the line is ignored. The value is unescaped in place in
// `line`, which holds no NUL byte, and ends with a NUL there; its length goes
// to `length`. nullptr when the line has no double quote at all (the game
// fails without a message) or, after the message, no closing one.
char* tag_value(ImportRun& run, std::string& line, std::size_t& length) {
  char* const end = line.data() + line.size();
  char* quote = static_cast<char*>(std::memchr(line.data(), '"', line.size()));
  if (quote == nullptr) return nullptr;
  char* value = quote + 1;
  // Nothing moves before the first backslash, and most values have none: the
  // value then ends at the next double quote. Without one no escape can
  // close the value either, and the walk below, started at the line's end,
  // reports it.
  char* read = static_cast<char*>(std::memchr(value, '"', static_cast<std::size_t>(end - value)));
  if (read == nullptr) {
    read = end;
  } else if (void* escape = std::memchr(value, '\\', static_cast<std::size_t>(read - value))) {
    read = static_cast<char*>(escape);
  }
  char* write = read;
  for (;;) {
    if (*read == '\0') {
      report(run, true, "unmatched quotes in PGN header");
      return nullptr;
    }
    if (*read == '"') break;
    if (*read == '\\' && (read[1] == '"' || read[1] == '\\')) {
      *write++ = read[1];
      read += 2;
      continue;
    }
    *write++ = *read++;
  }
  *write = '\0';
  length = static_cast<std::size_t>(write - value);
  return value;
}

// Event and site: square brackets in the source text mark the annotator,
// which export cuts out of it: "USSR-World [board 2]" would come back as
// annotator "board 2". Stored as braces, they stay part of the name.
void keep_source_part(KeptText& kept, std::string_view value) {
  const unsigned traits = keep_text(kept, value);
  if ((traits & (BRACKETS | PARENTHESIS)) != 0) brace_all_numbers(kept);
  if ((traits & BRACKETS) != 0) {
    for (char& c : kept.text) {
      if (c == '[') {
        c = '{';
      } else if (c == ']') {
        c = '}';
      }
    }
  }
  // The edits above keep the length; only the squeezing can shorten it.
  if ((traits & WHITE_SPACE) != 0) kept.text.resize(squeeze_spaces(kept.text.data()));
}

void keep_player_name(KeptText& kept, std::string_view value) {
  const unsigned traits = keep_text(kept, value);
  if ((traits & (BRACKETS | PARENTHESIS)) != 0) brace_all_numbers(kept);
  kept.text.resize(tidy_name(kept.text.data()));
}

// Any value but the three results is an unfinished game.
std::uint8_t result_of(std::string_view value) {
  if (value == "0-1") return RESULT_BLACK_WINS;
  if (value == "1/2-1/2") return RESULT_DRAW;
  if (value == "1-0") return RESULT_WHITE_WINS;
  return RESULT_OTHER;
}

// Puts a known tag's value (`length` bytes, then a NUL) where the record keeps
// it: 0, or -1 after a report.
int store_tag_value(ImportRun& run, int code, const char* value, std::size_t length) {
  const std::string_view text(value, length);
  GameRecord& record = run.record;
  TagTexts& tags = run.state.tag_texts;
  switch (code) {
    case TOK_TAG_EVENT: keep_source_part(tags.event, text); break;
    case TOK_TAG_SITE: keep_source_part(tags.site, text); break;
    case TOK_TAG_DATE: record.year = read_int(value); break;
    case TOK_TAG_ROUND: keep_text(tags.round, text); break;
    case TOK_TAG_WHITE: keep_player_name(tags.white, text); break;
    case TOK_TAG_BLACK: keep_player_name(tags.black, text); break;
    case TOK_TAG_RESULT:
      record.result() = result_of(text);
      run.state.result_tag_seen = true;
      break;
    case TOK_TAG_WHITE_ELO: record.white_elo = read_int(value); break;
    case TOK_TAG_BLACK_ELO: record.black_elo = read_int(value); break;
    case TOK_TAG_ECO: return read_eco(run, value);
    case TOK_TAG_FEN: return read_fen(run, value) != 0 ? -1 : 0;
    case TOK_TAG_ANNOTATOR:
      keep_text(tags.annotator, text);
      tags.annotator.text.resize(tidy_name(tags.annotator.text.data()));
      break;
    default: break;  // a tag the record has no field for
  }
  return 0;
}

}  // namespace

int parse_tag(ImportRun& run, int code, const char* text) {
  std::string& line = run.tag_text;
  line.assign(text);  // up to a NUL byte, if the line holds one
  std::size_t length = 0;
  const char* value = tag_value(run, line, length);
  if (value == nullptr) return -1;
  // An empty value and "?" say that the value is unknown.
  if (length == 0 || (length == 1 && value[0] == '?')) return 0;
  return store_tag_value(run, code, value, length);
}

std::size_t tidy_name(char* text) {
  // One walk finds the length, the first comma and whether any white space is
  // there to squeeze, and turns dashes into underscores on the way.
  std::size_t length = 0;
  char* comma = nullptr;
  bool white_space = false;
  for (; text[length] != '\0'; ++length) {
    const char c = text[length];
    if (c == '-') {
      text[length] = '_';
    } else if (c == ',') {
      if (comma == nullptr) comma = text + length;
    } else if (is_space(static_cast<unsigned char>(c))) {
      white_space = true;
    }
  }
  char* const end = text + length;

  // "Holt, J." -> "Holt,J."; later commas go ("Marr, J., Jr." -> "Marr,J. Jr.").
  if (comma != nullptr && comma[1] == ' ') {
    char* write = comma + 1;
    for (char* read = comma + 2; read < end; ++read) {
      if (*read != ',') *write++ = *read;
    }
    *write = '\0';
    length = static_cast<std::size_t>(write - text);
  }
  // "Holt , Ivor" -> "Holt ,Ivor" -> "Holt,Ivor". The first comma stayed where
  // it was.
  if (comma != nullptr && comma > text && comma[-1] == ' ') {
    std::memmove(comma - 1, comma, length - static_cast<std::size_t>(comma - text) + 1);
    --length;
  }

  // A final initial loses its point: "Holt,J." -> "Holt,J".
  if (length >= 3 && text[length - 1] == '.' && text[length - 2] >= 'A' && text[length - 2] <= 'Z' &&
      !is_ascii_letter(static_cast<unsigned char>(text[length - 3]))) {
    text[--length] = '\0';
  }

  return white_space ? squeeze_spaces(text) : length;
}

int brace_numbers(char* text) {
  std::size_t from = 0;
  for (;;) {
    // The next '[', or '(' not right after a '/'.
    std::size_t open = from;
    while (text[open] != '\0' && text[open] != '[' && text[open] != '(') ++open;
    if (text[open] == '\0') return 0;
    if (text[open] == '(' && open > 0 && text[open - 1] == '/') {
      from = open + 1;
      continue;
    }
    char closing = text[open] == '[' ? ']' : ')';
    std::size_t scan = open + 1;
    if (text[scan] == 'm' && text[scan + 1] == '/') scan += 2;
    while (is_digit(static_cast<unsigned char>(text[scan])) || text[scan] == '.') ++scan;
    if (text[scan] == closing && scan - open + 1 >= 3) {
      text[open] = '{';
      text[scan] = '}';
      return 1;
    }
    if (text[scan] == '\0') return 0;
    from = scan + 1;
  }
}

int append_text_field(ImportRun& run, int field, const char* text, const char* separator, char opening,
                      char closing) {
  GameRecord& record = run.record;
  char* target;
  std::uint16_t* target_length;
  if (field == FIELD_SOURCE) {
    target = record.source;
    target_length = &record.source_length;
  } else if (field == FIELD_PLAYERS) {
    target = record.players;
    target_length = &record.players_length;
  } else {
    return -1;
  }
  std::size_t length = *target_length;
  if (length > TEXT_FIELD_MAX) length = TEXT_FIELD_MAX;
  int result = 0;
  do {
    if (length > 0 && separator != nullptr) {
      std::size_t separator_length = std::strlen(separator);
      if (length + separator_length > TEXT_FIELD_MAX) {
        result = -1;
        break;
      }
      std::memcpy(target + length, separator, separator_length);
      length += separator_length;
    }
    if (opening != 0) {
      if (length + 1 > TEXT_FIELD_MAX) {
        result = -1;
        break;
      }
      target[length++] = opening;
    }
    std::size_t n = std::strlen(text);
    if (length + n > TEXT_FIELD_MAX) n = TEXT_FIELD_MAX - length;
    if (n == 0) {
      result = -1;
      break;
    }
    std::memcpy(target + length, text, n);
    length += n;
    if (closing != 0) {
      if (length + 1 > TEXT_FIELD_MAX) {
        result = -1;
        break;
      }
      target[length++] = closing;
    }
  } while (false);
  target[length] = '\0';
  *target_length = static_cast<std::uint16_t>(length);
  return result;
}

namespace {

// The export writes a capital that stands alone right after a name's comma with
// a point ("Holt,J Ivor" becomes "Holt, J. Ivor"), and the import keeps that
// point when it reads the name again. Drops the point of "Holt,J. Ivor" (the
// export puts it back), so that two names at the length limit still fit when
// they come back from an export: otherwise each round trip would cut a letter
// more off the black name. Returns whether a point was dropped.
bool drop_initial_point(KeptText& kept) {
  std::string& text = kept.text;
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || comma + 3 >= text.size()) return false;
  const char initial = text[comma + 1];
  if (initial < 'A' || initial > 'Z' || text[comma + 2] != '.' || text[comma + 3] != ' ') return false;
  text.erase(comma + 2, 1);
  return true;
}

// The annotator goes last, in square brackets, cut so that its closing bracket
// still fits: a group left open would make export take the annotator's first
// letters for part of the site. When not even one letter fits, it is left out.
void append_annotator(ImportRun& run, std::string& annotator) {
  const std::size_t used = run.record.source_length;
  const std::size_t frame = (used > 0 ? 1 : 0) + 2;  // the blank and the two brackets
  if (used + frame >= TEXT_FIELD_MAX) return;
  const std::size_t room = TEXT_FIELD_MAX - used - frame;
  if (annotator.size() > room) annotator.resize(room);
  append_text_field(run, FIELD_SOURCE, annotator.c_str(), " ", '[', ']');
}

}  // namespace

int build_record_texts(ImportRun& run) {
  TagTexts& tags = run.state.tag_texts;
  if (tags.white.present && tags.black.present) {
    auto too_long = [&tags] { return tags.white.text.size() + 1 + tags.black.text.size() > TEXT_FIELD_MAX; };
    if (too_long()) drop_initial_point(tags.white);
    if (too_long()) drop_initial_point(tags.black);
  }
  if (tags.white.present) append_text_field(run, FIELD_PLAYERS, tags.white.text.c_str(), nullptr, 0, 0);
  if (tags.black.present) append_text_field(run, FIELD_PLAYERS, tags.black.text.c_str(), "-", 0, 0);

  // "Lin" with the site "Lin ESP" says nothing the site does not.
  if (tags.event.present && tags.site.present &&
      tags.site.text.compare(0, tags.event.text.size(), tags.event.text) == 0)
    tags.event.clear();

  if (tags.event.present) append_text_field(run, FIELD_SOURCE, tags.event.text.c_str(), nullptr, 0, 0);
  if (tags.site.present) append_text_field(run, FIELD_SOURCE, tags.site.text.c_str(), ", ", 0, 0);
  if (tags.round.present) append_text_field(run, FIELD_SOURCE, tags.round.text.c_str(), " ", '(', ')');
  if (tags.annotator.present) append_annotator(run, tags.annotator.text);

  tags.white.clear();
  tags.black.clear();
  tags.event.clear();
  tags.site.clear();
  tags.round.clear();
  tags.annotator.clear();
  return 0;
}

}  // namespace orvane
