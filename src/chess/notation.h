// The questions a game's moves ask of a position, answered the cheapest way
// that gives the list's answers: counted from bit masks (move_index.h) when
// the board allows it and the side's list fits, from the generated list
// otherwise. The list's losses past its capacity are returned, never printed:
// the caller reports each as "movelist overflow!", exactly where generating
// the list would have.
//
// Inline: they are called for every move, and their results are consumed
// field by field at once.
#pragma once

#include "chess/move_index.h"
#include "chess/position.h"

namespace orvane {

struct StoredMove {
  bool in_range;    // the index names an entry of the list
  MoveEntry entry;  // may be the off-board entry, which is no move
  int dropped;      // entries the generated list lost
  bool listed;      // `list` holds the side's list (the counted path fills nothing)
};

// The entry at `index` of the list of `side` in the position of `view`.
inline StoredMove stored_move(const BoardView& view, int side, int index, MoveList& list) {
  if (view.fast_path) {
    const ListCensus census = take_census(view, side);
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

// The entry a move token names (see parse_move); `dropped` as above.
inline SanMatch find_move(const BoardView& view, int side, int kind, const char* text, MoveList& list,
                          int& dropped) {
  if (view.fast_path) {
    SanMatch match;
    if (resolve_san_if_fits(view, side, kind, text, match)) {
      dropped = 0;
      return match;
    }
  }
  return parse_move(position_of(view), side, kind, text, list, dropped);
}

// The SAN of `move`, entry `index` of the list of `side` in the position of
// `view_before`. When `list_before` is given it is that list (the board needed
// it); otherwise the list was counted, which it is only when it holds at most
// MOVE_LIST_CAPACITY entries, and the text is counted from the view.
inline SanText move_san(const BoardView& view_before, int side, const MoveEntry& move, int index,
                        const MoveList* list_before) {
  if (list_before != nullptr) return san_text(position_of(view_before), *list_before, index, side);
  return write_san(view_before, side, move, true);
}

}  // namespace orvane
