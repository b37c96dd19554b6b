// Tag pairs into the record: tag values with escapes, the fields, the name
// tidying, numbers in brackets, the players and source texts with their
// 47-character limit, and the ECO steps.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "import_test_support.h"

namespace orvane::import_test {
namespace {

// A run without input for calling the tag functions directly.
class TagTest : public ::testing::Test {
 protected:
  // The line number is set by hand because no scanner has read any input here; 7 is the number the
  // expected messages show as "t.pgn(7)".
  TagTest() : run(options, captured.messages) {
    options.text_file_name = TEXT_NAME;
    prepare_record(run);
    reset_game(run);
    run.scanner.line_number = 7;
  }

  // The kind of tag comes from the code alone, so the name inside the brackets need not match it;
  // RecordTexts passes "[X ...]" for each of its tags. The result is 0 for an accepted tag and -1
  // for a refused one.
  int tag(int code, const std::string& line) { return parse_tag(run, code, line.c_str()); }
  GameRecord& record() { return run.record; }

  // Members are initialised in the order of declaration, so options and captured must stay above
  // run, whose constructor takes both.
  ImportSettings options;
  CapturedMessages captured;
  ImportRun run;
};

TEST(TidyName, Examples) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Holt, J.", "Holt,J"},
      {"Varnik, Ivor J.", "Varnik,Ivor J"},
      {"Holt , Ivor", "Holt,Ivor"},
      {"Marr, J., Jr.", "Marr,J. Jr."},
      {"Varnik-Tolmar", "Varnik_Tolmar"},
      {"Holt,J.", "Holt,J"},          // no blank after the comma: only the point goes
      {"Holt,  J, K", "Holt, J K"},  // one blank after the comma goes, later commas too
      {"J.", "J."},                   // shorter than three characters
      {"Ab.", "Ab."},                 // the letter before the point is not a capital
      {"  Many   blanks  ", "Many blanks"},
      {"A, B , C", "A,B C"},          // a later comma between blanks leaves two, squeezed to one
      {"x, ,y, z ", "x,y z"},
      {"a , , b", "a, b"},            // the blank before the first comma goes, the later comma stays
      {"Holt, J.\t", "Holt,J."},     // the point is not the last character before squeezing
      {"Polgar, J.-S.", "Polgar,J._S"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char text[64];
    std::strcpy(text, c.in);
    EXPECT_EQ(tidy_name(text), std::strlen(c.out)) << c.in;
    EXPECT_STREQ(text, c.out) << c.in;
  }
}

// Brackets turn into braces only around a number with a matching closing bracket: "(5a)" and "(7]"
// stay as they are. A bracket right after a slash is passed over too, but the search goes on, so
// "/(5) (6)" still gives "/(5) {6}". The result tells whether the text was changed.
TEST(BraceNumbers, Examples) {
  const struct {
    const char* in;
    const char* out;
    int result;
  } cases[] = {
      {"Hastings (12)", "Hastings {12}", 1},
      {"[m/3]", "{m/3}", 1},
      {"(1.5)", "{1.5}", 1},
      {"()", "()", 0},
      {"(5a)", "(5a)", 0},
      {"/(5)", "/(5)", 0},
      {"/(5) (6)", "/(5) {6}", 1},
      // The byte that ends a failed number is not looked at again.
      {"[[12]", "[[12]", 0},
      {"(12", "(12", 0},
      {"a (x) (7)", "a (x) {7}", 1},
      {"(7]", "(7]", 0},
  };
  for (const auto& c : cases) {
    char text[64];
    std::strcpy(text, c.in);
    EXPECT_EQ(brace_numbers(text), c.result) << c.in;
    EXPECT_STREQ(text, c.out) << c.in;
  }
  char twice[] = "Ch (2) [3]";
  // Repeated until nothing is left to change. This ends only because a number already in braces is
  // not counted as a change again.
  while (brace_numbers(twice) != 0) {
  }
  EXPECT_STREQ(twice, "Ch {2} {3}");
}

TEST_F(TagTest, ValuesWithEscapesAndTrailingText) {
  // The value ends at the first quote without a backslash before it, so the quoted word after the
  // closing bracket is ignored.
  EXPECT_EQ(tag(TOK_TAG_EVENT, "[Event \"The \\\"Big\\\" One\"] trailing \"text\""), 0);
  // A doubled backslash becomes one, but a backslash before any other letter, as in \x, is kept.
  EXPECT_EQ(tag(TOK_TAG_SITE, "[Site \"C:\\\\dir \\x\"]"), 0);
  build_record_texts(run);
  EXPECT_STREQ(record().source, "The \"Big\" One, C:\\dir \\x");
  EXPECT_EQ(captured.errors(), "");
}

TEST_F(TagTest, MissingQuotes) {
  // Without any opening quote the tag is refused silently; only a quote left open gives a message.
  EXPECT_EQ(tag(TOK_TAG_EVENT, "[Event]"), -1);
  EXPECT_EQ(captured.errors(), "");
  EXPECT_EQ(tag(TOK_TAG_EVENT, "[Event \"open]"), -1);
  EXPECT_EQ(captured.errors(), "t.pgn(7): unmatched quotes in PGN header\n");
  // With a start line set, the same error gets a second line that names it.
  run.state.game_start_line = 3;
  // The escaped quote belongs to the value and does not close it. The capture is never emptied in
  // this test, so the expected text repeats the first message.
  EXPECT_EQ(tag(TOK_TAG_EVENT, "[Event \"ends with \\\"]"), -1);
  EXPECT_EQ(captured.errors(),
            "t.pgn(7): unmatched quotes in PGN header\n"
            "t.pgn(7): unmatched quotes in PGN header\ngame started on line 3\n");
}

TEST_F(TagTest, NumbersAndResult) {
  EXPECT_EQ(tag(TOK_TAG_DATE, "[Date \"1996.11.29\"]"), 0);
  EXPECT_EQ(record().year, 1996);
  EXPECT_EQ(tag(TOK_TAG_DATE, "[Date \"?\"]"), 0);
  EXPECT_EQ(record().year, 1996);
  EXPECT_EQ(tag(TOK_TAG_DATE, "[Date \"\"]"), 0);
  EXPECT_EQ(record().year, 1996);
  EXPECT_EQ(tag(TOK_TAG_DATE, "[Date \"????.??.??\"]"), 0);
  EXPECT_EQ(record().year, 0);
  EXPECT_EQ(tag(TOK_TAG_WHITE_ELO, "[WhiteElo \"2500\"]"), 0);
  EXPECT_EQ(record().white_elo, 2500);
  EXPECT_EQ(tag(TOK_TAG_WHITE_ELO, "[WhiteElo \"-\"]"), 0);
  EXPECT_EQ(record().white_elo, 0);
  // Reading skips the leading blank and stops at the first character that is not a digit.
  EXPECT_EQ(tag(TOK_TAG_BLACK_ELO, "[BlackElo \" 2405x\"]"), 0);
  EXPECT_EQ(record().black_elo, 2405);

  // Only the three exact spellings give 0, 1 or 2. Everything else gives 19, even "1-0 " with a
  // blank at its end.
  const struct {
    const char* value;
    std::uint8_t result;
  } results[] = {{"0-1", 0}, {"1/2-1/2", 1}, {"1-0", 2}, {"*", 19}, {"1/2", 19}, {"1-0 ", 19}};
  for (const auto& r : results) {
    EXPECT_EQ(tag(TOK_TAG_RESULT, std::string("[Result \"") + r.value + "\"]"), 0);
    EXPECT_EQ(record().result(), r.result) << r.value;
  }
}

// The letter may be small, and two digits must follow it. After a slash or underscore a single
// digit or a letter is refused, yet other trailing text, as in "A00x", is accepted. Cut to eight
// bits, 300 would become 44 and pass for a real code, hence 255.
TEST_F(TagTest, EcoCodes) {
  const struct {
    const char* value;
    char letter;
    int number;
    int subcode;
  } accepted[] = {
      {"B12", 'B', 12, 0},    {"b12", 'B', 12, 0},    {"B12/03", 'B', 12, 3}, {"B12_03", 'B', 12, 3},
      {"e99", 'E', 99, 0},    {"A00x", 'A', 0, 0},    {"C45/127", 'C', 45, 127},
      // Values the record cannot hold are kept out of range, never cut to another code.
      {"B300", 'B', 255, 0},  {"C45/200", 'C', 45, 0},
  };
  for (const auto& c : accepted) {
    // Clears the code of the previous case; otherwise the 127 of "C45/127" could linger into
    // "B300", which expects 0. The scanner's line number must survive this, as the messages below
    // still show 7.
    reset_game(run);
    EXPECT_EQ(tag(TOK_TAG_ECO, std::string("[ECO \"") + c.value + "\"]"), 0) << c.value;
    EXPECT_EQ(record().eco_letter, c.letter) << c.value;
    EXPECT_EQ(record().eco_number, c.number) << c.value;
    EXPECT_EQ(record().eco_subcode, c.subcode) << c.value;
  }
  EXPECT_EQ(captured.errors(), "");
  for (const char* value : {"F12", "B1", "B12/3", "B12/x", "12"}) {
    EXPECT_EQ(tag(TOK_TAG_ECO, std::string("[ECO \"") + value + "\"]"), -1) << value;
  }
  std::string expected;
  // One message for each refused value, so the count must follow the list above.
  for (int i = 0; i < 5; ++i) expected += "t.pgn(7): invalid ECO code\n";
  EXPECT_EQ(captured.errors(), expected);
}

struct TextCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Parsed in this order, which matters when a tag occurs twice.
  std::vector<std::pair<int, std::string>> tags;  // code, value
  std::string players;
  std::string source;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RecordTexts : public TagTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(RecordTexts, AreBuiltFromTheKeptTags) {
  for (const auto& [code, value] : GetParam().tags) {
    // Values go in unescaped, so a case with a quote or backslash must bring its own escapes.
    ASSERT_EQ(tag(code, "[X \"" + value + "\"]"), 0) << value;
  }
  build_record_texts(run);
  EXPECT_EQ(std::string(record().players), GetParam().players);
  // The length is stored apart from the terminating zero, and the two must agree.
  EXPECT_EQ(record().players_length, GetParam().players.size());
  EXPECT_EQ(std::string(record().source), GetParam().source);
  EXPECT_EQ(record().source_length, GetParam().source.size());
}

const std::string name50 = "Abcdefghij Bcdefghijk Cdefghijkl Defghijklm Efghi";  // 50 characters
// Two places remain below the limit of 47: the round case fills them with " (" and loses "3)",
// while an annotator would need at least four, for " [", a letter and "]".
const std::string text45 = "Abcdefghi Bcdefghij Cdefghijk Defghijkl Efghi";   // 45 characters

// Two cases sit exactly at the limit. "Ochoa de Echaguen,F. Javier" (27), the dash and "Becerra
// Rivero,Julio" (20) make 48, and dropping the point gives 47. The event and site take 35, " ["
// makes 37, and nine letters of the annotator leave one place for "]".
INSTANTIATE_TEST_SUITE_P(
    Table, RecordTexts,
    ::testing::Values(
        TextCase{"all_parts",
                 {{TOK_TAG_EVENT, "Ch"}, {TOK_TAG_SITE, "Oslo"}, {TOK_TAG_ROUND, "3"}, {TOK_TAG_ANNOTATOR, "Holt"}},
                 "",
                 "Ch, Oslo (3) [Holt]"},
        TextCase{"players", {{TOK_TAG_WHITE, "Varnik, A."}, {TOK_TAG_BLACK, "Tolmar, G."}}, "Varnik,A-Tolmar,G", ""},
        TextCase{"dash_in_name", {{TOK_TAG_WHITE, "Varnik-Tolmar"}, {TOK_TAG_BLACK, "B"}}, "Varnik_Tolmar-B", ""},
        TextCase{"black_only", {{TOK_TAG_BLACK, "Tolmar"}}, "Tolmar", ""},
        TextCase{"round_only", {{TOK_TAG_ROUND, "3"}}, "", "(3)"},
        TextCase{"round_unchanged", {{TOK_TAG_ROUND, "1-2 (a)"}}, "", "(1-2 (a))"},
        TextCase{"event_in_site", {{TOK_TAG_EVENT, "Lin"}, {TOK_TAG_SITE, "Lin ESP"}}, "", "Lin ESP"},
        TextCase{"event_not_in_site", {{TOK_TAG_EVENT, "Open"}, {TOK_TAG_SITE, "Rome"}}, "", "Open, Rome"},
        TextCase{"numbers_braced", {{TOK_TAG_EVENT, "Hastings (12)"}, {TOK_TAG_ROUND, "4"}}, "", "Hastings {12} (4)"},
        TextCase{"event_squeezed", {{TOK_TAG_EVENT, "  Big   Open "}}, "", "Big Open"},
        TextCase{"later_tag_wins", {{TOK_TAG_WHITE, "First"}, {TOK_TAG_WHITE, "Second"}}, "Second", ""},
        TextCase{"question_mark_ignored", {{TOK_TAG_WHITE, "A"}, {TOK_TAG_WHITE, "?"}}, "A", ""},
        TextCase{"white_of_50", {{TOK_TAG_WHITE, name50}, {TOK_TAG_BLACK, "B"}}, name50.substr(0, 47), ""},
        TextCase{"source_of_45_and_round", {{TOK_TAG_EVENT, text45}, {TOK_TAG_ROUND, "3"}}, "",
                 text45 + " ("},
        // Square brackets in the event and the site would be read back as the
        // annotator: they are kept as braces.
        TextCase{"brackets_in_event_and_site",
                 {{TOK_TAG_EVENT, "USSR-World [board 2]"}, {TOK_TAG_SITE, "Moscow ]["}, {TOK_TAG_ANNOTATOR, "JvR"}},
                 "", "USSR-World {board 2}, Moscow }{ [JvR]"},
        // The annotator is cut so that its closing bracket fits; with no room
        // for a letter of it, it is left out.
        TextCase{"annotator_cut_to_fit",
                 {{TOK_TAG_EVENT, "Women Grand Prix Geneva"}, {TOK_TAG_SITE, "Geneva SUI"},
                  {TOK_TAG_ANNOTATOR, "https://lichess.org/@/arex"}},
                 "", "Women Grand Prix Geneva, Geneva SUI [https://l]"},
        TextCase{"annotator_without_room", {{TOK_TAG_EVENT, text45}, {TOK_TAG_ANNOTATOR, "Holt"}}, "", text45},
        // An exported "Name, F. Javier" was read as "Name, F Javier" before: the
        // point the export adds is dropped again when the two names would not fit.
        TextCase{"initial_point_dropped_at_the_limit",
                 {{TOK_TAG_WHITE, "Ochoa de Echaguen, F. Javier"}, {TOK_TAG_BLACK, "Becerra Rivero, Julio"}},
                 "Ochoa de Echaguen,F Javier-Becerra Rivero,Julio", ""},
        TextCase{"black_initial_point_dropped_at_the_limit",
                 {{TOK_TAG_WHITE, "Becerra Rivero, Julio"}, {TOK_TAG_BLACK, "Ochoa de Echaguen, F. Javier"}},
                 "Becerra Rivero,Julio-Ochoa de Echaguen,F Javier", ""},
        TextCase{"initial_point_kept_below_the_limit",
                 {{TOK_TAG_WHITE, "Ochoa de Echaguen, F. Javier"}, {TOK_TAG_BLACK, "Becerra, J."}},
                 "Ochoa de Echaguen,F. Javier-Becerra,J", ""},
        TextCase{"utf8_name", {{TOK_TAG_WHITE, "M\xC3\xBCller, J\xC3\xB6rg"}}, "M\x81ller,J\x94rg", ""},
        TextCase{"latin1_name", {{TOK_TAG_WHITE, "M\xFCller"}}, "M\x81ller", ""},
        // 47 characters of two bytes each in UTF-8: converted first, then measured.
        TextCase{"utf8_measured_after_conversion",
                 {{TOK_TAG_WHITE, [] {
                     std::string s;
                     // This makes 94 bytes; cutting at 47 before the conversion would keep 23
                     // letters and half of another.
                     for (int i = 0; i < 47; ++i) s += "\xC3\xA9";
                     return s;
                   }()}},
                 std::string(47, '\x82'), ""}),
    [](const ::testing::TestParamInfo<TextCase>& param_info) { return std::string(param_info.param.name); });

// A failed append is not undone: 45 characters, the blank and the opening bracket reach 47, so -1
// comes back with both still in the field. An unknown field number and an empty text give -1 as
// well, the latter without adding anything.
TEST_F(TagTest, AppendTextFieldStopsWhereTheFieldIsFull) {
  EXPECT_EQ(append_text_field(run, FIELD_SOURCE, text45.c_str(), nullptr, 0, 0), 0);
  EXPECT_EQ(append_text_field(run, FIELD_SOURCE, "3", " ", '(', ')'), -1);
  EXPECT_EQ(record().source_length, 47);
  EXPECT_EQ(append_text_field(run, 3, "x", nullptr, 0, 0), -1);
  EXPECT_EQ(append_text_field(run, FIELD_PLAYERS, "", nullptr, 0, 0), -1);
  EXPECT_EQ(record().players_length, 0);
}

}  // namespace
}  // namespace orvane::import_test
