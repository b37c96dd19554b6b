/*
 * Checks how the stored players and source texts of a game become the head of its exported form,
 * first helper by helper and then as a whole. The helper tests run tables of short texts through
 * the round, annotator, name, value and result functions; the extraction helpers edit the string
 * they are given, so what they leave behind is checked along with what they return. The last test
 * fills the record of a StateHarness, calls write_game_tags and compares the complete output, in
 * both the PGN and the "cb" form.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "export/export_state.h"
#include "export_test_support.h"

namespace orvane {
namespace {

using test::StateHarness;

// A group counts only if it closes and its content reads as a round: "(m/12)" does, while "()",
// "(5a)" and "[Holt]" do not. A group that fails is passed over, so "(5a) (6)" still gives "6".
TEST(ExtractRound, FindsTheFirstRoundGroupAndBlanksIt) {
  struct Case {
    const char* text;
    std::optional<std::string> round;
    // The text has the same length before and after, because a found group is overwritten with
    // blanks, brackets included, and not cut out: "(7) start" becomes four blanks and "start".
    // Without a match the text must come back untouched.
    const char* left;
  };
  const Case cases[] = {
      {"Oslo (5) [Holt]", "5", "Oslo     [Holt]"},
      {"[12.3]", "12.3", "      "},
      {"WCh (m/12)", "m/12", "WCh       "},
      {"(7) start", "7", "    start"},
      {"()", std::nullopt, "()"},
      {"(5a)", std::nullopt, "(5a)"},
      {"/(5)", std::nullopt, "/(5)"},
      {"(5a) (6)", "6", "(5a)    "},
      {"((5)", std::nullopt, "((5)"},  // the '(' that stops the scan is not a new start
      {"Tal (5", std::nullopt, "Tal (5"},
      {"[Holt]", std::nullopt, "[Holt]"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(extract_round(text), c.round) << c.text;
    EXPECT_EQ(text, c.left) << c.text;
  }
}

// Round brackets are no annotator, and an empty "[]" is skipped and stays in the text. A group
// without its closing bracket yields nothing and is not blanked either.
TEST(ExtractAnnotator, TakesTheFirstNonEmptyBracketGroup) {
  struct Case {
    const char* text;
    std::optional<std::string> annotator;
    const char* left;
  };
  const Case cases[] = {
      {"Oslo (5) [Holt]", "Holt", "Oslo (5)       "},
      {"[] x [Ann]", "Ann", "[] x      "},
      {"Oslo [Holt", std::nullopt, "Oslo [Holt"},
      {"Oslo", std::nullopt, "Oslo"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(extract_annotator(text), c.annotator) << c.text;
    EXPECT_EQ(text, c.left) << c.text;
  }
}

// One call converts one group and returns true, so a caller repeats it until it returns false. The
// round has to be extracted first: its group is then already blank and only the later numbers,
// here 3 and 4, end up in braces.
TEST(BraceNumbers, MarksEveryRemainingRoundGroup) {
  std::string players = "Holt (2) - Marr (3) [4]";
  ASSERT_EQ(extract_round(players), "2");
  EXPECT_TRUE(brace_numbers(players));
  EXPECT_TRUE(brace_numbers(players));
  EXPECT_FALSE(brace_numbers(players));
  EXPECT_EQ(players, "Holt     - Marr {3} {4}");
}

// With two dashes the first one separates unless a comma follows it before the second dash, or the
// second dash has blanks around it; then the second one separates. Blanks around each name are
// trimmed, and a side with nothing left is nullopt, not an empty string.
TEST(SplitPlayers, ChoosesTheSeparatingDash) {
  struct Case {
    const char* text;
    std::optional<std::string> white;
    std::optional<std::string> black;
  };
  const Case cases[] = {
      {"Varnik,A-Tolmar,G", "Varnik,A", "Tolmar,G"},
      {"Holt-Marr,A - Brell,B", "Holt-Marr,A", "Brell,B"},  // comma after the first dash
      {"Holt - Marr-Brell", "Holt", "Marr-Brell"},          // second dash not spaced
      {"Holt-Marr - Brell", "Holt-Marr", "Brell"},          // second dash spaced
      {"Varnik, A. - Tolmar, G.", "Varnik, A.", "Tolmar, G."},
      {"  Alone  ", "Alone", std::nullopt},
      // A players text cut at its limit may end in the dash: no black name.
      {"Holt -", "Holt", std::nullopt},
      {"-Brell", std::nullopt, "Brell"},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    PlayerNames names = split_players(text);
    EXPECT_EQ(names.white, c.white) << c.text;
    EXPECT_EQ(names.black, c.black) << c.text;
  }
}

// Quotes and backslashes are escaped whether or not `tidy` is set. Tidying turns '_' into '-',
// puts a blank after the first comma, drops later commas, and adds a point to a lone capital
// directly behind that comma. In "Holt, J" a blank already follows the comma, so J gets no point.
TEST(WriteTagValue, EscapesAndTidies) {
  struct Case {
    const char* value;
    bool tidy;
    const char* written;
  };
  const Case cases[] = {
      {"Holt,J", true, "Holt, J."},    {"Holt,Ivor", true, "Holt, Ivor"},
      {"Holt, J", true, "Holt, J"},    {"van_Dorn", true, "van-Dorn"},
      {"A,B,C", true, "A, BC"},        {"Holt,J K", true, "Holt, J. K"},
      {"Holt,j", true, "Holt, j"},     {"A,B,C", false, "A,B,C"},
      {"van_Dorn", false, "van_Dorn"}, {"The \"Open\" \\ B", false, "The \\\"Open\\\" \\\\ B"},
      // an escaped character after the comma leaves the initial check to the next one
      {"Holt,\"J", true, "Holt, \\\"J."}, {"a_b,c_d,e", true, "a-b, c-de"},
  };
  for (const auto& c : cases) {
    // Starting with a character already in the string shows that the value is appended and earlier
    // output kept.
    std::string out = "x";
    const int count = write_tag_value(out, "<", c.value, ">", c.tidy);
    EXPECT_EQ(out, std::string("x<") + c.written + ">") << c.value;
    // The returned count covers everything appended, with prefix, suffix, escapes and added
    // characters: "Holt,J" is written as "<Holt, J.>" and counts 10. The 1 taken off is the
    // leading "x".
    EXPECT_EQ(count, static_cast<int>(out.size()) - 1) << c.value;
  }
}

// Only the exact codes 0, 1 and 2 are game results; any other code listed here is "*" in PGN. The
// "cb" form reads an evaluation from such a code by the arithmetic noted below: 4 gives 1, "+- ",
// and 255 gives 63 % 16 = 15, "[] ", while 3 gives 0 and an empty text.
TEST(ResultTexts, PgnAndCb) {
  struct Case {
    int code;
    const char* pgn;
    const char* cb;
  };
  const Case cases[] = {
      {0, "0-1", "0-1"}, {1, "1/2-1/2", "1/2"}, {2, "1-0", "1-0"}, {19, "*", "= "},  // (19 / 4) % 16 = 4
      {3, "*", ""},      {4, "*", "+- "},       {255, "*", "[] "},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(pgn_result_text(c.code), c.pgn) << c.code;
    EXPECT_STREQ(cb_result_text(c.code), c.cb) << c.code;
  }
}

// A zero year, rating or ECO letter means the value is absent. PGN then writes question marks for
// the date but leaves out the rating and ECO tags. The numbers are plain ints here and are
// narrowed to the record's field types in the test body, so a case must stay within those ranges.
struct TagCase {
  const char* name;
  int format;
  const char* players;
  const char* source;
  int year;
  int white_elo;
  int black_elo;
  char eco_letter;
  int eco_number;
  int result;
  const char* expected;
};

class WriteGameTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(WriteGameTags, WritesTheHead) {
  const TagCase& c = GetParam();
  StateHarness h;
  // The format and the record have to be complete before write_game_tags runs, since it gets
  // nothing but the state and reads both through it.
  h.options.export_format = c.format;
  test::set_text(h.record.players, h.record.players_length, c.players);
  test::set_text(h.record.source, h.record.source_length, c.source);
  h.record.year = static_cast<std::uint16_t>(c.year);
  h.record.white_elo = static_cast<std::uint16_t>(c.white_elo);
  h.record.black_elo = static_cast<std::uint16_t>(c.black_elo);
  h.record.eco_letter = c.eco_letter;
  h.record.eco_number = static_cast<std::uint8_t>(c.eco_number);
  h.record.result() = static_cast<std::uint8_t>(c.result);
  write_game_tags(h.state);
  EXPECT_EQ(h.state.out, c.expected);
}

// Several cases pair up to show where the forms differ. The round "m/12" becomes "12" in PGN but
// stays "(m/12)" in "cb", and names are tidied only for PGN. If the black name is missing, PGN
// still writes BlackElo, whereas "cb" drops the dash and the rating together with the name.
const TagCase TAG_CASES[] = {
    {"PgnFull", FORMAT_PGN, "Varnik,A-Tolmar,G", "Oslo (5) [Holt]", 1985, 2700, 2740, 'B', 7, 2,
     "[Event \"?\"]\n[Site \"Oslo\"]\n[Date \"1985.??.??\"]\n[Round \"5\"]\n[White \"Varnik, A.\"]\n"
     "[Black \"Tolmar, G.\"]\n[Result \"1-0\"]\n[ECO \"B07\"]\n[WhiteElo \"2700\"]\n[BlackElo \"2740\"]\n"
     "[Annotator \"Holt\"]\n\n"},
    {"PgnEmpty", FORMAT_PGN, "", "", 0, 0, 0, 0, 0, 19,
     "[Event \"?\"]\n[Site \"?\"]\n[Date \"??.??.??\"]\n[Round \"?\"]\n[White \"?\"]\n[Black \"?\"]\n"
     "[Result \"*\"]\n\n"},
    {"PgnMatchRound", FORMAT_PGN, "Kasp-Karp", "WCh (m/12)", 0, 0, 0, 0, 0, 1,
     "[Event \"?\"]\n[Site \"WCh\"]\n[Date \"??.??.??\"]\n[Round \"12\"]\n[White \"Kasp\"]\n[Black \"Karp\"]\n"
     "[Result \"1/2-1/2\"]\n\n"},
    {"PgnSecondRoundGroup", FORMAT_PGN, "Holt (2) - Marr (3)", "", 0, 0, 0, 0, 0, 0,
     "[Event \"?\"]\n[Site \"?\"]\n[Date \"??.??.??\"]\n[Round \"2\"]\n[White \"Holt\"]\n[Black \"Marr {3}\"]\n"
     "[Result \"0-1\"]\n\n"},
    {"PgnQuotedSiteAndSymbols", FORMAT_PGN, "M\x81ller_Ost,K-Tal", "The \"Open\"", 0, 0, 0, 0, 0, 2,
     "[Event \"?\"]\n[Site \"The \\\"Open\\\"\"]\n[Date \"??.??.??\"]\n[Round \"?\"]\n"
     "[White \"Mueller-Ost, K.\"]\n[Black \"Tal\"]\n[Result \"1-0\"]\n\n"},
    {"PgnCodePageAnnotator", FORMAT_PGN, "", "Bled [M\x81ller]", 0, 0, 0, 0, 0, 2,
     "[Event \"?\"]\n[Site \"Bled\"]\n[Date \"??.??.??\"]\n[Round \"?\"]\n[White \"?\"]\n[Black \"?\"]\n"
     "[Result \"1-0\"]\n[Annotator \"Mueller\"]\n\n"},
    {"CbFull", FORMAT_CB, "Varnik, A. - Tolmar, G.", "Oslo (5)", 1985, 2700, 2740, 'B', 12, 2,
     "Varnik, A. (2700) - Tolmar, G. (2740) (5)    [B12]\nOslo, 1985\n"},
    {"CbMatchRound", FORMAT_CB, "Kasp-Karp", "WCh (m/12)", 0, 0, 0, 0, 0, 2, "Kasp - Karp (m/12)\nWCh\n"},
    {"CbNamesUntidied", FORMAT_CB, "Varnik,A-Tolmar,G", "", 1990, 0, 0, 0, 0, 2, "Varnik,A - Tolmar,G\n1990\n"},
    // 47 characters: the black name did not fit behind the dash.
    {"PgnBlackCutOff", FORMAT_PGN, "Kramnik,Vladimir (Vladimir Borisovich Kramnik)-", "", 0, 2743, 2813, 0, 0, 2,
     "[Event \"?\"]\n[Site \"?\"]\n[Date \"??.??.??\"]\n[Round \"?\"]\n"
     "[White \"Kramnik, Vladimir (Vladimir Borisovich Kramnik)\"]\n[Black \"?\"]\n[Result \"1-0\"]\n"
     "[WhiteElo \"2743\"]\n[BlackElo \"2813\"]\n\n"},
    {"CbBlackCutOff", FORMAT_CB, "Kramnik,V-", "", 0, 0, 2813, 0, 0, 2, "Kramnik,V\n\n"},
    {"CbEmpty", FORMAT_CB, "", "", 0, 0, 0, 'E', 99, 2, "    [E99]\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteGameTags, ::testing::ValuesIn(TAG_CASES),
                         [](const ::testing::TestParamInfo<TagCase>& param_info) {
                           // The case name becomes part of the test name, so it must be unique in
                           // the table and consist of characters GoogleTest accepts there, with no
                           // blanks or dashes.
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace orvane
