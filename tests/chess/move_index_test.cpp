// The counted list (move_index.h) against the list itself: for random boards
// and for random games, every index, every decoded entry, the list's length,
// the check, legality and mate tests, the SAN text of every entry and what the
// parser makes of every text, must be what generate_moves, attack_count,
// leaves_king_attacked, no_escape, san_text and parse_move give.

#include "chess/move_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chess/chess_test_util.h"
#include "chess/notation.h"
#include "chess/position.h"

namespace orvane {
namespace {

using test::expected_fast_path;
using test::move_name;
using test::same_entry;

// Everything a view holds, compared member by member.
::testing::AssertionResult same_view(const BoardView& got, const BoardView& expected) {
  const std::string difference = test::view_difference(got, expected);
  if (!difference.empty()) return ::testing::AssertionFailure() << difference;
  return ::testing::AssertionSuccess();
}

// play_entry on a copy of the view against play_move on a copy of the
// position: the same flags, and the view of the position played.
::testing::AssertionResult plays_alike(const Position& position, const MoveEntry& entry) {
  BoardView view = make_board_view(position);
  Position played = position;
  const std::uint16_t flags = play_move(played, entry);
  const std::uint16_t view_flags = play_entry(view, entry);
  if (view_flags != flags) return ::testing::AssertionFailure() << "flags " << view_flags << ", not " << flags;
  return same_view(view, make_board_view(played));
}

// ---- Random boards -------------------------------------------------------------------

std::uint8_t random_piece(std::mt19937& rng) {
  return static_cast<std::uint8_t>((rng() % 6 + 1) | (rng() % 2 != 0 ? BLACK_BIT : 0));
}

// Mostly boards of ordinary codes, shaped so that the list's quirks come up
// often; now and then odd codes, which the predicate must refuse.
void random_board(std::mt19937& rng, Position& position) {
  const int density = 5 + static_cast<int>(rng() % 60);
  for (int square = 0; square < 64; ++square) {
    position.board[square] = static_cast<int>(rng() % 100) < density ? random_piece(rng) : std::uint8_t{EMPTY};
  }
  // Pawns never stand on their own last rank in play; take those off.
  for (int file = 0; file < 8; ++file) {
    if (position.board[make_square(file, 7)] == PAWN) position.board[make_square(file, 7)] = EMPTY;
    if (position.board[make_square(file, 0)] == (PAWN | BLACK_BIT)) position.board[make_square(file, 0)] = EMPTY;
  }
  for (int i = static_cast<int>(rng() % 3); i > 0; --i) position.board[rng() % 64] = KING;
  for (int i = static_cast<int>(rng() % 3); i > 0; --i) position.board[rng() % 64] = KING | BLACK_BIT;
  if (rng() % 3 == 0) {  // castling material, with the squares between often free
    position.board[make_square(4, 0)] = KING;
    position.board[make_square(4, 7)] = KING | BLACK_BIT;
    for (int file : {0, 7}) {
      position.board[make_square(file, 0)] = ROOK;
      position.board[make_square(file, 7)] = ROOK | BLACK_BIT;
    }
    for (int file : {1, 2, 3, 5, 6}) {
      for (int rank : {0, 7}) {
        if (rng() % 3 != 0) position.board[make_square(file, rank)] = EMPTY;
      }
    }
  }
  if (rng() % 2 == 0) {  // pawns on the en-passant ranks, the a- and h-files among them
    for (int i = 0; i < 3; ++i) {
      position.board[make_square(static_cast<int>(rng() % 2 != 0 ? rng() % 8 : (rng() % 2) * 7), 4)] = PAWN;
      position.board[make_square(static_cast<int>(rng() % 2 != 0 ? rng() % 8 : (rng() % 2) * 7), 3)] =
          PAWN | BLACK_BIT;
    }
  }
  if (rng() % 3 == 0) {  // pawns before promotion, pieces to take on the last rank
    for (int i = 0; i < 3; ++i) {
      position.board[make_square(static_cast<int>(rng() % 8), 6)] = PAWN;
      position.board[make_square(static_cast<int>(rng() % 8), 1)] = PAWN | BLACK_BIT;
      position.board[make_square(static_cast<int>(rng() % 8), 7)] = random_piece(rng) | BLACK_BIT;
      position.board[make_square(static_cast<int>(rng() % 8), 0)] = random_piece(rng) & 7;
    }
  }
  if (rng() % 8 == 0) {  // queens and rooks of one colour on a sparse board: past the capacity
    const std::uint8_t colour = rng() % 2 != 0 ? BLACK_BIT : 0;
    for (int square = 0; square < 64; ++square) {
      if (rng() % 4 != 0) position.board[square] = EMPTY;
    }
    for (int i = 0; i < 10; ++i) {
      position.board[rng() % 64] = static_cast<std::uint8_t>((rng() % 2 != 0 ? QUEEN : ROOK) | colour);
    }
  }
  position.ep_file = static_cast<std::int32_t>(rng() % 11) - 1;  // -1..9, 0 (nothing) often
  if (rng() % 4 == 0) position.ep_file = 0;
  if (rng() % 10 == 0) {  // what the predicate must refuse
    const int square = static_cast<int>(rng() % 64);
    const std::uint8_t odd[] = {7, 8, 15, 16, 0x36, 0xFF, PAWN, PAWN | BLACK_BIT};
    position.board[square] = odd[rng() % sizeof odd];
  }
}

// ---- Comparison against the list ---------------------------------------------------------

// The message channels in memory: errors in a buffer that each comparison
// empties and reads back, board dumps thrown away. Hundreds of thousands of
// refused tokens pass through here; files would make that slow.
class MemoryMessages {
 public:
  MemoryMessages() {
    messages.error_file = open_memstream(&buffer_, &size_);
    messages.info_file = std::fopen("/dev/null", "w");
  }
  ~MemoryMessages() {
    std::fclose(messages.error_file);
    std::fclose(messages.info_file);
    std::free(buffer_);
  }
  MemoryMessages(const MemoryMessages&) = delete;
  MemoryMessages& operator=(const MemoryMessages&) = delete;

  void clear() {
    std::fseek(messages.error_file, 0, SEEK_SET);
    std::fflush(messages.error_file);
  }
  std::string errors() {
    std::fflush(messages.error_file);
    return std::string(buffer_, size_);
  }
  // The "movelist overflow!" lines written since clear().
  long overflow_lines() { return static_cast<long>(errors().size() / (sizeof "movelist overflow!")); }

  Messages messages;

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

class CountedList : public ::testing::Test {
 protected:
  // Index, decoding, length, capacity bound and the check tests of one side.
  void compare_list(const BoardView& view, int side, const std::string& where) {
    captured.clear();
    const int count = generate_moves(core, side);
    const MoveList list = core.list;
    const long dropped = captured.overflow_lines();
    ASSERT_EQ(count_entries(view, side), count + dropped) << where;
    if (surely_fits(view, side)) {
      ASSERT_EQ(dropped, 0) << where;
    }
    for (int i = 0; i < count; ++i) {
      const MoveEntry& entry = list.entries[i];
      int first = 0;
      while (!same_entry(list.entries[first], entry)) ++first;
      ASSERT_EQ(index_of_entry(view, side, entry), first) << where << " " << move_name(entry);
      const EntryAt at = entry_at_index(view, side, i);
      ASSERT_TRUE(at.in_range && same_entry(at.entry, entry))
          << where << " index " << i << ": " << move_name(entry) << " decoded as " << move_name(at.entry);
      if (!is_off_board(entry)) {
        ASSERT_EQ(entry_leaves_king_attacked(view, side, entry), leaves_king_attacked(core, side, entry) != 0)
            << where << " " << move_name(entry);
      }
    }
    ASSERT_FALSE(entry_at_index(view, side, count).in_range) << where;
    ASSERT_FALSE(entry_at_index(view, side, -1).in_range) << where;
    // Entries a piece does not have, and squares without a piece of the side.
    for (const MoveEntry probe : {MoveEntry{12, 13, 0}, MoveEntry{33, 33, 0}, MoveEntry{52, 60, QUEEN},
                                  MoveEntry{60, 62, 0}, MoveEntry{200, 3, 0}}) {
      bool listed = false;
      for (int i = 0; i < count; ++i) listed = listed || same_entry(list.entries[i], probe);
      if (!listed && dropped == 0) {
        ASSERT_EQ(index_of_entry(view, side, probe), -1) << where << " " << move_name(probe);
      }
    }
    // The dispatch a replay uses: counted when the list fits, else the list
    // itself with its losses.
    for (const int i : {-1, 0, count / 2, count - 1, count, count + 1, MOVE_LIST_CAPACITY - 1, MOVE_LIST_CAPACITY}) {
      MoveList scratch;
      const StoredMove stored = stored_move(view, side, i, scratch);
      const bool in_list = i >= 0 && i < count;
      ASSERT_EQ(stored.in_range, in_list) << where << " index " << i;
      if (in_list) {
        ASSERT_TRUE(same_entry(stored.entry, list.entries[i])) << where << " index " << i;
      }
      ASSERT_EQ(stored.listed, dropped > 0) << where;
      ASSERT_EQ(stored.dropped, dropped) << where;
    }
    ASSERT_EQ(attacks_enemy_king(view, side), attack_count(core, side) != 0) << where;
    const Position before = core.position;
    ASSERT_EQ(no_escape_from(view, side), no_escape(core, side) != 0) << where;
    ASSERT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
    ++lists;
    if (dropped > 0) ++overflowing;
  }

  // parse_move and resolve_san on one token: the same index, or the same error.
  void compare_parse(const BoardView& view, int side, int kind, const std::string& text, const std::string& where) {
    int dropped = 0;
    const SanMatch reference = orvane::parse_move(core.position, side, kind, text.c_str(), core.list, dropped);
    const SanMatch got = resolve_san(view, side, kind, text.c_str());
    ASSERT_EQ(static_cast<int>(got.error), static_cast<int>(reference.error))
        << where << " kind " << kind << " \"" << text << "\"";
    const int expected = reference.error == SanError::NONE ? reference.index : -1;
    // Without the whole census: only when the list fits, and then the same.
    SanMatch fitting{};
    const bool fits = resolve_san_if_fits(view, side, kind, text.c_str(), fitting);
    if (kind >= KIND_PAWN_MOVE && kind <= KIND_CASTLE_QUEENSIDE) {
      ASSERT_EQ(fits, dropped == 0) << where << " \"" << text << "\"";
    }
    if (fits) {
      ASSERT_EQ(static_cast<int>(fitting.error), static_cast<int>(reference.error)) << where << " \"" << text << "\"";
      if (expected >= 0) {
        ASSERT_EQ(fitting.index, expected) << where << " \"" << text << "\"";
      }
    }
    // find_move, which picks between the two.
    MoveList scratch;
    int found_dropped = -1;
    const SanMatch found = find_move(view, side, kind, text.c_str(), scratch, found_dropped);
    ASSERT_EQ(static_cast<int>(found.error), static_cast<int>(reference.error)) << where << " \"" << text << "\"";
    ASSERT_EQ(found_dropped, dropped) << where << " \"" << text << "\"";
    if (expected >= 0) {
      ASSERT_EQ(found.index, expected) << where << " \"" << text << "\"";
      ASSERT_TRUE(same_entry(found.entry, core.list.entries[expected])) << where << " \"" << text << "\"";
    }
    if (expected >= 0) {
      ASSERT_EQ(got.index, expected) << where << " \"" << text << "\"";
      ASSERT_TRUE(same_entry(got.entry, core.list.entries[expected])) << where << " \"" << text << "\"";
      ++parsed;
    } else {
      ++refused;
    }
  }

  // san_text (as the walker calls it) and write_san for the entry at `index`,
  // then every text of it through both parsers.
  void compare_san(const BoardView& view, int side, const MoveList& list, int index, const std::string& where) {
    const MoveEntry entry = list.entries[index];
    const Position before = core.position;
    core.list = list;
    core.current_move = entry;
    core.current_move_index = index;
    make_move(core, entry.from, entry.to, entry.promotion);
    captured.clear();
    const std::string expected = san_text(core, side);
    const long dropped = captured.overflow_lines();
    core.position = before;
    const SanText got = write_san(view, side, entry);
    ASSERT_EQ(std::string(got.text), expected) << where << " " << move_name(entry);
    ASSERT_EQ(got.length, static_cast<int>(expected.size()));
    ASSERT_EQ(got.dropped, dropped) << where << " " << move_name(entry);
    if (count_entries(view, side) <= MOVE_LIST_CAPACITY) {
      // Told that the list fits, as a replay of a counted move tells it.
      const SanText told = write_san(view, side, entry, true);
      ASSERT_EQ(std::string(told.text), expected) << where << " " << move_name(entry);
      ASSERT_EQ(told.dropped, dropped) << where << " " << move_name(entry);
      ASSERT_EQ(std::string(move_san(view, side, entry, index, nullptr).text), expected) << where;
    }
    ASSERT_EQ(std::string(move_san(view, side, entry, index, &list).text), expected) << where;
    if (expected.find('#') != std::string::npos) ++mates;
    for (const auto& [kind, text] : test::san_readings(expected)) {
      compare_parse(view, side, kind, text, where + " " + move_name(entry));
      if (HasFatalFailure()) return;
    }
  }

  // Tokens of every kind built from the position's entries with odd letters
  // mixed in: wrong piece letters, lowercase, files and ranks off the board.
  void compare_odd_tokens(std::mt19937& rng, const BoardView& view, int side, const std::string& where) {
    generate_moves(core, side);
    const MoveList list = core.list;
    if (list.move_count == 0) return;
    const char letters[] = "KQNBRP-*qnkx";
    for (int round = 0; round < 6; ++round) {
      const MoveEntry& e = list.entries[rng() % static_cast<unsigned>(list.move_count)];
      if (is_off_board(e)) continue;
      auto file = [&](int square) { return static_cast<char>(rng() % 16 == 0 ? 'z' : 'a' + square_file(square)); };
      auto rank = [&](int square) { return static_cast<char>(rng() % 16 == 0 ? '9' : '1' + square_rank(square)); };
      const char piece = rng() % 4 == 0 ? letters[rng() % (sizeof letters - 1)]
                                        : PIECE_LETTERS[view.board[e.from] & 7];
      const char promotion = letters[rng() % (sizeof letters - 1)];
      const int kind = static_cast<int>(rng() % 18);  // 0 and 17 are no kind
      std::string text;
      if (kind == KIND_PAWN_MOVE || kind == KIND_PAWN_PROMOTION) {
        text = {file(e.to), rank(e.to)};
        if (kind == KIND_PAWN_PROMOTION) text += std::string(rng() % 2 != 0 ? "=" : "") + promotion;
      } else if (kind >= KIND_PAWN_CAPTURE && kind <= KIND_PAWN_CAPTURE_FILE_PROMOTION) {
        text = {file(e.from), 'x', file(e.to)};
        if (kind == KIND_PAWN_CAPTURE || kind == KIND_PAWN_CAPTURE_PROMOTION) text += rank(e.to);
        if (kind >= KIND_PAWN_CAPTURE_PROMOTION) text += std::string("=") + promotion;
      } else if (kind >= KIND_PIECE_MOVE && kind <= KIND_PIECE_CAPTURE_FROM_SQUARE) {
        const int shape = (kind - KIND_PIECE_MOVE) % 4;
        text = {piece};
        if (shape == 1 || shape == 3) text += file(e.from);
        if (shape == 2 || shape == 3) text += rank(e.from);
        if (kind >= KIND_PIECE_CAPTURE) text += 'x';
        text += {file(e.to), rank(e.to)};
      } else {
        text = kind == KIND_CASTLE_QUEENSIDE ? "O-O-O" : "O-O";
      }
      if (rng() % 32 == 0) text.resize(text.size() / 2);  // cut short
      compare_parse(view, side, kind, text, where);
      if (HasFatalFailure()) return;
    }
    // "exd" for any pair of neighbouring files, whether or not a pawn takes there.
    const int from_file = static_cast<int>(rng() % 8);
    const int to_file = from_file == 0 || (from_file < 7 && rng() % 2 == 0) ? from_file + 1 : from_file - 1;
    compare_parse(view, side, KIND_PAWN_CAPTURE_FILE,
                  std::string{static_cast<char>('a' + from_file), 'x', static_cast<char>('a' + to_file)}, where);
  }

  // All of the above for one position and side: the SAN of every entry, or of
  // `chosen` and a sample of the others.
  void compare_position(std::mt19937& rng, int side, bool every_entry, const std::string& where, int chosen = -1) {
    const BoardView view = make_board_view(core.position);
    ASSERT_EQ(view.fast_path, expected_fast_path(core.position)) << where;
    // Every entry played on the view as on the position, odd boards too.
    generate_moves(core, side);
    for (int i = 0; i < core.list.move_count; ++i) {
      ASSERT_TRUE(plays_alike(core.position, core.list.entries[i])) << where << " " << move_name(core.list.entries[i]);
    }
    if (!view.fast_path) {
      ++refused_boards;
      // The dispatch takes the list on a board the counts do not handle.
      MoveList scratch;
      const StoredMove stored = stored_move(view, side, 0, scratch);
      ASSERT_TRUE(stored.listed) << where;
      ASSERT_EQ(stored.in_range, core.list.move_count > 0) << where;
      return;
    }
    for (int square = 0; square < 64; ++square) {
      const int code = core.position.board[square];
      ASSERT_EQ(((view.pieces.occupied >> square) & 1) != 0, code != 0) << where;
      ASSERT_EQ(((view.pieces.by_colour[1] >> square) & 1) != 0, code > 8) << where;
      ASSERT_EQ(((view.pieces.by_kind[code & 7] >> square) & 1) != 0, code != 0) << where;
    }
    compare_list(view, side, where);
    if (HasFatalFailure()) return;
    generate_moves(core, side);
    const MoveList list = core.list;
    for (int i = 0; i < list.move_count; ++i) {
      if (is_off_board(list.entries[i])) continue;
      if (!every_entry && i != chosen && rng() % 12 != 0) continue;
      compare_san(view, side, list, i, where);
      if (HasFatalFailure()) return;
    }
    compare_odd_tokens(rng, view, side, where);
  }

  MemoryMessages captured;
  test::ChessHarness core{captured.messages};
  int lists = 0;
  int overflowing = 0;
  int refused_boards = 0;
  int parsed = 0;
  int refused = 0;
  int mates = 0;
};

TEST_F(CountedList, RandomBoards) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 1500; ++round) {
    random_board(rng, core.position);
    for (int side : {0, 1, 8}) {
      compare_position(rng, side, side != 8, "board " + std::to_string(round) + " side " + std::to_string(side));
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(overflowing, 25);
  EXPECT_GT(refused_boards, 300);
  EXPECT_GT(mates, 100);
  EXPECT_GT(parsed, 20000);
}

// Lists past the capacity: many queens of one side among a few other pieces.
// The entries past the 128th are not there for the parser, the SAN writer's
// disambiguation or the mate test.
TEST_F(CountedList, OverflowingBoards) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    std::memset(core.position.board, EMPTY, 64);
    const std::uint8_t colour = round % 2 != 0 ? BLACK_BIT : 0;
    for (int i = 0; i < 10; ++i) core.position.board[rng() % 64] = random_piece(rng);
    for (int i = 8 + static_cast<int>(rng() % 8); i > 0; --i) {  // around the capacity and past it
      core.position.board[rng() % 64] = static_cast<std::uint8_t>(QUEEN | colour);
    }
    core.position.board[rng() % 64] = KING;
    core.position.board[rng() % 64] = KING | BLACK_BIT;
    for (int file = 0; file < 8; ++file) {
      if (core.position.board[make_square(file, 7)] == PAWN) core.position.board[make_square(file, 7)] = EMPTY;
      if (core.position.board[make_square(file, 0)] == (PAWN | BLACK_BIT)) core.position.board[make_square(file, 0)] = EMPTY;
    }
    core.position.ep_file = static_cast<std::int32_t>(rng() % 10);
    for (int file = 5; file < 8; ++file) {  // pawns on high squares that take pawns: "exd" past the capacity
      if (rng() % 2 == 0) {
        core.position.board[make_square(file, colour != 0 ? 3 : 4)] = static_cast<std::uint8_t>(PAWN | colour);
        core.position.board[make_square(file - 1, colour != 0 ? 2 : 5)] = static_cast<std::uint8_t>(PAWN | (colour ^ BLACK_BIT));
      }
    }
    for (int side : {0, 1}) {
      compare_position(rng, side, true, "board " + std::to_string(round) + " side " + std::to_string(side));
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(overflowing, 80);
}

// Positions made for one quirk each, every entry of both sides.
TEST_F(CountedList, Fixtures) {
  const char* fens[] = {
      // Nf7 checks; black's sixteen queens fill the list's 128 entries before
      // the king's, so none of the king's escapes is tried: mate.
      "K6k/8/q1q5/1q4N1/q3q2q/3q2q1/2q1q2q/qqqq2q1 w",
      // Taking en passant empties the rank between rook and king.
      "8/8/8/KPp4r/8/8/8/7k w - c6",
      "8/8/8/1k1Pp2R/8/8/8/K7 w - e6",
      // Castling out of check (the rook on f1 then covers the king), and
      // castling with check from the rook.
      "4k3/8/8/8/8/8/8/3rK2R w",
      "5k2/8/8/8/8/8/8/4K2R w",
      "r3k2r/8/8/8/8/8/8/R3K2R b",
      // Several kings; pieces of one kind reaching one square from all sides.
      "4k3/8/8/8/8/8/6K1/4K2R w",
      "3k4/8/1Q3Q2/8/8/1Q3Q2/8/4K3 w",
      "3k4/R7/8/8/R2N3R/8/2N5/R3K2R w",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b",
  };
  std::mt19937 rng(3);
  for (const char* fen : fens) {
    const int side = test::load_fen(core, fen);
    compare_position(rng, side, true, fen);
    if (HasFatalFailure()) return;
    compare_position(rng, side != 0 ? 0 : 1, true, fen);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(mates, 0);
}

// Random legal games from the initial position and from random boards with one
// king each; every position of them, both directions of SAN for every entry.
TEST_F(CountedList, RandomGames) {
  std::mt19937 rng(77);
  int unsure = 0;
  for (int game = 0; game < 250; ++game) {
    int side = 0;
    if (game % 3 == 0) {
      random_board(rng, core.position);
      for (int square = 0; square < 64; ++square) {
        Position one{};
        one.board[square] = core.position.board[square];
        if ((one.board[square] & 7) == KING || !expected_fast_path(one)) core.position.board[square] = EMPTY;
      }
      core.position.board[rng() % 64] = KING;
      core.position.board[rng() % 64] = KING | BLACK_BIT;
      side = static_cast<int>(rng() % 2);
      if (attack_count(core, side) != 0) continue;  // the side not to move stands in check
    } else {
      set_start_position(core.position.board);
      core.position.ep_file = 0;
    }
    BoardView running = make_board_view(core.position);
    for (int ply = 0; ply < 200; ++ply) {
      // The view played move by move is the view of the position reached.
      ASSERT_TRUE(same_view(running, make_board_view(core.position))) << "game " << game << " ply " << ply;
      const int count = generate_moves(core, side);
      std::vector<int> legal;
      for (int i = 0; i < count; ++i) {
        const MoveEntry& e = core.list.entries[i];
        if (!is_off_board(e) && leaves_king_attacked(core, side, e) == 0) legal.push_back(i);
      }
      const int chosen = legal.empty() ? -1 : legal[rng() % legal.size()];
      if (!surely_fits(make_board_view(core.position), side)) ++unsure;
      const MoveEntry e = core.list.entries[chosen < 0 ? 0 : chosen];
      compare_position(rng, side, ply % 20 == 0, "game " + std::to_string(game) + " ply " + std::to_string(ply),
                       chosen);
      if (HasFatalFailure()) return;
      if (chosen < 0) break;
      make_move(core, e.from, e.to, e.promotion);
      play_entry(running, e);
      side = side != 0 ? 0 : 1;
    }
  }
  EXPECT_EQ(refused_boards, 0);
  EXPECT_GT(lists, 30000);
  // The bound is loose enough to be of use: positions of play nearly always
  // pass it, and only those that fail it need the exact length.
  EXPECT_LT(unsure * 50, lists);
  EXPECT_GT(mates, 50);
}

// play_entry on entries no list gives as well, which play_move still plays
// in its way (a damaged record can name them through a list of an odd board):
// the view must follow the position whatever is played.
TEST(PlayEntry, FollowsPlayMoveForAnyEntry) {
  struct Case {
    const char* fen;
    MoveEntry entry;
  };
  auto sq = [](const char* name) { return static_cast<std::uint8_t>(make_square(name[0] - 'a', name[1] - '1')); };
  const Case cases[] = {
      {"4k3/1P6/8/8/8/8/8/4K3 w", {sq("b7"), sq("b8"), 0}},      // to the last rank with no promotion: code 0
      {"4k3/8/8/8/8/8/1p6/4K3 b", {sq("b2"), sq("b1"), 0}},      // black: code 8, an odd code
      {"4k3/1P6/8/8/8/8/8/4K3 w", {sq("b7"), sq("b8"), PAWN}},   // a pawn left on the last rank
      {"4k3/1P6/8/8/8/8/8/4K3 w", {sq("b7"), sq("a8"), KING}},   // promoted to a king, capturing nothing
      {"4k3/8/8/8/8/8/8/4K3 w", {sq("e1"), sq("e1"), 0}},        // from a square to itself
      {"4k3/8/8/8/8/8/8/4K3 w", {sq("d4"), sq("d5"), 0}},        // from an empty square
      {"4k3/8/8/8/8/8/8/4K3 w", {sq("e1"), 250, 0}},             // off the board
      {"4k3/8/8/8/8/8/8/4KB1R w", {sq("e1"), sq("g1"), 0}},      // castling over a bishop: it is replaced
      {"4k3/8/8/8/8/8/8/4K3 w", {sq("e1"), sq("g1"), 0}},        // castling without a rook
      {"4k3/8/8/8/3K4/8/8/7R w", {sq("d4"), sq("f4"), 0}},       // a king's two-file step away from home
      {"4k3/8/8/3PP3/8/8/8/4K3 w", {sq("e5"), sq("d6"), 0}},     // "en passant" taking an own pawn
      {"4k3/8/8/8/8/8/P7/4K3 w", {sq("a2"), sq("a4"), 0}},       // double step: ep_file 1
      {"4k3/8/8/8/8/8/8/R3K3 w - c6", {sq("e1"), sq("c1"), 0}},  // castling keeps ep_file
  };
  test::CapturedMessages captured;
  test::ChessHarness core{captured.messages};
  for (const Case& c : cases) {
    test::load_fen(core, c.fen);
    EXPECT_TRUE(plays_alike(core.position, c.entry)) << c.fen << " " << move_name(c.entry);
  }
  // Any square pair and promotion on random boards, odd codes among them.
  std::mt19937 rng(99);
  for (int round = 0; round < 20000; ++round) {
    random_board(rng, core.position);
    const MoveEntry entry{static_cast<std::uint8_t>(rng() % 64), static_cast<std::uint8_t>(rng() % 64),
                          static_cast<std::uint8_t>(rng() % 8)};
    ASSERT_TRUE(plays_alike(core.position, entry)) << "round " << round << " " << move_name(entry);
  }
}

// The irregular entries, with their indexes worked out by hand from the order
// of the list.
TEST(CountedListQuirks, IndexesWorkedOutByHand) {
  struct Case {
    const char* fen;
    std::int32_t ep_file;
    const char* move;
    int index;
  };
  const Case cases[] = {
      // A white pawn on a5 while ep_file is 0: a6, then the off-board entry.
      {"4k3/8/8/P7/8/8/8/4K3 w", 0, "a5-off(253)", 1},
      {"4k3/8/8/8/p7/8/8/4K3 b", 0, "a4-off(250)", 1},
      // ep_file 9 gives an h-file pawn an entry past h8: after the king's five
      // steps and h6.
      {"4k3/8/8/7P/8/8/8/4K3 w", 9, "h5-off(69)", 6},
      // The capture and the en-passant entry are the same entry; the first counts.
      {"4k3/8/2n5/3P4/8/8/8/4K3 w", 3, "d5-c6", 1},
      // The en-passant entry onto an own piece: the knight's eight, d6, then it.
      {"4k3/8/2N5/3P4/8/8/8/4K3 w", 3, "d5-c6", 9},
      // Rook a1: b1..d1, a2..a8; king: d1 d2 e2 f1 f2, then kingside, queenside.
      {"r3k2r/8/8/8/8/8/8/R3K2R w", 0, "e1-g1", 15},
      {"r3k2r/8/8/8/8/8/8/R3K2R w", 0, "e1-c1", 16},
      {"4k3/1P6/8/8/8/8/8/4K3 w", 0, "b7-b8=B", 2},
  };
  test::CapturedMessages captured;
  test::ChessHarness core{captured.messages};
  for (const Case& c : cases) {
    const int side = test::load_fen(core, c.fen);
    core.position.ep_file = c.ep_file;
    generate_moves(core, side);
    ASSERT_EQ(test::find_move(core.list, c.move), c.index) << c.fen << " " << c.move;
    const BoardView view = make_board_view(core.position);
    const MoveEntry entry = core.list.entries[c.index];
    EXPECT_EQ(index_of_entry(view, side, entry), c.index) << c.fen;
    const EntryAt at = entry_at_index(view, side, c.index);
    EXPECT_TRUE(at.in_range && same_entry(at.entry, entry)) << c.fen;
  }
}

TEST(CountedListQuirks, SanOfAKingBesideACastlingKing) {
  // The king on e1 reaches g1 by castling, so the king on g2 needs its file.
  test::CapturedMessages captured;
  test::ChessHarness core{captured.messages};
  const int side = test::load_fen(core, "4k3/8/8/8/8/8/6K1/4K2R w");
  generate_moves(core, side);
  const int index = test::find_move(core.list, "g2-g1");
  ASSERT_GE(index, 0);
  const SanText san = write_san(make_board_view(core.position), side, core.list.entries[index]);
  EXPECT_STREQ(san.text, "Kgg1");
}

}  // namespace
}  // namespace orvane
