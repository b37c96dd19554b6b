// Perft and a small board loader, shared by the chess tests and the benchmarks
// (which add tests/ to their include path). No test framework here.
//
// The loader reads the placement, side and en-passant fields of a FEN-like
// text. Castling fields are skipped: this generator castles whenever the king
// stands on e1/e8 with its rook in the corner, so the placement decides it.
#pragma once

#include <cstdint>
#include <cstring>

#include "chess/position.h"

namespace orvane::test {

struct LoadedBoard {
  bool ok = true;  // false on a placement that is not 8x8 piece letters
  int side = 0;    // 0 white, 1 black
};

inline LoadedBoard load_board(Position& position, const char* fen) {
  LoadedBoard loaded;
  std::memset(position.board, 0, 64);
  position.ep_file = 0;
  int rank = 7;
  int file = 0;
  const char* p = fen;
  for (; *p != '\0' && *p != ' '; ++p) {
    if (*p == '/') {
      --rank;
      file = 0;
    } else if (*p >= '1' && *p <= '8') {
      file += *p - '0';
    } else {
      const std::uint8_t code = piece_from_letter(*p);
      if (code == NO_PIECE || file >= 8 || rank < 0) {
        loaded.ok = false;
        return loaded;
      }
      position.board[make_square(file, rank)] = code;
      ++file;
    }
  }
  if (*p == ' ') ++p;
  if (*p == 'b') loaded.side = 1;
  if (*p != '\0') ++p;
  if (*p == ' ') ++p;
  while (*p != '\0' && *p != ' ') ++p;  // castling field
  if (*p == ' ') ++p;
  if (*p >= 'a' && *p <= 'h') position.ep_file = *p - '`';
  return loaded;
}

// What a perft run saw besides its count: the tests check both.
struct PerftWatch {
  bool castling_seen = false;  // a castling entry was generated
  bool order_broken = false;   // a list's from-squares went down somewhere
};

inline bool is_castling(const Position& position, const MoveEntry& entry) {
  return (position.board[entry.from] & 7) == KING && (entry.to == entry.from + 16 || entry.to + 16 == entry.from);
}

// Legal move paths of `depth` plies: the generated entries without the
// off-board en-passant entry and without those that leave the king attacked.
// The position is as it was when the count returns.
inline std::uint64_t perft(Position& position, int side, int depth, PerftWatch* watch = nullptr) {
  MoveList list;
  generate_moves(position, side, list);  // perft positions never fill the list
  const int count = list.move_count;
  std::uint64_t nodes = 0;
  for (int i = 0; i < count; ++i) {
    const MoveEntry& entry = list.entries[i];
    if (is_off_board(entry)) continue;
    if (watch != nullptr) {
      if (i > 0 && entry.from < list.entries[i - 1].from) watch->order_broken = true;
      if (is_castling(position, entry)) watch->castling_seen = true;
    }
    if (leaves_king_attacked(position, side, entry)) continue;
    if (depth == 1) {
      ++nodes;
      continue;
    }
    const Position saved = position;
    play_move(position, entry.from, entry.to, entry.promotion);
    nodes += perft(position, side != 0 ? 0 : 1, depth - 1, watch);
    position = saved;
  }
  return nodes;
}

}  // namespace orvane::test
