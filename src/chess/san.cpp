// The SAN writer and the SAN parser.
//
// Writing and reading share one source of truth: a text move is resolved by
// matching it against the generated list, and the list index is what a stored
// game records.

#include <bit>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chess/position.h"

namespace orvane {

namespace {

constexpr bool is_square(int square) { return square >= 0 && square < 64; }


// Writes the indices (in list order) of the first `count` entries whose
// destination is `destination` into `found`, and returns how many there are.
// Both SAN directions look only at such entries, a few of a list of dozens.
int entries_to(const MoveList& list, int count, int destination, std::uint8_t* found) {
  if (count > MOVE_LIST_CAPACITY) count = MOVE_LIST_CAPACITY;
  if (destination < 0 || destination > 255 || count <= 0) return 0;
  int n = 0;
#if defined(__SSE2__)
  // Sixteen entries are 48 bytes, three vectors; a destination byte sits at
  // every third position from 1 on.
  static_assert(sizeof(MoveEntry) == 3 && sizeof(MoveList::entries) % 48 == 0, "entries are packed bytes");
  constexpr std::uint64_t DESTINATION_BYTES = 0x0000492492492492ull;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.entries);
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(destination));
  for (int first = 0; first < count; first += 16) {
    const std::uint8_t* block = bytes + 3 * first;
    std::uint64_t equal = 0;
    for (int part = 0; part < 3; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      equal |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)))} << (16 * part);
    }
    equal &= DESTINATION_BYTES;
    const int in_block = count - first < 16 ? count - first : 16;
    if (in_block < 16) equal &= (std::uint64_t{1} << (3 * in_block)) - 1;
    while (equal != 0) {
      found[n++] = static_cast<std::uint8_t>(first + std::countr_zero(equal) / 3);
      equal &= equal - 1;
    }
  }
#else
  for (int i = 0; i < count; ++i) {
    if (list.entries[i].to == destination) found[n++] = static_cast<std::uint8_t>(i);
  }
#endif
  return n;
}

}  // namespace

// ---- SAN writer ------------------------------------------------------------------

SanText san_text(const Position& before, const MoveList& list, int index, int side) {
  SanText result{};
  const int colour = side != 0 ? BLACK_BIT : 0;
  const MoveEntry move = list.entries[index];
  if (is_off_board(move)) return result;  // not a move: nothing to write
  Position after = before;
  const std::uint16_t flags = play_move(after, move);
  SanWord text;

  if (flags == MOVE_CASTLE_KINGSIDE || flags == MOVE_CASTLE_QUEENSIDE) {
    text = castling_text(flags == MOVE_CASTLE_KINGSIDE);
  } else {
    const std::uint8_t piece = move.promotion != 0 ? static_cast<std::uint8_t>(colour + PAWN) : after.board[move.to];
    const int kind = piece & 7;
    // Disambiguation: every other entry of the list generated before the move that
    // reaches the same square with a piece of the same code, legal or not (a
    // pinned piece still counts). The tests run in list order and the third one
    // looks at what the earlier entries have taken so far.
    SanParts parts{kind, move, (flags & MOVE_CAPTURE) != 0};
    if (kind != PAWN) {
      std::uint8_t same_destination[MOVE_LIST_CAPACITY];
      const int candidates = entries_to(list, list.move_count, move.to, same_destination);
      for (int k = 0; k < candidates; ++k) {
        const int i = same_destination[k];
        const MoveEntry& other = list.entries[i];
        if (i == index || !is_square(other.from)) continue;
        if (after.board[other.from] != piece) continue;
        parts.add_other(other.from);
      }
    }
    text = san_parts_text(parts);
  }

  int dropped = 0;
  if (attack_count(after, colour) != 0) {
    MoveList replies;
    text.put(no_escape(after, colour, replies, dropped) ? '#' : '+');
  }
  text.store(result.text);
  result.set_counts(text.length, dropped);
  return result;
}

MoveNumberText move_number_text(long ply) {
  // Written out by hand: it is called for every move an export writes, and a
  // formatted print costs more than the rest of the move's text together. The
  // text is that of "%ld%s " with "." or "...".
  MoveNumberText result;
  const long number = ply < LONG_MAX ? (ply + 1) / 2 : ply / 2 + 1;
  char digits[24];
  int count = 0;
  // The magnitude as unsigned, which holds that of any long.
  unsigned long magnitude = number < 0 ? 0UL - static_cast<unsigned long>(number) : static_cast<unsigned long>(number);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  char* out = result.text;
  if (number < 0) *out++ = '-';
  while (count > 0) *out++ = digits[--count];
  const char* dots = (ply & 1) != 0 ? "." : "...";
  while (*dots != '\0') *out++ = *dots++;
  *out++ = ' ';
  *out = '\0';
  result.length = static_cast<int>(out - result.text);
  return result;
}

// ---- SAN parser ------------------------------------------------------------------

const char* move_kind_name(int kind) {
  switch (kind) {
    case KIND_PAWN_MOVE:
      return "pawn move";
    case KIND_PAWN_PROMOTION:
      return "pawn promotion";
    case KIND_PAWN_CAPTURE:
    case KIND_PAWN_CAPTURE_FILE:
      return "pawn capture";
    case KIND_PAWN_CAPTURE_PROMOTION:
    case KIND_PAWN_CAPTURE_FILE_PROMOTION:
      return "pawn capture and promotion";
    case KIND_PIECE_MOVE:
    case KIND_PIECE_MOVE_FROM_FILE:
    case KIND_PIECE_MOVE_FROM_RANK:
    case KIND_PIECE_MOVE_FROM_SQUARE:
      return "piece move";
    case KIND_PIECE_CAPTURE:
    case KIND_PIECE_CAPTURE_FROM_FILE:
    case KIND_PIECE_CAPTURE_FROM_RANK:
    case KIND_PIECE_CAPTURE_FROM_SQUARE:
      return "piece capture";
    case KIND_CASTLE_KINGSIDE:
      return "kingside castle";
    case KIND_CASTLE_QUEENSIDE:
      return "queenside castle";
    default:
      return "move";
  }
}

std::string board_text(const std::uint8_t* board) {
  std::string text = "   a b c d e f g h\n +-----------------+\n";
  for (int rank = 7; rank >= 0; --rank) {
    text += static_cast<char>('1' + rank);
    text += "| ";
    for (int file = 0; file < 8; ++file) {
      const std::uint8_t code = board[make_square(file, rank)];
      char letter = PIECE_LETTERS[code & 7];
      if ((code & BLACK_BIT) != 0 && letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
      text += letter;
      text += ' ';
    }
    text += '|';
    text += static_cast<char>('1' + rank);
    text += '\n';
  }
  text += " +-----------------+\n   a b c d e f g h\n";
  return text;
}

namespace {

// The token text read at fixed places. The scanner guarantees the shape of each
// kind, but the text still comes from a file: reading stops at its end, and a
// character outside a..h or 1..8 gives no square, so the move is reported illegal
// rather than looked up.
class TokenReader {
 public:
  explicit TokenReader(const char* text) : text_(text) {}
  // The text's NUL stops every read: it is what peek and take give there,
  // and nothing moves past it.
  char peek() const { return text_[position_]; }
  char take() {
    const char c = text_[position_];
    if (c != '\0') ++position_;
    return c;
  }
  void skip() {
    if (text_[position_] != '\0') ++position_;
  }
  void skip_if(char a, char b) {
    if (peek() == a || peek() == b) skip();
  }
  int take_file() { return to_index(take() - 'a'); }
  int take_rank() { return to_index(take() - '1'); }

 private:
  static int to_index(int value) { return value >= 0 && value < 8 ? value : -1; }
  const char* text_;
  std::size_t position_ = 0;
};

}  // namespace

bool read_move_token(int kind, const char* text, int side, MoveCriteria& c) {
  TokenReader reader(text);
  switch (kind) {
    case KIND_PAWN_MOVE:
    case KIND_PAWN_PROMOTION:
      c.piece = PAWN;
      c.to_file = reader.take_file();
      c.to_rank = reader.take_rank();
      if (kind == KIND_PAWN_PROMOTION) {
        reader.skip_if('=', '=');
        c.promotion_given = true;
        c.promotion = piece_from_letter(reader.take());
      }
      return true;
    case KIND_PAWN_CAPTURE:
    case KIND_PAWN_CAPTURE_FILE:
    case KIND_PAWN_CAPTURE_PROMOTION:
    case KIND_PAWN_CAPTURE_FILE_PROMOTION:
      c.piece = PAWN;
      c.from_file = reader.take_file();
      reader.skip_if('x', 'X');
      c.to_file = reader.take_file();
      if (kind == KIND_PAWN_CAPTURE || kind == KIND_PAWN_CAPTURE_PROMOTION) {
        c.to_rank = reader.take_rank();
      } else if (kind == KIND_PAWN_CAPTURE_FILE_PROMOTION) {
        c.from_rank = side != 0 ? 1 : 6;
        c.to_rank = side != 0 ? 0 : 7;
      }
      if (kind == KIND_PAWN_CAPTURE_PROMOTION || kind == KIND_PAWN_CAPTURE_FILE_PROMOTION) {
        reader.skip_if('=', '=');
        c.promotion_given = true;
        c.promotion = piece_from_letter(reader.take());
      }
      return true;
    case KIND_PIECE_MOVE:
    case KIND_PIECE_MOVE_FROM_FILE:
    case KIND_PIECE_MOVE_FROM_RANK:
    case KIND_PIECE_MOVE_FROM_SQUARE:
    case KIND_PIECE_CAPTURE:
    case KIND_PIECE_CAPTURE_FROM_FILE:
    case KIND_PIECE_CAPTURE_FROM_RANK:
    case KIND_PIECE_CAPTURE_FROM_SQUARE: {
      const bool capture = kind >= KIND_PIECE_CAPTURE;
      const int shape = capture ? kind - KIND_PIECE_CAPTURE : kind - KIND_PIECE_MOVE;  // 0 none, 1 file, 2 rank, 3 both
      c.piece = piece_from_letter(reader.take());
      if (shape == 1 || shape == 3) c.from_file = reader.take_file();
      if (shape == 2 || shape == 3) c.from_rank = reader.take_rank();
      if (capture) reader.skip();
      c.to_file = reader.take_file();
      c.to_rank = reader.take_rank();
      return true;
    }
    case KIND_CASTLE_KINGSIDE:
    case KIND_CASTLE_QUEENSIDE:
      c.piece = KING;
      c.from_file = 4;
      c.from_rank = side != 0 ? 7 : 0;
      c.to_file = kind == KIND_CASTLE_KINGSIDE ? 6 : 2;
      c.to_rank = c.from_rank;
      return true;
    default:
      return false;
  }
}

namespace {

// A from-file or from-rank read from the text that is not a file or rank at all
// (-1) matches no square, like any other impossible criterion.
// The destination is tested first: it rules out nearly every entry.
bool matches(const Position& position, const MoveEntry& entry, int destination, const MoveCriteria& c) {
  if (entry.to != destination || is_off_board(entry)) return false;
  if (position.board[entry.from] != c.piece) return false;
  if (c.from_file != NOT_GIVEN && square_file(entry.from) != c.from_file) return false;
  if (c.from_rank != NOT_GIVEN && square_rank(entry.from) != c.from_rank) return false;
  if (c.promotion_given && entry.promotion != c.promotion) return false;
  return true;
}

// "exd": the destination rank is that of the first pawn-takes-pawn capture
// from the e-file to the d-file in list order. An en-passant capture lands on
// an empty square and cannot be written this way. -1 when there is none.
int capture_rank(const Position& position, const MoveList& list, const MoveCriteria& c) {
  for (int i = 0; i < list.move_count; ++i) {
    const MoveEntry& entry = list.entries[i];
    if (is_off_board(entry) || square_file(entry.from) != c.from_file || square_file(entry.to) != c.to_file) continue;
    if ((position.board[entry.from] & 7) == PAWN && (position.board[entry.to] & 7) == PAWN) {
      return square_rank(entry.to);
    }
  }
  return -1;
}

SanMatch failed(SanError error) { return SanMatch{error, -1, MoveEntry{}}; }

}  // namespace

SanMatch parse_move(const Position& position, int side, int kind, const char* text, MoveList& list, int& dropped) {
  dropped = 0;
  if (text == nullptr) text = "";
  MoveCriteria c;
  if (!read_move_token(kind, text, side, c)) return failed(SanError::INVALID_KIND);
  if (side != 0 && c.piece != NO_PIECE) c.piece |= BLACK_BIT;
  dropped = generate_moves(position, side, list);

  if (kind == KIND_PAWN_CAPTURE_FILE) {
    c.to_rank = capture_rank(position, list, c);
    if (c.to_rank < 0) return failed(SanError::RANK_UNKNOWN);
  }

  // A destination that is no square matches no entry (every entry's is 0..63 or
  // the off-board value, which matches() refuses).
  const int destination = c.to_file >= 0 && c.to_rank >= 0 ? make_square(c.to_file, c.to_rank) : -1;
  // Only entries with that destination can match; they are visited in list order.
  std::uint8_t same_destination[MOVE_LIST_CAPACITY];
  const int candidates = entries_to(list, list.move_count, destination, same_destination);
  auto qualifies = [&](const MoveEntry& entry) {
    return matches(position, entry, destination, c) && !leaves_king_attacked(position, side, entry);
  };
  int k = 0;
  while (k < candidates && !qualifies(list.entries[same_destination[k]])) ++k;
  if (k == candidates) return failed(SanError::ILLEGAL);
  const int found = same_destination[k];

  // Only a token without a from-file or from-rank can be ambiguous; with one, the
  // first matching entry in list order wins.
  if (c.from_file == NOT_GIVEN && c.from_rank == NOT_GIVEN) {
    for (++k; k < candidates; ++k) {
      if (qualifies(list.entries[same_destination[k]])) return failed(SanError::AMBIGUOUS);
    }
  }
  return SanMatch{SanError::NONE, found, list.entries[found]};
}

}  // namespace orvane
