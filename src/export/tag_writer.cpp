// The head of an exported game: the PGN tag pairs or the two "cb" header lines.
//
// A record keeps the two players' names as one players text and event, site,
// round and annotator as one source text, the way the database program lets its
// users type them: "Varnik,A-Tolmar,G" and "Oslo (5) [Holt]". The head is made
// by cutting the round "(5)" and the annotator "[Holt]" out of these texts,
// splitting the players text at the dash between the names and tidying the
// names ("Varnik, A.").
#include <algorithm>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "export/export_state.h"

namespace orvane {

namespace {

struct Group {
  std::size_t open;
  std::size_t close;
};

// A round group is "[" or a "(" not preceded by '/', then an optional "m/",
// digits and points, and the matching bracket, three characters at least. A
// "/(" is left alone because it is part of a name or a site, not a round.
std::optional<Group> find_round_group(const std::string& text) {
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
    if (j + 1 < size && text[j] == 'm' && text[j + 1] == '/') j += 2;
    while (j < size && (is_digit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
    if (j >= size) return std::nullopt;
    if (text[j] == closing && j - i + 1 >= 3) return Group{i, j};
    // The character that stopped the scan is not taken as an opening bracket.
    i = j + 1;
  }
  return std::nullopt;
}

void blank_out(std::string& text, const Group& group) {
  for (std::size_t k = group.open; k <= group.close; ++k) text[k] = ' ';
}

// A stored text field, up to its NUL (never past the field).
std::string field_text(const char* field, std::size_t field_size) {
  return std::string(field, strnlen(field, field_size - 1));
}

void append_number(std::string& out, long value) { out += std::to_string(value); }

void append_eco(std::string& out, char letter, int number) {
  out.push_back(letter);
  if (number < 10) out.push_back('0');
  append_number(out, number);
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
      return position_eval_text((code / 4) % 16);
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
    if (close - open + 1 >= 3) {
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

PlayerNames split_players(const std::string& text) {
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
  if (separator == std::string::npos) {
    names.white = text;
  } else {
    names.white = text.substr(0, separator);
    names.black = text.substr(separator + 1);
    squeeze_spaces(*names.black);
  }
  squeeze_spaces(*names.white);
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
  bool comma_written = false;
  bool initial_check = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (tidy && c == '_') c = '-';
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
      continue;
    }
    if (tidy && c == ',') {
      if (comma_written) continue;  // "A,B,C" keeps only its first comma
      comma_written = true;
      out.push_back(',');
      if (i + 1 < value.size() && !is_space(static_cast<unsigned char>(value[i + 1]))) {
        out.push_back(' ');
        initial_check = true;
      }
      continue;
    }
    out.push_back(c);
    if (initial_check) {
      initial_check = false;
      // "Holt,J": a single capital after the comma is an initial and gets its point.
      const bool ends_word = i + 1 == value.size() || is_space(static_cast<unsigned char>(value[i + 1]));
      if (c >= 'A' && c <= 'Z' && ends_word) out.push_back('.');
    }
  }
  out.append(suffix);
  return static_cast<int>(out.size() - start);
}

void write_game_tags(ExportState& state) {
  GameRecord& record = state.record;
  const ExportSettings& options = state.options;
  std::string& out = state.out;

  std::string players = field_text(record.players, sizeof record.players);
  std::string source = field_text(record.source, sizeof record.source);

  std::optional<std::string> round;
  if (record.players_length != 0) round = extract_round(players);
  if (!round && record.source_length != 0) round = extract_round(source);
  std::optional<std::string> annotator;
  if (record.source_length != 0) annotator = extract_annotator(source);
  while (brace_numbers(players)) {
  }
  while (brace_numbers(source)) {
  }
  if (record.players_length != 0) squeeze_spaces(players);
  if (record.source_length != 0) squeeze_spaces(source);

  if (options.export_format == FORMAT_CB) {
    PlayerNames names;
    if (record.players_length != 0) names = split_players(expand_text(players, options.utf8_text));
    if (names.white) {
      out += *names.white;
      if (record.white_elo != 0) {
        out += " (";
        append_number(out, record.white_elo);
        out += ')';
      }
      if (names.black) out += " - ";
    }
    if (names.black) {
      out += *names.black;
      if (record.black_elo != 0) {
        out += " (";
        append_number(out, record.black_elo);
        out += ')';
      }
    }
    if (round) {
      out += " (";
      out += *round;
      out += ')';
    }
    if (record.eco_letter != 0) {
      out += "    [";
      append_eco(out, record.eco_letter, record.eco_number);
      out += ']';
    }
    out += '\n';
    if (record.source_length != 0) out += expand_text(source, options.utf8_text);
    if (record.year != 0) {
      if (record.source_length != 0) out += ", ";
      append_number(out, record.year);
    }
    out += '\n';
  } else {
    out += "[Event \"?\"]\n";
    if (record.source_length != 0) {
      write_tag_value(out, "[Site \"", expand_text(source, options.utf8_text), "\"]\n", false);
    } else {
      out += "[Site \"?\"]\n";
    }
    if (record.year != 0) {
      out += "[Date \"";
      append_number(out, record.year);
      out += ".??.??\"]\n";
    } else {
      out += "[Date \"??.??.??\"]\n";
    }
    PlayerNames names = split_players(expand_text(players, options.utf8_text));
    if (round) {
      std::string_view value = *round;
      if (!value.empty() && value[0] == 'm')
        value.remove_prefix(std::min<std::size_t>(2, value.size()));  // "m/12": match game 12
      out += "[Round \"";
      out += value;
      out += "\"]\n";
    } else {
      out += "[Round \"?\"]\n";
    }
    if (names.white) {
      write_tag_value(out, "[White \"", *names.white, "\"]\n", true);
    } else {
      out += "[White \"?\"]\n";
    }
    if (names.black) {
      write_tag_value(out, "[Black \"", *names.black, "\"]\n", true);
    } else {
      out += "[Black \"?\"]\n";
    }
    out += "[Result \"";
    out += pgn_result_text(record.result());
    out += "\"]\n";
    if (record.eco_letter != 0) {
      out += "[ECO \"";
      append_eco(out, record.eco_letter, record.eco_number);
      out += "\"]\n";
    }
    if (record.white_elo != 0) {
      out += "[WhiteElo \"";
      append_number(out, record.white_elo);
      out += "\"]\n";
    }
    if (record.black_elo != 0) {
      out += "[BlackElo \"";
      append_number(out, record.black_elo);
      out += "\"]\n";
    }
    // The annotator is rendered like every other stored text, so that a name such
    // as "M\x81ller" reaches the file as "Mueller" (or "M\u00fcller" in UTF-8) and
    // not as a stray code-page byte.
    if (annotator) write_tag_value(out, "[Annotator \"", expand_text(*annotator, options.utf8_text), "\"]\n", true);
  }

  if ((record.flags() & FLAG_START_POSITION) != 0) write_setup(state);
  if (options.export_format != FORMAT_CB) out += '\n';
}

}  // namespace orvane
