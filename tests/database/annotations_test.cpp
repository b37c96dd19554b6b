// Annotation bytes: the symbol tables, the NAG map both ways and the decoding
// of entries, including entries that end early and the opening comment.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "database/game_codec.h"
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
  bool has_text;
  std::string text;
  bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decoded& d) {
  return out << "{" << d.move_eval << "," << d.position_eval << "," << d.prefix << "," << d.has_text << ",\""
             << d.text << "\"}";
}

std::vector<Decoded> read_all(const std::vector<std::uint8_t>& block, std::size_t length) {
  GameRecord record;
  record.annotations = block;
  record.annotations_length = static_cast<std::uint16_t>(length);
  AnnotationReader reader(record);
  std::vector<Decoded> entries;
  EntryView entry;
  while (reader.next(entry)) {
    entries.push_back({entry.move_eval, entry.position_eval, entry.prefix_symbol, entry.has_text,
                       std::string(reinterpret_cast<const char*>(entry.text), entry.text_length)});
  }
  return entries;
}

std::vector<Decoded> read_all(const std::vector<std::uint8_t>& block) { return read_all(block, block.size()); }

TEST(AnnotationReader, EntriesMayEndEarly) {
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
      {1, 0, 0, false, ""}, {0, 2, 0, false, ""}, {3, 4, 5, false, ""},       {6, 7, 1, false, ""},
      {0, 0, 0, false, ""}, {0, 0, 0, true, "hi"}, {2, 0, 0, true, "\x04x"},
  };
  EXPECT_EQ(read_all(block), expected);
}

// Damaged blocks lose annotations, never make the reader look past the
// stored length: an entry without its closing mark gives the codes it has.
TEST(AnnotationReader, StopsAtTheStoredLength) {
  const std::pair<std::vector<std::uint8_t>, std::vector<Decoded>> cases[] = {
      {{0xFF}, {}},
      {{0xFF, 0xFF}, {{0, 0, 0, false, ""}}},
      {{0xFF, 1, 2}, {{1, 2, 0, false, ""}}},
      {{0xFF, 0x01, 0xFF, 0x00}, {{1, 0, 0, false, ""}, {0, 0, 0, false, ""}}},
      {{0xFF, 1, 2, 3, 0, 'a', 'b'}, {{1, 2, 3, true, "ab"}}},
      {{0x01, 0xFF}, {}},  // the reader must start on a mark
  };
  for (const auto& [block, expected] : cases) EXPECT_EQ(read_all(block), expected);
  // The length bounds the search even when the memory goes on.
  EXPECT_EQ(read_all({0xFF, 0x01, 0xFF, 0x02, 0xFF}, 3), (std::vector<Decoded>{{1, 0, 0, false, ""}}));
}

TEST(AnnotationReader, OpeningCommentIsTheEntryNoMoveOwns) {
  GameRecord record;
  record.moves = {0x8B, 0x0B, 0xFF, 0x87, 0x80, 0x90};  // three flagged moves (0x80 and 0xFF are markers)
  record.moves_length = 6;
  EntryView entry;

  // One entry per flagged move: no opening comment.
  record.annotations = {0xFF, 0x01, 0xFF, 0x00, 0x02, 0xFF, 0xFF};
  record.annotations_length = 7;
  EXPECT_FALSE(opening_comment(record, entry));

  // One more: the last entry is the opening comment.
  record.annotations = {0xFF, 0x01, 0xFF, 0x00, 0x02, 0xFF, 0xFF, 0, 0, 0, 0, 'S', 'i', 'c', 0xFF};
  record.annotations_length = 15;
  ASSERT_TRUE(opening_comment(record, entry));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.text), entry.text_length), "Sic");

  // The lengths, not the vectors, say what belongs to the game.
  record.annotations_length = 7;
  EXPECT_FALSE(opening_comment(record, entry));
  record.annotations_length = 15;
  record.moves_length = 5;  // the last flagged move is not part of the game
  ASSERT_TRUE(opening_comment(record, entry));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.text), entry.text_length), "Sic");
  record.annotations_length = 7;  // now the third entry, an empty one: it has no text part
  EXPECT_FALSE(opening_comment(record, entry));

  // A single mark is no annotation at all.
  record.moves_length = 6;
  record.annotations = {0xFF};
  record.annotations_length = 1;
  EXPECT_FALSE(opening_comment(record, entry));
  record.annotations_length = 0;
  EXPECT_FALSE(opening_comment(record, entry));
}

// ---- Building ----------------------------------------------------------------------

std::vector<std::uint8_t> moves_of(const GameRecord& record) {
  return {record.moves.begin(), record.moves.begin() + record.moves_length};
}
std::vector<std::uint8_t> block_of(const GameRecord& record) {
  return {record.annotations.begin(), record.annotations.begin() + record.annotations_length};
}

// Entries stand in the stream order of their moves, whatever order they were
// added in, and an entry merged into an old one replaces its codes that are not 0.
TEST(GameBuilder, EntriesFollowTheirMovesInStreamOrder) {
  GameBuilder builder;
  builder.add_move(10);              // 0: e4
  builder.add_move(10);              // 1: e5
  builder.add_variation_start();     // 2
  builder.add_move(4);               // 3: c5
  builder.add_variation_end();       // 4
  builder.add_move(14);              // 5: Nf3
  const std::string good = "good";
  EXPECT_TRUE(builder.append_entry(3, EntryCodes{1, 0, 0}, nullptr).stored);
  EXPECT_FALSE(builder.appends_at_end(1));  // the variation's move owns a later entry
  EXPECT_TRUE(builder.replace_entry(1, EntryCodes{0, 2, 0}, true, good).stored);
  EXPECT_TRUE(builder.replace_entry(3, EntryCodes{5, 0, 0}, false, "").stored);
  const std::string opening = "Sic";
  EXPECT_TRUE(builder.add_opening_entry(EntryCodes{}, &opening).stored);
  GameRecord record;
  builder.encode(record);
  EXPECT_EQ(moves_of(record), (std::vector<std::uint8_t>{11, 0x8B, 0xFF, 0x85, 0x80, 15}));
  EXPECT_EQ(block_of(record), (std::vector<std::uint8_t>{0xFF, 0, 2, 0, 0, 'g', 'o', 'o', 'd', 0xFF, 5, 0xFF, 0, 0, 0,
                                                          0, 'S', 'i', 'c', 0xFF}));
  EXPECT_EQ(builder.annotation_byte_count(), record.annotations_length);
  builder.clear();
  builder.add_move(10);
  builder.encode(record);
  EXPECT_EQ(record.annotations_length, 0);  // no entry: no block at all
}

// At the block's end an entry is kept as far as it fits and ended by a mark;
// each byte that does not fit is a report; afterwards the block takes nothing.
TEST(GameBuilder, AppendingRunsFullByteByByte) {
  GameBuilder builder;
  const std::string long_text(GameBuilder::ANNOTATION_CAPACITY - 1 - 4 - 1 - 2, 'x');
  for (int i = 0; i < 3; ++i) builder.add_move(10);
  EXPECT_TRUE(builder.append_entry(0, EntryCodes{}, &long_text).stored);
  EXPECT_EQ(builder.annotation_byte_count(), GameBuilder::ANNOTATION_CAPACITY - 2);
  // Two bytes of room: "!" and its mark fit, then the position code's byte does not.
  const EntryEdit edit = builder.append_entry(1, EntryCodes{1, 2, 0}, nullptr);
  EXPECT_TRUE(edit.stored);
  EXPECT_EQ(edit.overflows, 1);
  EXPECT_TRUE(builder.overflowed());
  GameRecord record;
  builder.encode(record);
  ASSERT_EQ(record.annotations_length, GameBuilder::ANNOTATION_CAPACITY);
  const std::vector<std::uint8_t> block = block_of(record);
  EXPECT_EQ(std::vector<std::uint8_t>(block.end() - 3, block.end()), (std::vector<std::uint8_t>{0xFF, 1, 0xFF}));
  EXPECT_EQ(moves_of(record), (std::vector<std::uint8_t>{0x8B, 0x8B, 11}));

  // Nothing fits any more: the entry is not stored, every byte is a report.
  const EntryEdit late = builder.append_entry(2, EntryCodes{1, 0, 0}, nullptr);
  EXPECT_FALSE(late.stored);
  EXPECT_EQ(late.overflows, 2);
}

// A merged entry is all or nothing: when it does not fit, the block stays.
TEST(GameBuilder, ReplacingIsAllOrNothing) {
  GameBuilder builder;
  builder.add_move(10);
  builder.add_move(10);
  const std::string text(100, 'y');
  builder.append_entry(0, EntryCodes{1, 0, 0}, nullptr);
  builder.append_entry(1, EntryCodes{}, &text);
  const std::string huge(GameBuilder::ANNOTATION_CAPACITY, 'z');
  const std::uint32_t before = builder.annotation_byte_count();
  const EntryEdit edit = builder.replace_entry(0, EntryCodes{}, true, huge);
  EXPECT_FALSE(edit.stored);
  EXPECT_EQ(edit.overflows, 1);
  EXPECT_EQ(builder.annotation_byte_count(), before);
  GameRecord record;
  builder.encode(record);
  EXPECT_EQ(record.annotations[1], 1);
}

}  // namespace
}  // namespace orvane
