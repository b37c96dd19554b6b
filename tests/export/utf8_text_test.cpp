// Export with the accented letters of the stored texts written in UTF-8 (-u):
// every letter byte in every kind of text, in every form, beside the bytes
// that keep their plain rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_state.h"
#include "export_test_support.h"

namespace orvane {
namespace {

using test::Annotations;
using test::make_game;
using test::StateHarness;

struct ByteCase {
  std::uint8_t byte;
  const char* utf8;   // written with -u
  const char* plain;  // written without it
};

// The 34 letters, then neighbouring bytes that are not letters: those are
// written the same either way.
const ByteCase BYTE_CASES[] = {
    {0x80, "\u00C7", "C"},  {0x81, "\u00FC", "ue"}, {0x82, "\u00E9", "e"},  {0x83, "\u00E2", "a"},
    {0x84, "\u00E4", "ae"}, {0x85, "\u00E0", "a"},  {0x86, "\u00E5", "a"},  {0x87, "\u00E7", "c"},
    {0x88, "\u00EA", "e"},  {0x89, "\u00EB", "e"},  {0x8A, "\u00E8", "e"},  {0x8B, "\u00EF", "i"},
    {0x8C, "\u00EE", "i"},  {0x8D, "\u00EC", "i"},  {0x8E, "\u00C4", "Ae"}, {0x8F, "\u00C5", "A"},
    {0x90, "\u00C9", "E"},  {0x91, "\u00E6", "ae"}, {0x92, "\u00C6", "AE"}, {0x93, "\u00F4", "o"},
    {0x94, "\u00F6", "oe"}, {0x95, "\u00F2", "o"},  {0x96, "\u00FB", "u"},  {0x97, "\u00F9", "u"},
    {0x98, "\u00FF", "y"},  {0x99, "\u00D6", "Oe"}, {0x9A, "\u00DC", "Ue"}, {0xA0, "\u00E1", "a"},
    {0xA1, "\u00ED", "i"},  {0xA2, "\u00F3", "o"},  {0xA3, "\u00FA", "u"},  {0xA4, "\u00F1", "n"},
    {0xA5, "\u00D1", "N"},  {0xE1, "\u00DF", "ss"},
    // not letters
    {0x7E, "~", "~"}, {0x9B, "", ""}, {0x9C, "#", "#"}, {0x9E, "ss", "ss"}, {0x9F, "", ""},
    {0xA6, "", ""},   {0xA7, "", ""}, {0xE0, "", ""},   {0xE2, "", ""},     {0xFD, "", ""},
};

constexpr std::size_t LETTER_COUNT = 34;

TEST(LetterBytes, AreExactlyTheLettersOfTheCodePage) {
  std::string letters;
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    if (is_letter_byte(static_cast<std::uint8_t>(byte))) letters += static_cast<char>(byte);
  }
  std::string expected;
  for (std::size_t i = 0; i < LETTER_COUNT; ++i) expected += static_cast<char>(BYTE_CASES[i].byte);
  EXPECT_EQ(letters, expected);
}

// `pattern` with each '@' replaced by `text`.
std::string fill(const std::string& pattern, const std::string& text) {
  std::string out;
  for (const char c : pattern) {
    if (c == '@') {
      out += text;
    } else {
      out += c;
    }
  }
  return out;
}

// A game whose names, event, site, annotator and comment each hold the byte.
GameRecord game_with(std::uint8_t byte) {
  const std::string b(1, static_cast<char>(byte));
  GameRecord game = make_game(fill("Ad@m,J-B@rg", b), fill("Ev@nt, S@te (3) [Ann@]", b), "e4* e5");
  test::set_annotations(game, Annotations().comment(fill("c@t", b)));
  return game;
}

// How the game is written in each form, '@' standing for the byte's text. The
// "cb" head has no annotator.
const char* const PGN_TEXT =
    "[Event \"?\"]\n[Site \"Ev@nt, S@te\"]\n[Date \"??.??.??\"]\n[Round \"3\"]\n[White \"Ad@m, J.\"]\n"
    "[Black \"B@rg\"]\n[Result \"1-0\"]\n[Annotator \"Ann@\"]\n\n1. e4 {c@t} 1... e5 1-0\n\n";
const char* const CB_TEXT = "Ad@m,J - B@rg (3)\nEv@nt, S@te\n1. e4 c@t 1... e5 1-0\n\n";

class Utf8Export : public test::ExportFixture {};

TEST_F(Utf8Export, EachByteInEachTextAndForm) {
  for (const ByteCase& c : BYTE_CASES) add_game(game_with(c.byte));
  for (const bool utf8 : {false, true}) {
    options_.utf8_text = utf8;
    std::uint32_t n = 0;
    for (const ByteCase& c : BYTE_CASES) {
      ++n;
      const std::string text = utf8 ? c.utf8 : c.plain;
      for (const bool no_nags : {false, true}) {
        use_pgn(no_nags);
        EXPECT_EQ(export_range(n, n), fill(PGN_TEXT, text)) << std::hex << int{c.byte} << " utf8 " << utf8;
      }
      use_cb();
      EXPECT_EQ(export_range(n, n), fill(CB_TEXT, text)) << std::hex << int{c.byte} << " utf8 " << utf8;
    }
  }
  EXPECT_EQ(errors(), "");
}

// An accented capital after the comma is no initial: only ASCII capitals get
// the point, so the name reads back as it was stored.
TEST(Utf8Text, AccentedInitialGetsNoPoint) {
  for (const bool utf8 : {false, true}) {
    StateHarness h;
    h.options.utf8_text = utf8;
    test::set_text(h.record.players, h.record.players_length, "Holt,\x8F-Marr,\x90");
    test::set_text(h.record.source, h.record.source_length, "");
    write_game_tags(h.state);
    const std::string white = utf8 ? "[White \"Holt, \u00C5\"]\n" : "[White \"Holt, A.\"]\n";
    const std::string black = utf8 ? "[Black \"Marr, \u00C9\"]\n" : "[Black \"Marr, E.\"]\n";
    EXPECT_NE(h.state.out.find(white + black), std::string::npos) << h.state.out;
  }
}

// The line filling counts characters: a letter is one column although UTF-8
// spends two bytes on it.
TEST(Utf8Text, CommentLinesAreFilledByCharacters) {
  StateHarness h;
  h.options.utf8_text = true;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\x81\x81\x81\x81 ";
  test::set_annotations(h.record, Annotations().comment(text));
  h.state.output_column = 10;
  write_comment(h.state, test::entries_of(h.record).at(0), false);
  const std::string& out = h.state.out;
  // After " {" at column 10 the first line holds 12 words of four letters:
  // 12 + 12 * 4 + 11 = 71 columns, and a thirteenth word would reach 76.
  const std::string word = "\u00FC\u00FC\u00FC\u00FC";
  std::string first_line = " {" + word;
  for (int i = 1; i < 12; ++i) first_line += " " + word;
  EXPECT_EQ(out.substr(0, first_line.size() + 1), first_line + "\n");
}

// A delimiter byte from 0x80 up is no character of a UTF-8 text: the letters
// are written whole.
TEST(Utf8Text, HighDelimiterLeavesLettersWhole) {
  StateHarness h;
  h.options.utf8_text = true;
  h.options.comment_end = 0xBC;  // the second byte of the UTF-8 of u with diaeresis
  test::set_annotations(h.record, Annotations().comment("M\x81ller"));
  h.state.output_column = 10;
  write_comment(h.state, test::entries_of(h.record).at(0), false);
  EXPECT_EQ(h.state.out, " {M\u00FCller\xBC");
}

}  // namespace
}  // namespace orvane
