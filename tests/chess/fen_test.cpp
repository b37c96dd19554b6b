// FEN as a value: what the reader finds in each field, where it stops, and the
// writer's text read back.

#include <gtest/gtest.h>

#include <string>

#include "chess/fen.h"

namespace orvane {
namespace {

// Written texts read back to the same position, and written again the same.
TEST(Fen, WrittenTextReadsBackUnchanged) {
  const char* const texts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
      "4k3/8/8/3pP3/8/8/8/4K3 w Kq d6 0 23",
      "8/8/8/8/8/8/8/8 b - - 0 32767",
  };
  for (const char* text : texts) {
    const FenRead read = read_fen_text(text);
    ASSERT_EQ(read.error, FenError::NONE) << text;
    EXPECT_EQ(fen_text(read.position), text);
  }
}

TEST(Fen, FieldsBecomeValues) {
  const FenRead read = read_fen_text("  4k3/8/8/8/4P3/8/8/R3K3\tb Qk e3 17 40 and more");
  ASSERT_EQ(read.error, FenError::NONE);
  const FenPosition& p = read.position;
  EXPECT_EQ(p.board[make_square(4, 7)], KING | BLACK_BIT);
  EXPECT_EQ(p.board[make_square(4, 3)], PAWN);
  EXPECT_EQ(p.board[make_square(0, 0)], ROOK);
  EXPECT_TRUE(p.black_to_move);
  EXPECT_EQ(p.castling, CASTLE_WHITE_QUEENSIDE | CASTLE_BLACK_KINGSIDE);
  EXPECT_EQ(p.ep_file, 5);
  EXPECT_EQ(p.move_number, 40u);
  EXPECT_EQ(p.first_ply(), 80u);
  EXPECT_EQ(read_fen_text("8/8/8/8/8/8/8/8 w - - 0 +99999999999").position.move_number, FULLMOVE_NUMBER_MAX);
  EXPECT_EQ(read_fen_text("8/8/8/8/8/8/8/8 w - - 0 7th").position.first_ply(), 13u);
}

// Each refusal names its field and character, and keeps what came before.
TEST(Fen, RefusalsStopAtTheBadField) {
  struct Case {
    const char* text;
    FenError error;
    char character;
    std::uint8_t castling;
    int ep_file;
  };
  const Case cases[] = {
      {"8/8/8/8/8/8/8/8 w - - 0", FenError::TOO_FEW_FIELDS, '\0', 0, 0},
      {" \t ", FenError::TOO_FEW_FIELDS, '\0', 0, 0},
      {"K7/8/8/8/8/8/8/7x w - - 0 1", FenError::BAD_PIECE, 'x', 0, 0},
      {"8/8/8/8/8/8/8/7* w - - 0 1", FenError::BAD_PIECE, '*', 0, 0},
      {"8/8/8/8/8/8/8/8 W - - 0 1", FenError::BAD_COLOUR, 'W', 0, 0},
      {"8/8/8/8/8/8/8/8 w Kqx - 0 1", FenError::BAD_CASTLING, 'x', CASTLE_WHITE_KINGSIDE | CASTLE_BLACK_QUEENSIDE, 0},
      {"8/8/8/8/8/8/8/8 w - i6 0 1", FenError::BAD_EP_FILE, 'i', 0, 0},
      {"8/8/8/8/8/8/8/8 b k c6 0 1", FenError::BAD_EP_RANK, '6', CASTLE_BLACK_KINGSIDE, 3},
      {"8/8/8/8/8/8/8/8 w - c 0 1", FenError::BAD_EP_RANK, '\0', 0, 3},
      {"8/8/8/8/8/8/8/8 w - - 1a 1", FenError::BAD_HALFMOVE_CLOCK, 'a', 0, 0},
      {"8/8/8/8/8/8/8/8 w - - 0 0", FenError::BAD_FULLMOVE_NUMBER, '\0', 0, 0},
      {"8/8/8/8/8/8/8/8 w - - 0 -3", FenError::BAD_FULLMOVE_NUMBER, '\0', 0, 0},
      {"8/8/8/8/8/8/8/8 w - - 0 x", FenError::BAD_FULLMOVE_NUMBER, '\0', 0, 0},
  };
  for (const Case& c : cases) {
    const FenRead read = read_fen_text(c.text);
    EXPECT_EQ(read.error, c.error) << c.text;
    EXPECT_EQ(read.character, c.character) << c.text;
    EXPECT_EQ(read.position.castling, c.castling) << c.text;
    EXPECT_EQ(read.position.ep_file, c.ep_file) << c.text;
  }
  // The placement is kept up to the bad character.
  EXPECT_EQ(read_fen_text("K7/8/8/8/8/8/8/7x w - - 0 1").position.board[make_square(0, 7)], KING);
}

// An odd placement is read as it stands rather than refused.
TEST(Fen, OddPlacements) {
  // Nine squares on rank 8: the ninth character is taken for the separator,
  // so rank 7 begins at the "/" and stays empty.
  FenRead read = read_fen_text("ppppppppp/8/8/8/8/8/8/4K3 w - - 0 1");
  ASSERT_EQ(read.error, FenError::NONE);
  EXPECT_EQ(read.position.board[make_square(7, 7)], PAWN | BLACK_BIT);
  EXPECT_EQ(read.position.board[make_square(4, 0)], EMPTY);
  // Three ranks: the other five are empty.
  read = read_fen_text("4k3/8/2K5 w - - 0 1");
  ASSERT_EQ(read.error, FenError::NONE);
  EXPECT_EQ(fen_text(read.position), "4k3/8/2K5/8/8/8/8/8 w - - 0 1");
}

TEST(Fen, WriterLeavesOutWhatCannotBeWritten) {
  FenPosition position;
  position.board[make_square(0, 0)] = 7;  // no piece kind: written as it is coded
  position.ep_file = 12;
  position.castling = CASTLE_ALL;
  EXPECT_EQ(fen_text(position), "8/8/8/8/8/8/8/*7 w KQkq - 0 1");
}

}  // namespace
}  // namespace orvane
