// The SAN writer, the move number text, the SAN parser with its reports, and the
// board dump.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chess/chess_test_util.h"
#include "chess/position.h"

namespace orvane {
namespace {

using test::find_move;
using test::load_fen;

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -";

class San : public ::testing::Test {
 protected:
  // Plays `move` the way the walker does (current-move record, then make_move)
  // and returns its SAN.
  std::string write(const char* fen, const std::string& move) {
    int side = load_fen(core, fen);
    generate_moves(core, side);
    int index = find_move(core.list, move);
    EXPECT_GE(index, 0) << fen << " " << move;
    if (index < 0) return "";
    core.current_move = core.list.entries[index];
    core.current_move_index = index;
    make_move(core, core.current_move.from, core.current_move.to, core.current_move.promotion);
    return san_text(core, side);
  }

  test::CapturedMessages captured;
  test::ChessHarness core{captured.messages};
};

TEST_F(San, Writer) {
  struct Case {
    const char* fen;
    const char* move;
    const char* san;
  };
  const Case cases[] = {
      {START, "e2-e4", "e4"},
      {START, "g1-f3", "Nf3"},
      // Disambiguation: same rank -> file letter, same file -> rank digit,
      // neither -> file letter, both when needed.
      {"4k3/8/8/8/8/8/8/1N2KN2 w", "b1-d2", "Nbd2"},
      {"4k3/8/8/8/8/8/8/1N2KN2 w", "f1-d2", "Nfd2"},
      {"4k3/8/8/8/8/R7/8/R3K3 w", "a1-a2", "R1a2"},
      {"4k3/8/8/8/8/R7/8/R3K3 w", "a3-a2", "R3a2"},
      {"4k3/8/8/8/8/5N2/8/1N2K3 w", "b1-d2", "Nbd2"},
      {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w", "a1-b2", "Qa1b2"},
      // The third test looks at what earlier entries took: a4 (neither) takes the
      // file letter before d1 (same file) adds the rank digit; with d1 first and
      // h4 (neither) after it, the rank digit alone stays.
      {"4k3/3R4/8/8/R7/8/8/3R2K1 w", "d7-d4", "Rd7d4"},
      {"4k3/3R4/8/8/7R/8/8/3R2K1 w", "d7-d4", "R7d4"},
      // The f3 knight is pinned (bishop d1, king h5) and still disambiguates.
      {"4k3/8/8/7K/8/5N2/8/1N1b4 w", "b1-d2", "Nbd2"},
      {"4k3/8/8/4p3/8/5N2/8/4K3 w", "f3-e5", "Nxe5"},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w", "e4-d5", "exd5"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5-d6", "exd6"},
      {"8/4P3/8/8/8/8/8/k3K3 w", "e7-e8=Q", "e8=Q"},
      {"3r4/4P3/8/8/8/8/8/k3K3 w", "e7-d8=N", "exd8=N"},
      {"4k3/8/8/8/8/8/8/R3K2R w", "e1-g1", "O-O"},
      {"4k3/8/8/8/8/8/8/R3K2R w", "e1-c1", "O-O-O"},
      {"5k2/8/8/8/8/8/8/4K2R w", "e1-g1", "O-O+"},
      {"3k4/8/8/8/8/8/8/R3K3 w", "e1-c1", "O-O-O+"},
      {"r3k3/8/8/8/8/8/8/3K4 b", "e8-c8", "O-O-O+"},
      {"4rkr1/4p1p1/8/8/8/8/8/4K2R w", "e1-g1", "O-O#"},
      {"4k3/8/8/8/8/8/8/R3K3 w", "a1-a8", "Ra8+"},
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b", "d8-h4", "Qh4#"},
      {"3rk3/4P3/4K3/8/8/8/8/8 w", "e7-d8=Q", "exd8=Q+"},
      {"k7/1p6/1K6/8/8/8/8/7Q w", "h1-b7", "Qxb7#"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.fen, c.move), c.san) << c.fen << " " << c.move;
}

// The writer has no hidden effects: the list it was given stays as it was,
// even when the mate test needed the defender's list.
TEST_F(San, WriterLeavesTheListAsItWas) {
  load_fen(core, "4k3/8/8/8/8/8/8/R3K3 w");
  generate_moves(core, 0);
  const MoveList list = core.list;
  const int index = find_move(list, "a1-a8");
  ASSERT_GE(index, 0);
  EXPECT_STREQ(orvane::san_text(core.position, core.list, index, 0).text, "Ra8+");
  EXPECT_EQ(std::memcmp(&list, &core.list, sizeof list), 0);
}

TEST_F(San, MoveNumberText) {
  const std::pair<long, const char*> cases[] = {{1, "1. "},    {2, "1... "},  {23, "12. "},
                                                {24, "12... "}, {37, "19. "}, {200, "100... "}};
  for (const auto& [ply, text] : cases) EXPECT_STREQ(move_number_text(core, ply), text) << ply;
}

TEST(MoveKindName, Names) {
  const char* names[18] = {"move",
                           "pawn move",
                           "pawn promotion",
                           "pawn capture",
                           "pawn capture",
                           "pawn capture and promotion",
                           "pawn capture and promotion",
                           "piece move",
                           "piece move",
                           "piece move",
                           "piece move",
                           "piece capture",
                           "piece capture",
                           "piece capture",
                           "piece capture",
                           "kingside castle",
                           "queenside castle",
                           "move"};
  for (int kind = 0; kind < 18; ++kind) EXPECT_STREQ(move_kind_name(kind), names[kind]) << kind;
  EXPECT_STREQ(move_kind_name(-1), "move");
}

constexpr const char* START_BOARD =
    "   a b c d e f g h\n"
    " +-----------------+\n"
    "8| r n b q k b n r |8\n"
    "7| p p p p p p p p |7\n"
    "6| - - - - - - - - |6\n"
    "5| - - - - - - - - |5\n"
    "4| - - - - - - - - |4\n"
    "3| - - - - - - - - |3\n"
    "2| P P P P P P P P |2\n"
    "1| R N B Q K B N R |1\n"
    " +-----------------+\n"
    "   a b c d e f g h\n";

TEST(BoardText, InitialPositionAndOddCodes) {
  std::uint8_t board[64];
  set_start_position(board);
  EXPECT_EQ(board_text(board), START_BOARD);

  std::memset(board, 0, 64);
  board[make_square(0, 7)] = 7;
  board[make_square(1, 7)] = 15;
  board[make_square(2, 7)] = 8;
  board[make_square(3, 7)] = 12;
  const std::string top =
      "   a b c d e f g h\n"
      " +-----------------+\n"
      "8| * * - b - - - - |8\n";
  EXPECT_EQ(board_text(board).substr(0, top.size()), top);
}

// ---- Parser ---------------------------------------------------------------------

struct ParseCase {
  const char* fen;
  int kind;
  const char* text;
  const char* move;  // the entry expected, or "" for an error
  SanError error;    // the error expected
};

class Parse : public San {
 protected:
  void check(const ParseCase& c) {
    const int side = load_fen(core, c.fen);
    int dropped = -1;
    const SanMatch match = orvane::parse_move(core.position, side, c.kind, c.text, core.list, dropped);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(match.error, c.error) << c.fen << " " << c.text;
    if (*c.move != '\0') {
      ASSERT_EQ(match.error, SanError::NONE) << c.fen << " " << c.text;
      ASSERT_LT(match.index, core.list.move_count);
      EXPECT_EQ(test::move_name(core.list.entries[match.index]), c.move) << c.fen << " " << c.text;
      EXPECT_EQ(test::move_name(match.entry), c.move);
      EXPECT_EQ(match.index, find_move(core.list, c.move)) << "the first such entry";
    }
  }
};

TEST_F(Parse, InitialPosition) {
  load_fen(core, START);
  EXPECT_EQ(parse_move(core, KIND_PAWN_MOVE, "e4", 1), 10);
  EXPECT_EQ(parse_move(core, KIND_PIECE_MOVE, "Nf3", 1), 14);
  EXPECT_EQ(parse_move(core, KIND_PIECE_CAPTURE, "Nxf3", 1), 14);  // the x is not compared
  load_fen(core, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b - e3");
  EXPECT_EQ(parse_move(core, KIND_PAWN_MOVE, "e5", 2), 10);
  EXPECT_EQ(parse_move(core, KIND_PIECE_MOVE, "Nf6", 2), 16);
  EXPECT_EQ(captured.errors(), "");
}

TEST_F(Parse, AllKinds) {
  const ParseCase cases[] = {
      // 1: pawn move; a plain token may select a capture.
      {"4k3/8/8/3p4/2P5/8/8/4K3 w", KIND_PAWN_MOVE, "d5", "c4-d5", SanError::NONE},
      {"4k3/8/8/8/8/8/4P3/4K3 w", KIND_PAWN_MOVE, "e4", "e2-e4", SanError::NONE},
      // 2: promotion, with or without "=".
      {"k7/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_PROMOTION, "e8=Q", "e7-e8=Q", SanError::NONE},
      {"k7/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_PROMOTION, "e8N", "e7-e8=N", SanError::NONE},
      {"4k3/8/8/8/8/8/3p4/6K1 b", KIND_PAWN_PROMOTION, "d1=R", "d2-d1=R", SanError::NONE},
      // 3: pawn capture, with or without x; en passant is written the same way.
      {"4k3/8/8/3p4/4P3/8/8/4K3 w", KIND_PAWN_CAPTURE, "exd5", "e4-d5", SanError::NONE},
      {"4k3/8/8/3p4/4P3/8/8/4K3 w", KIND_PAWN_CAPTURE, "ed5", "e4-d5", SanError::NONE},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", KIND_PAWN_CAPTURE, "exd6", "e5-d6", SanError::NONE},
      // 4: no destination rank: the first pawn-takes-pawn capture from the file.
      {"4k3/3p4/4P3/3p4/4P3/8/8/4K3 w", KIND_PAWN_CAPTURE_FILE, "ed", "e4-d5", SanError::NONE},
      {"4k3/3p4/4P3/3p4/4P3/8/8/4K3 w", KIND_PAWN_CAPTURE_FILE, "exd", "e4-d5", SanError::NONE},
      {"4k3/8/8/8/3p4/4P3/8/4K3 b", KIND_PAWN_CAPTURE_FILE, "de", "d4-e3", SanError::NONE},
      // 5, 6: capture and promotion; without the rank the pawn is on the seventh.
      {"k2r4/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_CAPTURE_PROMOTION, "exd8=Q", "e7-d8=Q", SanError::NONE},
      {"k2r4/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_CAPTURE_PROMOTION, "ed8N", "e7-d8=N", SanError::NONE},
      {"k2r4/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_CAPTURE_FILE_PROMOTION, "exd=B", "e7-d8=B", SanError::NONE},
      {"4k3/8/8/8/8/8/3p4/4N1K1 b", KIND_PAWN_CAPTURE_FILE_PROMOTION, "dxe=N", "d2-e1=N", SanError::NONE},
      // 7-14: piece moves and captures with their from-file and from-rank.
      {"4k3/8/8/7K/8/5N2/8/1N1b4 w", KIND_PIECE_MOVE, "Nd2", "b1-d2", SanError::NONE},  // f3 is pinned
      {"4k3/8/8/8/8/1N6/8/1N2K3 w", KIND_PIECE_MOVE_FROM_FILE, "Nbd2", "b1-d2", SanError::NONE},  // first wins
      {"4k3/8/8/8/8/8/8/1N2KN2 w", KIND_PIECE_MOVE_FROM_FILE, "Nfd2", "f1-d2", SanError::NONE},
      {"4k3/8/8/8/8/8/8/1N2KN2 w", KIND_PIECE_MOVE_FROM_RANK, "N1d2", "b1-d2", SanError::NONE},
      {"4k3/8/8/8/8/8/8/1N2KN2 w", KIND_PIECE_MOVE_FROM_SQUARE, "Nf1d2", "f1-d2", SanError::NONE},
      {"4k3/8/8/8/8/8/8/1N2KN2 w", KIND_PIECE_CAPTURE, "Nxe3", "f1-e3", SanError::NONE},
      {"4k3/8/8/8/8/8/8/1N2KN2 w", KIND_PIECE_CAPTURE_FROM_FILE, "Nfxd2", "f1-d2", SanError::NONE},
      {"4k3/8/8/8/8/R7/8/R3K3 w", KIND_PIECE_CAPTURE_FROM_RANK, "R3xa2", "a3-a2", SanError::NONE},
      {"4k3/8/8/8/8/8/8/1N2KN2 w", KIND_PIECE_CAPTURE_FROM_SQUARE, "Nb1xd2", "b1-d2", SanError::NONE},
      {"4k3/8/8/8/8/5n2/8/1K6 b", KIND_PIECE_MOVE, "Nd4", "f3-d4", SanError::NONE},
      // 15, 16: castling, accepted in check when the king is safe afterwards.
      {"4k3/8/8/8/4r3/8/8/4K2R w", KIND_CASTLE_KINGSIDE, "O-O", "e1-g1", SanError::NONE},
      {"4k3/8/8/8/8/8/8/R3K3 w", KIND_CASTLE_QUEENSIDE, "O-O-O", "e1-c1", SanError::NONE},
      {"r3k3/8/8/8/8/8/8/4K3 b", KIND_CASTLE_QUEENSIDE, "0-0-0", "e8-c8", SanError::NONE},
      {"4k2r/8/8/8/8/8/8/4K3 b", KIND_CASTLE_KINGSIDE, "o-o", "e8-g8", SanError::NONE},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(Parse, Errors) {
  const ParseCase cases[] = {
      {START, KIND_PIECE_MOVE, "Nf4", "", SanError::ILLEGAL},
      {"4k3/8/8/3p4/2P1P3/8/8/4K3 w", KIND_PAWN_MOVE, "d5", "", SanError::AMBIGUOUS},
      // A push to the last rank without a piece: four promotions qualify.
      {"k7/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_MOVE, "e8", "", SanError::AMBIGUOUS},
      {"k7/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_PROMOTION, "e8=K", "", SanError::ILLEGAL},
      {"k7/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_PROMOTION, "e8=P", "", SanError::ILLEGAL},
      {"4k3/8/8/8/8/5N2/8/1N2K3 w", KIND_PIECE_MOVE, "Nd2", "", SanError::AMBIGUOUS},
      {"4k3/8/8/8/8/1n3n2/8/1K6 b", KIND_PIECE_CAPTURE, "Nxd4", "",
       SanError::AMBIGUOUS},
      {"4k3/8/8/8/6r1/8/8/4K2R w", KIND_CASTLE_KINGSIDE, "O-O", "", SanError::ILLEGAL},
      {"4k3/8/8/8/8/8/8/4K3 w", KIND_CASTLE_QUEENSIDE, "O-O-O", "",
       SanError::ILLEGAL},
      {"4k3/8/8/8/4P3/8/8/4K3 w", KIND_PAWN_CAPTURE_FILE, "ed", "",
       SanError::RANK_UNKNOWN},
      // An en-passant capture lands on an empty square: not writable as "ed".
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", KIND_PAWN_CAPTURE_FILE, "ed", "",
       SanError::RANK_UNKNOWN},
      {"4k3/8/8/3n4/4P3/8/8/4K3 w", KIND_PAWN_CAPTURE_FILE, "exd", "",
       SanError::RANK_UNKNOWN},
      {"4k3/8/8/8/8/8/4P3/4K3 w", KIND_PAWN_CAPTURE, "exd3", "", SanError::ILLEGAL},
      {"k2r4/4P3/8/8/8/8/8/4K3 w", KIND_PAWN_CAPTURE_FILE_PROMOTION, "exf=Q", "",
       SanError::ILLEGAL},
      // Texts shorter than their kind's shape, or with no square in them, are
      // illegal moves, not out-of-bounds reads.
      {START, KIND_PIECE_MOVE_FROM_SQUARE, "N", "", SanError::ILLEGAL},
      {START, KIND_PAWN_CAPTURE, "", "", SanError::ILLEGAL},
      {START, KIND_PIECE_MOVE, "Nz9", "", SanError::ILLEGAL},
      {START, KIND_PIECE_MOVE, "Xf3", "", SanError::ILLEGAL},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(Parse, InvalidKind) {
  for (int kind : {0, 17}) {
    int dropped = 0;
    EXPECT_EQ(orvane::parse_move(core.position, 0, kind, "e4", core.list, dropped).error, SanError::INVALID_KIND);
  }
}

// ---- Both directions -------------------------------------------------------------------
//
// Every legal move of a few positions, two plies deep, is written with san_text,
// classified as the scanner would, and read back with parse_move: the same entry
// must come back, without a report.

void round_trip(test::ChessHarness& core, test::CapturedMessages& captured, int side, int depth, long ply, int& checked) {
  generate_moves(core, side);
  const MoveList list = core.list;
  for (int i = 0; i < list.move_count; ++i) {
    const MoveEntry entry = list.entries[i];
    if (is_off_board(entry) || leaves_king_attacked(core, side, entry) != 0) continue;
    const Position saved = core.position;
    core.list = list;
    core.current_move = entry;
    core.current_move_index = i;
    make_move(core, entry.from, entry.to, entry.promotion);
    const std::string san = san_text(core, side);
    core.position = saved;

    const int index = parse_move(core, test::san_kind(san), san.c_str(), ply);
    ASSERT_GE(index, 0) << san << " " << test::move_name(entry) << captured.errors();
    const MoveEntry& back = core.list.entries[index];
    ASSERT_TRUE(back.from == entry.from && back.to == entry.to && back.promotion == entry.promotion)
        << san << ": " << test::move_name(entry) << " came back as " << test::move_name(back);
    ++checked;
    if (depth > 1) {
      make_move(core, entry.from, entry.to, entry.promotion);
      round_trip(core, captured, side != 0 ? 0 : 1, depth - 1, ply + 1, checked);
      core.position = saved;
    }
  }
}

TEST_F(San, RoundTripThroughTheParser) {
  const char* fens[] = {
      START,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w - -",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w - -",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
      "4k3/8/8/3pP3/8/8/8/4K3 w - d6",
      "3k4/8/1Q3Q2/8/8/1Q3Q2/8/4K3 w - -",  // pieces of one kind reaching the same squares
      "3k4/R7/8/8/R2N3R/8/2N5/R3K2R w - -",
  };
  int checked = 0;
  for (const char* fen : fens) {
    int side = load_fen(core, fen);
    round_trip(core, captured, side, 2, side != 0 ? 2 : 1, checked);
  }
  EXPECT_EQ(captured.errors(), "");
  EXPECT_GT(checked, 3500);
}

}  // namespace
}  // namespace orvane
