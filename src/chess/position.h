// The chess core: the position model, move generation in the fixed order that
// stored games index, making moves, check and mate tests, the SAN writer and the
// SAN parser, and FEN. Everything works on values the caller owns (a Position,
// a MoveList); nothing prints and nothing is kept between calls. Knows nothing
// of files, databases or text streams.
//
// Squares are numbered file-major: square = file * 8 + rank, with files a..h and
// ranks 1..8 numbered 0..7, so a1 = 0, a2 = 1, ..., a8 = 7, b1 = 8, e1 = 32,
// e8 = 39, h8 = 63. file = (square & 56) >> 3, rank = square & 7.
//
// A board byte is a piece code: the low three bits are the kind (0 empty, 1 king,
// 2 queen, 3 knight, 4 bishop, 5 rook, 6 pawn), bit 3 (8) marks a black piece.
// The kind's letter is PIECE_LETTERS[kind].
//
// The position holds no side to move and no castling rights: the side is always
// an argument (0 white, nonzero black) and castling is decided from the placement.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace orvane {

// ---- Position model ------------------------------------------------------

inline constexpr char PIECE_LETTERS[] = "-KQNBRP*";

enum PieceKind : std::uint8_t {
  EMPTY = 0,
  KING = 1,
  QUEEN = 2,
  KNIGHT = 3,
  BISHOP = 4,
  ROOK = 5,
  PAWN = 6,
};
inline constexpr std::uint8_t BLACK_BIT = 8;
inline constexpr std::uint8_t NO_PIECE = 255;  // piece_from_letter: not a piece letter

inline constexpr int square_file(int square) { return (square & 56) >> 3; }
inline constexpr int square_rank(int square) { return square & 7; }
inline constexpr int make_square(int file, int rank) { return file * 8 + rank; }

struct Position {
  std::uint8_t board[64];
  // 0: no en-passant capture possible; 1..8: a pawn has just stepped two squares
  // on file ep_file - 1 (a = 1 ... h = 8).
  std::int32_t ep_file;
};

// Writes the standard initial array into `board`; ep_file is not touched.
void set_start_position(std::uint8_t* board);
void copy_board(const std::uint8_t* source, std::uint8_t* destination);
// 'Q' -> 2, 'q' -> 10, '-' -> 0, '*' -> 7; anything not in PIECE_LETTERS -> 255.
std::uint8_t piece_from_letter(int c);

// ---- Move list -----------------------------------------------------------

struct MoveEntry {
  std::uint8_t from;
  // A square 0..63, except for the one irregular en-passant entry (253 for a
  // white pawn on a5, 250 for a black pawn on a4 while ep_file is 0), which is
  // part of the numbering but is never a move.
  std::uint8_t to;
  std::uint8_t promotion;  // 0, or the colourless kind: 2 queen, 5 rook, 4 bishop, 3 knight
};

inline constexpr int MOVE_LIST_CAPACITY = 128;

struct MoveList {
  MoveEntry entries[MOVE_LIST_CAPACITY];
  int move_count;
};

inline constexpr bool is_off_board(const MoveEntry& entry) { return entry.to > 63 || entry.from > 63; }

// The flags play_move returns: what kind of move it was.
inline constexpr std::uint16_t MOVE_CAPTURE = 16;
inline constexpr std::uint16_t MOVE_EN_PASSANT = 17;
inline constexpr std::uint16_t MOVE_PROMOTION = 2;
inline constexpr std::uint16_t MOVE_CASTLE_KINGSIDE = 4;
inline constexpr std::uint16_t MOVE_CASTLE_QUEENSIDE = 8;

// ---- Generation ----------------------------------------------------------
//
// The list of a side holds at most MOVE_LIST_CAPACITY entries; a position with
// more loses the rest. Those are "dropped": the functions that generate return
// how many, and the caller reports each as "movelist overflow!".

inline constexpr const char* MOVELIST_OVERFLOW = "movelist overflow!";

// Fills `list` with all pseudo-legal moves of `side` (0 white, nonzero black)
// in the fixed order; returns the number of moves dropped.
int generate_moves(const Position& position, int side, MoveList& list);

// ---- Making moves and check detection -------------------------------------

// Plays a generated move and returns its flags. An off-board entry (see
// is_off_board) changes nothing and gives 0, so that no entry writes off the
// board, whatever a damaged record says.
std::uint16_t play_move(Position& position, int from, int to, int promotion);
std::uint16_t play_move(Position& position, const MoveEntry& move);
// Number of moves of `side` landing on the other side's king (0: no king, no check).
// Found by looking outward from the king, without generating the whole list.
int attack_count(const Position& position, int side);
// The same number found by generating the list and counting. It gives the same
// result as attack_count for every board; kept as the reference that defines it.
int attack_count_by_generation(const Position& position, int side);
// Whether `entry`, played by `side`, leaves that side's king attacked.
bool leaves_king_attacked(const Position& position, int side, const MoveEntry& entry);
// Whether the opponent of `side` has no move that ends side's attack on its
// king; `replies` receives the opponent's list and `dropped` what it lost.
bool no_escape(const Position& position, int side, MoveList& replies, int& dropped);

// ---- SAN writer ------------------------------------------------------------

// A SAN text with its check mark, NUL-terminated: the longest has seven
// characters (Qa1xb2#, exd8=Q#). `dropped` counts the entries the mate test's
// list lost (the caller reports each as "movelist overflow!").
struct SanText {
  char text[8];
  int length;
  int dropped;
  // Sets length and dropped with one store, as SanWord stores the text:
  // readers take the two as one word.
  void set_counts(int text_length, int dropped_entries) {
    const std::uint64_t low = static_cast<std::uint32_t>(text_length);
    const std::uint64_t high = static_cast<std::uint32_t>(dropped_entries);
    const std::uint64_t both = std::endian::native == std::endian::little ? low | high << 32 : high | low << 32;
    static_assert(offsetof(SanText, dropped) == offsetof(SanText, length) + 4);
    std::memcpy(reinterpret_cast<unsigned char*>(this) + offsetof(SanText, length), &both, sizeof both);
  }
};

// The SAN of entry `index` of `list`, the list of `side` in `before`, once
// played: disambiguation over the other entries of the list with the same
// destination and piece (pinned ones too), "x", "=Q", "O-O", and "+" or "#".
// Empty for the off-board entry. The list-based writer, which the counted one
// (move_index.h) equals.
SanText san_text(const Position& before, const MoveList& list, int index, int side);

// The SAN of a move other than castling, without the check mark, in parts:
// what san_text and the counted writer (move_index.h) both assemble.
struct SanParts {
  int kind;  // the moving piece's kind; PAWN for a promotion
  MoveEntry move;
  bool capture;  // the move's flags have the 16 bit
  bool need_file = false;
  bool need_rank = false;
  // Another piece of the moving piece's code has an entry to the same
  // destination, from `other`. Called in list order: the last test looks at
  // what the earlier ones have taken so far.
  void add_other(int other) {
    if (square_rank(other) == square_rank(move.from)) need_file = true;
    if (square_file(other) == square_file(move.from)) need_rank = true;
    if (!need_file && !need_rank) need_file = true;
  }
};
// A SAN text is put together in the bytes of a word, its first character in
// the lowest, and stored whole: a text stored a byte at a time and then read
// back whole, as it is copied on, keeps the processor waiting for the stores.
struct SanWord {
  std::uint64_t bytes = 0;
  int length = 0;
  void put(char c) { bytes |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * length++); }
  // Into `text`, NUL-terminated (the bytes past the length are zero).
  void store(char (&text)[8]) const {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(text, &bytes, sizeof bytes);
    } else {
      for (int i = 0; i < 8; ++i) text[i] = static_cast<char>(bytes >> (8 * i));
    }
  }
};

// The text of `parts`. Inline: an export writes one per move.
inline SanWord san_parts_text(const SanParts& parts) {
  auto file_letter = [](int square) { return static_cast<char>('a' + square_file(square)); };
  auto rank_digit = [](int square) { return static_cast<char>('1' + square_rank(square)); };
  const MoveEntry& move = parts.move;
  SanWord out;
  if (parts.kind == PAWN) {
    if (parts.capture) out.put(file_letter(move.from));
  } else {
    out.put(PIECE_LETTERS[parts.kind & 7]);
  }
  if (parts.need_file) out.put(file_letter(move.from));
  if (parts.need_rank) out.put(rank_digit(move.from));
  if (parts.capture) out.put('x');
  out.put(file_letter(move.to));
  out.put(rank_digit(move.to));
  if (move.promotion != 0) {
    out.put('=');
    out.put(PIECE_LETTERS[move.promotion & 7]);
  }
  return out;
}

// "O-O" or "O-O-O".
inline SanWord castling_text(bool kingside) {
  SanWord out;
  for (const char c : {'O', '-', 'O'}) out.put(c);
  if (!kingside) {
    out.put('-');
    out.put('O');
  }
  return out;
}

// "12. " for ply 23, "12... " for ply 24.
struct MoveNumberText {
  char text[32];  // the digits of any long, the points and the blank
  int length;
  const char* c_str() const { return text; }
};
MoveNumberText move_number_text(long ply);

// ---- SAN parser ------------------------------------------------------------

// Move kinds: the scanner's move token code minus 355.
enum MoveKind : int {
  KIND_PAWN_MOVE = 1,
  KIND_PAWN_PROMOTION = 2,
  KIND_PAWN_CAPTURE = 3,
  KIND_PAWN_CAPTURE_FILE = 4,
  KIND_PAWN_CAPTURE_PROMOTION = 5,
  KIND_PAWN_CAPTURE_FILE_PROMOTION = 6,
  KIND_PIECE_MOVE = 7,
  KIND_PIECE_MOVE_FROM_FILE = 8,
  KIND_PIECE_MOVE_FROM_RANK = 9,
  KIND_PIECE_MOVE_FROM_SQUARE = 10,
  KIND_PIECE_CAPTURE = 11,
  KIND_PIECE_CAPTURE_FROM_FILE = 12,
  KIND_PIECE_CAPTURE_FROM_RANK = 13,
  KIND_PIECE_CAPTURE_FROM_SQUARE = 14,
  KIND_CASTLE_KINGSIDE = 15,
  KIND_CASTLE_QUEENSIDE = 16,
};

// A move token read by kind: the piece code (colourless, or as piece_from_letter
// gives it), the destination file and rank (-1 when the text holds no file or
// rank there), the from-file and from-rank (NOT_GIVEN when the kind gives none)
// and the promotion kind when the kind gives one.
inline constexpr int NOT_GIVEN = 255;
struct MoveCriteria {
  int piece = NO_PIECE;
  int to_file = -1;
  int to_rank = -1;
  int from_file = NOT_GIVEN;
  int from_rank = NOT_GIVEN;
  bool promotion_given = false;
  int promotion = 0;
};
// Reads the token text of `kind` for `side`; false for a kind outside 1..16.
bool read_move_token(int kind, const char* text, int side, MoveCriteria& criteria);

// What a move token names, or why it names nothing.
enum class SanError : std::uint8_t {
  NONE,
  INVALID_KIND,  // not one of the sixteen kinds
  RANK_UNKNOWN,  // "exd" with no pawn-takes-pawn capture from e to d
  ILLEGAL,
  AMBIGUOUS,
};

struct SanMatch {
  SanError error;
  int index;  // the entry's index in the side's list, when error is NONE
  MoveEntry entry;
};

// Resolves a move token of kind 1..16 against the list of `side`, which it
// generates into `list` (`dropped`: what the list lost): the first entry in
// list order with the token's destination, piece, from-file, from-rank and
// promotion whose move leaves its king safe; ambiguity is tested only when the
// token gives neither a from-file nor a from-rank. A null text reads as empty.
SanMatch parse_move(const Position& position, int side, int kind, const char* text, MoveList& list, int& dropped);
const char* move_kind_name(int kind);
// The diagram that goes with a report about a move: ranks 8 to 1, files a to h,
// white pieces in capitals, black in small letters.
std::string board_text(const std::uint8_t* board);

}  // namespace orvane
