// Perft: legal move counts against published figures, and an order signature.
//
// The legal moves of a position are the generated entries without the off-board
// en-passant entry and without the moves leaves_king_attacked rejects. This
// generator has no castling rights (a king on e1/e8 with its rook in the corner
// castles), so the positions are ones where castling cannot arise within the
// depth searched; every node checks that no castling entry was generated.
//
// Node counts cannot see the order of the list, and the order is what stored
// games record, so a second test hashes the generated lists over fixed trees.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "chess/chess_test_util.h"
#include "chess/position.h"

namespace orvane {
namespace {

struct PerftCase {
  const char* name;
  const char* fen;
  std::vector<std::uint64_t> nodes;  // depth 1, 2, ...; 0 = not run here
};

// Published figures. The first is position 3 of the standard perft suite; the
// second a promotion test from the same collections; the others from the
// well-known list of special cases (en passant that uncovers check, en passant
// that gives check, promotions out of and into check, stalemate and mate).
const PerftCase PERFT_CASES[] = {
    {"Position3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238, 674624}},
    {"Promotions", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", {24, 496, 9483, 182838, 3605103}},
    {"EnPassantUncoversCheck", "8/8/4k3/8/2p5/8/B2P2K1/8 w - -", {0, 0, 0, 0, 0, 1015133}},
    {"EnPassantGivesCheck", "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3", {0, 0, 0, 0, 0, 1440467}},
    {"DiscoveredCheck", "8/8/1P2K3/8/2n5/1q6/8/5k2 b - -", {0, 0, 0, 0, 1004658}},
    {"PromoteToGiveCheck", "4k3/1P6/8/8/8/8/K7/8 w - -", {0, 0, 0, 0, 0, 217342}},
    {"UnderpromoteToGiveCheck", "8/P1k5/K7/8/8/8/8/8 w - -", {0, 0, 0, 0, 0, 92683}},
    {"SelfStalemate", "K1k5/8/P7/8/8/8/8/8 w - -", {0, 0, 0, 0, 0, 2217}},
    {"StalemateAndMate", "8/k1P5/8/1K6/8/8/8/8 w - -", {0, 0, 0, 0, 0, 0, 567584}},
    {"StalemateAndMate2", "8/8/2k5/5q2/5n2/8/5K2/8 b - -", {0, 0, 0, 23527}},
};

class Perft : public ::testing::TestWithParam<PerftCase> {};

TEST_P(Perft, PublishedFigures) {
  Messages messages;
  test::ChessHarness core(messages);
  const PerftCase& c = GetParam();
  const int side = test::load_fen(core, c.fen);
  const Position start = core.position;
  for (std::size_t depth = 1; depth <= c.nodes.size(); ++depth) {
    if (c.nodes[depth - 1] == 0) continue;
    test::PerftWatch watch;
    EXPECT_EQ(test::perft(core.position, side, static_cast<int>(depth), &watch), c.nodes[depth - 1])
        << c.fen << " depth " << depth;
    EXPECT_FALSE(watch.castling_seen) << c.fen;
    EXPECT_FALSE(watch.order_broken) << c.fen;
    EXPECT_EQ(std::memcmp(core.position.board, start.board, 64), 0);
    EXPECT_EQ(core.position.ep_file, start.ep_file);
  }
}

void PrintTo(const PerftCase& c, std::ostream* out) { *out << c.fen; }

INSTANTIATE_TEST_SUITE_P(Positions, Perft, ::testing::ValuesIn(PERFT_CASES),
                         [](const ::testing::TestParamInfo<PerftCase>& param_info) { return std::string(param_info.param.name); });

// ---- Order signature ---------------------------------------------------------------
//
// FNV-1a over every generated list (all entries, the off-board and the illegal
// ones included) at every node of fixed trees that walk the legal moves. The
// positions bring in castling (with the kept ep_file), promotions, en passant,
// the off-board entry and check. The pinned value was taken from this generator
// once its lists had been checked against the worked examples and the rules; any
// change of order, a missing or an extra entry changes it.

struct Signature {
  std::uint64_t hash = 14695981039346656037ull;
  std::uint64_t lists = 0;
  void add(std::uint8_t byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
};

void sign(test::ChessHarness& core, Signature& signature, int side, int depth) {
  const int count = generate_moves(core, side);
  const MoveList list = core.list;
  ++signature.lists;
  signature.add(static_cast<std::uint8_t>(count));
  for (int i = 0; i < count; ++i) {
    signature.add(list.entries[i].from);
    signature.add(list.entries[i].to);
    signature.add(list.entries[i].promotion);
  }
  if (depth == 0) return;
  for (int i = 0; i < count; ++i) {
    const MoveEntry& entry = list.entries[i];
    if (is_off_board(entry) || leaves_king_attacked(core, side, entry) != 0) continue;
    const Position saved = core.position;
    make_move(core, entry.from, entry.to, entry.promotion);
    signature.add(static_cast<std::uint8_t>(core.position.ep_file));
    signature.add(static_cast<std::uint8_t>(core.move_flags));
    sign(core, signature, side != 0 ? 0 : 1, depth - 1);
    core.position = saved;
  }
}

TEST(OrderSignature, FixedTrees) {
  Messages messages;
  test::ChessHarness core(messages);
  struct Tree {
    const char* fen;
    int depth;
  };
  const Tree trees[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", 3},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w - -", 2},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w - -", 2},
      {"4k2r/8/8/8/p7/8/1P6/R3K3 w - -", 4},   // the a4 pawn's off-board entry; b2-b4 and a4xb3
      {"r3k3/1p6/8/P7/8/8/8/4K2R b - -", 4},   // the a5 pawn's off-board entry; b7-b5 and a5xb6
      {"r3k3/8/8/2P5/4p3/8/3P4/4K2R w - -", 4},  // d2-d4 answered by O-O-O: c5-d6 from the kept ep_file
      {"4k3/3P4/8/8/8/8/3p4/4K3 w - -", 3},    // promotions and captures that promote
  };
  Signature signature;
  for (const Tree& tree : trees) {
    int side = test::load_fen(core, tree.fen);
    sign(core, signature, side, tree.depth);
  }
  EXPECT_EQ(signature.lists, 209481u);
  EXPECT_EQ(signature.hash, 13143085510146650464ull);
}

}  // namespace
}  // namespace orvane
