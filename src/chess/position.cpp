// The position model: the initial array, board copies and piece letters.

#include <cstring>

#include "chess/position.h"

namespace orvane {

namespace {

// Back-rank order a..h: rook, knight, bishop, queen, king, bishop, knight, rook.
constexpr std::uint8_t BACK_RANK[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};

}  // namespace

void set_start_position(std::uint8_t* board) {
  for (int file = 0; file < 8; ++file) {
    std::uint8_t* column = board + file * 8;
    column[0] = BACK_RANK[file];
    column[1] = PAWN;
    for (int rank = 2; rank < 6; ++rank) column[rank] = EMPTY;
    column[6] = PAWN | BLACK_BIT;
    column[7] = static_cast<std::uint8_t>(BACK_RANK[file] | BLACK_BIT);
  }
}

void copy_board(const std::uint8_t* source, std::uint8_t* destination) {
  std::memcpy(destination, source, 64);
}

std::uint8_t piece_from_letter(int c) {
  std::uint8_t colour = 0;
  if (c >= 'a' && c <= 'z') {
    c -= 'a' - 'A';
    colour = BLACK_BIT;
  }
  for (int kind = 0; kind < 8; ++kind) {
    if (PIECE_LETTERS[kind] == c) return static_cast<std::uint8_t>(kind | colour);
  }
  return NO_PIECE;
}

}  // namespace orvane
