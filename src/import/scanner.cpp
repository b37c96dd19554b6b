// The PGN scanner, written by hand from its rule list.
//
// At every point of the input the rule that matches the longest text wins, and
// among rules matching the same length the earlier one. Rules, in order:
//
//    1..38  at line start: '[' Name ' ' [^\]\n]* ']' [^\n]* before a newline
//           (the token is the line without its newline)        300..337
//           the same with any other well-formed Name            338
//    39     [0-9]+ [ \t]* '.'?                                  350
//    40     [0-9]+ [ \t]* '.' [ \t]* ('..')+                    351
//    41..50 pawn moves and captures, with or without '=' promotion
//                                                               356..361
//    51..58 piece moves, captures and disambiguations           362..369
//    59, 60 O-O, 0-0, o-o and O-O-O, 0-0-0, o-o-o               370, 371
//    61..68 + # ! ? !? ?! !! ??                                 380..387
//    69..71 $[0-9]+  $#  $N                                     388..390
//    72..75 1-0 1:0 / 0-1 0:1 / 1/2-1/2 1/2:1/2 1/2 draw / *    400 401 403 402
//    76     '{' [^}]* '}'                                       420
//    77, 78 ( )                                                 421, 422
//    79, 80 ';' and '%' discard the rest of the line
//    81     a newline counts a line
//    82     [ \t]+ is skipped
//    83     any other single byte: its value as a signed char
//
// Within each first character the candidate rules are tried longest first,
// which gives the same result as the full longest-match, earlier-rule-on-ties
// order (the rules that can match the same length have different texts).
//
// The input is read into a buffer that holds 16384 bytes and doubles when a
// token does not fit; the buffer keeps a few spare bytes behind the last byte
// read, so that a short token can be copied as one fixed-size block. While
// reading, a carriage return right before a line feed is dropped, so CRLF
// files scan like LF files, and a UTF-8 byte-order mark at the very start is
// skipped so that the first tag line still begins a line.
#include "import/scanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace orvane {
namespace {

// Tokens up to this long are copied as one fixed-size block, which the compiler
// turns into a few moves instead of a library call. The buffer always has this
// many bytes behind the last byte read, so the block never runs past it.
constexpr std::size_t SHORT_TOKEN = 16;
constexpr std::size_t SPARE_BYTES = SHORT_TOKEN;
constexpr std::size_t FIRST_BLOCK = 16384;
constexpr std::size_t INITIAL_BUFFER_SIZE = FIRST_BLOCK + SPARE_BYTES;
constexpr char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// The tag names of codes 300..337, in code order.
constexpr std::string_view TAG_NAMES[] = {
    "Event",      "Site",         "Date",        "Round",       "White",     "Black",
    "Result",     "WhiteTitle",   "BlackTitle",  "WhiteElo",    "BlackElo",  "WhiteUSCF",
    "BlackUSCF",  "WhiteNA",      "BlackNA",     "WhiteType",   "BlackType", "EventDate",
    "EventSponsor", "Section",    "Stage",       "Board",       "Opening",   "Variation",
    "SubVariation", "ECO",        "NIC",         "Time",        "UTCTime",   "UTCDate",
    "TimeControl", "SetUp",       "FEN",         "Termination", "Annotator", "Mode",
    "PlyCount",   "LongECO",
};
static_assert(sizeof(TAG_NAMES) / sizeof(TAG_NAMES[0]) == TOK_TAG_LONG_ECO - TOK_TAG_EVENT + 1);

// The table's names grouped by length, so that a name is compared only with
// the few of its own length: every game has a dozen tag lines. A group is
// ended by -1 or by its last slot; a length with more names than the slots
// would not compile.
constexpr std::size_t longest_tag_name() {
  std::size_t longest = 0;
  for (const std::string_view name : TAG_NAMES) longest = std::max(longest, name.size());
  return longest;
}
constexpr std::size_t LONGEST_TAG_NAME = longest_tag_name();
constexpr int NAMES_PER_LENGTH = 8;
struct TagNamesByLength {
  std::int8_t index[LONGEST_TAG_NAME + 1][NAMES_PER_LENGTH];
};

constexpr TagNamesByLength group_tag_names() {
  TagNamesByLength groups{};
  for (auto& group : groups.index) {
    for (auto& slot : group) slot = -1;
  }
  for (int i = 0; i < TOK_TAG_LONG_ECO - TOK_TAG_EVENT + 1; ++i) {
    auto& group = groups.index[TAG_NAMES[i].size()];
    int slot = 0;
    while (group[slot] >= 0) ++slot;
    group[slot] = static_cast<std::int8_t>(i);
  }
  return groups;
}

constexpr TagNamesByLength TAG_NAMES_BY_LENGTH = group_tag_names();

// The names of one length are compared with a length the compiler knows,
// which it does with a few loads instead of a library call.
template <std::size_t LENGTH>
int tag_code_of_length(const char* name) {
  for (const std::int8_t i : TAG_NAMES_BY_LENGTH.index[LENGTH]) {
    if (i < 0) break;
    if (std::memcmp(TAG_NAMES[i].data(), name, LENGTH) == 0) return TOK_TAG_EVENT + i;
  }
  return TOK_TAG_OTHER;
}

// Picks the comparison for the name's length: one test of the length for
// each possible one, as a switch would do.
template <std::size_t... LENGTHS>
int tag_code_by_length(const char* name, std::size_t length, std::index_sequence<LENGTHS...>) {
  int code = TOK_TAG_OTHER;
  static_cast<void>(((length == LENGTHS ? (code = tag_code_of_length<LENGTHS>(name), true) : false) || ...));
  return code;
}

int tag_code(const char* name, std::size_t length) {
  if (length > LONGEST_TAG_NAME) return TOK_TAG_OTHER;
  return tag_code_by_length(name, length, std::make_index_sequence<LONGEST_TAG_NAME + 1>{});
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_file(int c) { return c >= 'a' && c <= 'h'; }
constexpr bool is_rank(int c) { return c >= '1' && c <= '8'; }
constexpr bool is_capture(int c) { return c == 'x' || c == 'X'; }
constexpr bool is_blank(int c) { return c == ' ' || c == '\t'; }
constexpr bool is_white_space(int c) { return is_blank(c) || c == '\n'; }
constexpr bool is_piece(int c) {
  return c == 'K' || c == 'Q' || c == 'N' || c == 'B' || c == 'R' || c == 'P';
}
// What the loop between tokens asks of a byte, one table read for each
// question: blank, tab and newline are skipped; ';' and '%' discard the rest
// of the line.
enum ByteClass : std::uint8_t { SKIPPED_SPACE = 1, LINE_DISCARD = 2 };
struct ByteClasses {
  std::uint8_t of[256];
};
constexpr ByteClasses make_byte_classes() {
  ByteClasses classes{};
  for (int c = 0; c < 256; ++c) {
    if (is_white_space(c)) classes.of[c] = SKIPPED_SPACE;
    if (c == ';' || c == '%') classes.of[c] = LINE_DISCARD;
  }
  return classes;
}
constexpr ByteClasses BYTE_CLASSES = make_byte_classes();
inline bool is_skipped_space(char c) { return (BYTE_CLASSES.of[static_cast<unsigned char>(c)] & SKIPPED_SPACE) != 0; }

constexpr bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_name_char(int c) { return is_letter(c) || is_digit(c) || c == '_'; }

// --- The reader -------------------------------------------------------------

// Makes the buffer larger; false (the scanner failed) when no memory is left.
bool grow_buffer(Scanner& s) {
  try {
    s.buffer.resize(s.buffer.empty() ? INITIAL_BUFFER_SIZE : s.buffer.size() * 2);
  } catch (const std::exception&) {
    s.failure = SCAN_NO_MEMORY;
    return false;
  }
  return true;
}

// The input cannot be read on: the scanner behaves as at the end of the
// input, and next_token reports the failure.
void fail(Scanner& s, ScanFailure failure, const StreamError& error = {}) {
  s.failure = failure;
  s.stream_error = error;
  s.input_done = true;
  s.unusual = true;
}

// Reads the next block behind the unconsumed bytes [start, end), which move to
// the front of the buffer first (their offsets from start stay the same).
void refill(Scanner& s) {
  if (s.start > 0) {
    std::memmove(s.buffer.data(), s.buffer.data() + s.start, s.end - s.start);
    s.end -= s.start;
    s.start = 0;
  }
  // A carriage return held back from the previous block goes in front.
  const std::size_t held = s.pending_cr ? 1 : 0;
  while (s.buffer.size() < s.end + held + 1 + SPARE_BYTES) {
    if (!grow_buffer(s)) {
      fail(s, SCAN_NO_MEMORY);
      return;
    }
  }

  char* base = s.buffer.data();
  const std::size_t block_begin = s.end;
  std::size_t room = s.buffer.size() - s.end - held - SPARE_BYTES;
  if (s.max_read != 0 && room > s.max_read) room = s.max_read;
  if (held) base[s.end] = '\r';
  const ReadResult got = s.input->read(base + s.end + held, room);
  const std::size_t count = got.count;
  if (got.error.failed()) {
    fail(s, got.error.kind == STREAM_INTERRUPTED ? SCAN_INTERRUPTED : SCAN_READ_FAILED, got.error);
  } else if (count == 0) {
    s.input_done = true;
  }
  std::size_t block_end = s.end + held + count;
  s.pending_cr = false;
  // Whether a final carriage return is dropped depends on the next byte. At
  // the end of the input it stays, which more text could have changed.
  if (block_end > block_begin && base[block_end - 1] == '\r') {
    if (s.input_done) {
      s.reached_end = true;
    } else {
      --block_end;
      s.pending_cr = true;
    }
  }
  // Drop each carriage return that stands before a line feed.
  char* first = static_cast<char*>(std::memchr(base + block_begin, '\r', block_end - block_begin));
  if (first != nullptr) {
    // Line by line: each step starts on a carriage return and moves the
    // bytes up to the next one.
    char* out = first;
    const char* in = first;
    const char* stop = base + block_end;
    while (in < stop) {
      if (in + 1 < stop && in[1] == '\n') {
        ++in;
      } else {
        *out++ = *in++;
      }
      const void* next_cr = std::memchr(in, '\r', static_cast<std::size_t>(stop - in));
      const char* next = next_cr != nullptr ? static_cast<const char*>(next_cr) : stop;
      const std::size_t run = static_cast<std::size_t>(next - in);
      std::memmove(out, in, run);
      out += run;
      in = next;
    }
    block_end = static_cast<std::size_t>(out - base);
  }
  s.end = block_end;
}

// Makes at least `count` unconsumed bytes available unless the input ends
// first; returns whether they are there.
bool ensure(Scanner& s, std::size_t count) {
  while (s.end - s.start < count) {
    if (s.input_done) {
      s.reached_end = true;
      return false;
    }
    refill(s);
  }
  return true;
}

// Consumes input up to and including the next `stop` byte, or to the end;
// newlines on the way are counted when `count_lines` is set. With `keep_stop`
// the stop byte itself is left unconsumed. Returns whether the byte was found.
bool skip_past(Scanner& s, char stop, bool count_lines, bool keep_stop) {
  for (;;) {
    if (s.start == s.end) {
      if (s.input_done) {
        s.reached_end = true;
        return false;
      }
      refill(s);
      continue;
    }
    const char* base = s.buffer.data();
    const void* found = std::memchr(base + s.start, stop, s.end - s.start);
    const std::size_t until = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - base) : s.end;
    if (count_lines) s.line_number += static_cast<std::uint32_t>(std::count(base + s.start, base + until, '\n'));
    if (found != nullptr) {
      s.start = keep_stop ? until : until + 1;
      return true;
    }
    s.start = s.end;
  }
}

// Consumes input up to and including the next newline, or to the end.
void skip_rest_of_line(Scanner& s) {
  if (skip_past(s, '\n', false, false)) {
    ++s.line_number;
    s.at_line_start = true;
  }
}

// The bytes of the token being matched, counted from its first byte. Within
// the part already read a byte costs one comparison; past it more input is
// read. A token is never looked at beyond TOKEN_LIMIT: the matcher is told the
// input ends there, and token_overflow records that it did not.
class Lookahead {
 public:
  explicit Lookahead(Scanner& s) : s_(s) { refresh(); }

  // The byte at `offset`, or -1 past the end of the input or of TOKEN_LIMIT.
  int at(std::size_t offset) {
    if (offset < available_) return static_cast<unsigned char>(data_[offset]);
    return at_the_edge(offset);
  }
  // The offset of the first `byte` at or after `from`, or NOT_FOUND when the
  // input ends first or the token would pass TOKEN_LIMIT (which at() notes).
  // The same bytes are looked at as by at() one at a time.
  std::size_t find(std::size_t from, char byte) {
    std::size_t i = from;
    for (;;) {
      if (i < available_) {
        const void* hit = std::memchr(data_ + i, byte, available_ - i);
        if (hit != nullptr) return static_cast<std::size_t>(static_cast<const char*>(hit) - data_);
        i = available_;
      }
      if (at(i) < 0) return NOT_FOUND;
    }
  }
  static constexpr std::size_t NOT_FOUND = ~std::size_t{0};
  const char* data() const { return data_; }
  // Whether the token was looked at past the bytes read when matching began:
  // only then can the input have failed or the token have run too long.
  bool went_past_start() const { return went_past_; }
  Scanner& scanner() { return s_; }

 private:
  // A read may move the bytes, so the view is taken again after each.
  void refresh() {
    data_ = s_.buffer.data() + s_.start;
    available_ = std::min(s_.end - s_.start, TOKEN_LIMIT + 1);
  }
  int at_the_edge(std::size_t offset) {
    went_past_ = true;
    if (offset > TOKEN_LIMIT) {
      s_.token_overflow = true;
      return -1;
    }
    const bool there = ensure(s_, offset + 1);
    refresh();
    return there ? static_cast<unsigned char>(data_[offset]) : -1;
  }

  Scanner& s_;
  const char* data_ = nullptr;
  std::size_t available_ = 0;
  bool went_past_ = false;
};

// The first bytes of a token in the buffer, when at least WINDOW of them have
// been read: a byte costs no test of what was read, and nothing more is ever
// read. A matcher that looks past the window learns -1 and the view notes it;
// what it matched then does not count, and the token is matched again with a
// Lookahead.
class InPlace {
 public:
  static constexpr std::size_t WINDOW = SHORT_TOKEN;
  explicit InPlace(const char* data) : data_(data) {}
  int at(std::size_t offset) {
    if (offset < WINDOW) return static_cast<unsigned char>(data_[offset]);
    beyond_ = true;
    return -1;
  }
  bool looked_beyond() const { return beyond_; }

 private:
  const char* data_;
  bool beyond_ = false;
};
static_assert(InPlace::WINDOW == PLAIN_TOKEN_BYTES);

// --- The matchers -------------------------------------------------------------
// Each returns the token code and sets `length`; 0 as length means that only
// the single-character rule applies. The matchers of move numbers, results and
// moves read their bytes through either view, Lookahead or InPlace: the same
// rules whichever reads.

// '[' at line start: a tag line, or length 0.
//
// Besides the 38 names of the table, any name that the PGN standard allows is
// a tag line (code 338): "Tag names ... are composed exclusively of letters,
// digits, and the underscore character." The name must also begin with a
// letter, as every tag name in use does, so that a bracketed number or sign at
// the start of a line stays what it was. Today's files carry many such tags
// (WhiteFideId, WhiteClock, ...), and as single characters they would fail
// every game that has one.
int match_tag_line(Lookahead& in, std::size_t& length) {
  length = 0;
  if (!is_letter(in.at(1))) return 0;
  std::size_t i = 2;
  while (is_name_char(in.at(i))) ++i;
  const std::size_t name_end = i;
  if (in.at(i) != ' ') return 0;
  ++i;
  // A ']' before the end of the line; the last line without a newline is no
  // tag line.
  const std::size_t line_end = in.find(i, '\n');
  if (line_end == Lookahead::NOT_FOUND) return 0;
  if (std::memchr(in.data() + i, ']', line_end - i) == nullptr) return 0;
  length = line_end;
  return tag_code(in.data() + 1, name_end - 1);
}

// A digit: move numbers, results, castling with zeros.
template <class Bytes>
int match_digit(Bytes& in, int c, std::size_t& length) {
  const int c1 = in.at(1);
  if (c == '1') {
    if ((c1 == '-' || c1 == ':') && in.at(2) == '0') {
      length = 3;
      return TOK_WHITE_WINS;
    }
    if (c1 == '/' && in.at(2) == '2') {
      const int c3 = in.at(3);
      if ((c3 == '-' || c3 == ':') && in.at(4) == '1' && in.at(5) == '/' && in.at(6) == '2') {
        length = 7;
      } else {
        length = 3;
      }
      return TOK_DRAWN;
    }
  } else if (c == '0') {
    if (c1 == '-' && in.at(2) == '0') {
      if (in.at(3) == '-' && in.at(4) == '0') {
        length = 5;
        return TOK_CASTLE_QUEENSIDE;
      }
      length = 3;
      return TOK_CASTLE_KINGSIDE;
    }
    if ((c1 == '-' || c1 == ':') && in.at(2) == '1') {
      length = 3;
      return TOK_BLACK_WINS;
    }
  }
  std::size_t i = 1;
  while (is_digit(in.at(i))) ++i;
  while (is_blank(in.at(i))) ++i;
  if (in.at(i) != '.') {
    length = i;
    return TOK_MOVE_NUMBER;
  }
  const std::size_t after_point = i + 1;
  std::size_t k = after_point;
  while (is_blank(in.at(k))) ++k;
  std::size_t points = 0;
  while (in.at(k + points) == '.') ++points;
  if (points >= 2) {
    length = k + (points & ~static_cast<std::size_t>(1));
    return TOK_MOVE_NUMBER_BLACK;
  }
  length = after_point;
  return TOK_MOVE_NUMBER;
}

// A file letter a..h: pawn moves, and "draw".
template <class Bytes>
int match_pawn(Bytes& in, int c, std::size_t& length) {
  const int c1 = in.at(1);
  if (is_rank(c1)) {
    const int c2 = in.at(2);
    if (c2 == '=' && is_piece(in.at(3))) {
      length = 4;
      return TOK_PAWN_PROMOTION;
    }
    if (is_piece(c2)) {
      length = 3;
      return TOK_PAWN_PROMOTION;
    }
    length = 2;
    return TOK_PAWN_MOVE;
  }
  // After the capture mark the rules go on at offset 2, otherwise at 1.
  std::size_t to = 0;
  if (is_capture(c1) && is_file(in.at(2))) {
    to = 2;
  } else if (is_file(c1)) {
    to = 1;
  }
  if (to != 0) {
    const int r = in.at(to + 1);
    if (is_rank(r)) {
      const int p = in.at(to + 2);
      if (p == '=' && is_piece(in.at(to + 3))) {
        length = to + 4;
        return TOK_PAWN_CAPTURE_PROMOTION;
      }
      if (is_piece(p)) {
        length = to + 3;
        return TOK_PAWN_CAPTURE_PROMOTION;
      }
      length = to + 2;
      return TOK_PAWN_CAPTURE;
    }
    if (r == '=' && is_piece(in.at(to + 2))) {
      length = to + 3;
      return TOK_PAWN_CAPTURE_FILE_PROMOTION;
    }
    if (is_piece(r)) {
      length = to + 2;
      return TOK_PAWN_CAPTURE_FILE_PROMOTION;
    }
    length = to + 1;
    return TOK_PAWN_CAPTURE_FILE;
  }
  if (c == 'd' && c1 == 'r' && in.at(2) == 'a' && in.at(3) == 'w') {
    length = 4;
    return TOK_DRAWN;
  }
  length = 0;
  return 0;
}

// A piece letter K Q N B R P.
template <class Bytes>
int match_piece(Bytes& in, std::size_t& length) {
  const int c1 = in.at(1);
  const int c2 = in.at(2);
  if (is_file(c1)) {
    if (is_rank(c2)) {
      const int c3 = in.at(3);
      if (is_capture(c3) && is_file(in.at(4)) && is_rank(in.at(5))) {
        length = 6;
        return TOK_PIECE_CAPTURE_FROM_SQUARE;
      }
      if (is_file(c3) && is_rank(in.at(4))) {
        length = 5;
        return TOK_PIECE_MOVE_FROM_SQUARE;
      }
      length = 3;
      return TOK_PIECE_MOVE;
    }
    if (is_file(c2) && is_rank(in.at(3))) {
      length = 4;
      return TOK_PIECE_MOVE_FROM_FILE;
    }
    if (is_capture(c2) && is_file(in.at(3)) && is_rank(in.at(4))) {
      length = 5;
      return TOK_PIECE_CAPTURE_FROM_FILE;
    }
  } else if (is_rank(c1)) {
    if (is_file(c2) && is_rank(in.at(3))) {
      length = 4;
      return TOK_PIECE_MOVE_FROM_RANK;
    }
    if (is_capture(c2) && is_file(in.at(3)) && is_rank(in.at(4))) {
      length = 5;
      return TOK_PIECE_CAPTURE_FROM_RANK;
    }
  } else if (is_capture(c1) && is_file(c2) && is_rank(in.at(3))) {
    length = 4;
    return TOK_PIECE_CAPTURE;
  }
  length = 0;
  return 0;
}

// 'O' or 'o': castling written with that same letter.
template <class Bytes>
int match_castle(Bytes& in, int c, std::size_t& length) {
  if (in.at(1) == '-' && in.at(2) == c) {
    if (in.at(3) == '-' && in.at(4) == c) {
      length = 5;
      return TOK_CASTLE_QUEENSIDE;
    }
    length = 3;
    return TOK_CASTLE_KINGSIDE;
  }
  length = 0;
  return 0;
}

// '{': the length of the comment up to its first '}', or 0 when the input
// ends before one.
std::size_t match_comment(Lookahead& in) {
  Scanner& s = in.scanner();
  if (s.brace_unclosed) return 0;
  // The closing brace is looked for within TOKEN_LIMIT bytes only.
  const std::size_t close = in.find(1, '}');
  if (close != Lookahead::NOT_FOUND) return close + 1;
  // Past TOKEN_LIMIT the comment is too long (at() noted it). Otherwise
  // everything after this point is in the buffer and holds no '}', so later
  // braces need not search again.
  if (!s.token_overflow) s.brace_unclosed = true;
  return 0;
}

char* token_storage(Scanner& s, std::size_t length) {
  if (s.text.size() < length + 1) s.text.resize(std::max(length, SHORT_TOKEN) + 1);
  s.token_text = s.text.data();
  s.token_length = length;
  return s.text.data();
}

void take_token(Scanner& s, std::size_t length) {
  const char* in = s.buffer.data() + s.start;
  char* out;
  if (length <= SHORT_TOKEN) {
    // The block may run past the token into the buffer's spare bytes, never
    // past either buffer (scanner_set_input makes the text storage hold a
    // short token); the NUL after the token ends what counts.
    out = s.text.data();
    s.token_text = out;
    s.token_length = length;
    std::memcpy(out, in, SHORT_TOKEN);
  } else {
    out = token_storage(s, length);
    std::memcpy(out, in, length);
  }
  out[length] = '\0';
  s.start += length;
}

// The comment's newlines are counted; newlines and braces become blanks.
void take_comment(Scanner& s, std::size_t length) {
  char* out = token_storage(s, length);
  const char* in = s.buffer.data() + s.start;
  std::uint32_t newlines = 0;
  for (std::size_t i = 0; i < length; ++i) {
    char c = in[i];
    if (c == '\n') {
      ++newlines;
      c = ' ';
    } else if (c == '{' || c == '}') {
      c = ' ';
    }
    out[i] = c;
  }
  out[length] = '\0';
  s.line_number += newlines;
  s.start += length;
}

int match_token(Lookahead& in, int c, std::size_t& length) {
  length = 1;
  switch (c) {
    case '[':
      if (in.scanner().at_line_start) {
        const int code = match_tag_line(in, length);
        if (length != 0) return code;
        length = 1;
      }
      return c;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return match_digit(in, c, length);
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h': {
      const int code = match_pawn(in, c, length);
      if (length != 0) return code;
      length = 1;
      return c;
    }
    case 'K': case 'Q': case 'N': case 'B': case 'R': case 'P': {
      const int code = match_piece(in, length);
      if (length != 0) return code;
      length = 1;
      return c;
    }
    case 'O': case 'o': {
      const int code = match_castle(in, c, length);
      if (length != 0) return code;
      length = 1;
      return c;
    }
    case '+': return TOK_CHECK;
    case '#': return TOK_MATE;
    case '!': {
      const int c1 = in.at(1);
      if (c1 == '?') { length = 2; return TOK_INTERESTING_MOVE; }
      if (c1 == '!') { length = 2; return TOK_VERY_GOOD_MOVE; }
      return TOK_GOOD_MOVE;
    }
    case '?': {
      const int c1 = in.at(1);
      if (c1 == '!') { length = 2; return TOK_DUBIOUS_MOVE; }
      if (c1 == '?') { length = 2; return TOK_VERY_POOR_MOVE; }
      return TOK_POOR_MOVE;
    }
    case '$': {
      const int c1 = in.at(1);
      if (is_digit(c1)) {
        std::size_t i = 2;
        while (is_digit(in.at(i))) ++i;
        length = i;
        return TOK_NAG;
      }
      if (c1 == '#') { length = 2; return TOK_DOLLAR_HASH; }
      if (c1 == 'N') { length = 2; return TOK_DOLLAR_N; }
      return c;
    }
    case '*': return TOK_UNFINISHED;
    case '{': {
      const std::size_t comment = match_comment(in);
      if (comment != 0) {
        length = comment;
        return TOK_COMMENT;
      }
      return c;
    }
    case '(': return TOK_VARIATION_START;
    case ')': return TOK_VARIATION_END;
    default:
      // Bytes 128..255 come back as -128..-1, a NUL byte as 0.
      return static_cast<signed char>(static_cast<unsigned char>(c));
  }
}

// No token: the end of the input, or TOK_INPUT_FAILED once a read failed.
int no_token(Scanner& s) {
  s.token_text = "";
  s.token_length = 0;
  return s.failure != SCAN_OK ? TOK_INPUT_FAILED : TOK_END;
}

// The rare cases at the start of next_token. False when `code` is what the
// call returns; true when scanning goes on.
bool begin_call(Scanner& s, int& code) {
  if (s.pushed_back >= 0) {
    code = s.pushed_back;
    s.pushed_back = -1;
    return false;
  }
  if (s.input == nullptr) {
    code = no_token(s);
    return false;
  }
  if (!s.bom_checked) {
    s.bom_checked = true;
    if (ensure(s, 3) && std::memcmp(s.buffer.data() + s.start, UTF8_BYTE_ORDER_MARK, 3) == 0) s.start += 3;
  }
  if (s.failure != SCAN_OK) {
    code = no_token(s);
    return false;
  }
  s.unusual = false;
  return true;
}

// Consumes blanks, tabs and newlines in the buffer, counting the lines.
void skip_white_space(Scanner& s) {
  const char* base = s.buffer.data();
  std::size_t i = s.start;
  const std::size_t end = s.end;
  if (i == end || !is_skipped_space(base[i])) return;
  std::uint32_t line_number = s.line_number;
  bool at_line_start = s.at_line_start;
  do {
    if (base[i] == '\n') {
      ++line_number;
      at_line_start = true;
    } else {
      at_line_start = false;
    }
    ++i;
  } while (i < end && is_skipped_space(base[i]));
  s.start = i;
  s.line_number = line_number;
  s.at_line_start = at_line_start;
}

// The token that began with `c` could not be kept: the input failed while it
// was read, or it is longer than TOKEN_LIMIT.
int give_up_token(Scanner& s, int c) {
  s.token_text = "";
  s.token_length = 0;
  if (s.failure != SCAN_OK) return TOK_INPUT_FAILED;  // it may have been cut off where the input failed
  // Too long to keep: skip the rest of it. A comment ends at its closing
  // brace; any other token is cut off at the end of its line.
  s.token_overflow = false;
  if (c == '{') {
    skip_past(s, '}', true, false);
  } else {
    skip_past(s, '\n', false, true);
  }
  const bool tag_line = c == '[' && s.at_line_start;
  s.at_line_start = false;
  return tag_line ? TOK_TOO_LONG_TAG : TOK_TOO_LONG;
}

// Matches and takes the token that begins with the byte `c` at start.
int scan_token(Scanner& s, int c) {
  s.token_line = s.line_number;
  std::size_t length = 1;
  Lookahead in(s);
  const int code = match_token(in, c, length);
  if (in.went_past_start() && (s.failure != SCAN_OK || s.token_overflow)) return give_up_token(s, c);
  if (code == TOK_COMMENT) {
    take_comment(s, length);
  } else {
    take_token(s, length);
  }
  s.at_line_start = false;
  return code;
}

}  // namespace

void scanner_set_input(Scanner& s, ByteSource* input) {
  s.input = input;
  if (s.text.size() < SHORT_TOKEN + 1) s.text.resize(SHORT_TOKEN + 1);
  s.failure = SCAN_OK;
  s.stream_error = StreamError{};
  s.token_text = "";
  s.token_length = 0;
  s.start = 0;
  s.end = 0;
  s.at_line_start = true;
  s.input_done = false;
  s.bom_checked = false;
  s.pending_cr = false;
  s.brace_unclosed = false;
  s.token_overflow = false;
  s.reached_end = false;
  s.pushed_back = -1;
  s.unusual = true;
}

void push_back_token(Scanner& s, int code) {
  s.pushed_back = code;
  s.unusual = true;
}

bool skip_lines(Scanner& s, std::uint32_t line) {
  while (s.line_number < line) {
    if (!skip_past(s, '\n', false, false)) return false;
    ++s.line_number;
  }
  s.at_line_start = true;
  return true;
}

bool peek_plain_token(Scanner& s, PlainToken& token) {
  if (s.unusual) return false;
  skip_white_space(s);
  if (s.end - s.start < InPlace::WINDOW) return false;
  const char* data = s.buffer.data() + s.start;
  const int c = static_cast<unsigned char>(data[0]);
  InPlace in(data);
  std::size_t length = 1;
  int code;
  switch (c) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      code = match_digit(in, c, length);
      break;
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g': case 'h':
      code = match_pawn(in, c, length);
      break;
    case 'K': case 'Q': case 'N': case 'B': case 'R': case 'P':
      code = match_piece(in, length);
      break;
    case 'O': case 'o':
      code = match_castle(in, c, length);
      break;
    case '+': code = TOK_CHECK; break;
    case '#': code = TOK_MATE; break;
    default: return false;
  }
  if (in.looked_beyond() || length == 0) return false;
  if (!is_move_number_token(code) && !is_move_token(code) && code != TOK_CHECK && code != TOK_MATE) return false;
  token.code = code;
  token.text = data;
  token.length = length;
  return true;
}

void take_plain_token(Scanner& s, const PlainToken& token) {
  s.token_line = s.line_number;
  s.start += token.length;
  s.at_line_start = false;
}

int next_token(Scanner& s) {
  if (s.unusual) {
    int code = TOK_END;
    if (!begin_call(s, code)) return code;
  }
  for (;;) {
    skip_white_space(s);
    if (s.start == s.end) {
      if (s.input_done) return no_token(s);
      refill(s);
      if (s.failure != SCAN_OK) return no_token(s);
      continue;
    }
    const int c = static_cast<unsigned char>(s.buffer[s.start]);
    if ((BYTE_CLASSES.of[c] & LINE_DISCARD) != 0) {
      ++s.start;
      skip_rest_of_line(s);
      if (s.failure != SCAN_OK) return no_token(s);
      continue;
    }
    return scan_token(s, c);
  }
}

}  // namespace orvane
