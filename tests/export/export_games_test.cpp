// Whole runs of export_games over small databases written with write_game: the
// exported text is compared with the expected text as a whole.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/diagram_settings.h"
#include "export/export.h"
#include "export/export_state.h"
#include "export_test_support.h"

namespace orvane {
namespace {

using test::Annotations;
using test::golden;
using test::make_game;

class ExportGames : public test::ExportFixture {};

// The tags of a game without names, source or date, where unknown values become question marks.
// The result tag is missing because it differs between games.
const char* const EMPTY_PGN_TAGS =
    "[Event \"?\"]\n[Site \"?\"]\n[Date \"??.??.??\"]\n[Round \"?\"]\n[White \"?\"]\n[Black \"?\"]\n";

// Completes the tags with the result and the blank line that separates them from the moves, so a
// test appends just its move text.
std::string empty_pgn_head(const char* result) {
  return std::string(EMPTY_PGN_TAGS) + "[Result \"" + result + "\"]\n\n";
}

TEST_F(ExportGames, TagsAndMainLines) {
  GameRecord first = make_game("Varnik,A-Tolmar,G", "Oslo (5) [Holt]", "e4 e5 Nf3 Nc6 Bb5 a6");
  first.year = 1985;
  first.white_elo = 2700;
  first.black_elo = 2740;
  first.eco_letter = 'B';
  first.eco_number = 7;
  add_game(first);
  add_game(make_game("", "", "", RESULT_OTHER));  // no moves: the result line starts with a blank
  add_game(make_game("Morphy-Duke Karl / Count Isouard", "Paris",
                     "e4 e5 Nf3 d6 d4 Bg4 dxe5 Bxf3 Qxf3 dxe5 Bc4 Nf6 Qb3 Qe7 Nc3 c6 Bg5 b5 Nxb5 cxb5 Bxb5+ "
                     "Nbd7 O-O-O Rd8 Rxd7 Rxd7 Rd1 Qe6 Bxd7+ Nxd7 Qb8+ Nxb8 Rd8#"));
  // The games are compared as one text, so the blank lines between them are checked too.
  EXPECT_EQ(export_range(), golden("main_lines.pgn"));
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(errors(), "");
}

TEST_F(ExportGames, VariationsInEachForm) {
  // In this notation a variation replaces the move before its bracket: c5 stands in for e5, and
  // the Nf3 after the bracket continues the main line from e5.
  add_game(make_game("", "", "e4 e5 ( c5 Nf3 ) Nf3"));
  add_game(make_game("", "", "e4 ( d4 d5 ) e5"));
  // Covers nesting and neighbours: c3 replaces the Nf3 inside the first variation, while Bc4 and
  // d4 both replace the main line's Nf3, and c4 in turn replaces d4.
  add_game(make_game("", "", "e4 e5 ( c5 Nf3 ( c3 ) d6 ) Nf3 ( Bc4 ) ( d4 ( c4 ) )"));
  add_game(make_game("", "", "e4 c5 ( e5 Nf3 ) Nf3"));
  EXPECT_EQ(export_range(), golden("variations.pgn"));
  use_cb();
  EXPECT_EQ(export_range(4, 4), "\n\n1. e4 c5 [1... e5 2. Nf3] 2. Nf3 1-0\n\n");
  use_pgn();
  options_.strip_variations = true;
  // With the variations gone, Black's reply follows White's move directly again, so game 2 reads
  // "1. e4 e5" without a repeated number.
  EXPECT_EQ(export_range(1, 3), empty_pgn_head("1-0") + "1. e4 e5 2. Nf3 1-0\n\n" + empty_pgn_head("1-0") +
                                    "1. e4 e5 1-0\n\n" + empty_pgn_head("1-0") + "1. e4 e5 2. Nf3 1-0\n\n");
  EXPECT_EQ(errors(), "");
}

// Comments with line breaks, braces and symbol bytes, an opening comment, a
// comment of nothing printable, and symbols of every kind.
GameRecord annotated_game() {
  // Four moves are flagged, and the block below has five entries. They are handed out in order, so
  // the fifth belongs to no move and becomes the opening comment. Adding or removing a '*' without
  // changing the block would shift every later entry.
  GameRecord game = make_game("", "", "e4* e5* Nf3* Nc6 Bb5* a6");
  Annotations block;
  block.comment("Best by test")
      .symbols(7, 9, 3)
      .comment("Good\xFEmove {x} \x94 \xDC", 1, 3)
      .comment("   \x9B")
      .opening("Opening remark");
  test::set_annotations(game, block);
  return game;
}

TEST_F(ExportGames, CommentsAndSymbolsInEachForm) {
  add_game(annotated_game());
  EXPECT_EQ(export_range(), golden("annotations.pgn"));
  // The same game is exported again under other options, so differences between the golden files
  // come from the options alone.
  use_pgn(true);
  EXPECT_EQ(export_range(), golden("annotations_no_nag.pgn"));
  use_cb();
  EXPECT_EQ(export_range(), golden("annotations.cb.txt"));
  use_pgn();
  options_.strip_comments = true;
  // Stripping comments removes the texts but keeps evaluations: the entry of Nf3 has codes 1 and
  // 3, which give $1 $14. The codes 7, 9 and 3 on e5 have no PGN form and write nothing here
  // either.
  EXPECT_EQ(export_range(), empty_pgn_head("1-0") + "1. e4 e5 2. Nf3 $1 $14 Nc6 3. Bb5 a6 1-0\n\n");
  EXPECT_EQ(errors(), "");
}

TEST_F(ExportGames, AnnotationsInsideStrippedVariationsKeepTheirOrder) {
  // The variation's flagged move owns the second entry; stripping the variation
  // must not hand that entry to the main line's next flagged move.
  GameRecord game = make_game("", "", "e4* e5 ( c5* ) Nf3*");
  // The entries go to e4, c5 and Nf3 in that order. Code 5 is written as $3, so an Nf3 with $2
  // would mean that it had received the entry of c5.
  test::set_annotations(game, Annotations().symbols(1).comment("in the variation", 2).symbols(5));
  add_game(game);
  options_.strip_variations = true;
  EXPECT_EQ(export_range(), empty_pgn_head("1-0") + "1. e4 $1 e5 2. Nf3 $3 1-0\n\n");
  options_.strip_variations = false;
  EXPECT_EQ(export_range(),
            empty_pgn_head("1-0") + "1. e4 $1 e5 (1... c5 $2 {in the variation}) 2. Nf3 $3 1-0\n\n");
}

TEST_F(ExportGames, SetUpPositionWithBlackToMove) {
  std::uint8_t board[64];
  set_start_position(board);
  board[make_square(4, 1)] = EMPTY;  // after 1. e4
  board[make_square(4, 3)] = PAWN;
  // Both plies are Black's; their move numbers are 2 / 2 = 1 and 24 / 2 = 12.
  for (int first_ply : {2, 24}) {
    GameRecord game;
    std::copy(board, board + 64, game.start_board);
    game.first_ply = static_cast<std::uint16_t>(first_ply);
    game.ep_file = 5;
    game.flags() = FLAG_START_POSITION | 4 | 8 | 16 | 32;
    game.result() = RESULT_OTHER;
    // Move bytes are indices into the list generated for a position, so the stream must be built
    // from the same board, ply and en passant file as the record. Otherwise the same words could
    // yield bytes that mean other moves.
    game.moves = test::move_stream("e5 Nf3", board, first_ply, 5);
    game.moves_length = static_cast<std::uint16_t>(game.moves.size());
    add_game(game);
  }
  EXPECT_EQ(export_range(), golden("setup.pgn"));
  use_cb();
  // In "cb" the set-up position is written as a piece list before the moves, and numbering starts
  // at 12 with dots because Black moves first.
  EXPECT_EQ(export_range(2, 2),
            "\n\n(wKe1,Qd1,Nb1,g1,Bc1,f1,Ra1,h1,Pa2,b2,c2,d2,e4,f2,g2,h2; "
            "bKe8,Qd8,Nb8,g8,Bc8,f8,Ra8,h8,Pa7,b7,c7,d7,e7,f7,g7,h7)\n12... e5 13. Nf3 = \n\n");
}

TEST_F(ExportGames, DiagramsWithADefinitionFile) {
  const std::string definitions = (dir_ / "board.def").string();
  testing_support::write_file(definitions, "# no frame, dark squares as '#'\nborders 0\nblack_square 35\n");
  // An assertion, since the exports below would otherwise compare diagrams drawn with the default
  // characters.
  ASSERT_EQ(set_diagram_type(options_.diagram, messages_, ("8x8=" + definitions).c_str(), ""), 0);
  GameRecord game = make_game("", "", "e4* e5");
  // One diagram is asked for by the word after a move, the other by the mark byte in the opening
  // comment, which shows the position before the first move.
  test::set_annotations(game, Annotations().comment("DIAGRAM after e4").opening("\x04Start"));
  add_game(game);
  EXPECT_EQ(export_range(), golden("diagrams.pgn"));
  use_cb();
  // use_cb changes the format and the delimiters but not the diagram type, so that is switched
  // separately.
  ASSERT_EQ(set_diagram_type(options_.diagram, messages_, "cb", ""), 0);
  EXPECT_EQ(export_range(), golden("diagrams.cb.txt"));
  EXPECT_EQ(errors(), "");
}

TEST_F(ExportGames, ResultLineFitsOrMovesToItsOwnLine) {
  // Opening comments of one long word put the line's end at column 70 and 67.
  GameRecord draw = make_game("", "", "", RESULT_DRAW);
  test::set_annotations(draw, Annotations().opening(std::string(68, 'a')));
  add_game(draw);
  GameRecord win = make_game("", "", "", RESULT_WHITE_WINS);
  test::set_annotations(win, Annotations().opening(std::string(65, 'b')));
  add_game(win);
  // The braces bring 68 letters to column 70, and " 1/2-1/2" would end at 78, past the limit of
  // 72. From column 67, " 1-0" ends at 71 and stays on the line.
  EXPECT_EQ(export_range(), empty_pgn_head("1/2-1/2") + "{" + std::string(68, 'a') + "}\n1/2-1/2\n\n" +
                                empty_pgn_head("1-0") + "{" + std::string(65, 'b') + "} 1-0\n\n");
}

TEST_F(ExportGames, CommentOfAnyLength) {
  // 65000 stored bytes of the longest symbol text expand to 715000 characters.
  GameRecord game = make_game("", "", "e4* e5");
  test::set_annotations(game, Annotations().comment(std::string(65000, '\xC8')));
  add_game(game);
  const std::string text = export_range();
  // Cuts off the tags so that the length check and the positions below concern the move text
  // alone.
  const std::string movetext = text.substr(empty_pgn_head("1-0").size());
  std::size_t count = 0;
  for (std::size_t at = 0; (at = movetext.find("<spc.adv.>", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 65000u);
  std::size_t longest = 0;
  std::size_t start = 0;
  for (std::size_t nl; (nl = movetext.find('\n', start)) != std::string::npos; start = nl + 1) {
    longest = std::max(longest, nl - start);
  }
  // Text may fill 72 columns, and the closing brace may follow in column 73.
  EXPECT_LE(longest, 73u);
  EXPECT_EQ(movetext.substr(0, 19), "1. e4 {<spc.adv.> <");
  // Six words a line; the 65000th is the second of the last line.
  const std::string last_line = "<spc.adv.> <spc.adv.>} 1... e5 1-0\n\n";
  // Starting one character earlier includes the line break before the last line, which proves that
  // it begins there.
  EXPECT_EQ(movetext.substr(movetext.size() - last_line.size() - 1), "\n" + last_line);
}

TEST_F(ExportGames, ProgressInPercent) {
  for (int i = 0; i < 3; ++i) add_game(make_game("", "", "e4"));
  options_.quiet = false;
  export_range();
  // Percentages are rounded down: 1 of 3 gives 33 and 2 of 3 gives 66. The carriage returns let
  // each value overwrite the one before it.
  EXPECT_EQ(info(), "33%\r66%\r100%\r");
  export_range(2, 2);
  // The capture keeps earlier output, so the second run adds its single 100%. It counts within the
  // chosen range: game 2 is one of one. The quiet run afterwards must leave this text unchanged.
  EXPECT_EQ(info(), "33%\r66%\r100%\r100%\r");
  options_.quiet = true;
  export_range();
  EXPECT_EQ(info(), "33%\r66%\r100%\r100%\r");
}

TEST_F(ExportGames, EmptyDatabaseWritesNothing) {
  options_.quiet = false;
  EXPECT_EQ(export_range(), "");
  // With no games, last_game is clamped from its maximum to 0, and first_game then follows it down
  // from 1. The exporter must take the range 0 to 0 as nothing to do.
  EXPECT_EQ(options_.first_game, 0u);  // the range as the command line leaves it
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(info(), "");
}

TEST_F(ExportGames, GameWithChecksumErrorIsLeftOut) {
  add_game(make_game("A-B", "", "e4"));
  add_game(make_game("C-D", "", "d4"));
  // Header byte 13 (the checksum) of game 1 is stored at offset 13.
  {
    std::fstream cbf((dir_ / "games.cbf").string(), std::ios::in | std::ios::out | std::ios::binary);
    cbf.seekg(13);
    char byte;
    cbf.read(&byte, 1);
    // XOR with a nonzero mask changes the byte whatever its value was, so the stored checksum is
    // certain to differ.
    byte = static_cast<char>(byte ^ 0x5A);
    // The read moved the position on, so it is set back to 13 before writing. The stream closes at
    // the end of this block, which flushes the byte before the export starts.
    cbf.seekp(13);
    cbf.write(&byte, 1);
  }
  const std::string second =
      "[Event \"?\"]\n[Site \"?\"]\n[Date \"??.??.??\"]\n[Round \"?\"]\n[White \"C\"]\n"
      "[Black \"D\"]\n[Result \"1-0\"]\n\n1. d4 1-0\n\n";
  // The others are exported; the run says how many were skipped and fails.
  EXPECT_EQ(export_range(), second);
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(errors(), "game 1: checksum error\n1 game skipped or cut short because of errors\n");
  options_.ignore_checksum = true;
  const std::string both = export_range();
  // Game 1 now comes first, so the text of game 2 is looked for at the end.
  EXPECT_EQ(both.substr(both.size() - second.size()), second);
  EXPECT_NE(both.find("[White \"A\"]"), std::string::npos);
  EXPECT_EQ(status_, 0);
}

TEST_F(ExportGames, BadMoveStreamKeepsWhatWasWritten) {
  GameRecord game = make_game("", "", "e4");
  game.moves.push_back(0x70);  // index 111: far beyond Black's twenty moves
  // The length has to count the byte just added, or the reader would stop before it. Stored bytes
  // are index + 1, so 0x70 = 112 stands for index 111.
  game.moves_length = 2;
  add_game(game);
  add_game(make_game("", "", "d4"));
  // The damaged game still gets its result after the last good move, and the next game is exported
  // in full.
  EXPECT_EQ(export_range(), empty_pgn_head("1-0") + "1. e4 1-0\n\n" + empty_pgn_head("1-0") + "1. d4 1-0\n\n");
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(errors(),
            "game 1 (h=2, v=0): move number (111) out of range\n1 game skipped or cut short because of errors\n");
}

TEST_F(ExportGames, FullDiskIsReported) {
  for (int i = 0; i < 50; ++i) add_game(make_game("", "", "e4 e5 Nf3 Nc6"));
  // On Linux this device opens normally but every write fails for lack of space, so the error
  // comes up during the export and not at the opening.
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  std::unique_ptr<ByteSink> sink = make_fd_sink(full, true);
  options_.text_file_name = "/dev/full";
  // The range is set by hand because export_range would send the text to a string.
  options_.first_game = 1;
  options_.last_game = 50;
  EXPECT_NE(export_games(options_, *database_, *sink, messages_).status, 0);
  EXPECT_EQ(errors(), "error writing \"/dev/full\"\n");
}

// An interrupted export writes no further game and says that its text is not
// complete, so that it replaces no older file.
TEST_F(ExportGames, InterruptionStopsBeforeTheNextGame) {
  for (int i = 0; i < 3; ++i) add_game(make_game("", "", "e4"));
  // The flag is already set when the export starts, so not even the first game is written.
  std::atomic<bool> stop{true};
  EXPECT_EQ(export_range(1, 3, &stop), "");
  EXPECT_EQ(status_, 1);
  EXPECT_FALSE(complete_);
  EXPECT_EQ(errors(), "interrupted: export of \"out.pgn\" not completed\n");
  stop = false;
  // The same call with the flag cleared runs to the end, so the failure above came from the flag
  // alone.
  export_range(1, 3, &stop);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(complete_);
}

TEST(ExportMove, NumberCanEndALineWhileItsMoveStartsTheNext) {
  test::StateHarness h;
  int ply = 1;
  for (const char* san : {"e4", "e5", "Nf3", "d6"}) ASSERT_TRUE(test::play_move(h.walker, ply++, san));
  // The helper uses the ply just for the side to move, so ply 45 can follow four half-moves as
  // long as it is White's turn.
  ASSERT_TRUE(test::play_move(h.walker, 45, "Nxe5"));  // White's 23rd move
  // From column 66, " 23. " ends at 71 and fits, but "Nxe5" would reach 75. The break falls
  // between them, and the column afterwards is the 4 characters of the move.
  h.state.output_column = 66;
  h.state.previous_item = 44;
  h.state.need_move_number = false;
  EXPECT_EQ(export_move(h.state, 45), 0);
  EXPECT_EQ(h.state.out, " 23. \nNxe5");
  EXPECT_EQ(h.state.output_column, 4);
}

// Move numbers of every length, on both sides of where the quick table ends.
TEST(ExportMove, MoveNumbersOfEveryLength) {
  // An odd ply is White's move (ply + 1) / 2, an even one Black's move ply / 2: 1998 gives
  // "999..." and 1999 gives "1000.". The last two rows step over the largest 16-bit ply, and ply 0
  // yields number 0.
  const std::pair<int, const char*> cases[] = {
      {0, "0... e5"},       {1, "1. e4"},           {2, "1... e5"},       {17, "9. e4"},
      {19, "10. e4"},       {20, "10... e5"},       {197, "99. e4"},      {199, "100. e4"},
      {1997, "999. e4"},    {1998, "999... e5"},    {1999, "1000. e4"},   {2000, "1000... e5"},
      {65535, "32768. e4"}, {65536, "32768... e5"},
  };
  for (const auto& [ply, expected] : cases) {
    test::StateHarness h;
    ASSERT_TRUE(test::play_move(h.walker, ply, ply % 2 == 1 ? "e4" : "e5"));
    // Asks for the number before Black's moves too, which would otherwise follow White's without
    // one.
    h.state.need_move_number = true;
    EXPECT_EQ(export_move(h.state, ply), 0);
    EXPECT_EQ(h.state.out, expected) << ply;
    EXPECT_EQ(h.state.output_column, static_cast<int>(std::string(expected).size())) << ply;
  }
}

}  // namespace
}  // namespace orvane
