// The stored move index, counted instead of listed.
//
// A stored game records each move as its index in the list generate_moves
// builds for the side to move. Replaying and importing ask that list a few
// questions per move: the index of a move, the move at an index, the list's
// length, which entry a SAN text names, and the SAN text of the entry just
// played. The functions here answer them from bit masks of the position without
// building the list, and give the list's answers, quirks included: the
// en-passant entries that look at ep_file only (with the off-board entry of an
// a-file pawn while ep_file is 0), promotions in the order Q R B N, castling
// after the king's steps, and the 128-entry capacity.
//
// They apply to the boards play produces: only the codes 0, 1..6 and 9..14, no
// white pawn on rank 8 and no black pawn on rank 1 (such a pawn steps round the
// board's edge in the list's square arithmetic). BoardView::fast_path tells;
// on any other board the caller uses the list (generate_moves, parse_move,
// san_text). Every function below requires fast_path.
//
// Nothing here prints, allocates or keeps state: the view is a value made from
// a position (and played on by play_entry, as a replay keeps it), a census is
// a value taken from a view, and the tables behind them are constants.
#pragma once

#include <cstdint>

#include "chess/position.h"

namespace orvane {

// Squares as bits: bit n is square n (file-major, see position.h), so a file
// is one byte of the mask.
struct PieceSets {
  std::uint64_t occupied;
  std::uint64_t by_colour[2];  // [0] white pieces, [1] black pieces
  std::uint64_t by_kind[8];    // by colourless kind 1..6; [0] and [7] stay empty
};

// A position prepared once for several questions about it.
struct BoardView {
  std::uint8_t board[64];
  PieceSets pieces;
  std::int32_t ep_file;
  bool fast_path;  // the board is one the functions below handle
};

BoardView make_board_view(const Position& position);
// The position a view was made from.
Position position_of(const BoardView& view);
// Plays an entry on the view as play_move plays it on the position: the view
// becomes make_board_view of the position after the move (fast_path
// included), and the result is play_move's flags. Replaying a game keeps one
// view this way instead of making a new one for every move.
std::uint16_t play_entry(BoardView& view, const MoveEntry& entry);

// ---- The list of a side, counted -------------------------------------------
//
// `side` is 0 for white, nonzero for black, as everywhere in the chess core.

// The index at which (from, to, promotion) first appears in the side's list,
// or -1 when it does not appear. Counted as if the list had no capacity: an
// index of MOVE_LIST_CAPACITY or more names an entry the stored list drops.
int index_of_entry(const BoardView& view, int side, const MoveEntry& entry);

struct EntryAt {
  bool in_range;  // false: index < 0 or index >= the stored list's length
  MoveEntry entry;  // may be the off-board en-passant entry (see is_off_board)
};
EntryAt entry_at_index(const BoardView& view, int side, int index);

// The length of the side's list without the capacity (more than
// MOVE_LIST_CAPACITY: generate_moves would drop the rest and report each).
int count_entries(const BoardView& view, int side);
// True when the list surely has at most MOVE_LIST_CAPACITY entries, from a
// bound that costs less than count_entries; false means "maybe not".
bool surely_fits(const BoardView& view, int side);

// ---- The list of a side, counted once -----------------------------------------
//
// One pass over the side's pieces gives every piece's number of entries; the
// census keeps them with their sums per file (a file is one byte of a mask)
// and the list's length. Questions asked of the same view and side then read
// the census instead of counting again. A census belongs to the view and side
// it was taken from, and stays valid while the view does not change.

struct ListCensus {
  // The side's pawns that have each kind of entry (the order is private to
  // move_index.cpp).
  std::uint64_t pawn_sets[5];
  std::uint64_t per_file;  // byte f: the entries of the pieces on file f
  int total;               // the list's length without the capacity
  std::uint8_t counts[64];  // the entries of the side's piece on a square; set for pieces other than pawns
};

ListCensus take_census(const BoardView& view, int side);
int index_of_entry(const BoardView& view, const ListCensus& census, int side, const MoveEntry& entry);
EntryAt entry_at_index(const BoardView& view, const ListCensus& census, int side, int index);

// ---- Check and mate -----------------------------------------------------------

// attack_count(side) != 0: `side` attacks the other side's (first) king.
bool attacks_enemy_king(const BoardView& view, int side);
// leaves_king_attacked for an entry of the side's list (not the off-board one).
bool entry_leaves_king_attacked(const BoardView& view, int side, const MoveEntry& entry);
// no_escape(side): no entry among the first MOVE_LIST_CAPACITY of the other
// side's list ends side's attack on its king.
bool no_escape_from(const BoardView& view, int side);

// ---- SAN ----------------------------------------------------------------------

// parse_move without the list and without reports: the entry a move token of
// kind 1..16 names for `side`, chosen by the same criteria (first qualifying
// entry in list order; ambiguity tested only without from-file and from-rank).
// A null text reads as empty.
SanMatch resolve_san(const BoardView& view, int side, int kind, const char* text);
SanMatch resolve_san(const BoardView& view, const ListCensus& census, int side, int kind, const char* text);
// resolve_san into `match` when the side's list holds at most
// MOVE_LIST_CAPACITY entries, found without counting the whole list; false
// (and `match` of no use) when the list holds more.
bool resolve_san_if_fits(const BoardView& view, int side, int kind, const char* text, SanMatch& match);

// The text san_text gives for `move`, an entry of the side's list in the
// position `before`, once played: disambiguation, capture mark, promotion,
// castling, and "+" or "#". Empty for the off-board entry. `list_fits` tells
// that the side's list is known to hold at most MOVE_LIST_CAPACITY entries
// (as it does where the counted functions were chosen for the position).
SanText write_san(const BoardView& before, int side, const MoveEntry& move, bool list_fits = false);

}  // namespace orvane
