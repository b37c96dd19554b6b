// The position model: the initial array, board copies and piece letters.

#include <array>
#include <cstring>

#include "chess/position.h"

namespace orvane {

namespace {

// Back-rank order a..h: rook, knight, bishop, queen, king, bishop, knight, rook.
constexpr std::uint8_t BACK_RANK[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};

// The piece code of every byte: the kind whose letter PIECE_LETTERS gives, with
// BLACK_BIT for a small letter, NO_PIECE for the rest. A table, because the
// move reader asks for a letter on every piece move and promotion.
constexpr int PIECE_CODE_TABLE_SIZE = 256;
constexpr auto PIECE_CODES = [] {
  std::array<std::uint8_t, PIECE_CODE_TABLE_SIZE> codes{};
  codes.fill(NO_PIECE);
  for (int kind = 0; kind < 8; ++kind) {
    const char letter = PIECE_LETTERS[kind];
    codes[static_cast<unsigned char>(letter)] = static_cast<std::uint8_t>(kind);
    if (letter >= 'A' && letter <= 'Z') {
      codes[static_cast<unsigned char>(letter - 'A' + 'a')] = static_cast<std::uint8_t>(kind | BLACK_BIT);
    }
  }
  return codes;
}();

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
  if (c < 0 || c >= PIECE_CODE_TABLE_SIZE) return NO_PIECE;
  return PIECE_CODES[c];
}

}  // namespace orvane
