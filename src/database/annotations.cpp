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

}  // namespace orvane
