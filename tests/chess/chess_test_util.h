// Helpers shared by the chess core tests: a harness over the core's calls, the
// board loader of perft.h with test failures, and readable move names.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chess/move_reference.h"
#include "chess/perft.h"
#include "chess/position.h"
#include "base/messages.h"
#include "test_support.h"

namespace orvane::test {

// A position, its list and the last move, driven by the calls the tests make
// in order: generate a side's list, pick an entry, play it, write its SAN.
// Messages of the chess core's values ("movelist overflow!") are printed here
// as the layers above print them.
struct ChessHarness {
  explicit ChessHarness(Messages& messages_) : messages(&messages_) {}

  Messages* messages;
  Position position{};
  MoveList list{};
  std::uint16_t move_flags = 0;
  MoveEntry current_move{};
  int current_move_index = 0;
  Position before{};  // the position before the last move played
  SanText san{};
  MoveNumberText number{};
};

inline void report_dropped(ChessHarness& h, int dropped) {
  for (int i = 0; i < dropped; ++i) error_message(*h.messages, "%s", MOVELIST_OVERFLOW);
}

inline int generate_moves(ChessHarness& h, int side) {
  report_dropped(h, orvane::generate_moves(h.position, side, h.list));
  return h.list.move_count;
}

// Plays on the harness's position; an off-board entry leaves even the flags.
inline void make_move(ChessHarness& h, int from, int to, int promotion) {
  if (from < 0 || from > 63 || to < 0 || to > 63) return;
  h.before = h.position;
  h.move_flags = play_move(h.position, from, to, promotion);
}

inline int attack_count(ChessHarness& h, int side) { return orvane::attack_count(h.position, side); }
inline int attack_count_by_generation(ChessHarness& h, int side) {
  return orvane::attack_count_by_generation(h.position, side);
}
inline int leaves_king_attacked(ChessHarness& h, int side, const MoveEntry& entry) {
  return orvane::leaves_king_attacked(h.position, side, entry) ? 1 : 0;
}
// Leaves the opponent's list in h.list.
inline int no_escape(ChessHarness& h, int side) {
  int dropped = 0;
  const bool none = orvane::no_escape(h.position, side, h.list, dropped);
  report_dropped(h, dropped);
  return none ? 1 : 0;
}

// The SAN of current_move, played last from `before`, whose list is h.list.
inline const char* san_text(ChessHarness& h, int side) {
  h.san = orvane::san_text(h.before, h.list, h.current_move_index, side);
  report_dropped(h, h.san.dropped);
  return h.san.text;
}

inline const char* move_number_text(ChessHarness& h, long ply) {
  h.number = orvane::move_number_text(ply);
  return h.number.text;
}

// The index parse_move finds for the side of `ply`, or -1 for any error.
inline int parse_move(ChessHarness& h, int kind, const char* text, long ply) {
  int dropped = 0;
  const SanMatch match = orvane::parse_move(h.position, (ply & 1) != 0 ? 0 : 1, kind, text, h.list, dropped);
  report_dropped(h, dropped);
  return match.error == SanError::NONE ? match.index : -1;
}

// Loads the FEN into core.position and returns the side to move (0 white, 1
// black). Fails the test on a malformed placement.
inline int load_fen(ChessHarness& core, const char* fen) {
  const LoadedBoard loaded = load_board(core.position, fen);
  EXPECT_TRUE(loaded.ok) << fen;
  return loaded.ok ? loaded.side : 0;
}

inline std::vector<std::string> list_names(const MoveList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.move_count; ++i) names.push_back(move_name(list.entries[i]));
  return names;
}

inline std::vector<std::string> generated(ChessHarness& core, int side) {
  generate_moves(core, side);
  return list_names(core.list);
}

// Index of the entry "from-to" (or "from-to=X") in the current list, or -1.
inline int find_move(const MoveList& list, const std::string& name) {
  for (int i = 0; i < list.move_count; ++i) {
    if (move_name(list.entries[i]) == name) return i;
  }
  return -1;
}

using testing_support::CapturedMessages;

}  // namespace orvane::test
