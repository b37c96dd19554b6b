// The FEN reader: start positions, the side to move and first ply, castling
// and en-passant fields, and every refusal message.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "import_test_support.h"

namespace orvane::import_test {
namespace {

// Runs single FEN strings through read_fen on an import run with a freshly prepared record, then
// checks the board, ply, castling and en-passant values left behind, or the exact text of a
// refusal. The record is set up once for each test, so a second call in the same test sees what
// the first one left, and some tests depend on that. The last test uses parse_first instead, to
// show that moves are played from the FEN position.
class FenTest : public ::testing::Test {
 protected:
  FenTest() : run(options, captured.messages) {
    options.text_file_name = TEXT_NAME;
    prepare_record(run);
    reset_game(run);
    // The FEN stands on a later line than the start of the game, so a report also names the line
    // where the game began.
    run.scanner.line_number = 2;
    run.state.game_start_line = 1;
  }

  int fen(const std::string& value) {
    std::string copy = value;
    return read_fen(run, copy.data());
  }
  GameRecord& record() { return run.record; }

  ImportSettings options;
  CapturedMessages captured;
  // Declared last because its constructor takes the two members above, which must exist before it
  // and outlive it.
  ImportRun run;
};

const char* const INITIAL = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";

TEST_F(FenTest, InitialPosition) {
  ASSERT_EQ(fen(std::string(INITIAL) + " w KQkq - 0 1"), 0);
  EXPECT_EQ(record().first_ply, 1);
  EXPECT_EQ(run.state.fen_start_ply, 1u);
  // 61 is 1 + 4 + 8 + 16 + 32: the start position flag and all four castling bits.
  EXPECT_EQ(record().flags(), 61);
  EXPECT_EQ(record().ep_file, 0);
  std::uint8_t initial[64];
  set_start_position(initial);
  EXPECT_EQ(std::memcmp(record().start_board, initial, 64), 0);
  EXPECT_EQ(std::memcmp(run.view.board, initial, 64), 0);
  EXPECT_EQ(captured.errors(), "");
}

TEST_F(FenTest, BlackToMoveWithEnPassant) {
  ASSERT_EQ(fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), 0);
  EXPECT_EQ(record().first_ply, 2);
  // The stored file counts from 1, so e is 5 and 0 means no en-passant file; make_square counts
  // from 0.
  EXPECT_EQ(record().ep_file, 5);
  EXPECT_EQ(run.view.ep_file, 5);
  EXPECT_EQ(record().start_board[make_square(4, 3)], PAWN);
  EXPECT_EQ(record().start_board[make_square(4, 1)], EMPTY);
  EXPECT_EQ(record().start_board[make_square(4, 7)], KING | BLACK_BIT);
}

TEST_F(FenTest, FullmoveNumberGivesTheFirstPly) {
  ASSERT_EQ(fen("4k3/8/8/8/8/8/8/4K3 w - - 12 40"), 0);
  // The 39 full moves before move 40 take 78 plies, so White moves at ply 79 and Black at ply 80.
  EXPECT_EQ(record().first_ply, 79);
  ASSERT_EQ(fen("4k3/8/8/8/8/8/8/4K3 b - - 12 40"), 0);
  EXPECT_EQ(record().first_ply, 80);
  EXPECT_EQ(run.state.fen_start_ply, 80u);
  ASSERT_EQ(fen("4k3/8/8/8/8/8/8/4K3 white - - 0 3 extra words"), 0);  // first character only
  EXPECT_EQ(record().first_ply, 5);
}

TEST_F(FenTest, CastlingBitsAreOnlyEverSet) {
  // A leading dash ends the field, so the K behind it sets nothing.
  ASSERT_EQ(fen("4k3/8/8/8/8/8/8/4K3 w -K - 0 1"), 0);
  EXPECT_EQ(record().flags(), FLAG_START_POSITION);
  ASSERT_EQ(fen("4k3/8/8/8/8/8/8/4K3 w kq - 0 1"), 0);
  // The x is refused only after K and Q have set 8 and 4; 32 and 16 remain from the kq of the call
  // before.
  EXPECT_EQ(fen("4k3/8/8/8/8/8/8/4K3 w KQx - 0 1"), -1);
  EXPECT_EQ(record().flags(), 1 | 8 | 4 | 32 | 16);
}

TEST_F(FenTest, RankWithNinePiecesShiftsTheLaterRanks) {
  // The call succeeds although the ninth pawn is stored on no square. That surplus piece uses up a
  // rank, which is why the white king of the last field is lost.
  ASSERT_EQ(fen("ppppppppp/8/8/8/8/8/8/4K3 w - - 0 1"), 0);
  for (int file = 0; file < 8; ++file) EXPECT_EQ(record().start_board[make_square(file, 7)], PAWN | BLACK_BIT);
  // The eighth field ("4K3") is never reached.
  for (int square = 0; square < 64; ++square) {
    if (square_rank(square) != 7) {
      EXPECT_EQ(record().start_board[square], EMPTY) << square;
    }
  }
}

TEST_F(FenTest, ShortPlacementLeavesTheMissingRanksEmpty) {
  ASSERT_EQ(fen("4k3/8/2K5 w - - 0 1"), 0);
  EXPECT_EQ(record().start_board[make_square(4, 7)], KING | BLACK_BIT);
  EXPECT_EQ(record().start_board[make_square(2, 5)], KING);
  int pieces = 0;
  for (std::uint8_t piece : record().start_board) pieces += piece != EMPTY;
  EXPECT_EQ(pieces, 2);
  EXPECT_EQ(captured.errors(), "");
}

TEST_F(FenTest, PositionsWithoutKingsAreAccepted) {
  EXPECT_EQ(fen("8/8/8/8/8/8/8/8 w - - 0 1"), 0);
  EXPECT_EQ(fen("4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1"), 0);  // the side not to move in check
}

TEST_F(FenTest, SecondFenReplacesBoardAndPly) {
  ASSERT_EQ(fen("4k3/8/8/8/8/8/8/4K3 b K c6 0 5"), -1);  // rank 6 is wrong for Black to move; file kept
  ASSERT_EQ(fen("4k3/8/8/8/8/8/8/R3K3 w Q - 0 9"), 0);
  EXPECT_EQ(record().first_ply, 17);
  EXPECT_EQ(record().flags(), 1 | 8 | 4);
  // A dash does not clear the file: 3, for c, is left from the refused FEN, just as its K still
  // counts in the flags above.
  EXPECT_EQ(record().ep_file, 3);
  EXPECT_EQ(record().start_board[make_square(0, 0)], ROOK);
}

struct RefusedFen {
  const char* value;
  const char* message;
};

TEST_F(FenTest, RefusalsNameTheCharacter) {
  // En-passant rank 6 goes with White to move and rank 3 with Black, so e3 and e6 are each refused
  // here for the wrong side. A dash is accepted at the start of the castling field but not after
  // letters.
  const RefusedFen cases[] = {
      {"8/8/8/8/8/8/8/8 w - - 0", "not enough arguments in FEN string"},
      {"", "not enough arguments in FEN string"},
      {"8/8/8/8/8/8/8/7x w - - 0 1", "invalid piece list character ('x') in FEN string"},
      {"8/8/8/8/8/8/8/7* w - - 0 1", "invalid piece list character ('*') in FEN string"},
      {"8/8/8/8/8/8/8/-7 w - - 0 1", "invalid piece list character ('-') in FEN string"},
      {"8/8/8/8/8/8/8/8 x - - 0 1", "invalid active colour ('x') in FEN string"},
      {"8/8/8/8/8/8/8/8 w Kk- - 0 1", "invalid castling availability ('-') in FEN string"},
      {"8/8/8/8/8/8/8/8 w - i6 0 1", "invalid en-passant file ('i') in FEN string"},
      {"8/8/8/8/8/8/8/8 w - e3 0 1", "invalid en-passant rank ('3') in FEN string"},
      {"8/8/8/8/8/8/8/8 w - e 0 1", "invalid en-passant rank ('') in FEN string"},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e6 0 1",
       "invalid en-passant rank ('6') in FEN string"},
      {"8/8/8/8/8/8/8/8 w - - 1a 1", "invalid halfmove clock number ('a') if FEN string"},
      {"8/8/8/8/8/8/8/8 w - - 0 0", "invalid fullmove number in FEN string"},
      {"8/8/8/8/8/8/8/8 w - - 0 x", "invalid fullmove number in FEN string"},
      {"8/8/8/8/8/8/8/8 w - - 0 -3", "invalid fullmove number in FEN string"},
  };
  for (const RefusedFen& c : cases) {
    captured.errors();
    const std::string before = captured.errors();
    EXPECT_EQ(fen(c.value), -1) << c.value;
    EXPECT_EQ(captured.errors().substr(before.size()),
              std::string("t.pgn(2): ") + c.message + "\ngame started on line 1\n")
        << c.value;
  }
}

TEST(FenInGame, RefusedFenFailsTheGameAndMovesArePlayedFromTheFen) {
  std::string errors;
  ParsedGame game = parse_first("[Event \"E\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n1. e4 Kd7 *\n", {}, &errors);
  EXPECT_EQ(game.result, 0) << errors;
  EXPECT_EQ(game.moves.size(), 2u);
  EXPECT_EQ(game.record.flags() & FLAG_START_POSITION, FLAG_START_POSITION);

  // This board has no knight, so the refusal of Nf3, a legal first move from the usual position,
  // proves that the FEN board is in use.
  game = parse_first("[Event \"E\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n1. Nf3 *\n", {}, &errors);
  EXPECT_EQ(game.result, -1);
  EXPECT_EQ(errors.substr(0, errors.find('\n')), "t.pgn(3): illegal piece move \"1. Nf3\"");
}

}  // namespace
}  // namespace orvane::import_test
