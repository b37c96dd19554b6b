// The product generator against a frozen copy of the straightforward generator
// it replaced: a square-by-square walk with table-driven steps and rays. Stored
// games index these lists, so the optimized generator must produce the same
// entries in the same order, with the same count, for every board: odd codes
// 0..15 on any square, any en-passant value, both sides, and lists that
// overflow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chess/chess_test_util.h"
#include "chess/position.h"

namespace orvane {
namespace {

// ---- The frozen generator (kept exactly as it was) --------------------------

struct Step {
  // One rank changes the square number by 1 and one file by 8, because squares are numbered file
  // by file.
  int rank_step;
  int file_step;
};

// The order of the steps is the order of the entries in the list, so reordering this or the next
// two tables changes the expected result.
constexpr Step KING_STEPS[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
constexpr Step KNIGHT_STEPS[8] = {{-1, -2}, {1, -2}, {-1, 2}, {1, 2}, {-2, -1}, {2, -1}, {-2, 1}, {2, 1}};
constexpr Step RAYS[8] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
// Each offset is rank_step + 8 * file_step of the same index in RAYS, for example {-1, 1} gives 7.
// The two tables must stay in step.
constexpr int RAY_OFFSETS[8] = {-9, 7, 9, -7, -8, -1, 8, 1};
// RAYS holds the four diagonals first and the four straight lines from this index on, which lets
// bishop and rook take one half each and the queen both.
constexpr int FIRST_LINE_RAY = 4;

// Only the first count squares are valid; the unused ones stay 0, which is also the number of a1.
struct Targets {
  int count;
  std::uint8_t squares[8];
};

struct Tables {
  Targets king[64];
  Targets knight[64];
  // The number of squares from a square to the edge in each direction. From d4 it is 3 for
  // direction 0 (c3, b2, a1) and 4 for direction 2 (e5 to h8).
  std::uint8_t ray_length[64][8];
};

constexpr bool on_board(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }

// Keeps the order of steps and leaves out those that fall off the board. For a king on a1 three
// remain, in the order 1, 8, 9 (a2, b1, b2).
constexpr Targets make_targets(int square, const Step (&steps)[8]) {
  Targets targets{};
  for (const Step& step : steps) {
    int rank = square_rank(square) + step.rank_step;
    int file = square_file(square) + step.file_step;
    // Rank and file are tested separately because the square number alone would hide a wrap: one
    // rank above a8 (7) is 8, which is b1.
    if (on_board(rank, file)) targets.squares[targets.count++] = static_cast<std::uint8_t>(make_square(file, rank));
  }
  return targets;
}

constexpr Tables make_tables() {
  Tables tables{};
  for (int square = 0; square < 64; ++square) {
    tables.king[square] = make_targets(square, KING_STEPS);
    tables.knight[square] = make_targets(square, KNIGHT_STEPS);
    for (int dir = 0; dir < 8; ++dir) {
      int length = 0;
      int rank = square_rank(square) + RAYS[dir].rank_step;
      int file = square_file(square) + RAYS[dir].file_step;
      while (on_board(rank, file)) {
        ++length;
        rank += RAYS[dir].rank_step;
        file += RAYS[dir].file_step;
      }
      tables.ray_length[square][dir] = static_cast<std::uint8_t>(length);
    }
  }
  return tables;
}

constexpr Tables TABLES = make_tables();

constexpr bool is_square(int square) { return square >= 0 && square < 64; }

// Unbounded, so that overflowing boards compare too; `dropped` counts what the
// product list cannot hold.
struct ListSink {
  std::vector<MoveEntry>& out;
  void add_move(int from, int to, int promotion) {
    // The cast wraps a target outside 0..255: the en-passant entry at -3 is stored as 253.
    out.push_back(MoveEntry{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                            static_cast<std::uint8_t>(promotion)});
  }
};

template <class Sink>
void add_promotions(Sink& sink, int from, int to) {
  sink.add_move(from, to, QUEEN);
  sink.add_move(from, to, ROOK);
  sink.add_move(from, to, BISHOP);
  sink.add_move(from, to, KNIGHT);
}

template <class Sink>
void add_steps(Sink& sink, const std::uint8_t* board, int from, int colour, const Targets& targets) {
  for (int i = 0; i < targets.count; ++i) {
    int to = targets.squares[i];
    std::uint8_t code = board[to];
    // The xor turns the mover's own pieces into 1..6 and the opponent's into 9..14. A black pawn
    // (14) stays 14 for white and is taken, but becomes 6 for black and blocks. Code 8 gives 8 or
    // 0 and is never taken. An empty square fails the comparison for both colours, hence its own
    // test.
    if (code == EMPTY || (code ^ colour) >= 9) sink.add_move(from, to, 0);
  }
}

template <class Sink>
void add_ray(Sink& sink, const std::uint8_t* board, int from, int colour, int dir) {
  const int offset = RAY_OFFSETS[dir];
  int to = from;
  // The precomputed length keeps the ray on the board, so the loop needs no edge test of its own.
  for (int left = TABLES.ray_length[from][dir]; left > 0; --left) {
    to += offset;
    const std::uint8_t code = board[to];
    if (code != EMPTY) {
      if ((code ^ colour) >= 9) sink.add_move(from, to, 0);
      // The first occupied square ends the ray, whether or not its piece could be taken.
      return;
    }
    sink.add_move(from, to, 0);
  }
}

// The range is half open: 0 to 8 for a queen, 0 to 4 for a bishop, 4 to 8 for a rook.
template <class Sink>
void add_rays(Sink& sink, const std::uint8_t* board, int from, int colour, int first_dir, int end_dir) {
  for (int dir = first_dir; dir < end_dir; ++dir) add_ray(sink, board, from, colour, dir);
}

template <class Sink>
void add_castling(Sink& sink, const std::uint8_t* board, int from, int colour) {
  // Besides being the rule, the fixed king square keeps the indices below in range: from e1 (32)
  // or e8 (39) they stay within 0..63.
  if (from != (colour != 0 ? make_square(4, 7) : make_square(4, 0))) return;
  const int rook = colour + ROOK;
  // The h-file rook is 24 squares up, with the f- and g-file squares between. Attacks on the king
  // or its path are not looked at here.
  if (board[from + 24] == rook && board[from + 8] == EMPTY && board[from + 16] == EMPTY) {
    sink.add_move(from, from + 16, 0);
  }
  // Here three squares must be empty, including the b-file one that the king does not cross. The
  // king goes from 32 to 16, that is e1 to c1.
  if (board[from - 32] == rook && board[from - 24] == EMPTY && board[from - 16] == EMPTY &&
      board[from - 8] == EMPTY) {
    sink.add_move(from, from - 16, 0);
  }
}

template <class Sink>
void add_pawn_capture(Sink& sink, const std::uint8_t* board, int from, int to, int colour, int last_rank) {
  // No separate test for an empty square is needed: it gives 0 for white and 8 for black, both
  // rejected. The range test must come first, as a black pawn on b1 (8) would otherwise read index
  // -1.
  if (!is_square(to) || (board[to] ^ colour) <= 8) return;
  if (square_rank(to) == last_rank) {
    add_promotions(sink, from, to);
  } else {
    sink.add_move(from, to, 0);
  }
}

template <class Sink>
void generate_pawn_moves(Sink& sink, const std::uint8_t* board, std::int32_t ep_file, int from, int colour) {
  const int d = colour != 0 ? -1 : 1;
  const int start_rank = colour != 0 ? 6 : 1;
  const int last_rank = colour != 0 ? 0 : 7;
  const int ep_rank = colour != 0 ? 3 : 4;
  const int rank = square_rank(from);
  const int file = square_file(from);
  // A pawn on the edge square h8 or a1 would step to 64 or -1, which is why the push below tests
  // the range before it reads the board.
  const int ahead = from + d;
  if (is_square(ahead) && board[ahead] == EMPTY) {
    // The double step is listed before the single one: from e2 (33), e4 (35) precedes e3 (34). The
    // start rank guarantees that the second square exists.
    if (rank == start_rank && board[ahead + d] == EMPTY) sink.add_move(from, ahead + d, 0);
    if (square_rank(ahead) == last_rank) {
      add_promotions(sink, from, ahead);
    } else {
      sink.add_move(from, ahead, 0);
    }
  }
  if (file > 0) add_pawn_capture(sink, board, from, from + d - 8, colour, last_rank);
  if (file < 7) add_pawn_capture(sink, board, from, from + d + 8, colour, last_rank);
  if (rank == ep_rank) {
    // ep_file counts files from 1, while file counts from 0. For e6 it is 5, so the pawn on f5
    // (file 5) matches here and the one on d5 (3 + 2) below; both reach 37. Neither target is
    // checked, and a pawn on a5 with ep_file 0 gets the target -3.
    if (file == ep_file) sink.add_move(from, from + d - 8, 0);
    if (ep_file == file + 2) sink.add_move(from, from + d + 8, 0);
  }
}

template <class Sink>
void generate(Sink& sink, const std::uint8_t* board, std::int32_t ep_file, int side) {
  const int colour = side != 0 ? BLACK_BIT : 0;
  for (int from = 0; from < 64; ++from) {
    const std::uint8_t code = board[from];
    if (code == EMPTY) continue;
    // Own pieces become 1..6 and reach their case; the opponent's become 9..14 and fall to the
    // default, as do 7, 8 and 15 for both sides.
    switch ((code & 15) ^ colour) {
      case KING:
        add_steps(sink, board, from, colour, TABLES.king[from]);
        add_castling(sink, board, from, colour);
        break;
      case QUEEN:
        add_rays(sink, board, from, colour, 0, 8);
        break;
      case KNIGHT:
        add_steps(sink, board, from, colour, TABLES.knight[from]);
        break;
      case BISHOP:
        add_rays(sink, board, from, colour, 0, FIRST_LINE_RAY);
        break;
      case ROOK:
        add_rays(sink, board, from, colour, FIRST_LINE_RAY, 8);
        break;
      case PAWN:
        generate_pawn_moves(sink, board, ep_file, from, colour);
        break;
      default:
        break;
    }
  }
}

std::vector<MoveEntry> reference_list(const Position& position, int side) {
  std::vector<MoveEntry> out;
  ListSink sink{out};
  generate(sink, position.board, position.ep_file, side);
  return out;
}

// ---- Comparison ---------------------------------------------------------------

class GenerationAgainstFrozenCopy : public ::testing::Test {
 protected:
  // Compares one board for one side: the list, its count and the overflow
  // reports (one "movelist overflow!" line per entry the list cannot hold).
  void compare(int side, const std::string& what) {
    const std::vector<MoveEntry> expected = reference_list(core.position, side);
    const Position before = core.position;
    const long errors_before = std::ftell(captured.messages.error_file);
    const int count = generate_moves(core, side);
    // The reference list has no limit, so it is cut to the capacity before it is compared with the
    // product's count.
    const int kept = static_cast<int>(std::min<std::size_t>(expected.size(), MOVE_LIST_CAPACITY));
    ASSERT_EQ(count, kept) << what;
    ASSERT_EQ(core.list.move_count, kept) << what;
    for (int i = 0; i < kept; ++i) {
      const MoveEntry& a = core.list.entries[i];
      const MoveEntry& b = expected[static_cast<std::size_t>(i)];
      ASSERT_TRUE(a.from == b.from && a.to == b.to && a.promotion == b.promotion)
          << what << " index " << i << ": " << test::move_name(a) << " vs " << test::move_name(b);
    }
    ASSERT_EQ(std::memcmp(core.position.board, before.board, 64), 0) << what;
    ASSERT_EQ(core.position.ep_file, before.ep_file) << what;
    const long dropped = static_cast<long>(expected.size()) - kept;
    std::fflush(captured.messages.error_file);
    // sizeof counts the terminating zero, which stands in for the newline of each report: 18
    // characters plus 1. Three dropped entries must therefore add 57 bytes.
    ASSERT_EQ(std::ftell(captured.messages.error_file) - errors_before,
              dropped * static_cast<long>(sizeof "movelist overflow!"))
        << what;
    ++compared;
    if (dropped > 0) ++overflowed;
  }

  test::CapturedMessages captured;
  // Must be declared after captured, whose messages it takes on construction; members are
  // initialised in order of declaration.
  test::ChessHarness core{captured.messages};
  int compared = 0;
  int overflowed = 0;
};

TEST_F(GenerationAgainstFrozenCopy, RandomBoardsWithOddCodes) {
  std::mt19937 rng(9182736);
  for (int round = 0; round < 60000; ++round) {
    const int density = 5 + static_cast<int>(rng() % 90);
    // Mostly ordinary codes (0..6, 9..14) with odd codes (7, 8, 15) sprinkled
    // in, or any nibble at all.
    const bool any_nibble = rng() % 3 == 0;
    for (int s = 0; s < 64; ++s) {
      std::uint8_t code = 0;
      if (static_cast<int>(rng() % 100) < density) {
        code = static_cast<std::uint8_t>(any_nibble ? rng() % 16 : (rng() % 6 + 1) + (rng() % 2 ? 8 : 0));
      }
      core.position.board[s] = code;
    }
    if (rng() % 3 == 0) {  // castling material and pawns on the en-passant and edge ranks
      core.position.board[32] = 1;
      core.position.board[39] = 9;
      for (int s : {0, 56}) core.position.board[s] = 5;
      for (int s : {7, 63}) core.position.board[s] = 13;
      // These are the squares between kings and rooks on both back ranks. Each is emptied half of
      // the time, so open and blocked castling both occur.
      for (int s : {8, 16, 24, 40, 48, 15, 23, 31, 47, 55}) {
        if (rng() % 2) core.position.board[s] = 0;
      }
      for (int i = 0; i < 4; ++i) {
        core.position.board[make_square(static_cast<int>(rng() % 8), 4)] = PAWN;
        core.position.board[make_square(static_cast<int>(rng() % 8), 3)] = PAWN | BLACK_BIT;
        core.position.board[make_square(static_cast<int>(rng() % 8), static_cast<int>(rng() % 2 ? 0 : 7))] =
            static_cast<std::uint8_t>(PAWN | (rng() % 2 ? BLACK_BIT : 0));
      }
    }
    if (rng() % 20 == 0) {  // many queens of one colour on a sparse board: lists past the capacity
      const std::uint8_t queen = static_cast<std::uint8_t>(QUEEN | (rng() % 2 ? BLACK_BIT : 0));
      for (int s = 0; s < 64; ++s) {
        // Clearing about a third of the squares opens lines for the queens placed next.
        if (rng() % 3 == 0) core.position.board[s] = 0;
      }
      for (int i = 0; i < 14; ++i) core.position.board[rng() % 64] = queen;
    }
    // Gives -1..10, and now and then a value about 100 lower, so values that match no file are
    // covered too.
    core.position.ep_file = static_cast<std::int32_t>(rng() % 12) - 1 - (rng() % 16 == 0 ? 100 : 0);
    // 8 stands for black as well, since any nonzero side does.
    for (int side : {0, 1, 8}) {
      compare(side, "round " + std::to_string(round) + " side " + std::to_string(side));
      // A failed ASSERT inside compare leaves just that function, so the test has to stop itself
      // here.
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(compared, 150000);
  EXPECT_GT(overflowed, 0);  // dense queen-heavy boards reach the capacity
}

TEST_F(GenerationAgainstFrozenCopy, GameTreesFromTheInitialPosition) {
  // Boards that arise in play: random legal-ish walks from the initial array,
  // every en-passant value the walk produces, including the castling quirk.
  std::mt19937 rng(55);
  for (int game = 0; game < 400; ++game) {
    set_start_position(core.position.board);
    core.position.ep_file = 0;
    for (int ply = 0; ply < 160; ++ply) {
      const int side = ply % 2;
      compare(side, "game " + std::to_string(game) + " ply " + std::to_string(ply));
      if (HasFatalFailure()) return;
      std::vector<MoveEntry> moves;
      // compare has left the product's list for this side in core.list, and the walk picks its
      // next move from there.
      for (int i = 0; i < core.list.move_count; ++i) {
        const MoveEntry& e = core.list.entries[i];
        if (!is_off_board(e) && leaves_king_attacked(core, side, e) == 0) moves.push_back(e);
      }
      if (moves.empty()) break;
      const MoveEntry& e = moves[rng() % moves.size()];
      // Playing the move also sets the en-passant value that the next comparison uses.
      make_move(core, e.from, e.to, e.promotion);
    }
  }
  EXPECT_GT(compared, 20000);
}

}  // namespace
}  // namespace orvane
