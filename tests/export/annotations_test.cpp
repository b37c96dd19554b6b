/*
 * Checks how stored annotation bytes become printable text: expansion of symbol bytes, number
 * formatting, evaluation symbols after a move, and comments with delimiters and line filling. The
 * writer tests call a single writer on a fresh StateHarness, which starts out with PGN options.
 * Text collects in state.out while state.output_column says how far the current line has come. A
 * test can set the column without any text before it, so a line can start at column 10 or 30 while
 * state.out is still empty.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "export/export_state.h"
#include "export_test_support.h"

namespace orvane {
namespace {

using test::StateHarness;

std::string bytes_text(std::initializer_list<std::uint8_t> bytes) {
  const std::vector<std::uint8_t> v(bytes);
  return expand_comment_text(v.data(), static_cast<long>(v.size()));
}

TEST(ExpandCommentText, RendersStoredBytes) {
  EXPECT_EQ(bytes_text({0x94}), "oe");
  EXPECT_EQ(bytes_text({0xDC}), "<pass-P> ");
  EXPECT_EQ(bytes_text({'a', 0x9B, 'b'}), "ab");
  EXPECT_EQ(bytes_text({'a', 0xFE, 'b'}), "a b");
  EXPECT_EQ(bytes_text({0x7F}), "/\\ ");
  // The hex escape ends before 'x', which is no hex digit, so the expected string has two
  // characters.
  EXPECT_EQ(bytes_text({0x01, 'x'}), "\x01x");  // other control bytes stay as they are
  EXPECT_EQ(expand_comment_text(nullptr, 0), "");
  // The overload for C strings: byte 0x81 widens to two letters, so seven characters of name text
  // come from six stored bytes.
  EXPECT_EQ(expand_text("M\x81ller \xB1\xB2"), "Mueller KQ");
}

TEST(ExpandCommentText, HasNoLengthLimit) {
  // 0xC8 is the longest symbol text, "<spc.adv.> ": 11 characters per stored byte.
  const std::vector<std::uint8_t> bytes(65000, 0xC8);
  const std::string text = expand_comment_text(bytes.data(), static_cast<long>(bytes.size()));
  // An assertion, because with fewer than 11 characters the size() - 11 below would wrap around
  // and substr would throw.
  ASSERT_EQ(text.size(), 65000u * 11);
  EXPECT_EQ(text.substr(text.size() - 11), "<spc.adv.> ");
}

TEST(AppendNumber, EveryLengthAndSign) {
  constexpr long LARGEST = std::numeric_limits<long>::max();
  // This value has no positive counterpart in a long, so code that simply negates its argument
  // would overflow here.
  constexpr long SMALLEST = std::numeric_limits<long>::min();
  const std::pair<long, std::string> cases[] = {
      {0, "0"},       {7, "7"},           {10, "10"},
      {139, "139"},   {65535, "65535"},   {-1, "-1"},
      {-2147483647L, "-2147483647"},      {LARGEST, std::to_string(LARGEST)},
      {SMALLEST, std::to_string(SMALLEST)},
  };
  for (const auto& [value, text] : cases) {
    // Starting with "x" shows that the number is appended and does not replace what is there.
    std::string out = "x";
    append_number(out, value);
    EXPECT_EQ(out, "x" + text) << value;
  }
}

TEST(WriteSymbolsAfterMove, EachFormat) {
  struct Case {
    std::uint8_t move_eval, position_eval, prefix;
    const char* pgn;
    const char* pgn_no_nag;
    const char* cb;
  };
  // The stored codes are not the numbers written: position code 3 gives $14 and move code 9 gives
  // $30. Without NAGs the first row shrinks to "!" and its position symbol is dropped, while "cb"
  // writes both.
  const Case cases[] = {
      {1, 3, 0, " $1 $14", "!", "!+/= "},
      {7, 0, 0, "", "", "#"},
      {8, 0, 0, "", "", "(.) "},
      {0, 9, 0, "", "", "N"},
      {0, 0, 3, "", "", ""},  // a prefix symbol stands before the move, and only in "cb"
      {9, 4, 0, " $30 $10", "", "<dev.adv.> = "},
      {6, 15, 0, " $4 $7", "??", "??[] "},
      {0, 0, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    // Form 0 is PGN with NAGs, form 1 PGN without them, form 2 "cb".
    for (int form = 0; form < 3; ++form) {
      StateHarness h;
      h.options.export_format = form == 2 ? FORMAT_CB : FORMAT_PGN;
      h.options.no_nags = form == 1;
      h.state.entry.move_eval = c.move_eval;
      h.state.entry.position_eval = c.position_eval;
      h.state.entry.prefix_symbol = c.prefix;
      const int count = write_symbols_after_move(h.state);
      const char* expected = form == 0 ? c.pgn : form == 1 ? c.pgn_no_nag : c.cb;
      EXPECT_EQ(h.state.out, expected) << int(c.move_eval) << "," << int(c.position_eval) << " form " << form;
      // The result counts the characters written, which equals the whole text because state.out
      // started empty.
      EXPECT_EQ(count, static_cast<int>(h.state.out.size()));
    }
  }
}

// Writes the comment of a one-entry block after a move that ended at `column`.
std::string comment_after_move(StateHarness& h, const std::string& text, int column = 10) {
  test::Annotations block;
  block.comment(text);
  test::set_annotations(h.record, block);
  h.state.output_column = column;
  const std::vector<EntryView> entries = test::entries_of(h.record);
  EXPECT_EQ(entries.size(), 1u);
  write_comment(h.state, entries.at(0), false);
  return h.state.out;
}

TEST(WriteComment, DelimitersBlanksAndReplacedBraces) {
  {
    StateHarness h;
    EXPECT_EQ(comment_after_move(h, "Best by test"), " {Best by test}");
    // 15 is one blank, two braces and the 12 characters of the text.
    EXPECT_EQ(h.state.output_column, 10 + 15);
  }
  {
    StateHarness h;
    // The literal is split after \xFE because a directly following 'd' would be read as another
    // hex digit.
    EXPECT_EQ(comment_after_move(h,
                                 "a {b}  c\xFE"
                                 "d \x94"),
              " {a *b* c d oe}");
  }
  {
    StateHarness h;  // "cb" defaults: no delimiters
    h.options.export_format = FORMAT_CB;
    h.options.comment_start = 0;
    h.options.comment_end = 0;
    EXPECT_EQ(comment_after_move(h, "Best by test"), " Best by test");
  }
  // Each text expands to nothing or to blanks, so neither delimiters nor a leading blank may
  // appear and the column must stay put.
  for (const char* empty : {"", "   ", "\x9B\x9B", "\xFE"}) {
    StateHarness h;
    EXPECT_EQ(comment_after_move(h, empty), "") << empty;
    EXPECT_EQ(h.state.output_column, 10);
  }
  {
    StateHarness h;
    h.state.skipping = true;
    EXPECT_EQ(comment_after_move(h, "Hidden"), "");
  }
}

TEST(WriteComment, FillsLinesUpToTheLimit) {
  StateHarness h;
  std::string text;
  // Two blanks follow each word, the last one too, so the closing brace must drop trailing blanks
  // to end up as "word59}".
  for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + "  ";
  const std::string out = comment_after_move(h, text, 30);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(out.substr(start, nl - start));
  }
  lines.push_back(out.substr(start));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind(" {word0 word1", 0), 0u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first line began at column 30, which its text does not show, so that offset is added.
    const std::size_t column = (i == 0 ? 30 : 0) + lines[i].size();
    EXPECT_LE(column, i + 1 == lines.size() ? 73u : 72u) << lines[i];  // plus the closing brace
    if (i > 0) {
      EXPECT_NE(lines[i].front(), ' ') << "continuation lines start with a word";
    }
    EXPECT_NE(lines[i].back(), ' ') << "a line broken inside a comment ends without a blank";
  }
  EXPECT_EQ(lines.back().substr(lines.back().size() - 7), "word59}");
  EXPECT_EQ(h.state.output_column, static_cast<int>(lines.back().size()));
}

}  // namespace
}  // namespace orvane
