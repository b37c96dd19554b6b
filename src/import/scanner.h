// The PGN scanner: splits the imported text into tokens by an ordered rule list
// (longest match wins, the earlier rule on ties; tag lines only at line start)
// and keeps the line number that every import message shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/byte_stream.h"

namespace orvane {

// Token codes. The order within each class is part of the contract with the
// game parser, which asks the class predicates below rather than comparing
// numbers; the move tokens 356..371 are the move kinds 1..16 of parse_move
// (kind = code - 355), and ! ? !? ?! !! ?? follow the order of the move
// evaluation symbols 1..6.
enum TokenCode : int {
  TOK_END = 0,
  TOK_TAG_EVENT = 300,
  TOK_TAG_SITE,
  TOK_TAG_DATE,
  TOK_TAG_ROUND,
  TOK_TAG_WHITE,
  TOK_TAG_BLACK,
  TOK_TAG_RESULT,
  TOK_TAG_WHITE_TITLE,
  TOK_TAG_BLACK_TITLE,
  TOK_TAG_WHITE_ELO,
  TOK_TAG_BLACK_ELO,  // 310
  TOK_TAG_WHITE_USCF,
  TOK_TAG_BLACK_USCF,
  TOK_TAG_WHITE_NA,
  TOK_TAG_BLACK_NA,
  TOK_TAG_WHITE_TYPE,
  TOK_TAG_BLACK_TYPE,
  TOK_TAG_EVENT_DATE,
  TOK_TAG_EVENT_SPONSOR,
  TOK_TAG_SECTION,
  TOK_TAG_STAGE,  // 320
  TOK_TAG_BOARD,
  TOK_TAG_OPENING,
  TOK_TAG_VARIATION,
  TOK_TAG_SUB_VARIATION,
  TOK_TAG_ECO,
  TOK_TAG_NIC,
  TOK_TAG_TIME,
  TOK_TAG_UTC_TIME,
  TOK_TAG_UTC_DATE,
  TOK_TAG_TIME_CONTROL,  // 330
  TOK_TAG_SET_UP,
  TOK_TAG_FEN,
  TOK_TAG_TERMINATION,
  TOK_TAG_ANNOTATOR,
  TOK_TAG_MODE,
  TOK_TAG_PLY_COUNT,
  TOK_TAG_LONG_ECO,  // 337
  // A well-formed tag line with any other name: a tag pair with no field, so
  // that files with today's tags (WhiteFideId, WhiteClock, ...) import.
  TOK_TAG_OTHER = 338,
  TOK_MOVE_NUMBER = 350,
  TOK_MOVE_NUMBER_BLACK = 351,
  TOK_PAWN_MOVE = 356,
  TOK_PAWN_PROMOTION,
  TOK_PAWN_CAPTURE,
  TOK_PAWN_CAPTURE_FILE,
  TOK_PAWN_CAPTURE_PROMOTION,
  TOK_PAWN_CAPTURE_FILE_PROMOTION,
  TOK_PIECE_MOVE,
  TOK_PIECE_MOVE_FROM_FILE,
  TOK_PIECE_MOVE_FROM_RANK,
  TOK_PIECE_MOVE_FROM_SQUARE,
  TOK_PIECE_CAPTURE,
  TOK_PIECE_CAPTURE_FROM_FILE,
  TOK_PIECE_CAPTURE_FROM_RANK,
  TOK_PIECE_CAPTURE_FROM_SQUARE,
  TOK_CASTLE_KINGSIDE,
  TOK_CASTLE_QUEENSIDE,  // 371
  TOK_CHECK = 380,
  TOK_MATE,
  TOK_GOOD_MOVE,
  TOK_POOR_MOVE,
  TOK_INTERESTING_MOVE,
  TOK_DUBIOUS_MOVE,
  TOK_VERY_GOOD_MOVE,
  TOK_VERY_POOR_MOVE,
  TOK_NAG,
  TOK_DOLLAR_HASH,
  TOK_DOLLAR_N,  // 390
  TOK_WHITE_WINS = 400,
  TOK_BLACK_WINS = 401,
  TOK_UNFINISHED = 402,
  TOK_DRAWN = 403,
  TOK_COMMENT = 420,
  TOK_VARIATION_START = 421,
  TOK_VARIATION_END = 422,
  // A token longer than TOKEN_LIMIT: its text is not kept (token_text is empty)
  // and the rest of it has been skipped.
  TOK_TOO_LONG = 430,
  TOK_TOO_LONG_TAG = 431,  // the same for a line that began as a tag pair
  // The input could not be read on (Scanner::failure tells why); the token
  // that was being read when it failed is lost.
  TOK_INPUT_FAILED = 432,
};

// Why the scanner stopped before the end of its input.
enum ScanFailure : int {
  SCAN_OK = 0,
  SCAN_READ_FAILED,  // a read failed, or compressed data is damaged (stream_error)
  SCAN_NO_MEMORY,    // the buffer could not be made large enough
  SCAN_INTERRUPTED,  // the run was asked to stop while waiting for input
};

// The longest token the scanner keeps. A comment, a tag line or any other token
// longer than this (an unclosed brace can pull in the rest of a file) is
// skipped without being kept, to its closing brace, the end of its line or the
// end of the input, so that no input can make the scanner hold more than a
// few times this much.
inline constexpr std::size_t TOKEN_LIMIT = std::size_t{1} << 20;

inline constexpr int MOVE_TOKEN_BASE = 355;  // parse_move kind = code - 355

// ---- Token classes -------------------------------------------------------------

inline constexpr bool is_tag_token(int code) { return code >= TOK_TAG_EVENT && code <= TOK_TAG_OTHER; }
// A tag line, kept or too long to keep: either begins a game.
inline constexpr bool is_tag_line_token(int code) { return is_tag_token(code) || code == TOK_TOO_LONG_TAG; }
inline constexpr bool is_too_long_token(int code) { return code == TOK_TOO_LONG || code == TOK_TOO_LONG_TAG; }
inline constexpr bool is_move_number_token(int code) {
  return code == TOK_MOVE_NUMBER || code == TOK_MOVE_NUMBER_BLACK;
}
inline constexpr bool is_move_token(int code) { return code >= TOK_PAWN_MOVE && code <= TOK_CASTLE_QUEENSIDE; }
// The move kind of parse_move that a move token stands for.
inline constexpr int move_kind_of(int code) { return code - MOVE_TOKEN_BASE; }
// ! ? !? ?! !! ??: a judgement of the move before them.
inline constexpr bool is_move_eval_token(int code) { return code >= TOK_GOOD_MOVE && code <= TOK_VERY_POOR_MOVE; }
// The move evaluation symbol 1..6 that such a token stands for.
inline constexpr int move_eval_of(int code) { return code - TOK_GOOD_MOVE + 1; }
// Marks that are read and dropped: the check and mate signs and "$#", "$N".
inline constexpr bool is_ignored_mark_token(int code) {
  return code == TOK_CHECK || code == TOK_MATE || code == TOK_DOLLAR_HASH || code == TOK_DOLLAR_N;
}
inline constexpr bool is_termination_token(int code) { return code >= TOK_WHITE_WINS && code <= TOK_DRAWN; }

// The scanner of one import run. It reads its input into a buffer that holds
// 16384 bytes (and a few spare ones behind them) and doubles whenever a token
// does not fit.
// On reading, a carriage return before a line feed is dropped and a UTF-8
// byte-order mark at the very start is skipped.
struct Scanner {
  ByteSource* input = nullptr;
  std::uint32_t line_number = 1;
  const char* token_text = "";  // NUL-terminated, valid until the next call
  std::size_t token_length = 0;
  std::uint32_t token_line = 1;  // the line on which the token began

  // Internal state of the reader and the matcher.
  std::vector<char> buffer;
  std::size_t start = 0;  // first unconsumed byte in buffer
  std::size_t end = 0;    // one past the last byte read into buffer
  bool at_line_start = true;
  bool input_done = false;
  bool bom_checked = false;
  bool pending_cr = false;
  bool brace_unclosed = false;  // the rest of the input holds no '}'
  bool token_overflow = false;  // the token being matched runs past TOKEN_LIMIT
  // Set once the end of the input cut something short: a token, a comment, a
  // skipped line or the search for a closing brace asked for bytes that were
  // not there. While it stays false, every token so far would have come out
  // the same had more text followed, which is what lets a piece of a larger
  // text be read on its own.
  bool reached_end = false;
  int pushed_back = -1;         // a token code to hand out again, or -1
  // The next call must look at the rare cases first: a pushed-back token, the
  // byte-order mark not yet checked, or a failed input.
  bool unusual = true;
  ScanFailure failure = SCAN_OK;
  StreamError stream_error;     // what the input said when a read failed
  std::vector<char> text;  // token_text storage
  // Largest number of bytes taken from the stream in one read; 0 fills the
  // free part of the buffer. Tests set small values to put block boundaries
  // inside tokens; the tokens never depend on it.
  std::size_t max_read = 0;
};

// Starts scanning `input` from where it stands.
void scanner_set_input(Scanner& scanner, ByteSource* input);
// Consumes whole lines without scanning them until line_number reaches `line`;
// false when the input ends first.
bool skip_lines(Scanner& scanner, std::uint32_t line);
// The code of the next token (0 at the end of the input); sets token_text and
// token_length and advances line_number over the newlines consumed.
int next_token(Scanner& scanner);
// The token next_token would return next, when it is a move number, a move,
// or a check or mate sign and lies whole within the bytes already read; the
// blanks and newlines before it are taken (as next_token takes them). It is
// not taken itself: take_plain_token does that, or next_token reads it as
// always. False for every other token, and whenever the scanner would have
// more to do than match bytes already read. The text stays in the scanner's
// buffer, not NUL-terminated, with at least PLAIN_TOKEN_BYTES bytes readable
// from its start, and is valid until the scanner reads on.
inline constexpr std::size_t PLAIN_TOKEN_BYTES = 16;
struct PlainToken {
  int code;
  const char* text;
  std::size_t length;
};
bool peek_plain_token(Scanner& scanner, PlainToken& token);
void take_plain_token(Scanner& scanner, const PlainToken& token);

// Makes the next call of next_token return `code` again, with the token text
// and line number it had (the caller has read nothing since).
void push_back_token(Scanner& scanner, int code);

}  // namespace orvane
