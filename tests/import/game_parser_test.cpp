// The game text parser: its failure messages byte for byte, move numbers,
// variations, the ply limit, the stored move bytes and the game's result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_test_support.h"

namespace orvane::import_test {
namespace {

// Parses short PGN texts and compares the outcome with expected move bytes, annotations, header
// values and error text. Tests of one game call parse_first; tests that need several games, or the
// printed board, keep a ParseHarness and call next() once for each game in text order. A result of
// 0 is a game that was read, -1 a failed one and 1 the end of the text. Expected move bytes come
// from MoveBytes, which plays coordinate moves from a given position, so they do not depend on the
// parser's reading of move text.
const std::string TAGS = "[Event \"E\"]\n[Result \"*\"]\n\n";  // lines 1 and 2; movetext from line 4

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct FailureCase {
  const char* name;
  std::string pgn;
  std::string errors;  // the error stream, byte for byte
};

class ParserFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParserFailure, FailsTheGameWithItsMessage) {
  const FailureCase& c = GetParam();
  std::string errors;
  ParsedGame game = parse_first(c.pgn, {}, &errors);
  EXPECT_EQ(game.result, -1);
  // The whole stream is compared, so an additional warning fails the case as surely as a wrong
  // message.
  EXPECT_EQ(errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParserFailure,
    ::testing::Values(
        FailureCase{"header_in_variation", TAGS + "1. e4 (1. d4\n[Site \"S\"]\n) *\n",
                    "t.pgn(5): header in middle of game!\n"},
        FailureCase{"unknown_header_in_variation", TAGS + "1. e4 (1. d4\n[WhiteFideId \"1\"]\n) *\n",
                    "t.pgn(5): header in middle of game!\n"},
        FailureCase{"move_number_zero", TAGS + "1. e4 0. e5 *\n",
                    "t.pgn(4): invalid move number \"0.\"\ngame started on line 1\n"},
        FailureCase{"move_number_for_other_ply", TAGS + "1. e4 2. e5 *\n",
                    "t.pgn(4): expected \"1... \" rather than \"2.\"\ngame started on line 1\n"},
        FailureCase{"variation_with_later_number", TAGS + "1. e4 e5 (2. c5) *\n",
                    "t.pgn(4): expected \"1... \" rather than \"2.\"\ngame started on line 1\n"},
        FailureCase{"illegal_move_reported_by_parse_move", TAGS + "1. e5 *\n",
                    "t.pgn(4): illegal pawn move \"1. e5\"\n"},
        FailureCase{"no_move_for_variation", TAGS + "e4 ( ( d4 ) ) *\n",
                    "t.pgn(4): no move for variation!\ngame started on line 1\n"},
        FailureCase{"variation_at_game_start", TAGS + "( e4 ) *\n",
                    "t.pgn(4): no move for variation!\ngame started on line 1\n"},
        FailureCase{"unclosed_brace", TAGS + "1. e4 {no end\n",
                    "t.pgn(4): broken comment (unmatched braces ?)\ngame started on line 1\n"},
        FailureCase{"spurious_character", TAGS + "1. e4 & e5 *\n",
                    "t.pgn(4): spurious character '&'\ngame started on line 1\n"},
        FailureCase{"en_passant_suffix", TAGS + "1. e4 d5 2. e5 f5 3. exf6 e.p. *\n",
                    "t.pgn(4): spurious character 'e'\ngame started on line 1\n"},
        FailureCase{"unknown_tag_without_blank_inside_game", TAGS + "1. e4\n[Foo\"x\"]\n*\n",
                    "t.pgn(5): spurious character '['\ngame started on line 1\n"},
        FailureCase{"nul_byte", TAGS + "1. e4 " + std::string(1, '\0') + " e5 *\n",
                    "t.pgn(4): spurious character '\\0'\ngame started on line 1\n"},
        FailureCase{"end_inside_variation", TAGS + "1. e4 (1. d4 *\n",
                    "t.pgn(4): end of game in middle of variation\ngame started on line 1\n"},
        FailureCase{"input_ends_inside_variation", TAGS + "1. e4 (1. d4\n",
                    "t.pgn(5): end of game in middle of variation\ngame started on line 1\n"},
        FailureCase{"bad_eco_first_tag", "[ECO \"F12\"]\n1. e4 *\n", "t.pgn(1): invalid ECO code\n"},
        FailureCase{"bad_eco_later_tag", "[Event \"E\"]\n[ECO \"B1\"]\n1. e4 *\n",
                    "t.pgn(2): invalid ECO code\ngame started on line 1\n"},
        FailureCase{"bad_fen", "[Event \"E\"]\n[FEN \"8/8 w - - 0\"]\n*\n",
                    "t.pgn(2): not enough arguments in FEN string\ngame started on line 1\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) { return std::string(param_info.param.name); });

// An illegal move prints the board it was tried on. After a variation the
// line goes on from the position after its own latest move: the variation's
// moves are gone and the move it replaced is on the board.
TEST(ParserBoard, IllegalMovePrintsTheBoard) {
  // In the second case the c-pawn must be back on c7, the e-pawn on e5 and both white knights at
  // home. A board that kept anything from the two nested variations would differ in one of these
  // ranks.
  const struct {
    std::string pgn;
    std::vector<std::string> ranks;
  } cases[] = {
      {TAGS + "1. e4 e5 2. Ke3 *\n", {"8| r n b q k b n r |8\n", "4| - - - - P - - - |4\n"}},
      {TAGS + "1. e4 e5 (1... c5 2. Nf3 (2. c3 d5)) 2. Ke3 *\n",
       {"7| p p p p - p p p |7\n", "5| - - - - p - - - |5\n", "4| - - - - P - - - |4\n", "1| R N B Q K B N R |1\n"}},
  };
  for (const auto& c : cases) {
    ParseHarness harness(c.pgn);
    EXPECT_EQ(harness.next().result, -1) << c.pgn;
    EXPECT_EQ(harness.errors(), "t.pgn(4): illegal piece move \"2. Ke3\"\n") << c.pgn;
    // The board goes to the information stream and the message to the error stream, which is why
    // the two are checked apart.
    const std::string board = harness.captured.info();
    for (const std::string& rank : c.ranks) EXPECT_NE(board.find(rank), std::string::npos) << c.pgn << board;
  }
}

// Each way a move token can name no move, in the importer's words, with the
// board after each report. Move 5 of the side in the FEN.
TEST(ParserBoard, MoveReports) {
  // The words follow the way the move is written: Nxd4 is called a capture although d4 is empty.
  // For d5 both the c-pawn and the e-pawn could take, and e8 without a piece fits every promotion.
  // Castling fails because the rook on g4 attacks g1, and ed names a file but no rank.
  const struct {
    const char* fen;
    const char* move;
    const char* error;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "Nf4", "illegal piece move \"5. Nf4\""},
      {"4k3/8/8/3p4/2P1P3/8/8/4K3 w", "d5", "ambiguous pawn move \"5. d5\""},
      {"k7/4P3/8/8/8/8/8/4K3 w", "e8", "ambiguous pawn move \"5. e8\""},
      {"k7/4P3/8/8/8/8/8/4K3 w", "e8=K", "illegal pawn promotion \"5. e8=K\""},
      {"4k3/8/8/8/8/1n3n2/8/1K6 b", "Nxd4", "ambiguous piece capture \"5... Nxd4\""},
      {"4k3/8/8/8/6r1/8/8/4K2R w", "O-O", "illegal kingside castle \"5. O-O\""},
      {"4k3/8/8/8/4P3/8/8/4K3 w", "ed", "unable to determine rank of capture \"5. ed\";"},
      {"k2r4/4P3/8/8/8/8/8/4K3 w", "exf=Q", "illegal pawn capture and promotion \"5. exf=Q\""},
  };
  for (const auto& c : cases) {
    // The fields added here make it move 5, so a report shows "5." for White and "5..." for Black
    // although the text itself has no move number.
    ParseHarness harness(std::string("[FEN \"") + c.fen + " - - 0 5\"]\n" + c.move + " *\n");
    EXPECT_EQ(harness.next().result, -1) << c.move;
    EXPECT_EQ(harness.errors(), std::string("t.pgn(2): ") + c.error + "\n") << c.fen;
    // The board shown is the position the move was tried on.
    EXPECT_EQ(harness.captured.info(), board_text(harness.run->view.board)) << c.move;
  }
}

// The file name and the move text are data in a report, never a format.
TEST(ParserBoard, ReportsTakeOutsideTextAsData) {
  ParseHarness harness(TAGS + "1. N%s%n *\n");
  harness.options.text_file_name = "%s%s.pgn";
  EXPECT_EQ(harness.next().result, -1);
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test;
  // the percent signs of the file name must come out unchanged.
  EXPECT_EQ(harness.errors().rfind("%s%s.pgn(4): ", 0), 0u) << harness.errors();
}

TEST(ParserMoves, MainLineMovesAreStoredAsListIndexPlusOne) {
  MoveBytes expected;
  ParsedGame game = parse_first(TAGS + "1. e4 e5 2.Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O *\n");
  EXPECT_EQ(game.result, 0);
  // The nine plies make five full moves, because a last move by White counts as a whole one.
  EXPECT_EQ(game.moves, expected.line({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1"}));
  EXPECT_EQ(game.record.full_moves, 5);
  // Even a game without annotations has this one mark in its annotation bytes.
  EXPECT_EQ(game.annotations, Bytes{ANNOT_MARK});
}

// White has exactly 128 moves here; the last two generated are Qh4-h7
// (index 126) and Qh4-h8 (index 127).
const std::string CROWDED = "[Event \"E\"]\n[FEN \"k7/Q2P4/5Q2/2Q5/7Q/1Q6/4Q3/K7 w - - 0 1\"]\n";

// Index 127 would be stored as 128, which is 0x80, the byte that closes a variation. The move is
// therefore refused before anything is written, and the move list stays empty.
TEST(ParserMoves, MoveWithListIndex127CannotBeStored) {
  std::string errors;
  ParsedGame game = parse_first(CROWDED + "1. Qh4h8 *\n", {}, &errors);
  EXPECT_EQ(game.result, -1);
  EXPECT_EQ(errors,
            "t.pgn(3): move \"1. Qh4h8\" cannot be stored (list index 127 would read as a variation end)\n"
            "game started on line 1\n");
  EXPECT_TRUE(game.moves.empty());
}

// Index 126 is stored as 0x7F, which is fine by itself. An annotation sets the high bit of the
// move's byte, and 0x7F with that bit is 0xFF, the byte that opens a variation.
TEST(ParserMoves, MoveWithListIndex126CannotCarryAnAnnotation) {
  std::string errors;
  ParsedGame game = parse_first(CROWDED + "1. Qh4h7 *\n", {}, &errors);
  EXPECT_EQ(game.result, 0) << errors;
  EXPECT_EQ(game.moves, Bytes{0x7F});

  for (const char* annotation : {"!", "{Comment}", "$14"}) {
    game = parse_first(CROWDED + "1. Qh4h7 " + annotation + " *\n", {}, &errors);
    EXPECT_EQ(game.result, -1) << annotation;
    EXPECT_EQ(errors,
              "t.pgn(3): move \"1. Qh4h7\" cannot carry an annotation (list index 126 would read as a variation "
              "start)\ngame started on line 1\n")
        << annotation;
    // The move was stored before its annotation was read, so its byte is still there, without the
    // flag.
    EXPECT_EQ(game.moves, Bytes{0x7F});
  }
}

TEST(ParserMoves, MoveNumbersAreOptionalAndMayRepeatForBlack) {
  // A number may be left out, may lack its dot and may be repeated for Black, but one that is
  // given must fit the ply, as the failure table shows.
  for (const char* text : {"e4 e5 Nf3 *", "1. e4 1... e5 2. Nf3 *", "1. e4 e5 2. Nf3 *", "1 e4 e5 2 Nf3 *"}) {
    std::string errors;
    ParsedGame game = parse_first(TAGS + text + "\n", {}, &errors);
    EXPECT_EQ(game.result, 0) << text << errors;
    EXPECT_EQ(game.moves.size(), 3u) << text;
  }
}

TEST(ParserMoves, CheckAndMateMarksAreNotCompared) {
  // Neither move gives check, let alone mate, and both are accepted.
  ParsedGame game = parse_first(TAGS + "1. e4+ e5# 2. Nf3 *\n");
  EXPECT_EQ(game.result, 0);
  EXPECT_EQ(game.moves.size(), 3u);
}

// The moves of an opening read before are looked up, not resolved again: a
// game that repeats one must come out as the first did, and the same token in
// another position must be judged in that position.
TEST(ParserMoves, RepeatedOpeningsReadAsTheFirstTime) {
  MoveBytes expected;
  const Bytes ruy = expected.line({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1"});
  const std::string opening = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O *\n";
  ParseHarness harness(TAGS + opening + TAGS + "1. e4 e5 2. Ke2 *\n" + TAGS + "1. d4 e5 2. Ke2 *\n" + TAGS + opening);
  EXPECT_EQ(harness.next().moves, ruy);
  EXPECT_EQ(harness.next().result, 0);
  EXPECT_EQ(harness.next().result, -1);  // here e2 still holds its pawn
  EXPECT_EQ(harness.errors(), "t.pgn(12): illegal piece move \"2. Ke2\"\n");
  // The failed game in between must not disturb what is remembered of the opening.
  const ParsedGame again = harness.next();
  EXPECT_EQ(again.result, 0);
  EXPECT_EQ(again.moves, ruy);
}

TEST(ParserVariations, VariationBytesStandAfterTheMoveTheyReplace) {
  // 1. e4 e5 (1... c5 2. Nf3 (2. c3)) 2. Nf3
  MoveBytes main;
  const std::uint8_t e4 = main.play("e2e4");
  // The variation replaces e5, so it starts from the position before that move, at ply 2. In the
  // same way the inner one replaces Nf3 and starts after c5, at ply 3.
  const Position after_e4 = main.position();
  const std::uint8_t e5 = main.play("e7e5");
  const std::uint8_t nf3 = main.play("g1f3");

  MoveBytes variation;
  variation.set_position(after_e4, 2);
  const std::uint8_t c5 = variation.play("c7c5");
  const Position after_c5 = variation.position();
  const std::uint8_t v_nf3 = variation.play("g1f3");
  MoveBytes inner;
  inner.set_position(after_c5, 3);
  const std::uint8_t c3 = inner.play("c2c3");

  ParsedGame game = parse_first(TAGS + "1. e4 e5 (1... c5 2. Nf3 (2. c3)) 2. Nf3 *\n");
  ASSERT_EQ(game.result, 0);
  // 0xFF opens a variation and 0x80 closes it. The two 0x80 bytes in a row end the inner and then
  // the outer one, after which the main line goes on with Nf3.
  EXPECT_EQ(game.moves, (Bytes{e4, e5, 0xFF, c5, v_nf3, 0xFF, c3, 0x80, 0x80, nf3}));
  // Moves in variations are not counted: the main line has three plies, which make two full moves.
  EXPECT_EQ(game.record.full_moves, 2);
}

TEST(ParserVariations, TwoVariationsReplayFromTheSamePosition) {
  MoveBytes main;
  const std::uint8_t e4 = main.play("e2e4");
  const Position start = main.position();
  const std::uint8_t e5 = main.play("e7e5");
  MoveBytes a;
  a.set_position(start, 2);
  MoveBytes b;
  b.set_position(start, 2);
  ParsedGame game = parse_first(TAGS + "1. e4 e5 (1... c5) (1... e6) *\n");
  ASSERT_EQ(game.result, 0);
  // Both variations replace e5 and so start after e4. They are stored side by side, each with its
  // own opening and closing byte, and not one inside the other.
  EXPECT_EQ(game.moves, (Bytes{e4, e5, 0xFF, a.play("c7c5"), 0x80, 0xFF, b.play("e7e6"), 0x80}));
}

// The stray parenthesis acts as a termination. What follows it, up to the next tag, is skipped
// like text between games and causes no message.
TEST(ParserVariations, ClosingParenthesisAtTheMainLineEndsTheGame) {
  ParseHarness harness(TAGS + "1. e4 e5 ) 2. Nf3 *\n[Event \"Next\"]\n\n1. d4 *\n");
  ParsedGame first = harness.next();
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.moves.size(), 2u);
  ParsedGame second = harness.next();
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.moves.size(), 1u);
  EXPECT_EQ(harness.errors(), "");
}

TEST(ParserVariations, StrippedVariationsAreReadForTheirStructureOnly) {
  MoveBytes expected;
  // Qh8 is impossible in that variation, yet the game is read, because moves in a stripped
  // variation are not resolved. The comment and the $1 inside it are dropped as well; only the "!"
  // after e5 is kept, which is why e5 carries the flag and e4 does not.
  ParsedGame game = parse_first(TAGS + "1. e4 (1. d4 {x} d5 $1 (1... Nf6 2. Qh8)) e5 ! *\n",
                                [](ImportSettings& o) { o.strip_variations = true; });
  ASSERT_EQ(game.result, 0);
  Bytes moves = expected.line({"e2e4", "e7e5"});
  moves[1] |= ANNOT_FLAG;
  EXPECT_EQ(game.moves, moves);
  EXPECT_EQ(game.annotations, (Bytes{0xFF, 1, 0xFF}));
}

TEST(ParserVariations, StrippedVariationsCountTheirMovesForMoveNumbers) {
  std::string errors;
  // After 1... c5 the next ply is White's second move, so the number 3 is refused even though none
  // of these moves would be stored.
  ParsedGame game = parse_first(TAGS + "1. e4 e5 (1... c5 3. Nf3) *\n", [](ImportSettings& o) { o.strip_variations = true; },
                                &errors);
  EXPECT_EQ(game.result, -1);
  EXPECT_EQ(errors, "t.pgn(4): expected \"2. \" rather than \"3.\"\ngame started on line 1\n");
}

TEST(ParserVariations, DeepNestingHasAnExplicitLimit) {
  // With -S nothing is stored, so only the explicit limit stops the recursion.
  std::string text = TAGS + "1. e4";
  // Each level holds a move, because a variation opened directly inside another has nothing to
  // replace and would fail for that reason first.
  for (int i = 0; i < VARIATION_DEPTH_LIMIT + 1; ++i) text += " ( e4";
  text += " *\n";
  std::string errors;
  ParsedGame game = parse_first(text, [](ImportSettings& o) { o.strip_variations = true; }, &errors);
  EXPECT_EQ(game.result, -1);
  EXPECT_EQ(errors, "t.pgn(4): variations nested too deeply (more than 500 levels)\ngame started on line 1\n");

  // Without -S the move buffer fills first.
  text = TAGS + "1. e4";
  // With storing switched on, 3000 levels must end in the same message about nesting.
  for (int i = 0; i < 3000; ++i) text += " (1. d4";
  text += " *\n";
  game = parse_first(text, {}, &errors);
  EXPECT_EQ(game.result, -1);
  EXPECT_NE(errors.find("variations nested too deeply"), std::string::npos) << errors;
}

TEST(ParserVariations, ManyStoredVariationsFillTheMoveBuffer) {
  std::string text = TAGS + "1. e4";
  // These variations stand next to each other, so the depth stays at one. Each takes three bytes,
  // the opening byte, the move and the closing byte, which together with e4 makes 6301 bytes.
  for (int i = 0; i < 2100; ++i) text += " (1. d4)";
  text += " *\n";
  std::string errors;
  ParsedGame game = parse_first(text, {}, &errors);
  EXPECT_EQ(game.result, -1);
  EXPECT_EQ(errors, "t.pgn(4): move buffer full!\ngame started on line 1\n");
  // The buffer is filled to its last byte before the game fails.
  EXPECT_EQ(game.moves.size(), GameBuilder::MOVE_CAPACITY);
}

// Knights going back and forth: any number of legal moves.
std::string knight_shuffle(int full_moves, bool numbers = true) {
  static const char* const cycle[4][2] = {{"Nf3", "Nf6"}, {"Ng1", "Ng8"}, {"Nf3", "Nf6"}, {"Ng1", "Ng8"}};
  std::string text;
  for (int m = 1; m <= full_moves; ++m) {
    if (numbers) text += std::to_string(m) + ". ";
    // Odd moves bring the knights out and even moves take them back, so the position repeats every
    // two moves and the text can be any length. It ends in a space, so that a termination can
    // follow directly.
    text += std::string(cycle[(m - 1) % 4][0]) + " " + cycle[(m - 1) % 4][1] + " ";
  }
  return text;
}

TEST(ParserPlyLimit, The181stMoveTruncatesTheMainLine) {
  std::string errors;
  // The limit is noticed at the number 181. The 180 full moves before it are kept, which are 360
  // plies, and the game still counts as read.
  ParsedGame game = parse_first(TAGS + knight_shuffle(185) + "1-0\n", {}, &errors);
  EXPECT_EQ(game.result, 0);
  EXPECT_EQ(errors, "t.pgn(4): warning: main-line exceeds 180 moves; truncating\n");
  EXPECT_EQ(game.moves.size(), 360u);
  EXPECT_EQ(game.record.full_moves, 180);

  // The quiet setting hides the warning but does not change where the line is cut.
  game = parse_first(TAGS + knight_shuffle(185) + "1-0\n", [](ImportSettings& o) { o.quiet = true; }, &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(game.moves.size(), 360u);

  game = parse_first(TAGS + knight_shuffle(185) + "1-0\n", [](ImportSettings& o) { o.no_move_limit = true; }, &errors);
  EXPECT_EQ(errors, "");
  // Without the limit all 185 full moves are stored, two plies for each.
  EXPECT_EQ(game.moves.size(), 370u);
}

TEST(ParserPlyLimit, WithoutMoveNumbersNothingIsTruncated) {
  // The limit is checked where a move number is read, so a line without numbers keeps all of its
  // 400 plies.
  ParsedGame game = parse_first(TAGS + knight_shuffle(200, false) + "1-0\n");
  EXPECT_EQ(game.result, 0);
  EXPECT_EQ(game.moves.size(), 400u);
}

TEST(ParserPlyLimit, SkippedVariationsDoNotEndTheTruncatedLine) {
  // After the limit the rest of the line is skipped; a ")" of a skipped
  // variation must not end the game early, so the result comes from "0-1".
  [[maybe_unused]] std::string errors;
  // The shared TAGS are not used here because their Result tag would decide the result. If the
  // parenthesis ended the game, as it does in a main line that is not truncated, the result would
  // be RESULT_OTHER.
  ParsedGame game = parse_first("[Event \"E\"]\n\n" + knight_shuffle(181) + "(181. Nf3) 182. Nf3 Nf6 0-1\n", {}, &errors);
  EXPECT_EQ(game.result, 0);
  EXPECT_EQ(game.moves.size(), 360u);
  EXPECT_EQ(game.record.result(), RESULT_BLACK_WINS);
}

TEST(ParserPlyLimit, MoveBufferBoundsAnUnlimitedGame) {
  std::string errors;
  // Switching off the move limit does not remove the bound of the buffer: 2100 full moves need
  // 4200 bytes. Unlike the move limit, a full buffer is an error and fails the game.
  ParsedGame game = parse_first(TAGS + knight_shuffle(2100) + "1-0\n", [](ImportSettings& o) { o.no_move_limit = true; },
                                &errors);
  EXPECT_EQ(game.result, -1);
  EXPECT_EQ(errors, "t.pgn(4): move buffer full!\ngame started on line 1\n");
}

TEST(ParserResult, ATerminationGivesTheResultOfAGameWithoutResultTag) {
  const struct {
    const char* termination;
    std::uint8_t result;
  } cases[] = {{"1-0", RESULT_WHITE_WINS}, {"0-1", RESULT_BLACK_WINS}, {"1/2-1/2", RESULT_DRAW},
               {"1/2", RESULT_DRAW},       {"*", RESULT_OTHER},       {")", RESULT_OTHER}};
  for (const auto& c : cases) {
    ParsedGame game = parse_first(std::string("[Event \"E\"]\n1. e4 ") + c.termination + "\n");
    EXPECT_EQ(game.result, 0) << c.termination;
    EXPECT_EQ(game.record.result(), c.result) << c.termination;
  }
  // A Result tag decides; an ignored one ("?") does not.
  EXPECT_EQ(parse_first("[Result \"1-0\"]\n1. e4 0-1\n").record.result(), RESULT_WHITE_WINS);
  EXPECT_EQ(parse_first("[Result \"?\"]\n1. e4 0-1\n").record.result(), RESULT_BLACK_WINS);
  // As a termination 1/2 means a draw, but as a tag value it is stored as RESULT_OTHER, and it
  // still takes precedence over the 0-1 in the text.
  EXPECT_EQ(parse_first("[Result \"1/2\"]\n1. e4 0-1\n").record.result(), RESULT_OTHER);
}

TEST(ParserTags, UnknownTagNamesAreTagPairsWithoutField) {
  // An unknown tag can begin a game, and a name that merely starts with White must not fill the
  // players text.
  ParsedGame game = parse_first(
      "[WhiteFideId \"1503014\"]\n[Event \"E\"]\n[WhiteClock \"0:03:00\"]\n[White \"A\"]\n\n1. e4 *\n");
  EXPECT_EQ(game.result, 0);
  EXPECT_STREQ(game.record.players, "A");
  EXPECT_EQ(game.moves.size(), 1u);
}

TEST(ParserTags, TextBeforeTheFirstTagIsSkipped) {
  // Inside a game the "&" would be an error. Before the first tag nothing is examined, so moves,
  // comments and terminations there produce neither a game nor a message.
  ParseHarness harness("Some text. 1. e4 {c} ( ) & 1-0\n\n1. d4 d5 *\n[Event \"E\"]\n1. c4 *\n");
  ParsedGame game = harness.next();
  EXPECT_EQ(game.result, 0);
  EXPECT_EQ(game.moves.size(), 1u);
  EXPECT_EQ(harness.errors(), "");
}

TEST(ParserTags, TagsBeforeTheFirstMoveApplyToTheSameGame) {
  // A comment does not close the tag section; a tag after it still belongs to this game as long as
  // no move has been read.
  ParsedGame game = parse_first("[Event \"E\"]\n{note}\n[White \"Late\"]\n1. e4 *\n");
  EXPECT_EQ(game.result, 0);
  EXPECT_STREQ(game.record.players, "Late");
  EXPECT_EQ(game.moves.size(), 1u);
}

// A game without a termination ends where the next game's tags begin, as if
// "*" stood there; its tags and moves are never mixed with the next game's.
TEST(ParserTags, TagsAfterMovesBeginTheNextGame) {
  ParseHarness harness(
      "[Event \"A\"]\n[White \"W\"]\n\n1. e4 e5 2. Nf3\n"
      "[Event \"B\"]\n[FEN \"8/8/8/8/8/8/8/4K2k w - - 0 1\"]\n\n1. Kd2 *\n"
      "[Event \"C\"]\n[Result \"1-0\"]\n\n1. d4\n[Event \"D\"]\n\n1. c4 *\n");
  ParsedGame first = harness.next();
  EXPECT_EQ(first.result, 0);
  EXPECT_EQ(first.moves.size(), 3u);
  // The result is that of "*", since neither a tag nor a termination gave one.
  EXPECT_EQ(first.record.header[HEADER_RESULT], RESULT_OTHER);
  EXPECT_STREQ(first.record.players, "W");
  // The next game's FEN must not reach this record, although its first tag is what ended this
  // game.
  EXPECT_EQ(first.record.header[HEADER_FLAGS] & FLAG_START_POSITION, 0);
  EXPECT_EQ(harness.errors(), "t.pgn(5): warning: game without a result; stored as unfinished (\"*\")\n"
                              "game started on line 1\n");

  ParsedGame second = harness.next();
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.moves.size(), 1u);
  EXPECT_NE(second.record.header[HEADER_FLAGS] & FLAG_START_POSITION, 0);
  // The second game has no White tag, so the W of the first must be gone.
  EXPECT_EQ(second.record.players[0], '\0');

  ParsedGame third = harness.next();  // its own Result tag decides
  EXPECT_EQ(third.moves.size(), 1u);
  EXPECT_EQ(third.record.header[HEADER_RESULT], RESULT_WHITE_WINS);
  ParsedGame fourth = harness.next();
  EXPECT_EQ(fourth.moves.size(), 1u);
  // The 1-0 of the third game's tag is not carried over.
  EXPECT_EQ(fourth.record.header[HEADER_RESULT], RESULT_OTHER);
}

TEST(ParserTags, TheLastGameWithoutTerminationIsKept) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"[Event \"A\"]\n\n1. e4 e5\n", 2},
      {"[Event \"A\"]\n\n1. e4 e5", 2},      // no newline at the end
      {"[Event \"A\"]\n[White \"W\"]\n", 0},  // a tag section without moves
  };
  for (const auto& [text, moves] : cases) {
    ParseHarness harness(text);
    ParsedGame game = harness.next();
    EXPECT_EQ(game.result, 0) << text;
    EXPECT_EQ(game.moves.size(), moves) << text;
    EXPECT_EQ(game.record.header[HEADER_RESULT], RESULT_OTHER) << text;
    // The line number in front of the message is left out of the search because it differs between
    // the cases.
    EXPECT_NE(harness.errors().find("warning: game without a result; stored as unfinished (\"*\")\n"
                                    "game started on line 1\n"),
              std::string::npos)
        << text;
    // A kept game is delivered once, and the following call reports the end of the text.
    EXPECT_EQ(harness.next().result, 1) << text;
  }
  // -q keeps the warning to itself; the game is kept all the same.
  ParseHarness quiet("[Event \"A\"]\n\n1. e4\n", [](ImportSettings& options) { options.quiet = true; });
  EXPECT_EQ(quiet.next().moves.size(), 1u);
  EXPECT_EQ(quiet.errors(), "");
}

// Nothing the text holds makes the scanner keep more than TOKEN_LIMIT bytes: a
// longer token is an error of its game, reported on the line where it began,
// and the text after it is read on.
TEST(ParserLimits, OverlongTokensFailTheirGame) {
  const std::string huge(TOKEN_LIMIT + 10, 'x');
  const std::string digits(TOKEN_LIMIT + 10, '7');
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"comment", "[Event \"A\"]\n\n1. e4 {\n" + huge + "\n} e5 *\n", "t.pgn(3): token too long"},
      {"unclosed_brace", "[Event \"A\"]\n\n1. e4 {" + huge, "t.pgn(3): token too long"},
      {"tag_line", "[Event \"A\"]\n[Site \"" + huge + "\"]\n1. e4 *\n", "t.pgn(2): token too long"},
      {"move_number", "[Event \"A\"]\n\n1. e4 " + digits + ". e5 *\n", "t.pgn(3): token too long"},
  };
  for (const auto& c : cases) {
    ParseHarness harness(c.text + "\n[Event \"B\"]\n\n1. d4 *\n");
    EXPECT_EQ(harness.next().result, -1) << c.name;
    // This prefix test leaves out the size given at the end of the message, and the failure text
    // is cut to 200 characters to keep the output readable.
    EXPECT_EQ(harness.errors().rfind(c.error, 0), 0u) << c.name << ": " << harness.errors().substr(0, 200);
    EXPECT_NE(harness.errors().find("game started on line 1"), std::string::npos) << c.name;
    if (std::string(c.name) != "unclosed_brace") {
      ParsedGame next = harness.next();  // what -I goes on with
      EXPECT_EQ(next.result, 0) << c.name;
      EXPECT_EQ(next.moves.size(), 1u) << c.name;
    }
  }
}

// A tag line too long to keep still begins a game: the game fails instead of
// vanishing as text before the next game.
TEST(ParserLimits, AnOverlongFirstTagFailsItsGame) {
  // The value alone is as long as the limit; the tag name, quotes and brackets push the line over
  // it.
  ParseHarness harness("[Event \"" + std::string(TOKEN_LIMIT, 'e') + "\"]\n\n1. e4 *\n");
  EXPECT_EQ(harness.next().result, -1);
  EXPECT_EQ(harness.errors(), "t.pgn(1): token too long (over 1048576 bytes)\n");
}

TEST(ParserLimits, CommentsKeptBeforeTheFirstMoveAreBounded) {
  // Each comment is about half the limit and passes as a token, but the two together exceed it.
  // The message therefore has to be the one about comments, not the one about a token.
  const std::string half(TOKEN_LIMIT / 2 + 10, 'y');
  ParseHarness harness("[Event \"A\"]\n{" + half + "} {" + half + "} 1. e4 *\n");
  EXPECT_EQ(harness.next().result, -1);
  EXPECT_NE(harness.errors().find("comments too long"), std::string::npos);
}

TEST(ParserTags, AGameWithFenStartsAtItsPly) {
  const std::string fen = "[FEN \"4k3/8/8/8/8/8/4P3/4K3 b - - 0 40\"]\n";
  std::string errors;
  ParsedGame game = parse_first("[Event \"E\"]\n" + fen + "40... Kd7 41. e4 *\n", {}, &errors);
  EXPECT_EQ(game.result, 0) << errors;
  // The full moves before move 40 take 78 plies, and Black to move adds two more.
  EXPECT_EQ(game.record.first_ply, 80);
  EXPECT_EQ(game.record.full_moves, 2);  // Black's first move counts as a whole move
  // With Black to move the number must be written with three dots; "40." stands for White's ply 79
  // and is refused.
  game = parse_first("[Event \"E\"]\n" + fen + "40. Kd7 *\n", {}, &errors);
  EXPECT_EQ(game.result, -1);
  EXPECT_EQ(errors, "t.pgn(3): expected \"40... \" rather than \"40.\"\ngame started on line 1\n");
}

TEST(ParserTags, TheLimitCountsFromTheFenPly) {
  // Fullmove 40, White to move: plies 79 to 79 + 360 may be stored.
  const std::string fen = "[FEN \"6k1/8/8/8/8/8/8/6KN w - - 0 40\"]\n";
  std::string text;
  // Even moves take the knight to f2 and the king to h8, odd moves bring both back, so each move
  // stays legal. The numbers start at 40 to agree with the FEN.
  for (int m = 40; m <= 221; ++m) {
    text += std::to_string(m) + ". " + ((m % 2 == 0) ? "Nf2 Kh8 " : "Nh1 Kg8 ");
  }
  std::string errors;
  ParsedGame game = parse_first("[Event \"E\"]\n" + fen + text + "*\n", {}, &errors);
  EXPECT_EQ(game.result, 0) << errors;
  EXPECT_EQ(errors, "t.pgn(3): warning: main-line exceeds 180 moves; truncating\n");
  // Move 220 starts at ply 439, which is exactly 79 + 360 and passes. Black's reply at ply 440 is
  // stored too, as nothing is checked between the two, and moves 40 to 220 are 181 full moves, or
  // 362 plies.
  EXPECT_EQ(game.moves.size(), 362u);  // plies 79..440: the check fires at 221. (ply 441)
}

}  // namespace
}  // namespace orvane::import_test
