/*
 * Checks diagram output from the settings to the finished text. The DefinitionFile tests read
 * settings from type specifiers and definition files and compare both the resulting values and the
 * captured error lines. The builder tests then turn boards and game records into an 8x8 drawing, a
 * piece list or a FEN string. The last two send comments that ask for a diagram through
 * write_comment, and they compute the expected drawing with the same builders, so they check
 * placement, line breaks and columns, not the drawing itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "export/diagram_settings.h"
#include "export/export_state.h"
#include "export_test_support.h"

namespace orvane {
namespace {

using test::StateHarness;

// A definition file in a directory of the test's own, and captured error lines.
class DefinitionFile : public ::testing::Test {
 protected:
  // Returns the path because the loader needs it and its error lines begin with it. Calls that
  // leave out the name share one path, so a definition file lasts until the next such call.
  std::string write_definitions(const std::string& text, const std::string& file = "defs.txt") {
    const std::string path = directory_.file(file);
    testing_support::write_file(path, text);
    return path;
  }
  // The error lines written so far; reading them clears the capture.
  std::string errors() { return captured_.take_errors(); }

  testing_support::TestDirectory directory_{"defs"};
  testing_support::CapturedMessages captured_;
  // Members are initialised in declaration order, so this reference has to come after captured_,
  // to which it refers.
  Messages& messages_ = captured_.messages;
};

TEST_F(DefinitionFile, SetDiagramTypeArguments) {
  DiagramSettings settings;
  EXPECT_EQ(set_diagram_type(settings, messages_, "cb", ""), 0);
  EXPECT_EQ(settings.diagram_type, DIAGRAM_PIECE_LIST);
  EXPECT_EQ(set_diagram_type(settings, messages_, "8x8", ""), 0);
  EXPECT_EQ(settings.diagram_type, DIAGRAM_8X8);
  const std::string path = write_definitions("borders 0\n");
  // Set back to the piece list so that the check below proves that "8x8=file" selects the board as
  // well as loading the file.
  settings.diagram_type = DIAGRAM_PIECE_LIST;
  EXPECT_EQ(set_diagram_type(settings, messages_, ("8x8=" + path).c_str(), ""), 0);
  EXPECT_EQ(settings.diagram_type, DIAGRAM_8X8);
  EXPECT_EQ(settings.chars[BORDERS], 0);
  EXPECT_EQ(errors(), "");

  // Trailing characters after "8x8" are refused, not ignored. Both failures are collected first
  // and then compared as one text, which also fixes their order.
  EXPECT_EQ(set_diagram_type(settings, messages_, "8x8x", ""), -1);
  EXPECT_EQ(set_diagram_type(settings, messages_, "8x8=no_such_file.def", ""), -1);
  EXPECT_EQ(errors(),
            "invalid diagram-type specifier: valid specifiers are:\n"
            "\"cb\"\t\tChessBase-format\n"
            "\"8x8\"\t\t8x8 diagram\n"
            "\"8x8=file\"\t8x8 diagram with definitions from file\n"
            "couldn't open definition file \"no_such_file.def\"\n");
}

TEST_F(DefinitionFile, FoundBesideTheProgram) {
  write_definitions("black_square 35\n", "beside.def");
  DiagramSettings settings;
  // The bare name is not in the working directory, so it is found through the last argument, the
  // program's directory. With that argument empty, as in the second call, there is no other place
  // to look and loading fails.
  EXPECT_EQ(load_diagram_definitions(settings, messages_, "beside.def", directory_.path().string()), 0);
  EXPECT_EQ(settings.chars[BLACK_SQUARE], '#');
  EXPECT_EQ(load_diagram_definitions(settings, messages_, "beside.def", ""), -1);
  EXPECT_EQ(errors(), "couldn't open definition file \"beside.def\"\n");
}

TEST_F(DefinitionFile, SettingsAndErrors) {
  const std::string long_line = "#" + std::string(129, 'x') + "\n";
  struct Case {
    const char* text;
    int setting;  // index changed, or -1
    int value;
    const char* error;  // after "<file>(", or "" for none
  };
  // The rows fix the finer rules of the format. A value ends at a blank, so ' ' in quotes arrives
  // as a lone quote and is invalid, and words after the value are ignored. Keywords must match in
  // full, so borders_and_more is not borders. A '#' starts a comment only in the first column;
  // after a blank it belongs to the keyword. Comment lines count in line numbers, hence 3 for the
  // missing value. For borders, -1 is stored as 1. A pawn stands five places after its king in the
  // settings.
  const Case cases[] = {
      {"borders 0\n", BORDERS, 0, ""},
      {"black_square '#'\n", BLACK_SQUARE, '#', ""},
      {"black_square 35\n", BLACK_SQUARE, '#', ""},
      {"top 61\n", TOP_LEFT_CORNER, '=', ""},
      {"bottom 0\n", BOTTOM_LEFT_CORNER, 0, ""},
      {"white 46\n", WHITE_SQUARE, '.', ""},
      {"white_k 'X'\n", WHITE_KING_WHITE_SQUARE, 'X', ""},
      {"black_p 'o'\n", BLACK_KING_WHITE_SQUARE + 5, 'o', ""},
      {"borders +1\n", BORDERS, 1, ""},
      {"borders -1\n", BORDERS, 1, ""},
      {"# a comment\n\n   \nspace_between_squares 1 and more words\n", SPACE_BETWEEN_SQUARES, 1, ""},
      {"borders 0\r\nblack_square 35\r\n", BLACK_SQUARE, '#', ""},
      {"borders 0", BORDERS, 0, ""},  // no line end at the end of the file
      {"black_square ' '\n", -1, 0, "1): invalid value \"'\""},
      {"borders 256\n", -1, 0, "1): decimal value out-of-range (256)"},
      {"borders 12x\n", -1, 0, "1): invalid value \"12x\""},
      {" #x 1\n", -1, 0, "1): invalid keyword \"#x\""},
      {"bogus 1\n", -1, 0, "1): invalid keyword \"bogus\""},
      {"borders_and_more 1\n", -1, 0, "1): invalid keyword \"borders_and_more\""},
      {"# first\nborders 0\ntop\n", -1, 0, "3): no value found!"},
      // A line is read in pieces of 127 characters; the rest is a line of its own.
      {long_line.c_str(), -1, 0, "2): invalid keyword \"xxx\""},
  };
  for (const auto& c : cases) {
    const std::string path = write_definitions(c.text);
    DiagramSettings settings;
    // A second, untouched object supplies the values that the other settings must still have.
    const DiagramSettings defaults;
    const int result = load_diagram_definitions(settings, messages_, path, "");
    const std::string error = errors();
    if (*c.error == '\0') {
      EXPECT_EQ(result, 0) << c.text;
      EXPECT_EQ(error, "") << c.text;
      EXPECT_EQ(settings.chars[c.setting], c.value) << c.text;
    } else {
      EXPECT_EQ(result, -1) << c.text;
      EXPECT_EQ(error, path + "(" + c.error + "\n") << c.text;
    }
    // Looks for side effects: a keyword must change its own entry and no other, so white_k may not
    // touch the king on dark squares. BORDERS is passed over because several rows set it along
    // with something else, and BLACK_SQUARE wherever the text mentions it. In error rows c.setting
    // is -1 and matches no index.
    for (int k = 0; k < DIAGRAM_CHAR_COUNT; ++k) {
      if (k == c.setting || k == BORDERS) continue;
      if (std::string(c.text).find("black_square") != std::string::npos && k == BLACK_SQUARE) continue;
      EXPECT_EQ(settings.chars[k], defaults.chars[k]) << c.text << " keyword " << k;
    }
  }
}

TEST_F(DefinitionFile, SettingsBeforeABadLineStay) {
  const std::string path = write_definitions("borders 0\nblack_square 35\ntop\n");
  DiagramSettings settings;
  EXPECT_EQ(load_diagram_definitions(settings, messages_, path, ""), -1);
  EXPECT_EQ(settings.chars[BORDERS], 0);
  EXPECT_EQ(settings.chars[BLACK_SQUARE], '#');
}

std::uint8_t INITIAL[64];
// Sets the board up anew at each call, so a test gets the start position whatever ran before. The
// array is static, which keeps the returned pointer valid.
const std::uint8_t* initial_board() {
  set_start_position(INITIAL);
  return INITIAL;
}

TEST(BuildBoardDiagram, DefaultsInPgn) {
  DiagramSettings settings;
  // The builder puts "% " after each line break but not before the first line, which is left to
  // the caller. The test adds it here to compare the complete block.
  EXPECT_EQ("% " + build_board_diagram(settings, initial_board(), FORMAT_PGN),
            "% +--------+\n"
            "% |rnbqkbnr|\n"
            "% |pppppppp|\n"
            "% |-+-+-+-+|\n"
            "% |+-+-+-+-|\n"
            "% |-+-+-+-+|\n"
            "% |+-+-+-+-|\n"
            "% |PPPPPPPP|\n"
            "% |RNBQKBNR|\n"
            "% +--------+");
}

TEST(BuildBoardDiagram, WithoutBordersAndWithSpaces) {
  DiagramSettings settings;
  settings.chars[BORDERS] = 0;
  settings.chars[BLACK_SQUARE] = '#';
  EXPECT_EQ(build_board_diagram(settings, initial_board(), FORMAT_CB),
            "rnbqkbnr\npppppppp\n-#-#-#-#\n#-#-#-#-\n-#-#-#-#\n#-#-#-#-\nPPPPPPPP\nRNBQKBNR");
  // The first row again comes without "% ", although the later rows have it.
  EXPECT_EQ(build_board_diagram(settings, initial_board(), FORMAT_PGN),
            "rnbqkbnr\n% pppppppp\n% -#-#-#-#\n% #-#-#-#-\n% -#-#-#-#\n% #-#-#-#-\n% PPPPPPPP\n% RNBQKBNR");

  DiagramSettings spaced;
  spaced.chars[SPACE_BETWEEN_SQUARES] = 1;
  const std::string text = build_board_diagram(spaced, initial_board(), FORMAT_CB);
  // Each of the 8 squares is followed by a blank, the last one too, so a row has 16 characters
  // plus 2 for the frame. With its line break that makes 19, and two lines make 38.
  EXPECT_EQ(text.substr(0, 38), "+----------------+\n|r n b q k b n r |\n");
  EXPECT_EQ(text.substr(text.size() - 18), "+----------------+");
}

TEST(BuildBoardDiagram, PieceCharactersBySquareColour) {
  // h1 is a light square, a1 a dark one.
  std::uint8_t board[64] = {};
  board[make_square(7, 0)] = KING;               // white king on h1 (light)
  board[make_square(0, 0)] = KING | BLACK_BIT;   // black king on a1 (dark)
  board[make_square(0, 7)] = QUEEN | BLACK_BIT;  // black queen on a8 (light)
  board[make_square(7, 7)] = QUEEN;              // white queen on h8 (dark)
  DiagramSettings settings;
  // Without the frame, the first 8 characters are exactly rank 8 and the last 8 exactly rank 1.
  settings.chars[BORDERS] = 0;
  settings.chars[WHITE_KING_WHITE_SQUARE] = 'A';
  settings.chars[BLACK_KING_BLACK_SQUARE] = 'b';
  settings.chars[BLACK_KING_WHITE_SQUARE + 1] = 'c';  // black queen, light square
  settings.chars[WHITE_KING_BLACK_SQUARE + 1] = 'D';  // white queen, dark square
  const std::string text = build_board_diagram(settings, board, FORMAT_CB);
  // Rank 8 comes first: a8 shows the black queen on light, h8 the white queen on dark. Between
  // them '+' marks dark and '-' light squares.
  EXPECT_EQ(text.substr(0, 8), "c+-+-+-D");
  EXPECT_EQ(text.substr(text.size() - 8), "b-+-+-+A");
}

TEST(BuildPieceList, InitialPosition) {
  // The piece letter stands only before the first square of its kind, so two knights read
  // "Nb1,g1". Kinds without a piece are left out, which on an empty board leaves just the side
  // letters.
  EXPECT_EQ(build_piece_list(initial_board()),
            "(wKe1,Qd1,Nb1,g1,Bc1,f1,Ra1,h1,Pa2,b2,c2,d2,e2,f2,g2,h2; "
            "bKe8,Qd8,Nb8,g8,Bc8,f8,Ra8,h8,Pa7,b7,c7,d7,e7,f7,g7,h7)");
  const std::uint8_t empty[64] = {};
  EXPECT_EQ(build_piece_list(empty), "(w; b)");
}

TEST(BuildFen, StartPositions) {
  GameRecord record;
  set_start_position(record.start_board);
  // With no castling flags set and ep_file still unset, both fields come out as "-".
  record.first_ply = 1;
  record.flags() = FLAG_START_POSITION;
  EXPECT_EQ(build_fen(record), "\"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1\"");

  // After 1. e4: Black to move, all castling rights, en passant on the e-file.
  record.start_board[make_square(4, 1)] = EMPTY;
  record.start_board[make_square(4, 3)] = PAWN;
  record.first_ply = 2;
  // En passant files count from 1, so 5 is the e-file. Black is to move, so the target square lies
  // on rank 3.
  record.ep_file = 5;
  record.flags() = FLAG_START_POSITION | 2 | 4 | 8 | 16 | 32;
  EXPECT_EQ(build_fen(record), "\"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\"");

  // Ply 45 is White's move (45 + 1) / 2 = 23. With White to move the en passant square lies on
  // rank 6, giving d6 for file 4. It is taken from the field alone: the board still has Black's
  // pawn on d7.
  record.first_ply = 45;
  record.ep_file = 4;
  record.flags() = FLAG_START_POSITION | 8 | 16;
  EXPECT_EQ(build_fen(record), "\"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w Kq d6 0 23\"");

  record.ep_file = 12;  // not a file: damaged data
  EXPECT_EQ(build_fen(record), "\"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR w Kq - 0 23\"");
}

TEST(WriteDiagram, InACommentAfterAMove) {
  for (int format : {FORMAT_PGN, FORMAT_CB}) {
    StateHarness h;
    h.options.export_format = format;
    if (format == FORMAT_CB) {
      h.options.comment_start = 0;
      h.options.comment_end = 0;
    }
    h.options.diagram.diagram_type = DIAGRAM_PIECE_LIST;
    test::Annotations block;
    block.comment("\x04Here");
    test::set_annotations(h.record, block);
    // Text and column agree that a move has just been written, so the diagram has to open a new
    // line first. In PGN this matters because '%' marks a skipped line only in the first column.
    h.state.out = "1. e4";
    h.state.output_column = 5;
    write_comment(h.state, test::entries_of(h.record).at(0), false);
    // The walker was not moved, so the list shows the start position although the text says 1. e4.
    const std::string list = build_piece_list(walk_position(h.walker).board);
    if (format == FORMAT_PGN) {
      // After the diagram the comment starts a line of its own, so it gets no leading blank and
      // the column counts just "{Here}".
      EXPECT_EQ(h.state.out, "1. e4\n% " + list + "\n{Here}");
      EXPECT_EQ(h.state.output_column, 6);
    } else {
      EXPECT_EQ(h.state.out, "1. e4\n" + list + "\nHere");
      EXPECT_EQ(h.state.output_column, 4);
    }
  }
}

TEST(WriteDiagram, DiagramWordAndMarkOnly) {
  StateHarness h;
  test::Annotations block;
  // Three ways to ask for a diagram: the word in two spellings and the mark byte. The word is
  // removed from the text, so the first entry leaves "Text".
  block.comment("DIAGRAMM Text").comment("\x04").comment("DIAGRAM");
  test::set_annotations(h.record, block);
  h.options.diagram.chars[BORDERS] = 0;
  h.state.output_column = 3;
  const std::vector<EntryView> entries = test::entries_of(h.record);
  ASSERT_EQ(entries.size(), 3u);
  write_comment(h.state, entries[0], false);
  const std::string board = build_board_diagram(h.options.diagram, walk_position(h.walker).board, FORMAT_PGN);
  EXPECT_EQ(h.state.out, "\n% " + board + "\n{Text}");
  // The state is shared by the three calls, so text and column are reset by hand. The nonzero
  // column is what makes the writer begin with a line break.
  h.state.out.clear();
  h.state.output_column = 3;
  write_comment(h.state, entries[1], false);
  EXPECT_EQ(h.state.out, "\n% " + board + "\n");  // a mark without text: only the diagram
  EXPECT_EQ(h.state.output_column, 0);
  h.state.out.clear();
  h.state.output_column = 3;
  write_comment(h.state, entries[2], false);
  // The word alone behaves like the mark alone: no empty braces follow.
  EXPECT_EQ(h.state.out, "\n% " + board + "\n");
}

}  // namespace
}  // namespace orvane
