// The movetext of an exported game, written one walker callback at a time.
//
// Layout rules: moves are separated by one blank; White moves always carry their
// number, a Black move only at the start, after a variation boundary and after a
// comment ("1. e4 {Best by test} 1... e5"). A line is broken before a number or
// a move that would reach LINE_LIMIT, leaving the separating blank at the end of
// the old line. Symbols follow the move unchecked, so they may run past the
// limit; the next move then starts a new line.
#include <algorithm>

#include "base/messages.h"
#include "chess/notation.h"
#include "export/export_state.h"

namespace orvane {

namespace {

void write_delimiter(ExportState& state, std::uint8_t delimiter) {
  if (delimiter != 0) state.put(static_cast<char>(delimiter));  // not counted in output_column
}

}  // namespace

int export_move(ExportState& state, int ply) {
  const ExportSettings& options = state.options;
  state.entry = EntryView{};
  state.skipping = options.strip_variations && state.walker.variation_depth > 0;

  if (ply == WALK_VARIATION_START) {
    if (!options.strip_variations) {
      if (state.output_column > 0) state.write_counted(" ");
      write_delimiter(state, options.variation_start);
      state.need_move_number = true;
    }
    state.previous_item = WALK_VARIATION_START;
    return 0;
  }
  if (ply == WALK_VARIATION_END) {
    if (!options.strip_variations) {
      write_delimiter(state, options.variation_end);
      state.need_move_number = true;
    }
    state.previous_item = WALK_VARIATION_END;
    return 0;
  }

  const bool writing = !state.skipping;
  if (writing) {
    if (state.output_column > 0 && state.previous_item != WALK_VARIATION_START) state.write_counted(" ");
    if (ply % 2 == 1 || state.need_move_number) {
      const MoveNumberText number_text = move_number_text(ply);
      const std::string_view number(number_text.text, static_cast<std::size_t>(number_text.length));
      if (state.output_column + static_cast<int>(number.size()) >= LINE_LIMIT) break_line(state);
      state.write_counted(number);
    }
  }

  // The entry is read even inside a stripped variation: entries follow the moves
  // in stream order, so skipping one would shift every later annotation.
  if (state.walker.current_move_annotated) state.annotations.next(state.entry);

  if (writing) {
    const Walker& walker = state.walker;
    const SanText san_text = move_san(walker.before, walker.before_view, ply % 2 == 0 ? 1 : 0, walker.move,
                                      walker.move_index, walker.move_listed ? &walker.list : nullptr);
    // The mate test's list may have lost entries, which are reported as
    // generating it always has.
    for (int i = 0; i < san_text.dropped; ++i) error_message(state.messages, "%s", MOVELIST_OVERFLOW);
    const std::string_view san(san_text.text, static_cast<std::size_t>(san_text.length));
    if (state.output_column + static_cast<int>(san.size()) >= LINE_LIMIT) break_line(state);
    if (options.export_format == FORMAT_CB && state.entry.prefix_symbol != 0) {
      state.write_counted(prefix_symbol_text(state.entry.prefix_symbol));
    }
    state.write_counted(san);
    if (state.output_column > LINE_LIMIT) break_line(state);
    state.output_column += write_symbols_after_move(state);
  }

  if (state.entry.has_text && !options.strip_comments) {
    write_comment(state, state.entry, false);
    state.need_move_number = true;
  } else {
    state.need_move_number = false;
  }
  state.previous_item = ply;
  return 0;
}

}  // namespace orvane
