// Move generation: the stored order, its two irregular entries, odd board codes
// and the overflow report.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chess/chess_test_util.h"
#include "chess/position.h"

namespace orvane {
namespace {

using test::generated;
using test::load_fen;
using Names = std::vector<std::string>;

TEST(Squares, FileMajorNumbering) {
  EXPECT_EQ(make_square(0, 1), 1);  // a2
  EXPECT_EQ(make_square(1, 0), 8);  // b1
  EXPECT_EQ(make_square(4, 0), 32);
  EXPECT_EQ(make_square(4, 7), 39);
  EXPECT_EQ(square_file(39), 4);
  EXPECT_EQ(square_rank(39), 7);
}

TEST(StartPosition, ArrayAndEpFileUntouched) {
  Position position{};
  position.ep_file = 7;
  set_start_position(position.board);
  const std::uint8_t first_file[8] = {5, 6, 0, 0, 0, 0, 14, 13};  // a1..a8
  for (int rank = 0; rank < 8; ++rank) EXPECT_EQ(position.board[rank], first_file[rank]);
  const std::uint8_t back[8] = {5, 3, 4, 2, 1, 4, 3, 5};
  for (int file = 0; file < 8; ++file) {
    EXPECT_EQ(position.board[make_square(file, 0)], back[file]);
    EXPECT_EQ(position.board[make_square(file, 7)], back[file] + 8);
  }
  EXPECT_EQ(position.ep_file, 7);

  std::uint8_t copy[64];
  copy_board(position.board, copy);
  EXPECT_EQ(std::memcmp(copy, position.board, 64), 0);
}

TEST(PieceFromLetter, Cases) {
  const std::pair<int, int> cases[] = {{'Q', 2}, {'q', 10}, {'P', 6}, {'n', 11}, {'K', 1}, {'r', 13},
                                       {'-', 0}, {'*', 7},  {'x', 255}, {'z', 255}, {'e', 255}, {'\0', 255}};
  for (const auto& [letter, code] : cases) EXPECT_EQ(piece_from_letter(letter), code) << char(letter);
}

class Generation : public ::testing::Test {
 protected:
  Messages messages;
  test::ChessHarness core{messages};
};

TEST_F(Generation, InitialPositionBothSides) {
  set_start_position(core.position.board);
  core.position.ep_file = 0;
  const Names white = {"a2-a4", "a2-a3", "b1-a3", "b1-c3", "b2-b4", "b2-b3", "c2-c4", "c2-c3", "d2-d4", "d2-d3",
                       "e2-e4", "e2-e3", "f2-f4", "f2-f3", "g1-f3", "g1-h3", "g2-g4", "g2-g3", "h2-h4", "h2-h3"};
  EXPECT_EQ(generate_moves(core, 0), 20);
  EXPECT_EQ(test::list_names(core.list), white);
  // Squares are visited 0..63, so b7 (14) comes before b8 (15).
  const Names black = {"a7-a5", "a7-a6", "b7-b5", "b7-b6", "b8-a6", "b8-c6", "c7-c5", "c7-c6", "d7-d5", "d7-d6",
                       "e7-e5", "e7-e6", "f7-f5", "f7-f6", "g7-g5", "g7-g6", "g8-f6", "g8-h6", "h7-h5", "h7-h6"};
  EXPECT_EQ(generated(core, 1), black);
  EXPECT_EQ(generated(core, 8), black);  // any nonzero side is black
}

TEST_F(Generation, PieceDirectionOrders) {
  struct Case {
    const char* fen;
    Names moves;
  };
  const Case cases[] = {
      {"8/8/8/8/3N4/8/8/8 w", {"d4-b3", "d4-b5", "d4-f3", "d4-f5", "d4-c2", "d4-c6", "d4-e2", "d4-e6"}},
      {"8/8/8/8/8/8/8/R7 w",
       {"a1-b1", "a1-c1", "a1-d1", "a1-e1", "a1-f1", "a1-g1", "a1-h1", "a1-a2", "a1-a3", "a1-a4", "a1-a5", "a1-a6",
        "a1-a7", "a1-a8"}},
      // Rays stop at the first piece; an enemy piece is taken, an own piece is not.
      // The d3 pawn is blocked by its own queen.
      {"8/8/8/2p5/1P1Q4/3P4/8/8 w",
       {"b4-b5", "b4-c5", "d4-c3", "d4-b2", "d4-a1", "d4-e3", "d4-f2", "d4-g1", "d4-e5", "d4-f6", "d4-g7", "d4-h8",
        "d4-c5", "d4-c4", "d4-e4", "d4-f4", "d4-g4", "d4-h4", "d4-d5", "d4-d6", "d4-d7", "d4-d8"}},
      {"8/8/8/8/8/8/8/4K3 w", {"e1-d1", "e1-d2", "e1-e2", "e1-f1", "e1-f2"}},
      {"8/8/8/8/3b4/8/8/8 b", {"d4-c3", "d4-b2", "d4-a1", "d4-e3", "d4-f2", "d4-g1", "d4-e5", "d4-f6", "d4-g7",
                               "d4-h8", "d4-c5", "d4-b6", "d4-a7"}},
  };
  for (const auto& c : cases) {
    int side = load_fen(core, c.fen);
    EXPECT_EQ(generated(core, side), c.moves) << c.fen;
  }
}

TEST_F(Generation, PawnOrderPromotionsAndEnPassant) {
  struct Case {
    const char* fen;
    Names moves;
  };
  const Case cases[] = {
      // Double step before the single step; captures toward the lower file first.
      {"8/8/8/8/8/p1p5/1P6/8 w", {"b2-b4", "b2-b3", "b2-a3", "b2-c3"}},
      {"8/1p6/P1P5/8/8/8/8/8 b", {"b7-b5", "b7-b6", "b7-a6", "b7-c6"}},
      // Promotions: queen, rook, bishop, knight, for the push and each capture.
      {"3r1r2/4P3/8/8/8/8/8/8 w",
       {"e7-e8=Q", "e7-e8=R", "e7-e8=B", "e7-e8=N", "e7-d8=Q", "e7-d8=R", "e7-d8=B", "e7-d8=N", "e7-f8=Q", "e7-f8=R",
        "e7-f8=B", "e7-f8=N"}},
      {"8/8/8/8/8/8/1p6/N1N5 b",
       {"b2-b1=Q", "b2-b1=R", "b2-b1=B", "b2-b1=N", "b2-a1=Q", "b2-a1=R", "b2-a1=B", "b2-a1=N", "b2-c1=Q", "b2-c1=R",
        "b2-c1=B", "b2-c1=N"}},
      // The off-board entry: white pawn on a5, black pawn on a4, ep_file 0. It
      // follows the pawn's other moves.
      {"8/8/1n6/P7/8/8/8/8 w", {"a5-a6", "a5-b6", "a5-off(253)"}},
      {"8/8/8/8/p7/1N6/8/8 b", {"a4-a3", "a4-b3", "a4-off(250)"}},
      {"8/8/8/7P/8/8/8/8 w", {"h5-h6"}},
      {"8/8/8/8/7p/8/8/8 b", {"h4-h3"}},
      {"8/8/8/P7/8/8/8/8 w - -", {"a5-a6", "a5-off(253)"}},
      // With a real en-passant file the a-pawn gets the normal entry only.
      {"8/8/8/P7/8/8/8/8 w - b6", {"a5-a6", "a5-b6"}},
      // ep_file alone decides: e6 is occupied by a black pawn, so d5 and f5 each
      // get the capture and the en-passant entry to the same square.
      {"8/8/4p3/3P1P2/8/8/8/8 w - e6", {"d5-d6", "d5-e6", "d5-e6", "f5-f6", "f5-e6", "f5-e6"}},
      {"8/8/4N3/3P1P2/8/8/8/8 w - e6", {"d5-d6", "d5-e6", "e6-c5", "e6-c7", "e6-g5", "e6-g7", "e6-d4", "e6-d8",
                                        "e6-f4", "e6-f8", "f5-f6", "f5-e6"}},
      {"8/8/8/8/3p1p2/4P3/8/8 b - e3", {"d4-d3", "d4-e3", "d4-e3", "f4-f3", "f4-e3", "f4-e3"}},
      // Not on the en-passant rank: nothing.
      {"8/8/8/8/3P4/8/8/8 w - e6", {"d4-d5"}},
      // A pawn on its own last rank (damaged or odd set-up positions only) follows
      // the square arithmetic: its push lands on the next file's edge square, its
      // captures on the neighbouring files' far squares, and nothing lies beyond
      // a1 or h8.
      {"P7/8/8/8/8/8/8/8 w", {"a8-b1"}},
      {"7P/8/8/8/8/8/8/7n w", {"h8-h1"}},
      {"N7/8/8/8/8/8/8/p7 b", {"a1-a8"}},
  };
  for (const auto& c : cases) {
    int side = load_fen(core, c.fen);
    EXPECT_EQ(generated(core, side), c.moves) << c.fen;
  }
  load_fen(core, "8/8/8/P7/8/8/8/8 w");
  generate_moves(core, 0);
  EXPECT_EQ(core.list.entries[1].to, 253);
  EXPECT_TRUE(is_off_board(core.list.entries[1]));
}

TEST_F(Generation, Castling) {
  struct Case {
    const char* fen;
    Names king_moves;  // the entries from e1 / e8, in order
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w", {"e1-d1", "e1-d2", "e1-e2", "e1-f1", "e1-f2", "e1-g1", "e1-c1"}},
      {"r3k2r/8/8/8/8/8/8/R3K2R b", {"e8-d7", "e8-d8", "e8-e7", "e8-f7", "e8-f8", "e8-g8", "e8-c8"}},
      // In check (rook e5), and attacked transit squares: still generated.
      {"4k3/8/8/4r3/8/8/5r2/R3K2R w", {"e1-d1", "e1-d2", "e1-e2", "e1-f1", "e1-f2", "e1-g1", "e1-c1"}},
      {"4k3/8/8/8/8/8/8/R3K1NR w", {"e1-d1", "e1-d2", "e1-e2", "e1-f1", "e1-f2", "e1-c1"}},
      {"4k3/8/8/8/8/8/8/RN2K2R w", {"e1-d1", "e1-d2", "e1-e2", "e1-f1", "e1-f2", "e1-g1"}},
      {"4k3/8/8/8/8/8/8/Q3K2q w", {"e1-d1", "e1-d2", "e1-e2", "e1-f1", "e1-f2"}},  // not the side's rooks
      {"8/8/8/8/8/8/8/R4K1R w", {}},                                               // king not on e1
      {"r3k2r/8/8/8/8/8/8/8 w", {}},                                               // white has no king
  };
  for (const auto& c : cases) {
    int side = load_fen(core, c.fen);
    const int king_square = side != 0 ? 39 : 32;
    generate_moves(core, side);
    Names king_moves;
    for (int i = 0; i < core.list.move_count; ++i) {
      if (core.list.entries[i].from == king_square) king_moves.push_back(test::move_name(core.list.entries[i]));
    }
    EXPECT_EQ(king_moves, c.king_moves) << c.fen;
  }
}

TEST_F(Generation, OddCodesFollowTheBitRules) {
  // 8 blocks every ray of both sides and is never taken; 7 is taken by black,
  // 15 by white; neither moves.
  struct Case {
    std::uint8_t code;
    int side;
    Names moves;
  };
  const Case cases[] = {
      {8, 0, {"a1-a2"}},
      {8, 1, {"a1-a2"}},
      {7, 0, {"a1-a2"}},
      {7, 1, {"a1-b1", "a1-a2", "a1-a3"}},
      {15, 0, {"a1-b1", "a1-a2", "a1-a3"}},
      {15, 1, {"a1-a2"}},
  };
  for (const auto& c : cases) {
    std::memset(core.position.board, 0, 64);
    core.position.board[0] = static_cast<std::uint8_t>(ROOK + (c.side != 0 ? 8 : 0));
    core.position.board[9] = core.position.board[8] = c.code;  // b1, b2 hold the code too
    core.position.board[2] = c.code;                           // a3
    core.position.ep_file = 0;
    EXPECT_EQ(generated(core, c.side), c.moves) << int(c.code) << " side " << c.side;
  }
}

// ---- Differential check against a literal reading of the rules --------------
//
// A slow generator written straight from the rule text (direction pairs with
// rank and file bounds, no tables), compared entry by entry with the product
// generator on random boards holding any code 0..15.

struct Step {
  int dr, df;
};
const Step KING_DIRS[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
const Step QUEEN_DIRS[8] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
const Step KNIGHT_DIRS[8] = {{-1, -2}, {1, -2}, {-1, 2}, {1, 2}, {-2, -1}, {2, -1}, {-2, 1}, {2, 1}};

struct Reference {
  const Position& p;
  int colour;
  std::vector<MoveEntry> out;

  void add(int from, int to, int promotion) {
    out.push_back(MoveEntry{std::uint8_t(from), std::uint8_t(to), std::uint8_t(promotion)});
  }
  static bool inside(int v) { return v >= 0 && v <= 7; }
  void ray(int s, Step dir, bool slide) {
    if (!inside(square_rank(s) + dir.dr) || !inside(square_file(s) + dir.df)) return;
    int t = s;
    for (;;) {
      t += dir.dr + 8 * dir.df;
      if (p.board[t] != 0) {
        if ((p.board[t] ^ colour) >= 9) add(s, t, 0);
        return;
      }
      add(s, t, 0);
      if (!slide || !inside(square_rank(t) + dir.dr) || !inside(square_file(t) + dir.df)) return;
    }
  }
  void promotions_or_move(int s, int t, int last) {
    if (square_rank(t) == last) {
      for (int kind : {2, 5, 4, 3}) add(s, t, kind);
    } else {
      add(s, t, 0);
    }
  }
  void pawn(int s) {
    const int d = colour ? -1 : 1, start = colour ? 6 : 1, last = colour ? 0 : 7, ep_rank = colour ? 3 : 4;
    const int file = square_file(s), rank = square_rank(s);
    if (s + d >= 0 && s + d < 64 && p.board[s + d] == 0) {
      if (rank == start && p.board[s + 2 * d] == 0) add(s, s + 2 * d, 0);
      promotions_or_move(s, s + d, last);
    }
    for (int t : {file > 0 ? s + d - 8 : -100, file < 7 ? s + d + 8 : -100}) {
      if (t >= 0 && t < 64 && (p.board[t] ^ colour) > 8) promotions_or_move(s, t, last);
    }
    if (rank == ep_rank) {
      if (file == p.ep_file) add(s, s + d - 8, 0);
      if (file - p.ep_file == -2) add(s, s + d + 8, 0);
    }
  }
  void run() {
    for (int s = 0; s < 64; ++s) {
      switch ((p.board[s] & 15) ^ colour) {
        case 1:
          for (Step d : KING_DIRS) ray(s, d, false);
          if (s == (colour ? 39 : 32)) {
            if (p.board[s + 24] == colour + 5 && !p.board[s + 8] && !p.board[s + 16]) add(s, s + 16, 0);
            if (p.board[s - 32] == colour + 5 && !p.board[s - 24] && !p.board[s - 16] && !p.board[s - 8]) add(s, s - 16, 0);
          }
          break;
        case 2:
          for (Step d : QUEEN_DIRS) ray(s, d, true);
          break;
        case 3:
          for (Step d : KNIGHT_DIRS) ray(s, d, false);
          break;
        case 4:
          for (int i = 0; i < 4; ++i) ray(s, QUEEN_DIRS[i], true);
          break;
        case 5:
          for (int i = 4; i < 8; ++i) ray(s, QUEEN_DIRS[i], true);
          break;
        case 6:
          pawn(s);
          break;
        default:
          break;
      }
    }
  }
};

TEST_F(Generation, MatchesLiteralRulesOnRandomBoards) {
  std::mt19937 rng(20240611);
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const int density = 10 + static_cast<int>(rng() % 60);
    for (int s = 0; s < 64; ++s) {
      core.position.board[s] = static_cast<std::uint8_t>(static_cast<int>(rng() % 100) < density ? rng() % 16 : 0);
    }
    if (rng() % 4 == 0) {  // castling material often enough to matter
      core.position.board[32] = 1;
      core.position.board[39] = 9;
      core.position.board[0] = 5;
      core.position.board[56] = 5;
      core.position.board[7] = 13;
      core.position.board[63] = 13;
      for (int s : {8, 16, 24, 40, 48, 15, 23, 31, 47, 55}) {
        if (rng() % 2) core.position.board[s] = 0;
      }
    }
    core.position.ep_file = static_cast<std::int32_t>(rng() % 10) - (rng() % 8 == 0 ? 1 : 0);
    for (int side : {0, 1}) {
      Reference reference{core.position, side ? 8 : 0, {}};
      reference.run();
      if (reference.out.size() > MOVE_LIST_CAPACITY) continue;
      generate_moves(core, side);
      ASSERT_EQ(core.list.move_count, static_cast<int>(reference.out.size())) << round;
      for (int i = 0; i < core.list.move_count; ++i) {
        const MoveEntry& a = core.list.entries[i];
        const MoveEntry& b = reference.out[static_cast<std::size_t>(i)];
        ASSERT_TRUE(a.from == b.from && a.to == b.to && a.promotion == b.promotion)
            << "round " << round << " index " << i << ": " << test::move_name(a) << " vs " << test::move_name(b);
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 30000);
}

TEST_F(Generation, OverflowReportsEachDroppedMove) {
  test::CapturedMessages captured;
  test::ChessHarness overflow_core(captured.messages);
  // Eleven white queens and a king: far more than 128 moves.
  load_fen(overflow_core, "3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/3Q4/1Q4Q1/4K3 w");
  Reference reference{overflow_core.position, 0, {}};
  reference.run();
  const int total = static_cast<int>(reference.out.size());
  ASSERT_GT(total, MOVE_LIST_CAPACITY);

  EXPECT_EQ(generate_moves(overflow_core, 0), MOVE_LIST_CAPACITY);
  std::string expected;
  for (int i = MOVE_LIST_CAPACITY; i < total; ++i) expected += "movelist overflow!\n";
  EXPECT_EQ(captured.errors(), expected);
  // The list stays usable: it holds the first 128 moves in order.
  for (int i = 0; i < MOVE_LIST_CAPACITY; ++i) {
    EXPECT_EQ(test::move_name(overflow_core.list.entries[i]), test::move_name(reference.out[std::size_t(i)]));
  }
}

}  // namespace
}  // namespace orvane
