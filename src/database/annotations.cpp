// Annotation bytes: the symbol tables, the comment-byte texts, the NAG map and
// the decoding of one entry of the block.
//
// Block layout (stored after the move bytes, not scrambled):
//   FF  entry 1  FF  entry 2  FF ...  entry n  FF
// An entry is move_eval, position_eval, prefix_symbol, a reserved byte, then
// comment text up to the next FF. It may stop after any of its first four bytes
// (the missing codes count as 0), or be empty (two marks in a row). Entries go
// to the flagged move bytes in stream order; one entry more than there are
// flagged moves is the comment before the first move.

#include "database/game_record.h"

namespace orvane {

const char* const MOVE_EVAL_SYMBOLS[10] = {
    "", "!", "?", "!?", "?!", "!!", "??", "#", "(.) ", "<dev.adv.> ",
};

const char* const POSITION_EVAL_SYMBOLS[16] = {
    "",    "+- ",    "+/- ", "+/= ", "= ",   "& ",   "=/+ ", "-/+ ",
    "-+ ", "N",      "=/& ", "<-/-> ", "^ ", "-> ", "(+) ", "[] ",
};

const char* const PREFIX_SYMBOLS[8] = {
    "", "RR ", "<= ", "/\\ ", "~=", ">= ", "<= ", "<H>",
};

// Text bytes 0x80..0xFF. The letters are the accented letters of the IBM PC
// character set written in plain ASCII; B1..B6 are the piece letters; an empty
// text drops the byte.
const char* const COMMENT_SYMBOLS[128] = {
    // 0x80
    "C", "ue", "e", "a", "ae", "a", "a", "c",
    "e", "e", "e", "i", "i", "i", "Ae", "A",
    // 0x90
    "E", "ae", "AE", "o", "oe", "o", "u", "u",
    "y", "Oe", "Ue", "", "#", "", "ss", "",
    // 0xA0
    "a", "i", "o", "u", "n", "N", "", "",
    "", "", "", "1/2", "1/4", "", "<< ", ">> ",
    // 0xB0
    "|| ", "K", "Q", "N", "B", "R", "P", "1/4 ",
    "1/2 ", "3/4 ", "", "+/- ", "+/= ", "&/= ", "& ", "=/& ",
    // 0xC0
    "=/+ ", "-/+ ", "<pair-B> ", "<opp-B> ", "<same-B> ", ">= ", "<= ", "<= ",
    "<spc.adv.> ", "[] ", "/\\ ", "<< ", ">> ", ">> ", "<< ", "^ ",
    // 0xD0
    "-> ", "<-/-> ", "/ ", "[+] ", "<=> ", "_|_ ", "X ", "(.) ",
    "(+) ", "o", "..", "<dbl-P> ", "<pass-P> ", "with ", "without ", "<dev.adv.> ",
    // 0xE0
    "", "ss", "", "", "", "", "", "",
    "", "", "", "", "& ", "", "", "",
    // 0xF0
    "", "+/- ", ">= ", "<= ", "", "", "", "",
    ".", ".", ".", "", "", "", " ", "",
};

namespace {

constexpr NagMapEntry none{NAG_NONE, 0};
constexpr NagMapEntry move(std::uint8_t code) { return {NAG_MOVE_EVAL, code}; }
constexpr NagMapEntry pos(std::uint8_t code) { return {NAG_POSITION_EVAL, code}; }

}  // namespace

const NagMapEntry NAG_MAP[NAG_COUNT] = {
    // 0..9
    none, move(1), move(2), move(5), move(6), move(3), move(4), pos(15), pos(15), none,
    // 10..19
    pos(4), pos(4), pos(4), pos(5), pos(3), pos(6), pos(2), pos(7), pos(1), pos(8),
    // 20..29
    pos(1), pos(8), none, none, none, none, none, none, none, none,
    // 30..39
    move(9), move(9), move(9), move(9), move(9), move(9), pos(12), pos(12), pos(12), pos(12),
    // 40..49
    pos(13), pos(13), none, none, pos(10), pos(10), pos(10), pos(10), none, none,
    // 50..129
    none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none,
    none, none, none, none, none, none, none, none, none, none,
    // 130..139
    pos(11), pos(11), pos(11), pos(11), pos(11), pos(11), pos(14), pos(14), pos(14), pos(14),
};

int nag_for_code(NagKind kind, std::uint8_t code) {
  if (kind == NAG_NONE) return -1;
  for (int n = 0; n < NAG_COUNT; ++n) {
    if (NAG_MAP[n].kind == kind && NAG_MAP[n].code == code) return n;
  }
  return -1;
}

bool decode_annotation_entry(const std::uint8_t* block, std::size_t length, std::size_t& position,
                             AnnotationEntry& entry) {
  entry = AnnotationEntry{};
  // The reader must stand on the mark that ends the previous entry, and an
  // entry needs its own closing mark somewhere after it.
  if (position >= length || block[position] != ANNOT_MARK) return false;
  std::size_t end = position + 1;
  while (end < length && block[end] != ANNOT_MARK) ++end;
  if (end >= length) return false;

  std::size_t p = position + 1;
  std::uint8_t* const fields[3] = {&entry.move_eval, &entry.position_eval, &entry.prefix_symbol};
  for (std::uint8_t* field : fields) {
    if (p == end) break;
    *field = block[p++];
  }
  if (p < end) ++p;  // the reserved byte
  if (p < end) {
    entry.text = block + p;
    entry.text_length = end - p;
  }
  position = end;
  return true;
}

bool find_opening_comment(const GameRecord& record, AnnotationEntry& entry) {
  entry = AnnotationEntry{};
  std::size_t length = record.annotations_length;
  if (record.annotations.size() < length) length = record.annotations.size();
  std::size_t move_count = record.moves_length;
  if (record.moves.size() < move_count) move_count = record.moves.size();
  if (length == 0 || record.annotations[0] != ANNOT_MARK) return false;

  std::size_t flagged = 0;
  for (std::size_t i = 0; i < move_count; ++i) {
    std::uint8_t b = record.moves[i];
    if (b != VARIATION_START_BYTE && b != VARIATION_END_BYTE && (b & ANNOT_FLAG) != 0) ++flagged;
  }
  // Every mark after the first one closes an entry; the entries of the flagged
  // moves come first, and one more is the opening comment (the last entry).
  std::size_t marks = 0;
  std::size_t last_start = 0;
  std::size_t previous_mark = 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (record.annotations[i] == ANNOT_MARK) {
      ++marks;
      last_start = previous_mark;
      previous_mark = i;
    }
  }
  if (marks <= flagged) return false;
  std::size_t position = last_start;
  return decode_annotation_entry(record.annotations.data(), length, position, entry);
}

}  // namespace orvane
