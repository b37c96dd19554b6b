/*
 * Looks up, reads and writes moves from counts when the view allows it and the side's census fits
 * the list, otherwise from a generated list.
 */
#include "chess/notation.h"

namespace orvane {

StoredMove stored_move(const BoardView& view, int side, int index, MoveList& list) {
  if (view.fast_path) {
    const ListCensus census = take_census(view, side);
    // A total of 128 still fits; at 129 generation would drop an entry, so the list path must
    // report the loss.
    if (census.total <= MOVE_LIST_CAPACITY) {
      const EntryAt at = entry_at_index(view, census, side, index);
      return StoredMove{at.in_range, at.entry, 0, false};
    }
  }
  StoredMove result{false, MoveEntry{}, generate_moves(position_of(view), side, list), true};
  if (index >= 0 && index < list.move_count) {
    result.in_range = true;
    result.entry = list.entries[index];
  }
  return result;
}

SanMatch find_move(const BoardView& view, int side, int kind, const char* text, MoveList& list, int& dropped) {
  if (view.fast_path) {
    const ListCensus census = take_census(view, side);
    if (census.total <= MOVE_LIST_CAPACITY) {
      // Nothing is lost here, and `list` stays unfilled.
      dropped = 0;
      return resolve_san(view, census, side, kind, text);
    }
  }
  return parse_move(position_of(view), side, kind, text, list, dropped);
}

SanText move_san(const Position& before, const BoardView& view_before, int side, const MoveEntry& move, int index,
                 const MoveList* list_before) {
  // Only this path uses `index`; the counted writer works from `move` itself.
  if (list_before != nullptr) return san_text(before, *list_before, index, side);
  return write_san(view_before, side, move, true);
}

}  // namespace orvane
