// Symbols, NAGs and comments into the annotation block: the bytes of each
// entry, which move carries the flag, the re-flow of comments, -l and -s, the
// buffer overflow, and the places where no move can carry an entry.

#include <gtest/gtest.h>

#include <string>

#include "import_test_support.h"

namespace orvane::import_test {
namespace {

const std::string TAGS = "[Event \"E\"]\n[Result \"*\"]\n\n";

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Which move bytes carry the annotation flag, in stream order (variation
// markers shown as 'v' and '^').
std::string flags_of(const Bytes& moves) {
  std::string flags;
  for (std::uint8_t b : moves) {
    if (b == 0xFF)
      flags += 'v';
    else if (b == 0x80)
      flags += '^';
    else
      flags += (b & ANNOT_FLAG) ? 'F' : '-';
  }
  return flags;
}

struct EntryCase {
  const char* name;
  const char* movetext;
  Bytes block;
  const char* flags;
};

class AnnotationEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(AnnotationEntries, GiveTheirBytesAndFlags) {
  const EntryCase& c = GetParam();
  std::string errors;
  ParsedGame game = parse_first(TAGS + c.movetext + " *\n", {}, &errors);
  ASSERT_EQ(game.result, 0) << errors;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(game.annotations, c.block);
  EXPECT_EQ(flags_of(game.moves), c.flags);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnnotationEntries,
    ::testing::Values(
        EntryCase{"good_move", "1. e4 ! e5", {0xFF, 1, 0xFF}, "F-"},
        EntryCase{"later_nag_wins", "1. e4 $1 $2", {0xFF, 2, 0xFF}, "F"},
        EntryCase{"move_and_position", "1. e4 $14 !", {0xFF, 1, 3, 0xFF}, "F"},
        EntryCase{"position_only", "1. e4 $16", {0xFF, 0, 2, 0xFF}, "F"},
        EntryCase{"nag_without_symbol", "1. e4 $9", {0xFF}, "-"},
        EntryCase{"symbols_then_comment", "1. e4 ! {Good}", concat({{0xFF, 1, 0, 0, 0}, text_bytes("Good"), {0xFF}}),
                  "F"},
        EntryCase{"blank_comment_with_symbol", "1. e4 ! {   }", {0xFF, 1, 0, 0, 0, 0xFF}, "F"},
        EntryCase{"blank_comment_alone", "1. e4 {   } e5", {0xFF}, "--"},
        EntryCase{"squeezed_blanks", "1. e4 {  two\n  words  }", concat({{0xFF, 0, 0, 0, 0}, text_bytes("two words"), {0xFF}}),
                  "F"},
        EntryCase{"symbols_flush_before_variation", "1. e4 e5 ! (1... c5 ?) 2. Nf3",
                  {0xFF, 1, 0xFF, 2, 0xFF}, "-FvF^-"},
        EntryCase{"opening_comment_last", "{Opening} 1. e4 ! e5",
                  concat({{0xFF, 1, 0xFF, 0, 0, 0, 0}, text_bytes("Opening"), {0xFF}}), "F-"},
        EntryCase{"opening_comment_only", "{Alone}", concat({{0xFF, 0, 0, 0, 0}, text_bytes("Alone"), {0xFF}}), ""},
        // No move to carry these: dropped.
        EntryCase{"symbols_before_first_move", "$1 ! 1. e4", {0xFF}, "-"},
        EntryCase{"symbols_at_variation_start", "1. e4 e5 ($5 1... c5) 2. Nf3", {0xFF}, "--v-^-"},
        // A second comment, or symbols after the comment, join the move's entry.
        EntryCase{"second_comment_merged", "1. e4 {One} {Two} e5",
                  concat({{0xFF, 0, 0, 0, 0}, text_bytes("One Two"), {0xFF}}), "F-"},
        EntryCase{"symbols_after_comment_merged", "1. e4 {One} ! $14 e5",
                  concat({{0xFF, 1, 3, 0, 0}, text_bytes("One"), {0xFF}}), "F-"},
        EntryCase{"comment_after_symbols_entry", "1. e4 ! e5 {x} 2. Nf3 $2 {y} {z}",
                  concat({{0xFF, 1, 0xFF, 0, 0, 0, 0}, text_bytes("x"), {0xFF, 2, 0, 0, 0}, text_bytes("y z"), {0xFF}}),
                  "FFF"},
        EntryCase{"symbols_twice", "1. e4 ! e5 2. Nf3 !! ?", {0xFF, 1, 0xFF, 2, 0xFF}, "F-F"},
        // A comment right after "(" goes with the variation's first move.
        EntryCase{"comment_at_variation_start", "1. e4 e5 ({Also} 1... c5) 2. Nf3",
                  concat({{0xFF, 0, 0, 0, 0}, text_bytes("Also"), {0xFF}}), "--vF^-"},
        EntryCase{"comment_at_variation_start_then_symbol", "1. e4 e5 ({Also} 1... c5 !) 2. Nf3",
                  concat({{0xFF, 1, 0, 0, 0}, text_bytes("Also"), {0xFF}}), "--vF^-"},
        // After ")" the comment belongs to the line's last move, before the variation.
        EntryCase{"comment_after_variation", "1. e4 e5 (1... c5 {Sicilian}) {Back} 2. Nf3",
                  concat({{0xFF, 0, 0, 0, 0}, text_bytes("Back"), {0xFF, 0, 0, 0, 0}, text_bytes("Sicilian"), {0xFF}}),
                  "-FvF^-"},
        EntryCase{"comment_after_variation_merged", "1. e4 e5 {First} (1... c5 {S}) {Second} 2. Nf3",
                  concat({{0xFF, 0, 0, 0, 0}, text_bytes("First Second"), {0xFF, 0, 0, 0, 0}, text_bytes("S"), {0xFF}}),
                  "-FvF^-"},
        EntryCase{"symbol_after_variation", "1. e4 (1. d4 !) ? 1... e5", {0xFF, 2, 0xFF, 1, 0xFF}, "FvF^-"},
        EntryCase{"comment_in_empty_variation", "1. e4 e5 ( {note} ) 2. Nf3",
                  concat({{0xFF, 0, 0, 0, 0}, text_bytes("note"), {0xFF}}), "-Fv^-"},
        EntryCase{"two_opening_comments_joined", "{A} {B} 1. e4",
                  concat({{0xFF, 0, 0, 0, 0}, text_bytes("A B"), {0xFF}}), "-"}),
    [](const ::testing::TestParamInfo<EntryCase>& param_info) { return std::string(param_info.param.name); });

TEST(AnnotationNags, InvalidNagIsReportedAndTheGameGoesOn) {
  std::string errors;
  ParsedGame game = parse_first(TAGS + "1. e4 $0 e5 $140 *\n", {}, &errors);
  EXPECT_EQ(game.result, 0);
  EXPECT_EQ(errors,
            "t.pgn(4): invalid NAG \"$0\"\ngame started on line 1\n"
            "t.pgn(4): invalid NAG \"$140\"\ngame started on line 1\n");
  EXPECT_EQ(game.annotations, Bytes{0xFF});
  // Also with -q.
  parse_first(TAGS + "1. e4 $0 *\n", [](ImportSettings& o) { o.quiet = true; }, &errors);
  EXPECT_EQ(errors, "t.pgn(4): invalid NAG \"$0\"\ngame started on line 1\n");
}

std::string six_letter_words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += std::string(6, static_cast<char>('a' + i % 26));
  }
  return text;
}

TEST(AnnotationComments, LongCommentIsReflowedIntoThreeLines) {
  const std::string words = six_letter_words(60);
  ParsedGame game = parse_first(TAGS + "1. e4 {" + words + "} *\n");
  // Eleven words (76 characters) on each of the first two lines; the third
  // takes eleven words and one letter of the twelfth.
  std::string line1 = words.substr(0, 76);
  std::string line2 = words.substr(77, 76);
  std::string line3 = words.substr(154, 78);
  Bytes expected = concat({{0xFF, 0, 0, 0, 0}, text_bytes(line1), {COMMENT_LINE_BREAK}, text_bytes(line2),
                           {COMMENT_LINE_BREAK}, text_bytes(line3), {0xFF}});
  EXPECT_EQ(game.annotations, expected);
  EXPECT_EQ(line3.back(), 'h');  // the first letter of word 34
  EXPECT_EQ(line3[line3.size() - 2], ' ');
}

TEST(AnnotationComments, LongWordIsSplitAtTheLineEnd) {
  const std::string word(100, 'x');
  ParsedGame game = parse_first(TAGS + "1. e4 {ab " + word + "} *\n");
  // "ab" and a blank, then 75 x; the rest (25 x) on the next line.
  Bytes expected = concat({{0xFF, 0, 0, 0, 0}, text_bytes("ab " + std::string(75, 'x')), {COMMENT_LINE_BREAK},
                           text_bytes(std::string(25, 'x')), {0xFF}});
  EXPECT_EQ(game.annotations, expected);
}

TEST(AnnotationComments, LongCommentsOptionKeepsTheText) {
  const std::string words = six_letter_words(60);
  ParsedGame game = parse_first(TAGS + "1. e4 {" + words + "\n  more} *\n", [](ImportSettings& o) { o.long_comments = true; });
  // The braces and the line break are blanks; nothing else changes.
  Bytes expected = concat({{0xFF, 0, 0, 0, 0}, text_bytes(" " + words + "   more "), {0xFF}});
  EXPECT_EQ(game.annotations, expected);
}

TEST(AnnotationComments, StripCommentsDropsPendingSymbolsToo) {
  ParsedGame game = parse_first(TAGS + "1. e4 ! {text} e5 ? *\n", [](ImportSettings& o) { o.strip_comments = true; });
  EXPECT_EQ(game.annotations, (Bytes{0xFF, 2, 0xFF}));
  EXPECT_EQ(flags_of(game.moves), "-F");
}

TEST(AnnotationComments, ReservedBytesInACommentBecomeOtherBytes) {
  // 0xFF would end the entry: it arrives as Windows-1252 "y with diaeresis",
  // which code page 437 has at 0x98. A NUL becomes a blank.
  std::string pgn = TAGS + "1. e4 {a\xFF" "b" + std::string(1, '\0') + "c} *\n";
  ParsedGame game = parse_first(pgn, [](ImportSettings& o) { o.long_comments = true; });
  EXPECT_EQ(game.annotations, concat({{0xFF, 0, 0, 0, 0}, text_bytes(" a\x98" "b c "), {0xFF}}));
}

TEST(AnnotationComments, Utf8IsConvertedBeforeTheTextIsCut) {
  // 78 characters, two bytes each in UTF-8: one line of 78 stored bytes.
  std::string text;
  for (int i = 0; i < 78; ++i) text += "\xC3\xBC";  // u with diaeresis, 0x81 in code page 437
  ParsedGame game = parse_first(TAGS + "1. e4 {" + text + "} *\n");
  EXPECT_EQ(game.annotations, concat({{0xFF, 0, 0, 0, 0}, Bytes(78, 0x81), {0xFF}}));

  // The opening comment too; a Latin-1 comment is read as Windows-1252.
  game = parse_first(TAGS + "{M\xC3\xBCller} 1. e4 {R\xE9ti} *\n");
  EXPECT_EQ(game.annotations, concat({{0xFF, 0, 0, 0, 0}, text_bytes("R\x82ti"), {0xFF, 0, 0, 0, 0},
                                      text_bytes("M\x81ller"), {0xFF}}));
}

TEST(AnnotationComments, EmptyCommentsAreCounted) {
  ParseHarness harness(TAGS + "{ } 1. e4 { } e5 ! { } *\n" + TAGS + "1. d4 {  } *\n");
  ParsedGame first = harness.next();
  EXPECT_EQ(first.annotations, (Bytes{0xFF, 1, 0, 0, 0, 0xFF}));
  harness.next();
  EXPECT_EQ(harness.run->counters.empty_comment_count, 4);
}

TEST(AnnotationOverflow, FullBufferClosesTheLastEntry) {
  const std::string big(20000, 'x');
  std::string errors;
  ParsedGame game = parse_first(TAGS + "1. e4 {" + big + "} e5 {" + big + "} 2. Nf3 ! {more} *\n",
                                [](ImportSettings& o) { o.long_comments = true; }, &errors);
  EXPECT_EQ(game.result, 0);  // the game itself does not fail
  EXPECT_EQ(errors, "t.pgn(4): comment buffer full!\ngame started on line 1\n");
  ASSERT_EQ(game.annotations.size(), GameBuilder::ANNOTATION_CAPACITY);
  EXPECT_EQ(game.annotations.back(), 0xFF);
  // Two entries, both flagged; nothing after the overflow.
  int marks = 0;
  for (std::size_t i = 1; i < game.annotations.size(); ++i) marks += game.annotations[i] == 0xFF;
  EXPECT_EQ(marks, 2);
  EXPECT_EQ(flags_of(game.moves), "FF-");
}

TEST(AnnotationOverflow, EntryThatWouldStartBeyondTheEndFlagsNothing) {
  // The first comment fills the block exactly: 1 + 4 + 32761 + 1 bytes.
  const std::string fill(32759, 'x');  // with the two brace blanks: 32761 text bytes
  std::string errors;
  ParsedGame game = parse_first(TAGS + "1. e4 {" + fill + "} e5 ! *\n", [](ImportSettings& o) { o.long_comments = true; },
                                &errors);
  EXPECT_EQ(game.result, 0);
  ASSERT_EQ(game.annotations.size(), GameBuilder::ANNOTATION_CAPACITY);
  EXPECT_EQ(game.annotations.back(), 0xFF);
  // One message for each byte of the entry that did not fit ("!" and its mark).
  EXPECT_EQ(errors,
            "t.pgn(4): comment buffer full!\ngame started on line 1\n"
            "t.pgn(4): comment buffer full!\ngame started on line 1\n");
  // No entry was begun for e5, so it carries no flag.
  EXPECT_EQ(flags_of(game.moves), "F-");
}

}  // namespace
}  // namespace orvane::import_test
