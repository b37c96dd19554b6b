// The memo of moves worked out: whatever it recalls must be what working the
// move out gives in that position (a token resolved, a stored index decoded
// and written as SAN), and a key must tell apart every position and question
// that may come out differently.

#include "chess/move_memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "chess/move_index.h"
#include "chess/move_reference.h"
#include "chess/notation.h"
#include "chess/perft.h"
#include "chess/position.h"

namespace orvane {
namespace {

MemoKey key_of(const BoardView& view, int side, int kind, const std::string& text) {
  MemoKey key{};
  EXPECT_TRUE(make_token_key(view, side, kind, text, key)) << text;
  return key;
}

BoardView start_view() {
  Position position{};
  set_start_position(position.board);
  return make_board_view(position);
}

BoardView view_of_fen(const char* fen, int& side) {
  Position position{};
  const test::LoadedBoard loaded = test::load_board(position, fen);
  EXPECT_TRUE(loaded.ok) << fen;
  side = loaded.side;
  return make_board_view(position);
}

std::string text_of(const SanMatch& match) {
  return std::to_string(static_cast<int>(match.error)) + "/" + std::to_string(match.index) + "/" +
         std::to_string(match.entry.from) + "-" + std::to_string(match.entry.to) + "=" +
         std::to_string(match.entry.promotion);
}

std::string text_of(const MoveEntry& entry, const SanText& san) {
  return std::to_string(entry.from) + "-" + std::to_string(entry.to) + "=" + std::to_string(entry.promotion) + " " +
         std::string(san.text, static_cast<std::size_t>(san.length));
}

// Games that share their first moves, as a collection's games do: the first
// plies choose among few moves, later ones among all. In every position each
// reading of each legal move's SAN and each index of the list are looked up
// before they are worked out; what is recalled must be what working it out
// gives, and what is worked out is kept as the importer and the exporter keep
// it.
TEST(MoveMemo, RecallsWhatWorkingTheMoveOutGives) {
  std::mt19937 rng(2026);
  MoveMemo<SanMatch> tokens;
  MoveMemo<KnownMove> indexes;
  MoveList list{};
  int tokens_recalled = 0;
  int indexes_recalled = 0;
  for (int game = 0; game < 300; ++game) {
    BoardView view = start_view();
    int side = 0;
    for (int ply = 0; ply < 40; ++ply) {
      const Position position = position_of(view);
      generate_moves(position, side, list);
      const std::vector<int> legal = test::legal_indexes(position, side, list);
      if (legal.empty()) break;
      const MoveList moves = list;
      for (const int index : legal) {
        const SanText san = san_text(position, moves, index, side);
        for (const auto& [kind, text] : test::san_readings(san.text)) {
          MemoKey key{};
          ASSERT_TRUE(make_token_key(view, side, kind, text, key));
          int dropped = 0;
          const SanMatch resolved = find_move(view, side, kind, text.c_str(), list, dropped);
          if (const SanMatch* known = tokens.recall(key)) {
            ++tokens_recalled;
            ASSERT_EQ(text_of(*known), text_of(resolved)) << "game " << game << " ply " << ply << " " << text;
          } else if (resolved.error == SanError::NONE && dropped == 0) {
            tokens.remember(key, resolved);
          }
        }
      }
      for (int index = 0; index < moves.move_count; ++index) {
        MemoKey key{};
        ASSERT_TRUE(make_index_key(view, side, index, key));
        const StoredMove found = stored_move(view, side, index, list);
        if (!found.in_range || is_off_board(found.entry)) continue;
        const SanText san = move_san(view, side, found.entry, index, found.listed ? &list : nullptr);
        if (const KnownMove* known = indexes.recall(key)) {
          ++indexes_recalled;
          SanText known_san{};
          std::copy(std::begin(known->text), std::end(known->text), known_san.text);
          known_san.length = known->length;
          ASSERT_EQ(text_of(known->entry, known_san), text_of(found.entry, san))
              << "game " << game << " ply " << ply << " index " << index;
        } else if (!found.listed && found.dropped == 0 && san.dropped == 0 && san.length <= 8) {
          KnownMove worked_out{found.entry, static_cast<std::uint8_t>(san.length), {}};
          std::copy(san.text, san.text + san.length, worked_out.text);
          indexes.remember(key, worked_out);
        }
      }
      const int choices = ply < 8 ? 2 : static_cast<int>(legal.size());
      const MoveEntry chosen = moves.entries[legal[rng() % static_cast<unsigned>(std::min<int>(choices, legal.size()))]];
      play_entry(view, chosen);
      side = 1 - side;
    }
  }
  EXPECT_GT(tokens_recalled, 10000);
  EXPECT_GT(indexes_recalled, 10000);
}

// Each case changes one thing that resolving depends on; the memo, holding the
// match of the unchanged position and token, must not give it.
TEST(MoveMemo, KeysTellApartWhatResolvesDifferently) {
  int side = 0;
  const BoardView base = view_of_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", side);
  ASSERT_EQ(side, 0);
  int black_side = 0;
  struct Case {
    const char* name;
    BoardView view;
    int side;
    int kind;
    std::string text;
  };
  BoardView en_passant = base;
  {
    Position p = position_of(base);
    p.ep_file = 5;
    en_passant = make_board_view(p);
  }
  const std::vector<Case> cases = {
      {"an en-passant file", en_passant, 0, KIND_PIECE_MOVE, "Ng5"},
      {"the other side", view_of_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 3", black_side), 1,
       KIND_PIECE_MOVE, "Ng5"},
      {"another kind of token", base, 0, KIND_PIECE_CAPTURE, "Ng5"},
      {"another text", base, 0, KIND_PIECE_MOVE, "Nh4"},
      {"a longer text", base, 0, KIND_PIECE_MOVE, "Ng5g"},
  };
  for (const Case& c : cases) {
    MoveMemo<SanMatch> memo;
    const MemoKey stored = key_of(base, 0, KIND_PIECE_MOVE, "Ng5");
    memo.remember(stored, SanMatch{SanError::NONE, 21, MoveEntry{21, 38, 0}});
    ASSERT_NE(memo.recall(stored), nullptr);
    const MemoKey other = key_of(c.view, c.side, c.kind, c.text);
    EXPECT_EQ(memo.recall(other), nullptr) << c.name;
  }
}

// Every code a counted board may hold on a square, the empty square among
// them, gives a key of its own.
TEST(MoveMemo, KeysTellApartEveryPieceOnASquare) {
  const std::uint8_t codes[] = {EMPTY, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14};
  std::vector<MemoKey> keys;
  for (const std::uint8_t code : codes) {
    Position p{};
    set_start_position(p.board);
    p.board[make_square(3, 3)] = code;  // d4
    keys.push_back(key_of(make_board_view(p), 0, KIND_PAWN_MOVE, "e4"));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    MoveMemo<SanMatch> memo;
    memo.remember(keys[i], SanMatch{SanError::NONE, 1, MoveEntry{12, 28, 0}});
    for (std::size_t j = 0; j < keys.size(); ++j) {
      EXPECT_EQ(memo.recall(keys[j]) != nullptr, i == j) << "code " << int{codes[i]} << " against " << int{codes[j]};
    }
  }
}

// Two positions whose keys share a slot: the later one takes it.
TEST(MoveMemo, ASlotHoldsTheLatestPosition) {
  const BoardView view = start_view();
  const MemoKey first = key_of(view, 0, KIND_PAWN_MOVE, "e4");
  const auto slot = [](const MemoKey& key) { return key.hash >> (64 - MEMO_SLOT_BITS); };
  std::mt19937 rng(5);
  MemoKey second{};
  bool found = false;
  for (int tries = 0; tries < 2000000 && !found; ++tries) {
    Position p = position_of(view);
    p.ep_file = static_cast<std::int32_t>(rng() % 100000) + 100;
    second = key_of(make_board_view(p), 0, KIND_PAWN_MOVE, "e4");
    found = slot(second) == slot(first);
  }
  ASSERT_TRUE(found);
  MoveMemo<SanMatch> memo;
  memo.remember(first, SanMatch{SanError::NONE, 1, MoveEntry{12, 28, 0}});
  memo.remember(second, SanMatch{SanError::NONE, 2, MoveEntry{11, 27, 0}});
  EXPECT_EQ(memo.recall(first), nullptr);
  ASSERT_NE(memo.recall(second), nullptr);
  EXPECT_EQ(memo.recall(second)->index, 2);
}

TEST(MoveMemo, KeepsOnlyCountedBoardsAndMoveTokens) {
  MemoKey key{};
  const BoardView view = start_view();
  EXPECT_TRUE(make_token_key(view, 0, KIND_PIECE_CAPTURE_FROM_SQUARE, "Nb1xc3", key));
  EXPECT_FALSE(make_token_key(view, 0, KIND_PIECE_MOVE, "Nb1c3xyz9", key));  // nine bytes
  Position odd = position_of(view);
  odd.board[make_square(3, 3)] = 7;  // no piece has code 7
  EXPECT_FALSE(make_token_key(make_board_view(odd), 0, KIND_PAWN_MOVE, "e4", key));
  EXPECT_FALSE(make_index_key(make_board_view(odd), 0, 3, key));
  EXPECT_FALSE(make_index_key(view, 0, -1, key));
  EXPECT_FALSE(make_index_key(view, 0, 256, key));
  // An empty memo recalls nothing.
  MoveMemo<SanMatch> memo;
  ASSERT_TRUE(make_token_key(view, 0, KIND_PAWN_MOVE, "e4", key));
  EXPECT_EQ(memo.recall(key), nullptr);
}

// Stored indexes: each index and each side gives a key of its own.
TEST(MoveMemo, KeysTellApartIndexesAndSides) {
  const BoardView view = start_view();
  std::vector<MemoKey> keys;
  for (const int side : {0, 1}) {
    for (const int index : {0, 1, 19, 127, 255}) {
      MemoKey key{};
      ASSERT_TRUE(make_index_key(view, side, index, key));
      keys.push_back(key);
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    MoveMemo<KnownMove> memo;
    memo.remember(keys[i], KnownMove{MoveEntry{12, 28, 0}, 2, {'e', '4'}});
    for (std::size_t j = 0; j < keys.size(); ++j) EXPECT_EQ(memo.recall(keys[j]) != nullptr, i == j) << i << " " << j;
  }
}

}  // namespace
}  // namespace orvane
