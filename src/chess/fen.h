// FEN, the one-line text of a position: reading it into a value and writing a
// value as text. The PGN standard: "a FEN string has six fields ... piece
// placement, active color, castling availability, en passant target square,
// halfmove clock, fullmove number", separated by white space. The fields are
// checked for their form only; whether the position could arise is not judged.
// Nothing here prints: a reader's error is a value for the caller to word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chess/position.h"

namespace orvane {

// Castling availability as bits. They are the values a stored game's flags
// byte keeps them with, so that a record and a FEN exchange them unchanged.
inline constexpr std::uint8_t CASTLE_WHITE_KINGSIDE = 8;   // K
inline constexpr std::uint8_t CASTLE_WHITE_QUEENSIDE = 4;  // Q
inline constexpr std::uint8_t CASTLE_BLACK_KINGSIDE = 32;  // k
inline constexpr std::uint8_t CASTLE_BLACK_QUEENSIDE = 16; // q
inline constexpr std::uint8_t CASTLE_ALL =
    CASTLE_WHITE_KINGSIDE | CASTLE_WHITE_QUEENSIDE | CASTLE_BLACK_KINGSIDE | CASTLE_BLACK_QUEENSIDE;

// Larger fullmove numbers are read as this one: a game's first ply is kept in
// 16 bits, and twice this still fits.
inline constexpr std::uint32_t FULLMOVE_NUMBER_MAX = 32767;

// A position as a FEN gives it. The halfmove clock is checked but not kept.
struct FenPosition {
  std::uint8_t board[64] = {};  // piece codes, as position.h numbers the squares
  bool black_to_move = false;
  std::uint8_t castling = 0;  // CASTLE_* bits
  int ep_file = 0;            // 0: no en-passant target; 1..8: on file a..h
  std::uint32_t move_number = 1;  // 1..FULLMOVE_NUMBER_MAX

  // The ply the position stands before: 1 for White's first move.
  std::uint32_t first_ply() const { return black_to_move ? 2 * move_number : 2 * move_number - 1; }
};

// Why a text is no FEN, in the order the fields are read.
enum class FenError : std::uint8_t {
  NONE,
  TOO_FEW_FIELDS,
  BAD_PIECE,           // `character`: no piece letter, digit or '/'
  BAD_COLOUR,          // `character`: the colour field begins with neither 'w' nor 'b'
  BAD_CASTLING,        // `character`: not one of K Q k q
  BAD_EP_FILE,         // `character`: not a..h
  BAD_EP_RANK,         // `character`: not the rank the side to move implies; NUL when missing
  BAD_HALFMOVE_CLOCK,  // `character`: not a digit
  BAD_FULLMOVE_NUMBER, // not a number above 0
};

// What read_fen_text found. On an error `position` holds the fields read
// before the bad one, each as far as it was read: the placement up to the bad
// character, the castling bits before it, the en-passant file before a bad
// rank. Callers that keep what was read keep the same as on success.
struct FenRead {
  FenError error = FenError::NONE;
  char character = '\0';
  FenPosition position;
};

// Reads the first six white-space-separated words of `text`; later words are
// ignored. A placement rank may hold fewer than eight squares (the rest stay
// empty) or more (the character after the eighth square is taken for the
// separator), and a placement of fewer than eight ranks leaves the others empty.
FenRead read_fen_text(std::string_view text);

// The six fields of `position`, with the halfmove clock written as 0. Pieces
// of kind 7 are written '*'; an ep_file outside 1..8 is written as none.
std::string fen_text(const FenPosition& position);

}  // namespace orvane
