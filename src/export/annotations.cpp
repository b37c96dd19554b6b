// Symbols and comments of an exported game.
//
// Annotation data: ANNOT_MARK, then one entry per flagged move (in the order the
// walker meets the moves), each ended by ANNOT_MARK:
//   +1 move evaluation  +2 position evaluation  +3 prefix symbol  +4 reserved
//   +5.. comment text
// An entry may stop after any of its code bytes. The reader never looks past the
// stored length, so damaged data can only lose annotations, never read stray memory.
#include <algorithm>
#include <string>

#include "base/messages.h"
#include "export/export_state.h"

namespace orvane {

namespace {

bool only_blanks(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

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
    state.out += std::to_string(nag);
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
  bool diagram = false;
  if (count >= 1 && text[0] == DIAGRAM_MARK) {
    diagram = true;
    text += 1;
    count -= 1;
  } else if (count >= 7 && std::string_view(reinterpret_cast<const char*>(text), 7) == "DIAGRAM") {
    diagram = true;
    const std::size_t skip = count >= 8 && text[7] == 'M' ? 8 : 7;
    text += skip;
    count -= skip;
  }
  if (diagram) write_diagram(state, opening);

  std::string& words = state.comment_text;
  expand_comment_text(words, text, static_cast<long>(count));
  if (only_blanks(words)) return;
  // A delimiter character inside the text would end the comment early for a reader.
  for (char& c : words) {
    const auto byte = static_cast<std::uint8_t>(c);
    if ((options.comment_start != 0 && byte == options.comment_start) ||
        (options.comment_end != 0 && byte == options.comment_end)) {
      c = '*';
    }
  }

  const char comment_start = static_cast<char>(options.comment_start);
  const char comment_end = static_cast<char>(options.comment_end);
  if (!opening && !diagram) state.write_counted(" ");
  if (comment_start != 0) state.write_counted(std::string_view(&comment_start, 1));
  bool first = true;
  std::size_t position = 0;
  for (;;) {
    position = words.find_first_not_of(' ', position);
    if (position == std::string::npos) break;
    std::size_t stop = words.find(' ', position);
    if (stop == std::string::npos) stop = words.size();
    const std::string_view word(words.data() + position, stop - position);
    if (state.output_column + static_cast<int>(word.size()) >= LINE_LIMIT) {
      break_line(state);
    } else if (!first) {
      state.write_counted(" ");
    }
    state.write_counted(word);
    first = false;
    position = stop;
  }
  if (comment_end != 0) state.write_counted(std::string_view(&comment_end, 1));
}

void expand_comment_text(std::string& result, const std::uint8_t* bytes, long count) {
  result.clear();
  if (count <= 0) return;
  result.reserve(static_cast<std::size_t>(count) * 2);
  for (long i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte < 0x7F) {
      result.push_back(static_cast<char>(byte));
    } else if (byte == 0x7F) {
      result += "/\\ ";
    } else {
      result += COMMENT_SYMBOLS[byte - 0x80];
    }
  }
}

std::string expand_comment_text(const std::uint8_t* bytes, long count) {
  std::string result;
  expand_comment_text(result, bytes, count);
  return result;
}

std::string expand_text(std::string_view text) {
  std::string result;
  expand_comment_text(result, reinterpret_cast<const std::uint8_t*>(text.data()),
                      static_cast<long>(text.size()));
  return result;
}

}  // namespace orvane
