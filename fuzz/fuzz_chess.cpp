// The counted chess core (move_index.h) and the dispatch over it (notation.h)
// against the generated list, on any board the input makes.
//
// The list (generate_moves, parse_move, san_text, attack_count,
// leaves_king_attacked, no_escape, play_move) defines every answer. The
// counted functions must give the same answers wherever BoardView::fast_path
// holds; stored_move, find_move and move_san, which a replay calls, must give
// them everywhere, losses past the list's capacity included; play_entry must
// follow play_move for any entry on any board. On a difference the target
// prints one line (the board as 64 codes, and as FEN when it is ordinary, the
// side, what differed and both values) and aborts.
//
// Input:
//   64 bytes   the board, square 0 (a1) first; see board_code
//   1 byte     ep_file: 0..9 mostly, now and then an odd value
//   1 byte     a third side value besides 0 and 1 (any nonzero is black; 0
//              and 1 become 8); its low bit is the side that starts the line
//   1 byte     mode: bits 0-1 zero keep the board's bytes as they are (odd
//              codes, pawns on their last rank), otherwise they are made
//              ordinary; bits 2-7 pick the entries whose SAN is compared
//              where not every entry's is (see Sample)
//   1 byte     number of tokens (mod 5), then for each: a kind byte, a length
//              byte and that many text bytes (see token_char)
//   1 byte     number of arbitrary entries (mod 5), then three bytes each:
//              from, to, promotion
//   the rest   up to MAX_PLIES choices among the legal entries: a line played
//              on the view with play_entry and on the position with play_move
// Missing bytes read as 0.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chess/fen.h"
#include "chess/move_index.h"
#include "chess/notation.h"
#include "chess/position.h"
// Shared with the chess tests; free of GoogleTest.
#include "../tests/chess/move_reference.h"

namespace {

using namespace orvane;
using test::expected_fast_path;
using test::move_name;
using test::same_entry;

constexpr int MAX_TOKENS = 4;
constexpr int MAX_ENTRIES = 4;
constexpr int MAX_TOKEN_LENGTH = 10;
constexpr int MAX_PLIES = 8;
// Past this many entries the texts of only every fourth entry's SAN are
// parsed: a list that long is one of many queens, where each parse generates
// the whole list again.
constexpr int PARSE_EVERY_LIMIT = 64;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// ---- Reports ------------------------------------------------------------------

std::string quoted(const char* text) { return text == nullptr ? "null" : "\"" + std::string(text) + "\""; }

std::string match_text(const SanMatch& match) {
  if (match.error != SanError::NONE) return "error " + std::to_string(static_cast<int>(match.error));
  return "index " + std::to_string(match.index) + " " + move_name(match.entry);
}

std::string san_description(const SanText& san) {
  return quoted(san.text) + " length " + std::to_string(san.length) + " dropped " + std::to_string(san.dropped);
}

// The board of the comparison, for the report.
struct Where {
  const Position* position;
  int side;
  int ply;  // in the line; 0 for the input's board
};

[[noreturn]] void differ(const Where& where, const std::string& what, const std::string& got,
                         const std::string& expected) {
  std::string codes;
  char hex[4];
  for (int square = 0; square < 64; ++square) {
    std::snprintf(hex, sizeof hex, "%02x", where.position->board[square]);
    codes += hex;
  }
  std::string fen = "(no FEN)";
  if (make_board_view(*where.position).fast_path) {
    FenPosition as_fen;
    std::memcpy(as_fen.board, where.position->board, 64);
    as_fen.black_to_move = where.side != 0;
    as_fen.ep_file = where.position->ep_file;
    fen = fen_text(as_fen);
  }
  std::fprintf(stderr, "fuzz_chess: board %s ep_file %d [%s] side %d ply %d: %s: counted %s, list %s\n",
               codes.c_str(), static_cast<int>(where.position->ep_file), fen.c_str(), where.side, where.ply,
               what.c_str(), got.c_str(), expected.c_str());
  std::abort();
}

// `what` is a callable giving the comparison's name: the text is made only
// for a report, so that a run spends its time in the chess core.
void expect_equal(const Where& where, long got, long expected, const auto& what) {
  if (got != expected) differ(where, what(), std::to_string(got), std::to_string(expected));
}

void expect_same_entry(const Where& where, const MoveEntry& got, const MoveEntry& expected, const auto& what) {
  if (!same_entry(got, expected)) differ(where, what(), move_name(got), move_name(expected));
}

// ---- Boards -----------------------------------------------------------------------

// An ordinary board keeps the low four bits of each byte, with the codes of no
// piece (7, 8, 15) read as empty and pawns on their own last rank taken off.
std::uint8_t board_code(std::uint8_t byte, int square, bool ordinary) {
  if (!ordinary) return byte;
  const std::uint8_t code = byte & 15;
  if (code == 7 || code == 8 || code == 15) return EMPTY;
  if (code == PAWN && square_rank(square) == 7) return EMPTY;
  if (code == (PAWN | BLACK_BIT) && square_rank(square) == 0) return EMPTY;
  return code;
}

std::int32_t ep_file_of(std::uint8_t byte) {
  static constexpr std::int32_t ODD[] = {10,  11,  12, 13, 14, 15, 16,      100,
                                         255, 256, -1, -2, -9, INT_MAX, INT_MIN, 65536};
  return byte < 0xF0 ? byte % 10 : ODD[byte & 15];
}

// Bytes below 0x80 are taken as they are; the others pick from the letters
// move tokens are made of, so that mutations often give readable tokens.
char token_char(std::uint8_t byte) {
  static constexpr char LETTERS[] = "abcdefgh12345678KQRBNPx=O-+#kqrbnp09iz";
  return byte < 0x80 ? static_cast<char>(byte) : LETTERS[byte % (sizeof LETTERS - 1)];
}

// Every member of a view (the board, ep_file, fast_path, every mask).
void expect_same_view(const Where& where, const BoardView& got, const BoardView& expected, const auto& what) {
  const std::string difference = test::view_difference(got, expected);
  if (!difference.empty()) differ(where, what() + ": view", difference, "the view of the position played");
}

// play_entry on a copy of the view against play_move on a copy of the position.
void expect_plays_alike(const Where& where, const BoardView& view, const MoveEntry& entry) {
  BoardView played_view = view;
  Position played = *where.position;
  const std::uint16_t flags = play_move(played, entry);
  const std::uint16_t view_flags = play_entry(played_view, entry);
  auto what = [&] { return "play_entry " + move_name(entry); };
  expect_equal(where, view_flags, flags, [&] { return what() + " flags"; });
  expect_same_view(where, played_view, make_board_view(played), what);
}

// ---- Tokens --------------------------------------------------------------------------

struct Token {
  int kind;
  bool null_text;
  std::string text;
};

struct Extras {
  std::vector<Token> tokens;
  std::vector<MoveEntry> entries;
};

// The entries whose SAN a comparison writes and parses.
struct Sample {
  int every;   // 1: every entry; n: the entries whose index is `offset` modulo n
  int offset;
  int chosen;  // this entry in any case; -1 for none

  bool takes(int index) const { return index == chosen || index % every == offset % every; }
  bool parses(int index, int count) const {
    return count <= PARSE_EVERY_LIMIT || index == chosen || index % 4 == offset % 4;
  }
};

Extras read_extras(Reader& in) {
  Extras extras;
  for (int n = in.byte() % (MAX_TOKENS + 1); n > 0; --n) {
    const std::uint8_t kind_byte = in.byte();
    // 0, 17 and 18 are no kind, and now and then one far from any.
    static constexpr int FAR_KINDS[] = {-1, -2, -16, 255, 256, 1000, INT_MAX, INT_MIN};
    const int kind = kind_byte >= 0xF8 ? FAR_KINDS[kind_byte & 7] : kind_byte % 19;
    const std::uint8_t length_byte = in.byte();
    Token token{kind, length_byte == 0xFF, {}};
    for (int i = length_byte % (MAX_TOKEN_LENGTH + 1); i > 0 && !token.null_text; --i) {
      token.text += token_char(in.byte());
    }
    extras.tokens.push_back(std::move(token));
  }
  for (int n = in.byte() % (MAX_ENTRIES + 1); n > 0; --n) {
    const std::uint8_t from = in.byte();
    const std::uint8_t to = in.byte();
    extras.entries.push_back(MoveEntry{from, to, in.byte()});
  }
  return extras;
}

// ---- The comparison of one board and side ------------------------------------------------

class Comparison {
 public:
  Comparison(const Where& where, const BoardView& view) : where_(where), view_(view), position_(*where.position) {
    dropped_ = generate_moves(position_, where.side, list_);
  }

  // Everything, on any board: the counted functions only on the fast path.
  void run(const Extras& extras, const Sample& sample) {
    expect_equal(where_, view_.fast_path, expected_fast_path(position_), [] { return std::string("fast_path"); });
    expect_same_view(where_, view_, make_board_view(position_), [] { return std::string("make_board_view"); });
    for (int i = 0; i < list_.move_count; ++i) expect_plays_alike(where_, view_, list_.entries[i]);
    for (const MoveEntry& entry : extras.entries) expect_plays_alike(where_, view_, entry);
    compare_dispatch();
    if (view_.fast_path) compare_counted(extras);
    for (int i = 0; i < list_.move_count; ++i) {
      if (is_off_board(list_.entries[i])) continue;
      if (sample.takes(i)) compare_san(i, sample.parses(i, count()));
    }
    for (const Token& token : extras.tokens) compare_parse(token.kind, token.null_text ? nullptr : token.text.c_str());
  }

 private:
  int count() const { return list_.move_count; }

  int first_index(const MoveEntry& entry) const {
    int first = 0;
    while (!same_entry(list_.entries[first], entry)) ++first;
    return first;
  }

  bool listed(const MoveEntry& entry) const {
    for (int i = 0; i < count(); ++i) {
      if (same_entry(list_.entries[i], entry)) return true;
    }
    return false;
  }

  // stored_move, which a replay calls on every board.
  void compare_dispatch() {
    const int side = where_.side;
    for (int i = -1; i <= count() + 1; ++i) {
      const StoredMove stored = stored_move(view_, side, i, stored_list_);
      if (i >= 0 && i < count()) stored_entries_[i] = stored.entry;
      stored_listed_ = stored.listed;
      auto what = [i](const char* member) { return "stored_move index " + std::to_string(i) + " " + member; };
      const bool in_list = i >= 0 && i < count();
      expect_equal(where_, stored.in_range, in_list, [&] { return what("in_range"); });
      if (in_list) expect_same_entry(where_, stored.entry, list_.entries[i], [&] { return what("entry"); });
      expect_equal(where_, stored.dropped, dropped_, [&] { return what("dropped"); });
      expect_equal(where_, stored.listed, !view_.fast_path || dropped_ > 0, [&] { return what("listed"); });
    }
  }

  // The counted functions themselves, which require the fast path.
  void compare_counted(const Extras& extras) {
    const int side = where_.side;
    for (int square = 0; square < 64; ++square) {
      const int code = position_.board[square];
      auto bit = [square](std::uint64_t mask) { return ((mask >> square) & 1) != 0; };
      auto what = [square](const char* mask) { return std::string(mask) + " at " + test::square_name(square); };
      expect_equal(where_, bit(view_.pieces.occupied), code != 0, [&] { return what("occupied"); });
      expect_equal(where_, bit(view_.pieces.by_colour[1]), code > 8, [&] { return what("by_colour[1]"); });
      expect_equal(where_, bit(view_.pieces.by_kind[code & 7]), code != 0, [&] { return what("by_kind"); });
    }
    const long total = count() + dropped_;
    expect_equal(where_, count_entries(view_, side), total, [] { return std::string("count_entries"); });
    if (surely_fits(view_, side) && dropped_ > 0) {
      differ(where_, "surely_fits", "true", "dropped " + std::to_string(dropped_));
    }
    const ListCensus census = take_census(view_, side);
    expect_equal(where_, census.total, total, [] { return std::string("census total"); });
    for (int i = -1; i <= count() + 1; ++i) {
      const bool in_list = i >= 0 && i < count();
      auto what = [i](const char* how) { return "entry_at_index " + std::to_string(i) + how; };
      const EntryAt at = entry_at_index(view_, side, i);
      const EntryAt at_census = entry_at_index(view_, census, side, i);
      expect_equal(where_, at.in_range, in_list, [&] { return what(" in_range"); });
      expect_equal(where_, at_census.in_range, in_list, [&] { return what(" (census) in_range"); });
      if (in_list) {
        expect_same_entry(where_, at.entry, list_.entries[i], [&] { return what(""); });
        expect_same_entry(where_, at_census.entry, list_.entries[i], [&] { return what(" (census)"); });
      }
    }
    for (int i = 0; i < count(); ++i) {
      const MoveEntry& entry = list_.entries[i];
      auto what = [&](const char* function) { return function + (" " + move_name(entry)); };
      const int first = first_index(entry);
      expect_equal(where_, index_of_entry(view_, side, entry), first, [&] { return what("index_of_entry"); });
      expect_equal(where_, index_of_entry(view_, census, side, entry), first,
                   [&] { return what("index_of_entry (census)"); });
      if (!is_off_board(entry)) {
        expect_equal(where_, entry_leaves_king_attacked(view_, side, entry),
                     leaves_king_attacked(position_, side, entry), [&] { return what("entry_leaves_king_attacked"); });
      }
    }
    // Entries the list does not hold (when it has lost none it holds them all).
    if (dropped_ == 0) {
      for (const MoveEntry& entry : extras.entries) {
        if (listed(entry)) continue;
        expect_equal(where_, index_of_entry(view_, side, entry), -1,
                     [&] { return "index_of_entry (not listed) " + move_name(entry); });
      }
    }
    expect_equal(where_, attacks_enemy_king(view_, side), attack_count(position_, side) != 0,
                 [] { return std::string("attacks_enemy_king"); });
    MoveList replies;
    int replies_dropped = 0;
    const bool none = no_escape(position_, side, replies, replies_dropped);
    expect_equal(where_, no_escape_from(view_, side), none, [] { return std::string("no_escape_from"); });
  }

  // The SAN of entry `index`, written every way, then every text of it parsed.
  void compare_san(int index, bool parse) {
    const int side = where_.side;
    const MoveEntry entry = list_.entries[index];
    const SanText expected = san_text(position_, list_, index, side);
    auto expect_san = [&](const char* function, const SanText& got) {
      if (std::strcmp(got.text, expected.text) != 0 || got.length != expected.length ||
          got.dropped != expected.dropped) {
        differ(where_, std::string(function) + " " + move_name(entry), san_description(got),
               san_description(expected));
      }
    };
    // The dispatch as a replay uses it: the list's text when stored_move
    // needed the list, the counted text otherwise.
    expect_san("move_san",
               move_san(view_, side, stored_entries_[index], index, stored_listed_ ? &stored_list_ : nullptr));
    expect_san("move_san with the list", move_san(view_, side, entry, index, &list_));
    if (view_.fast_path) {
      expect_san("write_san", write_san(view_, side, entry));
      if (dropped_ == 0) expect_san("write_san, list fits", write_san(view_, side, entry, true));
    }
    if (!parse) return;
    for (const auto& [kind, text] : test::san_readings(expected.text)) compare_parse(kind, text.c_str());
  }

  // parse_move against find_move everywhere and the counted resolvers on the fast path.
  void compare_parse(int kind, const char* text) {
    const int side = where_.side;
    MoveList parsed;
    int dropped = 0;
    const SanMatch expected = parse_move(position_, side, kind, text, parsed, dropped);
    auto what = [&](const char* function) {
      return std::string(function) + " kind " + std::to_string(kind) + " " + quoted(text);
    };
    auto expect_match = [&](const char* function, const SanMatch& got) {
      const bool same = got.error == expected.error &&
                        (expected.error != SanError::NONE ||
                         (got.index == expected.index && same_entry(got.entry, expected.entry)));
      if (!same) differ(where_, what(function), match_text(got), match_text(expected));
    };
    if (expected.error == SanError::NONE) {
      if (expected.index < 0 || expected.index >= count()) {
        differ(where_, what("parse_move index"), "-", std::to_string(expected.index));
      }
      expect_same_entry(where_, expected.entry, list_.entries[expected.index],
                        [&] { return what("parse_move entry"); });
    }
    MoveList scratch;
    int found_dropped = -1;
    expect_match("find_move", find_move(view_, side, kind, text, scratch, found_dropped));
    expect_equal(where_, found_dropped, dropped, [&] { return what("find_move dropped"); });
    if (!view_.fast_path) return;
    expect_match("resolve_san", resolve_san(view_, side, kind, text));
    expect_match("resolve_san (census)", resolve_san(view_, take_census(view_, side), side, kind, text));
    SanMatch fitting{};
    const bool fits = resolve_san_if_fits(view_, side, kind, text, fitting);
    if (kind >= KIND_PAWN_MOVE && kind <= KIND_CASTLE_QUEENSIDE) {
      expect_equal(where_, fits, dropped == 0, [&] { return what("resolve_san_if_fits fits"); });
    }
    if (fits) expect_match("resolve_san_if_fits", fitting);
  }

  Where where_;
  const BoardView& view_;
  const Position& position_;
  MoveList list_;
  int dropped_;
  // What stored_move gave for each index, as a replay keeps it for move_san.
  MoveEntry stored_entries_[MOVE_LIST_CAPACITY];
  MoveList stored_list_;
  bool stored_listed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  std::uint8_t bytes[64];
  for (std::uint8_t& byte : bytes) byte = in.byte();
  Position position{};
  position.ep_file = ep_file_of(in.byte());
  const std::uint8_t side_byte = in.byte();
  const std::uint8_t mode = in.byte();
  const bool ordinary = (mode & 3) != 0;
  const int offset = mode >> 2;
  for (int square = 0; square < 64; ++square) position.board[square] = board_code(bytes[square], square, ordinary);
  const Extras extras = read_extras(in);

  const int odd_side = side_byte > 1 ? side_byte : 8;
  const BoardView view = make_board_view(position);
  Comparison(Where{&position, 0, 0}, view).run(extras, Sample{1, offset, -1});
  Comparison(Where{&position, 1, 0}, view).run(extras, Sample{1, offset, -1});
  Comparison(Where{&position, odd_side, 0}, view).run(extras, Sample{8, offset, -1});

  // A line of legal moves: the view played move by move must stay the view of
  // the position reached, and each position is compared for its side to move.
  int side = side_byte & 1;
  BoardView running = view;
  for (int ply = 1; ply <= MAX_PLIES && !in.empty(); ++ply) {
    const Where where{&position, side, ply - 1};
    MoveList list;
    generate_moves(position, side, list);
    const std::vector<int> legal = test::legal_indexes(position, side, list);
    if (legal.empty()) break;
    const int chosen = legal[in.byte() % legal.size()];
    const MoveEntry entry = list.entries[chosen];
    if (ply > 1) Comparison(where, running).run(Extras{}, Sample{16, offset, chosen});
    const std::uint16_t flags = play_move(position, entry);
    const std::uint16_t view_flags = play_entry(running, entry);
    const Where after{&position, side, ply};
    expect_equal(after, view_flags, flags, [&] { return "line: play_entry flags " + move_name(entry); });
    expect_same_view(after, running, make_board_view(position), [&] { return "line: after " + move_name(entry); });
    side = side != 0 ? 0 : 1;
  }
  return 0;
}
