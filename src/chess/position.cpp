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

namespace {

// The answer for every byte: a capital of PIECE_LETTERS gives its kind, its
// small letter the kind with BLACK_BIT, and '-' and '*' (which have no small
// form) 0 and 7; everything else is no piece.
struct LetterTable {
  std::uint8_t codes[256];
};

constexpr LetterTable make_letter_table() {
  LetterTable t{};
  for (int c = 0; c < 256; ++c) {
    int letter = c;
    std::uint8_t colour = 0;
    if (letter >= 'a' && letter <= 'z') {
      letter -= 'a' - 'A';
      colour = BLACK_BIT;
    }
    t.codes[c] = NO_PIECE;
    for (int kind = 0; kind < 8; ++kind) {
      if (PIECE_LETTERS[kind] == letter) t.codes[c] = static_cast<std::uint8_t>(kind | colour);
    }
  }
  return t;
}

constexpr LetterTable LETTERS = make_letter_table();

static_assert(LETTERS.codes[std::uint8_t{'Q'}] == QUEEN && LETTERS.codes[std::uint8_t{'q'}] == (QUEEN | BLACK_BIT) &&
              LETTERS.codes[std::uint8_t{'-'}] == EMPTY && LETTERS.codes[std::uint8_t{'x'}] == NO_PIECE);

}  // namespace

std::uint8_t piece_from_letter(int c) { return c >= 0 && c < 256 ? LETTERS.codes[c] : NO_PIECE; }

}  // namespace orvane
