// The chess core: the position model, move generation in the fixed order that
// stored games index, making moves, check and mate tests, the SAN writer and the
// SAN parser.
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

#include <cstdint>
#include <cstdio>

namespace orvane {

struct Messages;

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

// Last-move flags written by make_move.
inline constexpr std::uint16_t MOVE_CAPTURE = 16;
inline constexpr std::uint16_t MOVE_EN_PASSANT = 17;
inline constexpr std::uint16_t MOVE_PROMOTION = 2;
inline constexpr std::uint16_t MOVE_CASTLE_KINGSIDE = 4;
inline constexpr std::uint16_t MOVE_CASTLE_QUEENSIDE = 8;

// The state of the chess core for one run (or one thread): the current
// position, the one move list, the last-move flags and the current-move record.
// Callers that try moves or enter variations save and restore `position`.
struct ChessCore {
  explicit ChessCore(Messages& messages_) : messages(&messages_) {}

  Messages* messages;  // "movelist overflow!" and the parse_move reports go here
  Position position{};
  MoveList list{};
  std::uint16_t move_flags = 0;
  // The move being played and its index in the list generated before it; set by
  // the walker (and the importer) before make_move, read by san_text.
  MoveEntry current_move{};
  int current_move_index = 0;
  // Count mode of generate_moves: a target square 0..63, or 255 for list mode.
  std::uint8_t count_target = 255;
  int count_counter = 0;

  char san_buffer[16] = {};
  char move_number_buffer[32] = {};
};

// Clears the list, generates all pseudo-legal moves of `side` in the fixed order
// and returns move_count.
int generate_moves(ChessCore& core, int side);

// ---- Making moves and check detection -------------------------------------

// Plays a generated move on the current position. Callers never pass the
// off-board entry (see is_off_board); should one arrive anyway, a from or to
// outside 0..63 is ignored and nothing changes, so no entry writes off the board.
void make_move(ChessCore& core, int from, int to, int promotion);
// The same on any position, returning the flags instead of storing them;
// make_move is this on the core's position. An off-board entry changes nothing
// and gives 0.
std::uint16_t play_move(Position& position, int from, int to, int promotion);
// Number of moves of `side` landing on the other side's king (0: no king, no check).
// Found by looking outward from the king, without generating the whole list.
int attack_count(ChessCore& core, int side);
// The same number found by running generate_moves in count mode. It gives the
// same result as attack_count for every board; kept as the reference that
// defines it.
int attack_count_by_generation(ChessCore& core, int side);
// Nonzero when `entry`, played by `side`, leaves that side's king attacked. The
// board and ep_file are as before afterwards; move_flags hold the trial move's.
int leaves_king_attacked(ChessCore& core, int side, const MoveEntry& entry);
// 1 when the opponent of `side` has no move that ends side's attack on its king.
int no_escape(ChessCore& core, int side);

// ---- SAN writer ------------------------------------------------------------

// SAN of current_move, just played by `side`, with "+" or "#". The text lives in
// the core's buffer until the next call. Afterwards the list holds the opponent's
// moves.
const char* san_text(ChessCore& core, int side);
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
  void add_other(int other);
};
// Writes the text of `parts` into `out` (room for 8 characters) and returns
// its length; no NUL is written.
int write_san_parts(const SanParts& parts, char* out);
// "12. " for ply 23, "12... " for ply 24; in the core's buffer until the next call.
const char* move_number_text(ChessCore& core, long ply);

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

// Resolves a move token against the current position for the side of `ply`
// (odd: white). Returns the index in the regenerated list, or -1 after reporting.
int parse_move(ChessCore& core, int kind, const char* text, long ply, const char* file_name,
               unsigned long line);
const char* move_kind_name(int kind);
void print_board(const std::uint8_t* board, std::FILE* stream);

}  // namespace orvane
