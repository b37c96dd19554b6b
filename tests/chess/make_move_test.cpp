// Making moves, the check test, the legality test and the mate test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "chess/chess_test_util.h"
#include "chess/position.h"

namespace orvane {
namespace {

using test::find_move;
using test::load_fen;

class Moves : public ::testing::Test {
 protected:
  // Plays the generated entry named `name` ("e2-e4", "e7-e8=Q") for `side`.
  void play(int side, const std::string& name) {
    generate_moves(core, side);
    int index = find_move(core.list, name);
    ASSERT_GE(index, 0) << name;
    const MoveEntry entry = core.list.entries[index];
    make_move(core, entry.from, entry.to, entry.promotion);
  }
  std::uint8_t at(const char* square) const { return core.position.board[make_square(square[0] - 'a', square[1] - '1')]; }

  Messages messages;
  test::ChessHarness core{messages};
};

TEST_F(Moves, FlagsBoardAndEpFile) {
  struct Case {
    const char* fen;
    const char* move;
    std::uint16_t flags;
    std::int32_t ep_file;
    const char* changed;  // square=code pairs that must hold afterwards
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/4P3/4K3 w", "e2-e4", 0, 5, "e2=0 e4=6"},
      {"4k3/8/8/8/8/8/4P3/4K3 w - d6", "e2-e3", 0, 0, "e3=6"},  // any move clears ep_file
      {"4k3/8/8/3p4/4P3/8/8/4K3 w", "e4-d5", 16, 0, "e4=0 d5=6"},
      {"3rk3/4P3/8/8/8/8/8/4K3 w", "e7-d8=N", 18, 0, "d8=3 e7=0"},
      {"3k4/4P3/8/8/8/8/8/4K3 w", "e7-e8=R", 2, 0, "e8=5"},
      {"4k3/8/8/8/8/8/p7/4K3 b", "a2-a1=Q", 2, 0, "a1=10"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5-d6", 17, 0, "d5=0 d6=6 e5=0"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3", "e4-d3", 17, 0, "d4=0 d3=14 e4=0"},
      {"4k3/8/8/8/8/8/8/R3K2R w", "e1-g1", 4, 0, "e1=0 f1=5 g1=1 h1=0"},
      {"4k3/8/8/8/8/8/8/R3K2R w", "e1-c1", 8, 0, "a1=0 c1=1 d1=5 e1=0"},
      {"r3k2r/8/8/8/8/8/8/4K3 b", "e8-g8", 4, 0, "e8=0 f8=13 g8=9 h8=0"},
      {"r3k2r/8/8/8/8/8/8/4K3 b", "e8-c8", 8, 0, "a8=0 c8=9 d8=13 e8=0"},
      // Castling keeps the en-passant file it found.
      {"4k3/8/8/8/8/8/8/4K2R w - c6", "e1-g1", 4, 3, "g1=1 f1=5"},
  };
  for (const auto& c : cases) {
    int side = load_fen(core, c.fen);
    play(side, c.move);
    EXPECT_EQ(core.move_flags, c.flags) << c.fen << " " << c.move;
    EXPECT_EQ(core.position.ep_file, c.ep_file) << c.fen << " " << c.move;
    for (const char* p = c.changed; *p != '\0';) {
      char square[3] = {p[0], p[1], 0};
      int code = std::atoi(p + 3);
      EXPECT_EQ(at(square), code) << c.fen << " " << c.move << " " << square;
      p = std::strchr(p, ' ');
      if (p == nullptr) break;
      ++p;
    }
  }
}

TEST_F(Moves, CastlingAfterDoubleStepKeepsTheOldEpFile) {
  // 1...d5 (ep_file 4), 2.O-O: black still sees ep_file 4, so its e4 pawn gets the
  // en-passant entry e4-d3 though the d-pawn that stepped is its own.
  load_fen(core, "4k3/3p4/8/8/4p3/8/8/4K2R b");
  play(1, "d7-d5");
  EXPECT_EQ(core.position.ep_file, 4);
  play(0, "e1-g1");
  EXPECT_EQ(core.position.ep_file, 4);
  generate_moves(core, 1);
  const int index = find_move(core.list, "e4-d3");
  ASSERT_GE(index, 0);
  EXPECT_EQ(index, find_move(core.list, "e4-e3") + 1);
  // Any other move clears it again.
  play(1, "e8-e7");
  EXPECT_EQ(core.position.ep_file, 0);
}

TEST_F(Moves, OffBoardEntriesChangeNothing) {
  // The irregular en-passant entry (and any from/to outside the board) is
  // ignored: the board, ep_file and the flags stay as they were.
  load_fen(core, "4k3/8/8/P7/p7/8/8/4K3 w");
  core.move_flags = 99;
  const Position before = core.position;
  for (int side : {0, 1}) {
    generate_moves(core, side);
    bool seen = false;
    for (int i = 0; i < core.list.move_count; ++i) {
      const MoveEntry entry = core.list.entries[i];
      if (!is_off_board(entry)) continue;
      seen = true;
      EXPECT_EQ(entry.to, side == 0 ? 253 : 250);
      make_move(core, entry.from, entry.to, entry.promotion);
      EXPECT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
      EXPECT_EQ(core.position.ep_file, before.ep_file);
      EXPECT_EQ(core.move_flags, 99);
      EXPECT_EQ(leaves_king_attacked(core, side, entry), 0);
      EXPECT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
    }
    EXPECT_TRUE(seen);
  }
  for (int bad : {-6, -3, -1, 64, 250, 253, 255, 1000}) {
    make_move(core, bad, 8, 2);
    make_move(core, 8, bad, 2);
    EXPECT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
  }
}

TEST_F(Moves, ArbitraryEntriesStayOnTheBoard) {
  // Whatever pair of squares is played on whatever board, nothing is written
  // outside it (the sanitizer build checks this): kings on the edge squares make
  // the two-file king step look like castling with the rook square off the board.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    Position start{};
    for (auto& code : start.board) code = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 16 : 0);
    for (int s : {0, 7, 56, 63, 47, 16, 8}) start.board[s] = static_cast<std::uint8_t>(rng() % 2 ? 1 : 9);
    start.ep_file = static_cast<std::int32_t>(rng() % 9);
    for (int from = 0; from < 64; ++from) {
      for (int to = 0; to < 64; ++to) {
        core.position = start;
        make_move(core, from, to, static_cast<int>(rng() % 6));
      }
    }
  }
  SUCCEED();
}

TEST_F(Moves, AttackCountCases) {
  struct Case {
    const char* fen;
    int side;  // the attacker
    int count;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w", 0, 0},
      {"8/8/8/8/8/8/8/R3K3 w", 0, 0},           // no black king: no check
      {"4k3/8/8/8/8/8/8/4R3 w", 0, 1},          // rook on the e-file, no white king needed
      {"4k3/8/8/8/8/8/4P3/4R1K1 w", 0, 0},      // blocked
      {"3k4/4P3/8/8/8/8/8/6K1 w", 0, 4},        // a capture onto the last rank counts four
      {"k7/8/8/8/8/8/8/k3R1K1 w", 0, 1},        // several kings: the first in square order (a1)
      {"4k3/3P4/5N2/7B/8/8/8/4R1K1 w", 0, 7},  // pawn (4 promotions), knight, bishop, rook
      {"4k3/8/8/8/8/5n2/8/4K3 b", 1, 1},
      // En-passant entries do not look at their destination: with ep_file 5 the
      // d5 pawn's entry to e6 lands on the king there and counts beside the capture.
      {"8/8/4k3/3P4/8/8/8/6K1 w - e6", 0, 2},
      {"8/8/4k3/3P4/8/8/8/6K1 w", 0, 1},
      {"8/8/8/8/4K3/3p4/8/6k1 b - e3", 1, 0},  // black en passant is from rank 4 only
      {"8/8/8/8/3p4/4K3/8/6k1 b - e3", 1, 2},  // d4xe3 and the en-passant entry d4-e3
  };
  for (const auto& c : cases) {
    load_fen(core, c.fen);
    core.list.move_count = 5;
    EXPECT_EQ(attack_count(core, c.side), c.count) << c.fen;
    EXPECT_EQ(attack_count_by_generation(core, c.side), c.count) << c.fen;
    EXPECT_EQ(core.list.move_count, 5) << c.fen;
  }
}

TEST_F(Moves, LeavesKingAttacked) {
  // A pinned knight, a king stepping into check, and an en-passant capture that
  // opens the fifth rank.
  struct Case {
    const char* fen;
    const char* move;
    int attacked;
  };
  const Case cases[] = {
      {"4r1k1/8/8/8/8/8/4N3/4K3 w", "e2-c3", 1},  {"4r1k1/8/8/8/8/8/4N3/4K3 w", "e1-d1", 0},
      {"6k1/8/8/8/8/8/3r4/4K3 w", "e1-f1", 0},    {"6k1/8/8/8/8/8/3r4/4K3 w", "e1-e2", 1},
      {"6k1/8/8/KPp4r/8/8/8/8 w - c6", "b5-c6", 1}, {"6k1/8/8/KPp4r/8/8/8/8 w - c6", "b5-b6", 0},
  };
  for (const auto& c : cases) {
    int side = load_fen(core, c.fen);
    generate_moves(core, side);
    int index = find_move(core.list, c.move);
    ASSERT_GE(index, 0) << c.move;
    const Position before = core.position;
    EXPECT_EQ(leaves_king_attacked(core, side, core.list.entries[index]) != 0, c.attacked != 0) << c.fen << c.move;
    EXPECT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
    EXPECT_EQ(core.position.ep_file, before.ep_file);
  }
}

TEST_F(Moves, NoEscape) {
  // Fool's mate: black has mated.
  load_fen(core, "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w");
  EXPECT_NE(attack_count(core, 1), 0);
  EXPECT_EQ(no_escape(core, 1), 1);
  // The white king's only way out is castling through an attacked f1: castling is
  // generated without check tests, and g1 is not attacked, so it escapes.
  load_fen(core, "3rrr1k/8/8/8/8/8/2n1P3/4K2R w");
  EXPECT_NE(attack_count(core, 1), 0);
  generate_moves(core, 0);
  int escapes = 0;
  for (int i = 0; i < core.list.move_count; ++i) {
    const MoveEntry entry = core.list.entries[i];
    if (!is_off_board(entry) && leaves_king_attacked(core, 0, entry) == 0) {
      EXPECT_EQ(test::move_name(entry), "e1-g1");
      ++escapes;
    }
  }
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(no_escape(core, 1), 0);
  // A side with no moves at all has no escape, check or not.
  load_fen(core, "7k/8/8/8/8/8/8/8 w");
  EXPECT_EQ(no_escape(core, 1), 1);
  // Stalemate (no check) also gives 1: no_escape does not look at check.
  load_fen(core, "k7/2Q5/1K6/8/8/8/8/8 b");
  EXPECT_EQ(attack_count(core, 0), 0);
  EXPECT_EQ(no_escape(core, 0), 1);
}

TEST_F(Moves, NoEscapeRestoresStateAndLeavesTheDefendersList) {
  load_fen(core, "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w - e6");
  const Position before = core.position;
  core.move_flags = 16;
  core.current_move = MoveEntry{12, 34, 0};
  core.current_move_index = 7;
  no_escape(core, 1);
  EXPECT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
  EXPECT_EQ(core.position.ep_file, 5);
  EXPECT_EQ(core.move_flags, 16);
  EXPECT_EQ(core.current_move.from, 12);
  EXPECT_EQ(core.current_move.to, 34);
  EXPECT_EQ(core.current_move_index, 7);
  const int count = core.list.move_count;
  EXPECT_EQ(generate_moves(core, 0), count);  // the list is white's
}

// ---- Differential checks on random boards -------------------------------------
//
// The direct attack test must give exactly the count of the count-mode
// generation on every board: random codes 0..15 (7, 8 and 15 included), any
// number of kings, ep_file -1..9, both sides. The legality and mate tests are
// compared with their definitions built from make_move and that count.

int reference_leaves_king_attacked(test::ChessHarness& core, int side, const MoveEntry& entry) {
  const Position saved = core.position;
  make_move(core, entry.from, entry.to, entry.promotion);
  int result = attack_count_by_generation(core, side != 0 ? 0 : 1);
  core.position = saved;
  return result;
}

int reference_no_escape(test::ChessHarness& core, int side) {
  const Position saved = core.position;
  generate_moves(core, side != 0 ? 0 : 1);
  const MoveList list = core.list;
  int result = 1;
  for (int i = 0; i < list.move_count && result == 1; ++i) {
    if (is_off_board(list.entries[i])) continue;
    core.position = saved;
    make_move(core, list.entries[i].from, list.entries[i].to, list.entries[i].promotion);
    if (attack_count_by_generation(core, side) == 0) result = 0;
  }
  core.position = saved;
  return result;
}

void random_board(std::mt19937& rng, Position& position) {
  const int density = 5 + static_cast<int>(rng() % 50);
  for (auto& code : position.board) {
    code = static_cast<std::uint8_t>(static_cast<int>(rng() % 100) < density ? rng() % 16 : 0);
  }
  // Kings of both colours on most boards, sometimes two of one colour.
  for (int king : {1, 9}) {
    const int copies = static_cast<int>(rng() % 5 == 0 ? rng() % 3 : 1);
    for (int i = 0; i < copies; ++i) position.board[rng() % 64] = static_cast<std::uint8_t>(king);
  }
  // Pawns on the en-passant ranks often, so that the en-passant entries matter.
  for (int i = 0; i < 3; ++i) {
    position.board[make_square(static_cast<int>(rng() % 8), 4)] = PAWN;
    position.board[make_square(static_cast<int>(rng() % 8), 3)] = PAWN | BLACK_BIT;
  }
  position.ep_file = static_cast<std::int32_t>(rng() % 11) - 1;
}

TEST_F(Moves, DirectAttackTestEqualsCountModeGeneration) {
  std::mt19937 rng(12345);
  int checks = 0;
  for (int round = 0; round < 200000; ++round) {
    random_board(rng, core.position);
    for (int side : {0, 1}) {
      core.list.move_count = 17;
      core.list.entries[3] = MoveEntry{1, 2, 3};
      const int fast = attack_count(core, side);
      const int slow = attack_count_by_generation(core, side);
      ASSERT_EQ(fast, slow) << "round " << round << " side " << side;
      ASSERT_EQ(core.list.move_count, 17);
      ASSERT_TRUE(core.list.entries[3].from == 1 && core.list.entries[3].to == 2 && core.list.entries[3].promotion == 3);
      if (fast != 0) ++checks;
    }
  }
  EXPECT_GT(checks, 50000);  // the boards are not all quiet
}

TEST_F(Moves, LegalityAndMateTestsMatchTheirDefinitions) {
  std::mt19937 rng(777);
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    random_board(rng, core.position);
    for (int side : {0, 1}) {
      const Position before = core.position;
      generate_moves(core, side);
      const MoveList list = core.list;
      for (int i = 0; i < list.move_count; ++i) {
        const int fast = leaves_king_attacked(core, side, list.entries[i]);
        ASSERT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
        ASSERT_EQ(core.position.ep_file, before.ep_file);
        ASSERT_EQ(fast != 0, reference_leaves_king_attacked(core, side, list.entries[i]) != 0)
            << "round " << round << " " << test::move_name(list.entries[i]);
        ++compared;
      }
      const int fast_mate = no_escape(core, side);
      ASSERT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
      ASSERT_EQ(core.position.ep_file, before.ep_file);
      ASSERT_EQ(fast_mate, reference_no_escape(core, side)) << "round " << round;
    }
  }
  EXPECT_GT(compared, 30000);
}

}  // namespace
}  // namespace orvane
