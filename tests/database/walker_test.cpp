// The move-stream walker: the callback sequences for variations, what the
// board, list and current move show during each call, the faults, the early
// stop and deeply nested damaged streams. Streams are built by generating the
// moves of real positions, so every byte names the move the test means.

#include <cstring>
#include <string>
#include <vector>

#include "chess/chess_test_util.h"
#include "db_test_support.h"

namespace orvane::test {
namespace {

int square(const char* name) { return make_square(name[0] - 'a', name[1] - '1'); }

int side_of(int ply) { return (ply & 1) ? 0 : 1; }

// Builds move bytes by playing moves on a position of its own.
class StreamBuilder {
 public:
  explicit StreamBuilder(Messages& messages) : core_(messages) {
    set_start_position(core_.position.board);
    core_.position.ep_file = 0;
  }

  // The byte of the move from-to for the side of `ply` in `position`, and the position after it.
  std::uint8_t byte(const Position& position, int ply, const char* from, const char* to, bool flagged = false) {
    core_.position = position;
    int count = generate_moves(core_, side_of(ply));
    for (int i = 0; i < count; ++i) {
      const MoveEntry& e = core_.list.entries[i];
      if (e.from == square(from) && e.to == square(to)) {
        return static_cast<std::uint8_t>((i + 1) | (flagged ? ANNOT_FLAG : 0));
      }
    }
    ADD_FAILURE() << from << "-" << to << " is not generated";
    return 0;
  }

  Position after(const Position& position, int ply, const char* from, const char* to) {
    core_.position = position;
    generate_moves(core_, side_of(ply));
    make_move(core_, square(from), square(to), 0);
    return core_.position;
  }

  ChessHarness core_;
};

struct Call {
  int ply;
  int depth;
  Position position;
  MoveEntry move;
  int index;
  bool annotated;
};

bool same(const Position& a, const Position& b) {
  return std::memcmp(a.board, b.board, 64) == 0 && a.ep_file == b.ep_file;
}

class WalkerTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    set_start_position(initial_.board);
    initial_.ep_file = 0;
    record_.game_number = 7;
    record_.first_ply = 1;
    set_start_position(record_.start_board);
  }

  void set_moves(const std::vector<std::uint8_t>& bytes) {
    record_.moves = bytes;
    record_.moves_length = static_cast<std::uint16_t>(bytes.size());
  }

  // Walks the record and records every call; `stop_at` makes the callback
  // return 7 at that call number (1-based).
  int walk(std::size_t stop_at = 0) {
    calls_.clear();
    return walk_game(walker_, record_, [this, stop_at](int ply) {
      // During a move call the walker shows the move, its index in the list of
      // the position before it, and that position.
      if (ply != WALK_VARIATION_START && ply != WALK_VARIATION_END) {
        MoveList list;
        const Position before = position_of(walker_.before_view);
        generate_moves(before, side_of(ply), list);
        const MoveEntry& listed = list.entries[walker_.move_index];
        EXPECT_TRUE(listed.from == walker_.move.from && listed.to == walker_.move.to);
        Position after = before;
        play_move(after, walker_.move);
        EXPECT_TRUE(same(after, walk_position(walker_)));
      }
      calls_.push_back({ply, walker_.variation_depth, walk_position(walker_), walker_.move, walker_.move_index,
                        walker_.current_move_annotated});
      return calls_.size() == stop_at ? 7 : 0;
    });
  }

  std::vector<int> plies() const {
    std::vector<int> result;
    for (const Call& call : calls_) result.push_back(call.ply);
    return result;
  }

  std::vector<int> depths() const {
    std::vector<int> result;
    for (const Call& call : calls_) result.push_back(call.depth);
    return result;
  }

  Walker walker_{messages_};
  GameRecord record_;
  Position initial_{};
  StreamBuilder build_{messages_};
  std::vector<Call> calls_;
};

TEST_F(WalkerTest, EmptyStreamMakesNoCalls) {
  set_moves({});
  EXPECT_EQ(walk(), 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(same(walk_position(walker_), initial_));
}

TEST_F(WalkerTest, VariationReplacesTheMoveBeforeIt) {
  // 1. e4 e5 (1... c5) 2. Nf3
  Position e4 = build_.after(initial_, 1, "e2", "e4");
  Position e5 = build_.after(e4, 2, "e7", "e5");
  Position c5 = build_.after(e4, 2, "c7", "c5");
  Position nf3 = build_.after(e5, 3, "g1", "f3");
  set_moves({build_.byte(initial_, 1, "e2", "e4"), build_.byte(e4, 2, "e7", "e5"), VARIATION_START_BYTE,
             build_.byte(e4, 2, "c7", "c5"), VARIATION_END_BYTE, build_.byte(e5, 3, "g1", "f3")});
  EXPECT_EQ(record_.moves[0], 11);  // 1.e4 is index 10 in the initial list

  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(plies(), (std::vector<int>{1, 2, WALK_VARIATION_START, 2, WALK_VARIATION_END, 3}));
  EXPECT_EQ(depths(), (std::vector<int>{0, 0, 0, 1, 1, 0}));
  EXPECT_TRUE(same(calls_[0].position, e4));
  EXPECT_EQ(calls_[0].position.ep_file, 5);
  EXPECT_TRUE(same(calls_[1].position, e5));
  EXPECT_TRUE(same(calls_[2].position, e5));  // the start call still shows the replaced move
  EXPECT_TRUE(same(calls_[3].position, c5));
  EXPECT_TRUE(same(calls_[4].position, c5));  // the end call shows the variation's end
  EXPECT_TRUE(same(calls_[5].position, nf3));  // and the main line goes on from e5
  EXPECT_EQ(calls_[5].move.from, square("g1"));
  EXPECT_EQ(calls_[5].move.to, square("f3"));
  EXPECT_EQ(walker_.variation_depth, 0);
}

TEST_F(WalkerTest, NestedVariations) {
  // 1. e4 (1. d4 (1. c4) 1... d5) 1... e5
  Position e4 = build_.after(initial_, 1, "e2", "e4");
  Position d4 = build_.after(initial_, 1, "d2", "d4");
  Position c4 = build_.after(initial_, 1, "c2", "c4");
  Position d5 = build_.after(d4, 2, "d7", "d5");
  Position e5 = build_.after(e4, 2, "e7", "e5");
  set_moves({build_.byte(initial_, 1, "e2", "e4"), VARIATION_START_BYTE, build_.byte(initial_, 1, "d2", "d4"),
             VARIATION_START_BYTE, build_.byte(initial_, 1, "c2", "c4"), VARIATION_END_BYTE,
             build_.byte(d4, 2, "d7", "d5"), VARIATION_END_BYTE, build_.byte(e4, 2, "e7", "e5")});
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(plies(), (std::vector<int>{1, -1, 1, -1, 1, -2, 2, -2, 2}));
  EXPECT_EQ(depths(), (std::vector<int>{0, 0, 1, 1, 2, 2, 1, 1, 0}));
  EXPECT_TRUE(same(calls_[2].position, d4));
  EXPECT_TRUE(same(calls_[3].position, d4));
  EXPECT_TRUE(same(calls_[4].position, c4));
  EXPECT_TRUE(same(calls_[6].position, d5));
  EXPECT_TRUE(same(calls_[8].position, e5));
}

TEST_F(WalkerTest, VariationsInARowReplayFromTheSamePosition) {
  // 1. e4 e5 (1... c5) (1... e6) 2. Nf3
  Position e4 = build_.after(initial_, 1, "e2", "e4");
  Position e5 = build_.after(e4, 2, "e7", "e5");
  set_moves({build_.byte(initial_, 1, "e2", "e4"), build_.byte(e4, 2, "e7", "e5"), VARIATION_START_BYTE,
             build_.byte(e4, 2, "c7", "c5"), VARIATION_END_BYTE, VARIATION_START_BYTE,
             build_.byte(e4, 2, "e7", "e6"), VARIATION_END_BYTE, build_.byte(e5, 3, "g1", "f3")});
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(plies(), (std::vector<int>{1, 2, -1, 2, -2, -1, 2, -2, 3}));
  EXPECT_TRUE(same(calls_[3].position, build_.after(e4, 2, "c7", "c5")));
  EXPECT_TRUE(same(calls_[5].position, e5));
  EXPECT_TRUE(same(calls_[6].position, build_.after(e4, 2, "e7", "e6")));
  EXPECT_TRUE(same(calls_[8].position, build_.after(e5, 3, "g1", "f3")));
}

TEST_F(WalkerTest, LeadingVariationStartsFromTheStartPosition) {
  // White to move: the variation has ply 0, a black move from the initial position.
  set_moves({VARIATION_START_BYTE, build_.byte(initial_, 0, "e7", "e5"), VARIATION_END_BYTE,
             build_.byte(initial_, 1, "e2", "e4")});
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(plies(), (std::vector<int>{-1, 0, -2, 1}));
  EXPECT_TRUE(same(calls_[1].position, build_.after(initial_, 0, "e7", "e5")));
  EXPECT_TRUE(same(calls_[3].position, build_.after(initial_, 1, "e2", "e4")));

  // From a set-up with black to move (first ply 2) the variation is a white move, ply 1.
  Position setup = build_.after(initial_, 1, "d2", "d4");
  std::memcpy(record_.start_board, setup.board, 64);
  record_.ep_file = 4;
  record_.first_ply = 2;
  set_moves({VARIATION_START_BYTE, build_.byte(setup, 1, "d4", "d5"), VARIATION_END_BYTE,
             build_.byte(setup, 2, "g8", "f6")});
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(plies(), (std::vector<int>{-1, 1, -2, 2}));
  EXPECT_TRUE(same(calls_[3].position, build_.after(setup, 2, "g8", "f6")));
}

TEST_F(WalkerTest, FaultsAreReportedWithPlyAndDepth) {
  Position e4 = build_.after(initial_, 1, "e2", "e4");
  std::uint8_t e2e4 = build_.byte(initial_, 1, "e2", "e4");
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<int> plies;
    std::string error;
  } cases[] = {
      {"spurious end", {e2e4, VARIATION_END_BYTE}, {1}, "game 7 (h=2, v=0): spurious variation-end marker\n"},
      {"index 40 of 20", {41}, {}, "game 7 (h=1, v=0): move number (40) out of range\n"},
      {"flagged index 20 of 20", {0x95}, {}, "game 7 (h=1, v=0): move number (20) out of range\n"},
      {"byte 0", {e2e4, 0x00}, {1}, "game 7 (h=2, v=0): move number (-1) out of range\n"},
      {"in a variation",
       {e2e4, build_.byte(e4, 2, "e7", "e5"), VARIATION_START_BYTE, 0x7F},
       {1, 2, -1},
       "game 7 (h=2, v=1): move number (126) out of range\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_moves(c.bytes);
    EXPECT_EQ(walk(), -1);
    EXPECT_EQ(plies(), c.plies);
    EXPECT_EQ(take_errors(), c.error);
  }
}

TEST_F(WalkerTest, OffBoardEnPassantEntryIsNeverPlayed) {
  // White pawn on a5 with no en-passant file: the generator adds the irregular
  // entry a5 -> 253 after the pawn's own moves.
  record_.flags() = FLAG_START_POSITION;
  std::memset(record_.start_board, 0, 64);
  record_.start_board[square("e1")] = KING;
  record_.start_board[square("e8")] = KING | BLACK_BIT;
  record_.start_board[square("a5")] = PAWN;
  record_.ep_file = 0;
  Position start{};
  std::memcpy(start.board, record_.start_board, 64);
  build_.core_.position = start;
  int count = generate_moves(build_.core_, 0);
  int off_board = -1;
  for (int i = 0; i < count; ++i) {
    if (is_off_board(build_.core_.list.entries[i])) off_board = i;
  }
  ASSERT_GE(off_board, 0);
  EXPECT_EQ(build_.core_.list.entries[off_board].to, 253);

  for (bool flagged : {false, true}) {
    set_moves({static_cast<std::uint8_t>((off_board + 1) | (flagged ? ANNOT_FLAG : 0))});
    EXPECT_EQ(walk(), -1);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(take_errors(), "game 7 (h=1, v=0): move number (" + std::to_string(off_board) + ") out of range\n");
    EXPECT_TRUE(same(walk_position(walker_), start));  // nothing was played
  }
}

TEST_F(WalkerTest, DataEndingInsideVariationsEndsTheWalk) {
  Position e4 = build_.after(initial_, 1, "e2", "e4");
  set_moves({build_.byte(initial_, 1, "e2", "e4"), VARIATION_START_BYTE, build_.byte(initial_, 1, "d2", "d4"),
             VARIATION_START_BYTE});
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(plies(), (std::vector<int>{1, -1, 1, -1}));
  EXPECT_EQ(take_errors(), "");
  EXPECT_TRUE(same(walk_position(walker_), e4));  // back where the main line stood
}

TEST_F(WalkerTest, NonzeroCallbackResultStopsTheWalk) {
  Position e4 = build_.after(initial_, 1, "e2", "e4");
  Position e5 = build_.after(e4, 2, "e7", "e5");
  Position nf3 = build_.after(e5, 3, "g1", "f3");
  set_moves({build_.byte(initial_, 1, "e2", "e4"), build_.byte(e4, 2, "e7", "e5"), VARIATION_START_BYTE,
             build_.byte(e4, 2, "c7", "c5"), VARIATION_END_BYTE, build_.byte(e5, 3, "g1", "f3"),
             build_.byte(nf3, 4, "b8", "c6")});
  EXPECT_EQ(walk(6), 7);  // the sixth call is ply 3
  EXPECT_EQ(plies(), (std::vector<int>{1, 2, -1, 2, -2, 3}));
  EXPECT_TRUE(same(walk_position(walker_), nf3));
  EXPECT_EQ(walker_.last_result, 7);
  for (std::size_t stop : {3u, 5u}) {  // at a start and at an end
    EXPECT_EQ(walk(stop), 7);
    EXPECT_EQ(calls_.size(), stop);
  }
  EXPECT_EQ(walker_.variation_depth, 1);  // stopped during the end call, before leaving the variation
  // Without a callback the walk still replays everything.
  EXPECT_EQ(walk_game(walker_, record_, nullptr), 0);
  EXPECT_TRUE(same(walk_position(walker_), build_.after(nf3, 4, "b8", "c6")));
}

TEST_F(WalkerTest, FlaggedAndUnflaggedBytesPlayTheSameMove) {
  Position e4 = build_.after(initial_, 1, "e2", "e4");
  std::uint8_t plain = build_.byte(initial_, 1, "e2", "e4");
  std::uint8_t e5 = build_.byte(e4, 2, "e7", "e5");
  set_moves({plain, e5});
  EXPECT_EQ(walk(), 0);
  std::vector<Call> unflagged = calls_;
  set_moves({static_cast<std::uint8_t>(plain | ANNOT_FLAG), e5});
  EXPECT_EQ(walk(), 0);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_TRUE(same(calls_[0].position, unflagged[0].position));
  EXPECT_EQ(calls_[0].index, 10);
  EXPECT_EQ(unflagged[0].index, 10);
  EXPECT_TRUE(calls_[0].annotated);
  EXPECT_FALSE(unflagged[0].annotated);
  EXPECT_FALSE(calls_[1].annotated);
}

TEST_F(WalkerTest, DeepNestingDoesNotExhaustTheStack) {
  // Damaged data: every byte opens a variation.
  set_moves(std::vector<std::uint8_t>(65535, VARIATION_START_BYTE));
  int starts = 0;
  int deepest = 0;
  EXPECT_EQ(walk_game(walker_, record_, [&](int ply) {
              EXPECT_EQ(ply, WALK_VARIATION_START);
              ++starts;
              deepest = walker_.variation_depth;
              return 0;
            }),
            0);
  EXPECT_EQ(starts, 65535);
  EXPECT_EQ(deepest, 65534);

  // Opened and closed again, with a move at the bottom: ply 1 - 30000 is a legal
  // (odd, so white) ply for a move from the initial position.
  std::vector<std::uint8_t> bytes(30000, VARIATION_START_BYTE);
  bytes.push_back(build_.byte(initial_, 1, "e2", "e4"));
  bytes.insert(bytes.end(), 30000, VARIATION_END_BYTE);
  bytes.push_back(build_.byte(initial_, 1, "d2", "d4"));
  set_moves(bytes);
  std::vector<int> seen;
  EXPECT_EQ(walk_game(walker_, record_, [&](int ply) {
              if (ply >= WALK_VARIATION_END && ply < 0) return 0;
              seen.push_back(ply);
              return 0;
            }),
            0);
  EXPECT_EQ(seen, (std::vector<int>{1 - 30000, 1}));
  EXPECT_TRUE(same(walk_position(walker_), build_.after(initial_, 1, "d2", "d4")));
  EXPECT_EQ(walker_.variation_depth, 0);
}

TEST_F(WalkerTest, ShortMoveVectorIsNotOverread) {
  set_moves({build_.byte(initial_, 1, "e2", "e4")});
  record_.moves_length = 40;
  EXPECT_EQ(walk(), 0);
  EXPECT_EQ(plies(), (std::vector<int>{1}));
}

// A game with castling, en passant and a promotion, written, read and replayed.
TEST_F(WalkerTest, StoredGameReplaysToItsFinalPosition) {
  const char* game[][2] = {{"e2", "e4"}, {"d7", "d5"}, {"e4", "e5"}, {"f7", "f5"}, {"e5", "f6"},
                           {"g8", "h6"}, {"f6", "g7"}, {"e8", "f7"}, {"g7", "h8"}, {"b8", "c6"},
                           {"g1", "f3"}, {"c8", "g4"}, {"f1", "c4"}, {"d8", "d6"}, {"e1", "g1"},
                           {"e7", "e6"}};
  std::vector<std::uint8_t> bytes;
  Position position = initial_;
  int ply = 1;
  for (const auto& move : game) {
    std::uint8_t byte = build_.byte(position, ply, move[0], move[1]);
    bytes.push_back(byte);
    // Promotions come as four entries, queen first: take the queen.
    build_.core_.position = position;
    generate_moves(build_.core_, side_of(ply));
    const MoveEntry entry = build_.core_.list.entries[byte - 1];
    make_move(build_.core_, entry.from, entry.to, entry.promotion);
    position = build_.core_.position;
    ++ply;
  }
  EXPECT_EQ(position.board[square("h8")], QUEEN);
  EXPECT_EQ(position.board[square("f5")], EMPTY);  // taken en passant
  EXPECT_EQ(position.board[square("f1")], ROOK);

  auto database = db_create(messages_, base_);
  ASSERT_NE(database, nullptr);
  GameRecord stored;
  stored.moves = bytes;
  stored.moves_length = static_cast<std::uint16_t>(bytes.size());
  ASSERT_EQ(append_game(*database, stored), 0);
  GameRecord read;
  read.game_number = 1;
  ASSERT_EQ(read_game(*database, read, false), 0);
  db_close(database);
  EXPECT_EQ(walk_game(walker_, read, nullptr), 0);
  EXPECT_TRUE(same(walk_position(walker_), position));
  EXPECT_EQ(take_errors(), "");
}

}  // namespace
}  // namespace orvane::test
