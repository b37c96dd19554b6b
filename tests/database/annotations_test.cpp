// Annotation bytes: the symbol tables, the NAG map both ways and the decoding
// of entries, including entries that end early and the opening comment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/game_record.h"

namespace orvane {
namespace {

TEST(SymbolTables, HoldTheirExactTexts) {
  const std::vector<std::string> move_eval = {"", "!", "?", "!?", "?!", "!!", "??", "#", "(.) ", "<dev.adv.> "};
  const std::vector<std::string> position_eval = {"",       "+- ", "+/- ", "+/= ", "= ",   "& ",   "=/+ ", "-/+ ",
                                                  "-+ ",    "N",   "=/& ", "<-/-> ", "^ ", "-> ", "(+) ", "[] "};
  const std::vector<std::string> prefix = {"", "RR ", "<= ", "/\\ ", "~=", ">= ", "<= ", "<H>"};
  for (std::size_t i = 0; i < move_eval.size(); ++i) EXPECT_EQ(MOVE_EVAL_SYMBOLS[i], move_eval[i]) << i;
  for (std::size_t i = 0; i < position_eval.size(); ++i) EXPECT_EQ(POSITION_EVAL_SYMBOLS[i], position_eval[i]) << i;
  for (std::size_t i = 0; i < prefix.size(); ++i) EXPECT_EQ(PREFIX_SYMBOLS[i], prefix[i]) << i;
}

TEST(CommentSymbols, RenderTextBytes) {
  const struct {
    int byte;
    const char* text;
  } cases[] = {
      {0x80, "C"},    {0x81, "ue"},       {0x8E, "Ae"},       {0x94, "oe"},        {0x99, "Oe"},
      {0x9A, "Ue"},   {0x9B, ""},         {0x9C, "#"},        {0x9E, "ss"},        {0xA5, "N"},
      {0xAB, "1/2"},  {0xAE, "<< "},      {0xB0, "|| "},      {0xB1, "K"},         {0xB6, "P"},
      {0xB7, "1/4 "}, {0xB9, "3/4 "},     {0xBD, "&/= "},     {0xC2, "<pair-B> "}, {0xC8, "<spc.adv.> "},
      {0xCA, "/\\ "}, {0xD5, "_|_ "},     {0xD9, "o"},        {0xDA, ".."},        {0xDC, "<pass-P> "},
      {0xDD, "with "}, {0xDE, "without "}, {0xDF, "<dev.adv.> "}, {0xE1, "ss"},     {0xEC, "& "},
      {0xF1, "+/- "}, {0xF3, "<= "},      {0xF8, "."},        {0xFA, "."},         {0xFB, ""},
      {0xFE, " "},    {0xFF, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(COMMENT_SYMBOLS[c.byte - 0x80], c.text) << std::hex << c.byte;
  // The empty entries drop their byte; there are exactly these many.
  int empty = 0;
  for (const char* text : COMMENT_SYMBOLS) empty += text[0] == 0;
  EXPECT_EQ(empty, 33);
}

TEST(NagMap, ConvertsBothWays) {
  const struct {
    int first, last;
    NagKind kind;
    int code;
  } ranges[] = {
      {1, 1, NAG_MOVE_EVAL, 1},       {2, 2, NAG_MOVE_EVAL, 2},       {3, 3, NAG_MOVE_EVAL, 5},
      {4, 4, NAG_MOVE_EVAL, 6},       {5, 5, NAG_MOVE_EVAL, 3},       {6, 6, NAG_MOVE_EVAL, 4},
      {7, 8, NAG_POSITION_EVAL, 15},  {10, 12, NAG_POSITION_EVAL, 4}, {13, 13, NAG_POSITION_EVAL, 5},
      {14, 14, NAG_POSITION_EVAL, 3}, {15, 15, NAG_POSITION_EVAL, 6}, {16, 16, NAG_POSITION_EVAL, 2},
      {17, 17, NAG_POSITION_EVAL, 7}, {18, 18, NAG_POSITION_EVAL, 1}, {19, 19, NAG_POSITION_EVAL, 8},
      {20, 20, NAG_POSITION_EVAL, 1}, {21, 21, NAG_POSITION_EVAL, 8}, {30, 35, NAG_MOVE_EVAL, 9},
      {36, 39, NAG_POSITION_EVAL, 12}, {40, 41, NAG_POSITION_EVAL, 13}, {44, 47, NAG_POSITION_EVAL, 10},
      {130, 135, NAG_POSITION_EVAL, 11}, {136, 139, NAG_POSITION_EVAL, 14},
  };
  std::vector<bool> covered(NAG_COUNT, false);
  for (const auto& r : ranges) {
    for (int n = r.first; n <= r.last; ++n) {
      EXPECT_EQ(NAG_MAP[n].kind, r.kind) << n;
      EXPECT_EQ(NAG_MAP[n].code, r.code) << n;
      covered[n] = true;
    }
    EXPECT_EQ(nag_for_code(r.kind, static_cast<std::uint8_t>(r.code)) <= r.first, true) << r.first;
  }
  for (int n = 0; n < NAG_COUNT; ++n) {
    if (covered[n]) continue;
    EXPECT_EQ(NAG_MAP[n].kind, NAG_NONE) << n;
    EXPECT_EQ(NAG_MAP[n].code, 0) << n;
  }
  EXPECT_EQ(nag_for_code(NAG_POSITION_EVAL, 4), 10);
  EXPECT_EQ(nag_for_code(NAG_POSITION_EVAL, 1), 18);
  EXPECT_EQ(nag_for_code(NAG_POSITION_EVAL, 15), 7);
  EXPECT_EQ(nag_for_code(NAG_POSITION_EVAL, 8), 19);
  EXPECT_EQ(nag_for_code(NAG_MOVE_EVAL, 9), 30);
  EXPECT_EQ(nag_for_code(NAG_MOVE_EVAL, 3), 5);
  // Codes without a NAG.
  EXPECT_EQ(nag_for_code(NAG_MOVE_EVAL, 7), -1);
  EXPECT_EQ(nag_for_code(NAG_MOVE_EVAL, 8), -1);
  EXPECT_EQ(nag_for_code(NAG_POSITION_EVAL, 9), -1);
  EXPECT_EQ(nag_for_code(NAG_MOVE_EVAL, 0), -1);
  EXPECT_EQ(nag_for_code(NAG_NONE, 0), -1);
  for (std::uint8_t code = 0; code < 8; ++code) EXPECT_EQ(nag_for_code(NAG_PREFIX, code), -1);
}

struct Decoded {
  int move_eval, position_eval, prefix;
  std::string text;
  std::size_t end;
};

std::vector<Decoded> decode_all(const std::vector<std::uint8_t>& block) {
  std::vector<Decoded> entries;
  std::size_t position = 0;
  AnnotationEntry entry;
  while (decode_annotation_entry(block.data(), block.size(), position, entry)) {
    entries.push_back({entry.move_eval, entry.position_eval, entry.prefix_symbol,
                       std::string(reinterpret_cast<const char*>(entry.text), entry.text_length), position});
  }
  return entries;
}

TEST(AnnotationEntries, MayEndEarly) {
  const std::vector<std::uint8_t> block = {
      0xFF,                                     // start
      0x01, 0xFF,                               // "!" only
      0x00, 0x02, 0xFF,                         // position evaluation 2
      0x03, 0x04, 0x05, 0xFF,                   // all three codes
      0x06, 0x07, 0x01, 0x09, 0xFF,             // codes and the reserved byte, no text
      0xFF,                                     // empty entry
      0x00, 0x00, 0x00, 0x00, 'h', 'i', 0xFF,   // comment only
      0x02, 0x00, 0x00, 0x00, 0x04, 'x', 0xFF,  // diagram mark and text
  };
  const std::vector<Decoded> expected = {
      {1, 0, 0, "", 2},  {0, 2, 0, "", 5},   {3, 4, 5, "", 9},          {6, 7, 1, "", 14},
      {0, 0, 0, "", 15}, {0, 0, 0, "hi", 22}, {2, 0, 0, "\x04x", 29},
  };
  std::vector<Decoded> got = decode_all(block);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].move_eval, expected[i].move_eval) << i;
    EXPECT_EQ(got[i].position_eval, expected[i].position_eval) << i;
    EXPECT_EQ(got[i].prefix, expected[i].prefix) << i;
    EXPECT_EQ(got[i].text, expected[i].text) << i;
    EXPECT_EQ(got[i].end, expected[i].end) << i;
  }
}

TEST(AnnotationEntries, NeedAMarkBeforeAndAfter) {
  AnnotationEntry entry;
  const std::uint8_t only_mark[] = {0xFF};
  std::size_t position = 0;
  EXPECT_FALSE(decode_annotation_entry(only_mark, 1, position, entry));
  // No closing mark: the bytes after the last mark are no entry.
  const std::uint8_t unclosed[] = {0xFF, 0x01, 0x02};
  EXPECT_FALSE(decode_annotation_entry(unclosed, 3, position, entry));
  EXPECT_EQ(position, 0u);
  // The reader must stand on a mark.
  const std::uint8_t block[] = {0xFF, 0x01, 0xFF};
  position = 1;
  EXPECT_FALSE(decode_annotation_entry(block, 3, position, entry));
  // The length bounds the search even when the memory goes on.
  position = 0;
  EXPECT_FALSE(decode_annotation_entry(block, 2, position, entry));
  EXPECT_TRUE(decode_annotation_entry(block, 3, position, entry));
  EXPECT_EQ(entry.move_eval, 1);
  EXPECT_EQ(entry.text, nullptr);
}

TEST(AnnotationEntries, OpeningCommentIsTheEntryNoMoveOwns) {
  GameRecord record;
  record.moves = {0x8B, 0x0B, 0xFF, 0x87, 0x80, 0x90};  // three flagged moves (0x80 and 0xFF are markers)
  record.moves_length = 6;
  AnnotationEntry entry;

  // One entry per flagged move: no opening comment.
  record.annotations = {0xFF, 0x01, 0xFF, 0x00, 0x02, 0xFF, 0xFF};
  record.annotations_length = 7;
  EXPECT_FALSE(find_opening_comment(record, entry));

  // One more: the last entry is the opening comment.
  record.annotations = {0xFF, 0x01, 0xFF, 0x00, 0x02, 0xFF, 0xFF, 0, 0, 0, 0, 'S', 'i', 'c', 0xFF};
  record.annotations_length = 15;
  ASSERT_TRUE(find_opening_comment(record, entry));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.text), entry.text_length), "Sic");

  // The lengths, not the vectors, say what belongs to the game.
  record.annotations_length = 7;
  EXPECT_FALSE(find_opening_comment(record, entry));
  record.annotations_length = 15;
  record.moves_length = 5;  // the last flagged move is not part of the game
  ASSERT_TRUE(find_opening_comment(record, entry));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.text), entry.text_length), "Sic");
  record.annotations_length = 7;  // now the third entry, an empty one, is the opening comment
  ASSERT_TRUE(find_opening_comment(record, entry));
  EXPECT_EQ(entry.text, nullptr);

  // A single mark is no annotation at all.
  record.moves_length = 6;
  record.annotations = {0xFF};
  record.annotations_length = 1;
  EXPECT_FALSE(find_opening_comment(record, entry));
  record.annotations_length = 0;
  EXPECT_FALSE(find_opening_comment(record, entry));
}

}  // namespace
}  // namespace orvane
