// The questions a game's moves ask of a position, answered the cheapest way
// that gives the list's answers: counted from bit masks (move_index.h) when
// the board allows it and the side's list fits, from the generated list
// otherwise. The list's losses past its capacity are returned, never printed:
// the caller reports each as "movelist overflow!", exactly where generating
// the list would have.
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
StoredMove stored_move(const BoardView& view, int side, int index, MoveList& list);

// The entry a move token names (see parse_move); `dropped` as above.
SanMatch find_move(const BoardView& view, int side, int kind, const char* text, MoveList& list, int& dropped);

// The SAN of `move`, entry `index` of the list of `side` in `before`. When
// `list_before` is given it is that list (the board needed it); otherwise the
// list was counted, which it is only when it holds at most
// MOVE_LIST_CAPACITY entries, and the text is counted from `view_before`.
SanText move_san(const Position& before, const BoardView& view_before, int side, const MoveEntry& move, int index,
                 const MoveList* list_before);

}  // namespace orvane
