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

std::size_t annotation_size(const GameRecord& record) {
  return std::min<std::size_t>(record.annotations_length, record.annotations.size());
}

bool only_blanks(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

const char* move_eval_text(int code) { return code >= 1 && code <= 9 ? MOVE_EVAL_SYMBOLS[code] : ""; }

const char* position_eval_text(int code) { return code >= 1 && code <= 15 ? POSITION_EVAL_SYMBOLS[code] : ""; }

const char* prefix_symbol_text(int code) { return code >= 1 && code <= 7 ? PREFIX_SYMBOLS[code] : ""; }

std::size_t read_annotation_entry(ExportState& state, std::size_t cursor) {
  const std::size_t size = annotation_size(state.record);
  const std::uint8_t* bytes = state.record.annotations.data();
  std::uint8_t* fields[3] = {&state.move_eval, &state.position_eval, &state.prefix_symbol};
  for (std::size_t offset = 1; offset <= 4; ++offset) {
    const std::size_t at = cursor + offset;
    if (at >= size) return size;
    if (bytes[at] == ANNOT_MARK) return at;
    if (offset <= 3) *fields[offset - 1] = bytes[at];  // offset 4 is reserved
  }
  const std::size_t text = cursor + 5;
  if (text >= size) return size;
  if (bytes[text] != ANNOT_MARK) state.entry_has_comment = true;
  return text;
}

int write_nags(ExportState& state) {
  const std::size_t start = state.out.size();
  const struct {
    NagKind kind;
    std::uint8_t code;
  } codes[] = {{NAG_MOVE_EVAL, state.move_eval},
               {NAG_POSITION_EVAL, state.position_eval},
               {NAG_PREFIX, state.prefix_symbol}};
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
  if (options.export_format == FORMAT_CB) {
    state.write(move_eval_text(state.move_eval));
    state.write(position_eval_text(state.position_eval));
  } else if (options.no_nags) {
    // PGN without NAGs can only carry the move evaluations that PGN has suffixes for.
    if (state.move_eval >= 1 && state.move_eval <= 6) state.write(move_eval_text(state.move_eval));
  } else if (state.move_eval != 0 || state.position_eval != 0 || state.prefix_symbol != 0) {
    write_nags(state);
  }
  return static_cast<int>(state.out.size() - start);
}

std::size_t write_comment(ExportState& state, std::size_t cursor, bool opening) {
  const ExportSettings& options = state.options;
  const std::size_t size = annotation_size(state.record);
  if (cursor >= size) return size;
  const std::uint8_t* bytes = state.record.annotations.data();
  std::size_t end = cursor;
  while (end < size && bytes[end] != ANNOT_MARK) ++end;
  if (state.skipping) return end;

  const std::uint8_t* text = bytes + cursor;
  std::size_t count = end - cursor;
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
  if (only_blanks(words)) return end;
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
  return end;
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
