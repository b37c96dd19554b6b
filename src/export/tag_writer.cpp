// The head of an exported game: the PGN tag pairs or the two "cb" header lines.
//
// A record keeps the two players' names as one players text and event, site,
// round and annotator as one source text, the way the database program lets its
// users type them: "Varnik,A-Tolmar,G" and "Oslo (5) [Holt]". The head is made
// by cutting the round "(5)" and the annotator "[Holt]" out of these texts,
// splitting the players text at the dash between the names and tidying the
// names ("Varnik, A.").
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "export/export_state.h"

namespace orvane {

using namespace std::string_view_literals;

namespace {

// A round group is at least an opening bracket, one digit and the closing one.
constexpr std::size_t ROUND_GROUP_MIN = 3;
// An annotator group is at least the brackets and one character.
constexpr std::size_t ANNOTATOR_GROUP_MIN = 3;
// "m/12" is game 12 of a match: the 'm' and the '/' before the number.
constexpr std::string_view MATCH_PREFIX = "m/";
// A result code beyond the three results holds a position evaluation code
// (POSITION_EVAL_SYMBOLS) in its bits 2 to 5.
constexpr int RESULT_EVAL_UNIT = 4;
constexpr int RESULT_EVAL_CODES = 16;
// ECO numbers have two digits ("B07").
constexpr int ECO_TWO_DIGITS = 10;

struct Group {
  std::size_t open;
  std::size_t close;
};

bool has_bracket(const std::string& text) {
  return std::memchr(text.data(), '[', text.size()) != nullptr ||
         std::memchr(text.data(), '(', text.size()) != nullptr;
}

// A round group is "[" or a "(" not preceded by '/', then an optional "m/",
// digits and points, and the matching bracket, three characters at least. A
// "/(" is left alone because it is part of a name or a site, not a round.
std::optional<Group> find_round_group(const std::string& text) {
  if (!has_bracket(text)) return std::nullopt;
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    char closing;
    if (text[i] == '[') {
      closing = ']';
    } else if (text[i] == '(' && (i == 0 || text[i - 1] != '/')) {
      closing = ')';
    } else {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (std::string_view(text).substr(j, MATCH_PREFIX.size()) == MATCH_PREFIX) j += MATCH_PREFIX.size();
    while (j < size && (is_digit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
    if (j >= size) return std::nullopt;
    if (text[j] == closing && j - i + 1 >= ROUND_GROUP_MIN) return Group{i, j};
    // The character that stopped the scan is not taken as an opening bracket.
    i = j + 1;
  }
  return std::nullopt;
}

void blank_out(std::string& text, const Group& group) {
  for (std::size_t k = group.open; k <= group.close; ++k) text[k] = ' ';
}

// A stored text field, up to its NUL (never past the field), into `text`.
void assign_field(std::string& text, const char* field, std::size_t field_size) {
  text.assign(field, strnlen(field, field_size - 1));
}

void append_eco(std::string& out, char letter, int number) {
  out.push_back(letter);
  if (number < ECO_TWO_DIGITS) out.push_back('0');
  append_number(out, number);
}

// The characters that write_tag_value writes as they are, without and with tidying.
using CharSet = std::array<bool, 256>;
constexpr CharSet plain_tag_chars(bool tidy) {
  CharSet plain{};
  for (std::size_t c = 0; c < plain.size(); ++c) {
    plain[c] = c != '"' && c != '\\' && !(tidy && (c == '_' || c == ','));
  }
  return plain;
}
constexpr CharSet PLAIN_TAG_CHARS = plain_tag_chars(false);
constexpr CharSet PLAIN_TIDY_CHARS = plain_tag_chars(true);

// The players and source texts of a record, made ready for the head: the
// round and the annotator cut out of them, the other round groups marked with
// braces and the blanks squeezed. The texts are the state's buffers, which
// keep their room from game to game.
struct HeadTexts {
  std::string& players;
  std::string& source;
  std::optional<std::string> round;
  std::optional<std::string> annotator;
};

void prepare_texts(const GameRecord& record, HeadTexts& texts) {
  assign_field(texts.players, record.players, sizeof record.players);
  assign_field(texts.source, record.source, sizeof record.source);
  if (record.players_length != 0) texts.round = extract_round(texts.players);
  if (!texts.round && record.source_length != 0) texts.round = extract_round(texts.source);
  if (record.source_length != 0) texts.annotator = extract_annotator(texts.source);
  while (brace_numbers(texts.players)) {
  }
  while (brace_numbers(texts.source)) {
  }
  if (record.players_length != 0) squeeze_spaces(texts.players);
  if (record.source_length != 0) squeeze_spaces(texts.source);
}

// "cb" head, first line: "White (2700) - Black (2740) (5)    [B12]".
void write_cb_players_line(ExportState& state, HeadTexts& texts) {
  const GameRecord& record = state.record;
  std::string& out = state.out;
  PlayerNames names;
  if (record.players_length != 0) {
    expand_in_place(texts.players, state.spare_text, state.options.utf8_text);
    names = split_players(texts.players);
  }
  const auto append_name = [&out](std::string_view name, long elo) {
    out += name;
    if (elo == 0) return;
    out += " ("sv;
    append_number(out, elo);
    out += ')';
  };
  if (names.white) {
    append_name(*names.white, record.white_elo);
    if (names.black) out += " - "sv;
  }
  if (names.black) append_name(*names.black, record.black_elo);
  if (texts.round) {
    out += " ("sv;
    out += *texts.round;
    out += ')';
  }
  if (record.eco_letter != 0) {
    out += "    ["sv;
    append_eco(out, record.eco_letter, record.eco_number);
    out += ']';
  }
  out += '\n';
}

// "cb" head, second line: "Oslo, 1985".
void write_cb_source_line(ExportState& state, HeadTexts& texts) {
  const GameRecord& record = state.record;
  std::string& out = state.out;
  if (record.source_length != 0) {
    expand_in_place(texts.source, state.spare_text, state.options.utf8_text);
    out += texts.source;
  }
  if (record.year != 0) {
    if (record.source_length != 0) out += ", "sv;
    append_number(out, record.year);
  }
  out += '\n';
}

// `name` "value" or `name` "?" when there is none, tidied as names are.
void write_name_tag(std::string& out, std::string_view prefix, const std::optional<std::string_view>& name) {
  if (name) {
    write_tag_value(out, prefix, *name, "\"]\n", true);
  } else {
    out += prefix;
    out += "?\"]\n"sv;
  }
}

// A number tag, left out when the number is 0.
void write_number_tag(std::string& out, std::string_view prefix, long value) {
  if (value == 0) return;
  out += prefix;
  append_number(out, value);
  out += "\"]\n"sv;
}

// The seven tag roster tags (Event is always unknown: the event is part of
// the site text), then ECO, the ratings and the annotator.
void write_pgn_tags(ExportState& state, HeadTexts& texts) {
  const GameRecord& record = state.record;
  const bool utf8 = state.options.utf8_text;
  std::string& out = state.out;
  out += "[Event \"?\"]\n"sv;
  if (record.source_length != 0) {
    expand_in_place(texts.source, state.spare_text, utf8);
    write_tag_value(out, "[Site \"", texts.source, "\"]\n", false);
  } else {
    out += "[Site \"?\"]\n"sv;
  }
  if (record.year != 0) {
    out += "[Date \""sv;
    append_number(out, record.year);
    out += ".??.??\"]\n"sv;
  } else {
    out += "[Date \"??.??.??\"]\n"sv;
  }
  if (texts.round) {
    std::string_view value = *texts.round;
    if (!value.empty() && value[0] == MATCH_PREFIX[0]) {
      value.remove_prefix(std::min(MATCH_PREFIX.size(), value.size()));  // "m/12": match game 12
    }
    out += "[Round \""sv;
    out += value;
    out += "\"]\n"sv;
  } else {
    out += "[Round \"?\"]\n"sv;
  }
  expand_in_place(texts.players, state.spare_text, utf8);
  const PlayerNames names = split_players(texts.players);
  write_name_tag(out, "[White \"", names.white);
  write_name_tag(out, "[Black \"", names.black);
  out += "[Result \""sv;
  out += pgn_result_text(record.result());
  out += "\"]\n"sv;
  if (record.eco_letter != 0) {
    out += "[ECO \""sv;
    append_eco(out, record.eco_letter, record.eco_number);
    out += "\"]\n"sv;
  }
  write_number_tag(out, "[WhiteElo \"", record.white_elo);
  write_number_tag(out, "[BlackElo \"", record.black_elo);
  // The annotator is rendered like every other stored text, so that a name such
  // as "M\x81ller" reaches the file as "Mueller" (or "M\u00fcller" in UTF-8) and
  // not as a stray code-page byte.
  if (texts.annotator) {
    expand_in_place(*texts.annotator, state.spare_text, utf8);
    write_tag_value(out, "[Annotator \"", *texts.annotator, "\"]\n", true);
  }
}

}  // namespace

const char* pgn_result_text(int code) {
  switch (code) {
    case RESULT_BLACK_WINS:
      return "0-1";
    case RESULT_DRAW:
      return "1/2-1/2";
    case RESULT_WHITE_WINS:
      return "1-0";
    default:
      return "*";
  }
}

const char* cb_result_text(int code) {
  switch (code) {
    case RESULT_BLACK_WINS:
      return "0-1";
    case RESULT_DRAW:
      return "1/2";
    case RESULT_WHITE_WINS:
      return "1-0";
    default:
      // Other result codes carry a position evaluation in bits 2 to 5.
      return position_eval_text((code / RESULT_EVAL_UNIT) % RESULT_EVAL_CODES);
  }
}

std::optional<std::string> extract_round(std::string& text) {
  std::optional<Group> group = find_round_group(text);
  if (!group) return std::nullopt;
  std::string round = text.substr(group->open + 1, group->close - group->open - 1);
  blank_out(text, *group);
  return round;
}

std::optional<std::string> extract_annotator(std::string& text) {
  std::size_t from = 0;
  for (;;) {
    std::size_t open = text.find('[', from);
    if (open == std::string::npos) return std::nullopt;
    std::size_t close = text.find(']', open + 1);
    if (close == std::string::npos) return std::nullopt;
    if (close - open + 1 >= ANNOTATOR_GROUP_MIN) {
      std::string annotator = text.substr(open + 1, close - open - 1);
      blank_out(text, Group{open, close});
      return annotator;
    }
    from = close + 1;  // an empty "[]" names nobody
  }
}

bool brace_numbers(std::string& text) {
  std::optional<Group> group = find_round_group(text);
  if (!group) return false;
  text[group->open] = '{';
  text[group->close] = '}';
  return true;
}

PlayerNames split_players(std::string& text) {
  PlayerNames names;
  if (text.empty()) return names;
  const std::size_t d1 = text.find('-');
  const std::size_t d2 = d1 == std::string::npos ? std::string::npos : text.find('-', d1 + 1);
  std::size_t separator = d1;
  if (d2 != std::string::npos) {
    // "Holt-Marr,A - Brell,B": a comma after the first dash shows that the first
    // dash belongs to a double name.
    const bool comma_after_d1 = text.find(',', d1 + 1) != std::string::npos;
    const bool spaced = is_space(static_cast<unsigned char>(text[d2 - 1])) && d2 + 1 < text.size() &&
                        is_space(static_cast<unsigned char>(text[d2 + 1]));
    if (comma_after_d1 || spaced) separator = d2;
  }
  // Each name is squeezed where it stands, the white one ended at the separator.
  if (separator != std::string::npos) {
    text[separator] = '\0';
    char* black = text.data() + separator + 1;
    names.black = std::string_view(black, squeeze_spaces(black));
  }
  names.white = std::string_view(text.data(), squeeze_spaces(text.data()));
  // A players text cut at its length limit can end in the dash ("Kramnik,V-"):
  // a name with no letters left is unknown, written "?" and not as an empty value.
  if (names.white->empty()) names.white.reset();
  if (names.black && names.black->empty()) names.black.reset();
  return names;
}

int write_tag_value(std::string& out, std::string_view prefix, std::string_view value, std::string_view suffix,
                    bool tidy) {
  const std::size_t start = out.size();
  out.append(prefix);
  const CharSet& plain = tidy ? PLAIN_TIDY_CHARS : PLAIN_TAG_CHARS;
  bool comma_written = false;
  bool initial_check = false;
  std::size_t i = 0;
  while (i < value.size()) {
    // A run of characters written as they are goes in one piece.
    std::size_t run_end = i;
    if (!initial_check) {
      while (run_end < value.size() && plain[static_cast<unsigned char>(value[run_end])]) ++run_end;
    }
    out.append(value.data() + i, run_end - i);
    if (run_end == value.size()) break;
    i = run_end;

    char c = value[i];
    if (tidy && c == '_') c = '-';
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (tidy && c == ',') {
      if (!comma_written) {  // "A,B,C" keeps only its first comma
        comma_written = true;
        out.push_back(',');
        if (i + 1 < value.size() && !is_space(static_cast<unsigned char>(value[i + 1]))) {
          out.push_back(' ');
          initial_check = true;
        }
      }
    } else {
      out.push_back(c);
      if (initial_check) {
        initial_check = false;
        // "Holt,J": a single capital after the comma is an initial and gets its point.
        const bool ends_word = i + 1 == value.size() || is_space(static_cast<unsigned char>(value[i + 1]));
        if (c >= 'A' && c <= 'Z' && ends_word) out.push_back('.');
      }
    }
    ++i;
  }
  out.append(suffix);
  return static_cast<int>(out.size() - start);
}

void write_game_tags(ExportState& state) {
  GameRecord& record = state.record;
  const ExportSettings& options = state.options;
  std::string& out = state.out;

  HeadTexts texts{state.players_text, state.source_text, std::nullopt, std::nullopt};
  prepare_texts(record, texts);
  if (options.export_format == FORMAT_CB) {
    write_cb_players_line(state, texts);
    write_cb_source_line(state, texts);
  } else {
    write_pgn_tags(state, texts);
  }

  if ((record.flags() & FLAG_START_POSITION) != 0) write_setup(state);
  if (options.export_format != FORMAT_CB) out += '\n';
}

}  // namespace orvane
