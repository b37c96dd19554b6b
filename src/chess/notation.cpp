#include "chess/notation.h"

namespace orvane {

bool counts_apply(const BoardView& view, int side) {
  return view.fast_path && (surely_fits(view, side) || count_entries(view, side) <= MOVE_LIST_CAPACITY);
}

StoredMove stored_move(const Position& position, const BoardView& view, int side, int index, MoveList& list) {
  if (counts_apply(view, side)) {
    const EntryAt at = entry_at_index(view, side, index);
    return StoredMove{at.in_range, at.entry, 0, false};
  }
  StoredMove result{false, MoveEntry{}, generate_moves(position, side, list), true};
  if (index >= 0 && index < list.move_count) {
    result.in_range = true;
    result.entry = list.entries[index];
  }
  return result;
}

SanMatch find_move(const Position& position, const BoardView& view, int side, int kind, const char* text,
                   MoveList& list, int& dropped) {
  if (counts_apply(view, side)) {
    dropped = 0;
    return resolve_san(view, side, kind, text);
  }
  return parse_move(position, side, kind, text, list, dropped);
}

SanText move_san(const Position& before, const BoardView& view_before, int side, const MoveEntry& move, int index,
                 const MoveList* list_before) {
  if (list_before != nullptr) return san_text(before, *list_before, index, side);
  return write_san(view_before, side, move);
}

}  // namespace orvane
