// The fast paths of the chess core checked against plain versions of the same
// rules: the attack test against the generator's count mode, the SAN parser's
// destination filter against a scan of the whole list, and the move numbers
// against the formatted print they replace.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chess/chess_test_util.h"
#include "chess/position.h"

namespace orvane {
namespace {

void random_board(std::mt19937& rng, Position& position) {
  const int density = 5 + static_cast<int>(rng() % 90);
  const bool any_nibble = rng() % 3 == 0;
  for (int s = 0; s < 64; ++s) {
    std::uint8_t code = 0;
    if (static_cast<int>(rng() % 100) < density) {
      code = static_cast<std::uint8_t>(any_nibble ? rng() % 16 : (rng() % 6 + 1) + (rng() % 2 ? 8 : 0));
    }
    position.board[s] = code;
  }
  // Kings (sometimes several, sometimes none) so that there is something to attack.
  for (int i = static_cast<int>(rng() % 3); i > 0; --i) position.board[rng() % 64] = KING;
  for (int i = static_cast<int>(rng() % 3); i > 0; --i) position.board[rng() % 64] = KING | BLACK_BIT;
  // The values 0..9 reach one past both ends of the files a..h, which are numbered 1..8 here. With
  // 0 a pawn on the a-file, and with 9 one on the h-file, can yield an entry off the board.
  position.ep_file = static_cast<std::int32_t>(rng() % 10);
}

TEST(AttackTest, EqualsTheGeneratorsCountOnRandomBoards) {
  std::mt19937 rng(4711);
  test::CapturedMessages captured;
  test::ChessHarness core{captured.messages};
  int checks = 0;
  for (int round = 0; round < 40000; ++round) {
    random_board(rng, core.position);
    for (int side : {0, 1}) {
      const int by_generation = attack_count_by_generation(core, side);
      ASSERT_EQ(attack_count(core, side), by_generation) << "round " << round << " side " << side;
      // Nonzero answers are counted so that the check after the loop fails if the boards hardly
      // ever produced an attack and the test merely compared zeros.
      if (by_generation != 0) ++checks;
    }
    // The trial of a move: the same answer as playing it on a copy and
    // counting, and the position is as before afterwards.
    const int side = static_cast<int>(rng() % 2);
    const int count = generate_moves(core, side);
    for (int i = 0; i < count; ++i) {
      const MoveEntry entry = core.list.entries[i];
      const Position before = core.position;
      // The move is played on a second harness, so core keeps the position and list that the loop
      // is still using. An off-board entry is not played at all, and the expected answer is then
      // that of the unmoved position.
      test::ChessHarness trial{captured.messages};
      trial.position = before;
      make_move(trial, entry.from, entry.to, entry.promotion);
      // The count is asked for the attacking side, so the mover's opponent is passed here.
      const bool expected = attack_count_by_generation(trial, side != 0 ? 0 : 1) != 0;
      ASSERT_EQ(leaves_king_attacked(core, side, entry) != 0, expected) << "round " << round << " entry " << i;
      ASSERT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
      ASSERT_EQ(core.position.ep_file, before.ep_file);
    }
  }
  EXPECT_GT(checks, 1000);
}

// ---- SAN parser against a plain scan ------------------------------------------

// What parse_move answers, found by testing every entry of the list in order:
// the index, or -1 for illegal or ambiguous.
int plain_parse(test::ChessHarness& core, const std::string& san, int side) {
  std::string body = san;
  while (!body.empty() && (body.back() == '+' || body.back() == '#')) body.pop_back();
  const int colour = side != 0 ? BLACK_BIT : 0;
  int piece = PAWN;
  int from_file = -1;
  int from_rank = -1;
  int promotion = 0;
  int to = -1;
  if (body == "O-O" || body == "O-O-O") {
    piece = KING;
    from_file = 4;
    from_rank = side != 0 ? 7 : 0;
    // The castling text names no square, so the king's target is built from file and rank: white's
    // O-O gives 48 (g1), black's O-O-O gives 23 (c8).
    to = make_square(body == "O-O" ? 6 : 2, from_rank);
  } else {
    std::size_t eq = body.find('=');
    if (eq != std::string::npos) {
      promotion = piece_from_letter(body[eq + 1]);
      body = body.substr(0, eq);
    }
    // With marks and promotion cut off, the last two characters are the destination: "exd8=Q" has
    // become "exd8", which gives file 3, rank 7 and square 31, and leaves "ex" for the origin.
    to = make_square(body[body.size() - 2] - 'a', body[body.size() - 1] - '1');
    std::string front = body.substr(0, body.size() - 2);
    if (!front.empty() && front.back() == 'x') front.pop_back();
    // Only an upper-case letter names a piece; a leading "b" is a pawn's file and must not be read
    // as a bishop.
    if (!front.empty() && front[0] >= 'A' && front[0] <= 'Z') {
      piece = piece_from_letter(front[0]);
      front = front.substr(1);
    }
    for (char ch : front) {
      if (ch >= 'a' && ch <= 'h') from_file = ch - 'a';
      if (ch >= '1' && ch <= '8') from_rank = ch - '1';
    }
  }
  const int count = generate_moves(core, side);
  int found = -1;
  for (int i = 0; i < count; ++i) {
    const MoveEntry& e = core.list.entries[i];
    if (is_off_board(e) || e.to != to || core.position.board[e.from] != piece + colour) continue;
    if (from_file >= 0 && square_file(e.from) != from_file) continue;
    if (from_rank >= 0 && square_rank(e.from) != from_rank) continue;
    if (promotion != 0 && e.promotion != promotion) continue;
    // Legality is tested before a match is counted, so a pinned second piece does not make the
    // text ambiguous.
    if (leaves_king_attacked(core, side, e) != 0) continue;
    // A second legal match makes a text without origin hints ambiguous, while with a hint the
    // first match in list order wins. With knights on b1 and f3, "Nd2" gives -1 and "Nbd2" gives
    // the b1 knight's entry.
    if (found >= 0) return (from_file >= 0 || from_rank >= 0) ? found : -1;
    found = i;
  }
  return found;
}

TEST(SanParser, AgreesWithAPlainScanOnEveryTextOfRandomGames) {
  std::mt19937 rng(99);
  test::CapturedMessages captured;
  test::ChessHarness core{captured.messages};
  int parsed = 0;
  int refused = 0;
  for (int game = 0; game < 150; ++game) {
    set_start_position(core.position.board);
    // set_start_position receives just the board, so the en-passant value of the previous game has
    // to be cleared separately.
    core.position.ep_file = 0;
    for (long ply = 1; ply <= 200; ++ply) {
      const int side = (ply & 1) != 0 ? 0 : 1;
      const int count = generate_moves(core, side);
      std::vector<int> legal;
      for (int i = 0; i < count; ++i) {
        const MoveEntry& e = core.list.entries[i];
        if (!is_off_board(e) && leaves_king_attacked(core, side, e) == 0) legal.push_back(i);
      }
      if (legal.empty()) break;
      const Position before = core.position;
      // The indices in legal refer to this copy. The loops below play moves on core and refill its
      // list, so both position and list are restored from the copies.
      const MoveList list = core.list;
      std::vector<std::string> texts;
      for (int i : legal) {
        core.position = before;
        core.list = list;
        core.current_move = list.entries[i];
        core.current_move_index = i;
        // This must come before san_text: make_move stores the position before the move in
        // core.before, and san_text reads it from there.
        make_move(core, core.current_move.from, core.current_move.to, core.current_move.promotion);
        std::string san = san_text(core, side);
        texts.push_back(san);
        // The same text without its from-file or from-rank: often ambiguous.
        if (san[0] >= 'A' && san[0] <= 'Z' && san[0] != 'O') {
          std::size_t end = san.size();
          while (san[end - 1] == '+' || san[end - 1] == '#') --end;
          // "Nbxd7+" has its end at 5 and an x at index 2, so the shortened text is "Nxd7+". For
          // "Nxd7" the result is 1: there is no hint to drop and nothing is added.
          const std::size_t keep_from = san[end - 3] == 'x' ? end - 3 : end - 2;
          if (keep_from > 1) texts.push_back(san.substr(0, 1) + san.substr(keep_from));
        }
      }
      for (const std::string& san : texts) {
        core.position = before;
        const int expected = plain_parse(core, san, side);
        core.position = before;
        const int got = parse_move(core, test::san_kind(san), san.c_str(), ply);
        ASSERT_EQ(got, expected) << san << " game " << game << " ply " << ply;
        ASSERT_EQ(std::memcmp(core.position.board, before.board, 64), 0);
        if (got >= 0) ++parsed; else ++refused;
      }
      core.position = before;
      // The next move comes from the saved list, since plain_parse has regenerated core.list in
      // the meantime.
      const MoveEntry e = list.entries[legal[rng() % legal.size()]];
      make_move(core, e.from, e.to, e.promotion);
    }
  }
  EXPECT_GT(parsed, 10000);
  EXPECT_GT(refused, 10);
}

TEST(MoveNumbers, MatchTheFormattedPrint) {
  test::CapturedMessages captured;
  test::ChessHarness core{captured.messages};
  const long plies[] = {1, 2, 3, 23, 24, 199, 200, 0, -1, -2, -23, 9999999, LONG_MAX, LONG_MAX - 1, LONG_MIN,
                        LONG_MIN + 1};
  for (long ply : plies) {
    // LONG_MAX + 1 would overflow, so that ply takes the second form, which agrees for positive
    // odd plies: 7 gives 3 + 1 = 4, as does 8 / 2. Division truncates toward zero, so -23 gives
    // -11.
    const long number = ply < LONG_MAX ? (ply + 1) / 2 : ply / 2 + 1;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%ld%s ", number, (ply & 1) != 0 ? "." : "...");
    EXPECT_STREQ(move_number_text(core, ply), expected) << ply;
  }
  // Two fixed texts that do not depend on the formula above: plies 23 and 24 are both move 12, and
  // the dots tell white from black.
  EXPECT_STREQ(move_number_text(core, 23), "12. ");
  EXPECT_STREQ(move_number_text(core, 24), "12... ");
}

}  // namespace
}  // namespace orvane
