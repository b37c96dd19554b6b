// The move list counted from bit masks: the index of a move, the move at an
// index, the list's length, and the check and mate tests on the same masks.
//
// The list is the pieces of the side in square order, each with its entries in
// a fixed order. The entries of the pieces below a square are counted, not
// listed: a knight's or king's are the target squares not holding a piece of
// its own, a slider's the squares of each direction up to the nearest occupied
// square (taken when it holds an enemy), and the pawns' are counted all at once
// from shifted masks. Within one piece the order is its direction order,
// nearest square first, then castling kingside before queenside; for a pawn the
// double step, the single step or its four promotions, the capture toward the
// lower file, the one toward the higher file, then the en-passant entries.
//
// The board is one of fast_path (see move_index.h): own pieces are the codes of
// the side's colour, enemies those of the other, and no pawn stands where its
// steps would wrap round the board's edge, so the plain geometry of the masks
// gives exactly the list's entries.
//
// Speed comes from few branches that depend on the board: a position's pieces
// are counted kind by kind over masks (the census), an index is found in the
// running sums of its counts, and the processor is spared guesses about where
// a piece's or a file's entries run out. Counting piece by piece in square
// order, with a branch on each piece's kind, costs more than counting every
// piece this way, though it counts fewer.

#include "chess/move_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {

namespace {

// ---- Tables -------------------------------------------------------------------

// Queen directions (rank step, file step) in the list's order: diagonals
// first (the bishop's four), then lines (the rook's four).
constexpr int RAY_RANK_STEPS[8] = {-1, -1, 1, 1, 0, -1, 0, 1};
constexpr int RAY_FILE_STEPS[8] = {-1, 1, 1, -1, -1, 0, 1, 0};
constexpr int RAY_OFFSETS[8] = {-9, 7, 9, -7, -8, -1, 8, 1};
constexpr int FIRST_LINE_RAY = 4;
constexpr int KNIGHT_RANK_STEPS[8] = {-1, 1, -1, 1, -2, 2, -2, 2};
constexpr int KNIGHT_FILE_STEPS[8] = {-2, -2, 2, 2, -1, -1, 1, 1};

constexpr std::uint64_t bit(int square) { return std::uint64_t{1} << square; }
constexpr std::uint64_t rank_mask(int rank) { return std::uint64_t{0x0101010101010101} << rank; }
constexpr bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
constexpr bool is_square(int square) { return square >= 0 && square < 64; }

constexpr int WHITE_HOME = make_square(4, 0);  // e1
constexpr int BLACK_HOME = make_square(4, 7);  // e8

struct Tables {
  std::uint64_t ray[64][8];          // the squares of each direction up to the edge
  std::uint8_t ray_length[64][8];
  std::uint64_t diagonals[64];       // the four diagonal rays together
  std::uint64_t lines[64];
  std::uint64_t knight[64];
  std::uint8_t knight_targets[64][8];  // in step order
  std::uint8_t knight_count[64];
  std::uint64_t knight_before[64][8];  // the targets before the i-th in step order
  std::uint64_t knight_steps[64];      // byte i: knight_targets[s][i] (zero past the targets)
  std::uint64_t king[64];            // the king's step order is square order
  // The squares a pawn of colour index c on s captures onto. By symmetry
  // pawn_captures[1 - c][t] holds the squares from which one of colour c
  // captures onto t.
  std::uint64_t pawn_captures[2][64];
  // The most entries a piece of a kind can have on a square (pawns apart),
  // castling included, for surely_fits.
  std::uint8_t most_entries[8][64];
};

constexpr Tables make_tables() {
  Tables t{};
  for (int square = 0; square < 64; ++square) {
    const int file = square_file(square);
    const int rank = square_rank(square);
    for (int dir = 0; dir < 8; ++dir) {
      int f = file + RAY_FILE_STEPS[dir];
      int r = rank + RAY_RANK_STEPS[dir];
      for (; on_board(f, r); f += RAY_FILE_STEPS[dir], r += RAY_RANK_STEPS[dir]) {
        t.ray[square][dir] |= bit(make_square(f, r));
        ++t.ray_length[square][dir];
      }
      (dir < FIRST_LINE_RAY ? t.diagonals : t.lines)[square] |= t.ray[square][dir];
    }
    for (int i = 0; i < 8; ++i) {
      const int f = file + KNIGHT_FILE_STEPS[i];
      const int r = rank + KNIGHT_RANK_STEPS[i];
      if (on_board(f, r)) {
        t.knight[square] |= bit(make_square(f, r));
        t.knight_targets[square][t.knight_count[square]++] = static_cast<std::uint8_t>(make_square(f, r));
      }
    }
    for (int i = 0; i < t.knight_count[square]; ++i) {
      for (int j = 0; j < i; ++j) t.knight_before[square][i] |= bit(t.knight_targets[square][j]);
      t.knight_steps[square] |= static_cast<std::uint64_t>(t.knight_targets[square][i]) << (8 * i);
    }
    for (int df = -1; df <= 1; ++df) {
      for (int dr = -1; dr <= 1; ++dr) {
        if ((df != 0 || dr != 0) && on_board(file + df, rank + dr)) t.king[square] |= bit(make_square(file + df, rank + dr));
      }
    }
    for (int df : {-1, 1}) {
      if (on_board(file + df, rank + 1)) t.pawn_captures[0][square] |= bit(make_square(file + df, rank + 1));
      if (on_board(file + df, rank - 1)) t.pawn_captures[1][square] |= bit(make_square(file + df, rank - 1));
    }
    int diagonal_squares = 0;
    for (int dir = 0; dir < FIRST_LINE_RAY; ++dir) diagonal_squares += t.ray_length[square][dir];
    t.most_entries[KING][square] =
        static_cast<std::uint8_t>(std::popcount(t.king[square]) + (square == WHITE_HOME || square == BLACK_HOME ? 2 : 0));
    t.most_entries[QUEEN][square] = static_cast<std::uint8_t>(diagonal_squares + 14);
    t.most_entries[KNIGHT][square] = t.knight_count[square];
    t.most_entries[BISHOP][square] = static_cast<std::uint8_t>(diagonal_squares);
    t.most_entries[ROOK][square] = 14;
  }
  return t;
}

constexpr Tables TABLES = make_tables();

static_assert(TABLES.ray[0][6] == 0x0101010101010100 && TABLES.ray_length[0][7] == 7);
static_assert(TABLES.knight_targets[make_square(3, 3)][0] == make_square(1, 2));  // d4: b3 first
static_assert(TABLES.most_entries[QUEEN][make_square(3, 3)] == 27);

// The edge squares past which no positive (negative) direction continues: the
// stand-ins for "no blocker" in nearest_or_edge.
static_assert(TABLES.ray[63][1] == 0 && TABLES.ray[63][2] == 0 && TABLES.ray[63][6] == 0 && TABLES.ray[63][7] == 0);
static_assert(TABLES.ray[0][0] == 0 && TABLES.ray[0][3] == 0 && TABLES.ray[0][4] == 0 && TABLES.ray[0][5] == 0);

// The most entries a piece of each kind has on any square.
constexpr std::array<int, 8> make_most_anywhere() {
  std::array<int, 8> most{};
  for (int kind = 0; kind < 8; ++kind) {
    for (int square = 0; square < 64; ++square) most[kind] = std::max<int>(most[kind], TABLES.most_entries[kind][square]);
  }
  return most;
}

constexpr std::array<int, 8> MOST_ANYWHERE = make_most_anywhere();

static_assert(MOST_ANYWHERE[QUEEN] == 27 && MOST_ANYWHERE[ROOK] == 14 && MOST_ANYWHERE[BISHOP] == 13 &&
              MOST_ANYWHERE[KNIGHT] == 8 && MOST_ANYWHERE[KING] == 8);

// ---- Bits -----------------------------------------------------------------------

constexpr std::uint64_t BYTE_ONES = 0x0101010101010101;

// Each nibble of the result holds the number of set bits of that nibble of x.
constexpr std::uint64_t nibble_counts(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555);
  return (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
}

// Each byte of the result holds the number of set bits of that byte of x;
// the nibble counts of up to three words may be added first (at most 12 a
// nibble).
constexpr std::uint64_t nibbles_to_bytes(std::uint64_t nibbles) { return (nibbles + (nibbles >> 4)) & 0x0F0F0F0F0F0F0F0F; }
constexpr std::uint64_t byte_counts(std::uint64_t x) { return nibbles_to_bytes(nibble_counts(x)); }

// The number of set bits of x. Without a population count instruction (the
// baseline x86-64 target has none) the byte counts are summed by one
// multiplication.
[[gnu::always_inline]] inline int count_bits(std::uint64_t x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
#if defined(__GNUC__)
  // What the compiler knows of x's bits (a set masked to one rank, say) it
  // would fold into the masks below, and then no longer see a population
  // count in them: the build with the instruction would count by hand. The
  // empty statement hides x's origin and emits nothing.
  __asm__("" : "+r"(x));
#endif
  return static_cast<int>((byte_counts(x) * BYTE_ONES) >> 56);
#endif
}

// The functions that count bits the most come in two builds, and the one for
// the processor at hand is chosen when the program starts: one may use the
// population count instruction (nearly every x86-64 processor has it; the
// compiler turns the summing above into it), the other does without for the
// oldest. Builds for a newer baseline, or with the sanitizers, have one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__POPCNT__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COUNTING_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define COUNTING_CLONES
#endif

[[gnu::always_inline]] inline bool has(std::uint64_t set, int square) { return ((set >> square) & 1) != 0; }

// ---- Finding an entry among running sums ---------------------------------------------
//
// Decoding an index means finding where a running count passes it: the file,
// the piece's direction, the piece's step. A loop that stops there leaves the
// processor guessing at each stop, which costs more than the counting; so the
// counts go into the bytes of one word, one multiplication gives every running
// sum, and one subtraction marks the bytes whose sum passes.

constexpr std::uint64_t TOPS = 0x8080808080808080;

// The top bits of the bytes of `sums` (running sums below 256) that exceed
// `place` (0 <= place < 128). A byte gets its top bit when its low seven bits
// reach place + 1 (the subtraction, which never borrows across bytes since
// each byte starts at 128 or more), or when it is 128 or more.
[[gnu::always_inline]] inline std::uint64_t sums_past(std::uint64_t sums, int place) {
  return (((sums | TOPS) - BYTE_ONES * static_cast<std::uint64_t>(place + 1)) | sums) & TOPS;
}

// The byte of running sums that comes before byte `index` (0 before byte 0).
[[gnu::always_inline]] inline int sum_before(std::uint64_t sums, int index) {
  return static_cast<int>(((sums << 8) >> (8 * (index & 7))) & 0xFF);
}

// [bits][n]: the position of the set bit of `bits` that has n set bits below
// it (0 past the last one).
struct BitSelect {
  std::uint8_t position[256][8];
};

constexpr BitSelect make_bit_select() {
  BitSelect t{};
  for (int bits = 0; bits < 256; ++bits) {
    int n = 0;
    for (int b = 0; b < 8; ++b) {
      if ((bits >> b) & 1) t.position[bits][n++] = static_cast<std::uint8_t>(b);
    }
  }
  return t;
}

constexpr BitSelect BIT_SELECT = make_bit_select();

static_assert(BIT_SELECT.position[0x5A][2] == 4 && BIT_SELECT.position[0x80][0] == 7);

// The set bit of `set` that has n set bits below it (n below its count).
[[gnu::always_inline]] inline int nth_bit(std::uint64_t set, int n) {
  const std::uint64_t sums = byte_counts(set) * BYTE_ONES;
  const int byte = std::countr_zero(sums_past(sums, n)) >> 3;
  return 8 * byte + BIT_SELECT.position[(set >> (8 * byte)) & 0xFF][n - sum_before(sums, byte)];
}

// Slider rays by the nearest blocker. `dir` is a constant at nearly every call,
// and the functions are inlined, so the direction's tests fold away.

// The nearest of the ray's occupied squares, or the edge square past which no
// ray of that direction continues (h8 for the directions that raise the
// square number, a1 for the others) when there is none.
[[gnu::always_inline]] inline int nearest_or_edge(int dir, std::uint64_t blockers) {
  return RAY_OFFSETS[dir] > 0 ? std::countr_zero(blockers | bit(63)) : 63 - std::countl_zero(blockers | 1);
}

// The squares a slider reaches in one direction: up to and with the nearest
// occupied one.
[[gnu::always_inline]] inline std::uint64_t ray_attacks(int dir, int square, std::uint64_t occupied) {
  const std::uint64_t ray = TABLES.ray[square][dir];
  return ray ^ TABLES.ray[nearest_or_edge(dir, ray & occupied)][dir];
}

[[gnu::always_inline]] inline std::uint64_t diagonal_attacks(int square, std::uint64_t occupied) {
  return ray_attacks(0, square, occupied) | ray_attacks(1, square, occupied) | ray_attacks(2, square, occupied) |
         ray_attacks(3, square, occupied);
}

[[gnu::always_inline]] inline std::uint64_t line_attacks(int square, std::uint64_t occupied) {
  return ray_attacks(4, square, occupied) | ray_attacks(5, square, occupied) | ray_attacks(6, square, occupied) |
         ray_attacks(7, square, occupied);
}

// The entries of one direction: the squares up to the nearest occupied one,
// less that one when it holds a piece of the mover's own. A difference of ray
// lengths, so no bits are counted.
[[gnu::always_inline]] inline int ray_entry_count(int dir, int square, std::uint64_t occupied, std::uint64_t own) {
  const std::uint64_t blockers = TABLES.ray[square][dir] & occupied;
  const int stop = nearest_or_edge(dir, blockers);
  return TABLES.ray_length[square][dir] - TABLES.ray_length[stop][dir] - static_cast<int>(((own & blockers) >> stop) & 1);
}

// ---- Whole lines --------------------------------------------------------------------
//
// A slider's entries along one line, both directions together, read from the
// line's squares gathered into one byte: a file is a byte of the masks
// already; a rank's squares (bits 8k + r) move to bits 56 + k under one
// multiplication; a diagonal holds at most one square per file, at ranks
// that differ, so adding up the bytes keeps each square as the bit of its
// rank. A table then gives the positions reached from the slider's position
// on that byte, up to and with the nearest occupied ones.

// Bit 8k times bit 56 - 7k lands on 56 + k; no two products share a bit.
constexpr std::uint64_t RANK_GATHER = 0x0102040810204080;

// What counting a square's lines needs, kept together per square.
struct SquareLines {
  std::uint64_t rank;           // the squares of its rank
  std::uint64_t rank_gather;    // RANK_GATHER >> rank: moves them to bits 56 + file
  std::uint64_t diagonal;       // its diagonal (file and rank rising together)
  std::uint64_t anti_diagonal;  // (file rising, rank falling)
  std::uint16_t by_rank;        // 256 * rank: its row of the reach table along a file or a diagonal
  std::uint16_t by_file;        // 256 * file: along its rank
  std::uint8_t file;
  std::uint8_t diagonal_ranks;  // the ranks the diagonals cover, as bits
  std::uint8_t anti_diagonal_ranks;
};

struct LineTables {
  // [256 * position + occupied positions]: the positions reached, both ways;
  // the own position's bit does not matter.
  std::uint8_t reach[8 * 256];
  std::uint8_t bit_count[256];
  SquareLines squares[64];
};

constexpr LineTables make_line_tables() {
  LineTables t{};
  for (int position = 0; position < 8; ++position) {
    for (int occupied = 0; occupied < 256; ++occupied) {
      int reach = 0;
      for (int q = position + 1; q < 8; ++q) {
        reach |= 1 << q;
        if ((occupied >> q) & 1) break;
      }
      for (int q = position - 1; q >= 0; --q) {
        reach |= 1 << q;
        if ((occupied >> q) & 1) break;
      }
      t.reach[256 * position + occupied] = static_cast<std::uint8_t>(reach);
    }
  }
  for (int x = 0; x < 256; ++x) {
    for (int b = 0; b < 8; ++b) t.bit_count[x] = static_cast<std::uint8_t>(t.bit_count[x] + ((x >> b) & 1));
  }
  for (int square = 0; square < 64; ++square) {
    SquareLines& q = t.squares[square];
    q.rank = rank_mask(square_rank(square));
    q.rank_gather = RANK_GATHER >> square_rank(square);
    q.by_rank = static_cast<std::uint16_t>(256 * square_rank(square));
    q.by_file = static_cast<std::uint16_t>(256 * square_file(square));
    q.file = static_cast<std::uint8_t>(square_file(square));
    for (int file = 0; file < 8; ++file) {
      const int rise = square_rank(square) + (file - square_file(square));
      const int fall = square_rank(square) - (file - square_file(square));
      if (rise >= 0 && rise < 8) {
        q.diagonal |= bit(make_square(file, rise));
        q.diagonal_ranks = static_cast<std::uint8_t>(q.diagonal_ranks | (1 << rise));
      }
      if (fall >= 0 && fall < 8) {
        q.anti_diagonal |= bit(make_square(file, fall));
        q.anti_diagonal_ranks = static_cast<std::uint8_t>(q.anti_diagonal_ranks | (1 << fall));
      }
    }
  }
  return t;
}

constexpr LineTables LINES = make_line_tables();

static_assert(LINES.reach[256 * 3 + 0x22] == 0x36 && LINES.bit_count[0xFF] == 8);
static_assert(LINES.squares[0].diagonal == 0x8040201008040201 &&
              LINES.squares[make_square(2, 0)].anti_diagonal_ranks == 0x07);

// Byte `index` of a mask held in memory, read as one byte rather than shifted
// out by a variable count.
[[gnu::always_inline]] inline unsigned byte_of(const std::uint64_t& set, int index) {
  if constexpr (std::endian::native == std::endian::little) {
    return reinterpret_cast<const unsigned char*>(&set)[index];
  } else {
    return static_cast<unsigned>(set >> (8 * index)) & 0xFF;
  }
}
[[gnu::always_inline]] inline unsigned gathered(std::uint64_t set, std::uint64_t line, std::uint64_t gather) {
  return static_cast<unsigned>(((set & line) * gather) >> 56);
}

// The entries along one line: the positions reached, less those holding the
// mover's own pieces, within the positions the line has.
[[gnu::always_inline]] inline int entries_along(int row, unsigned occupied, unsigned own, unsigned positions) {
  return LINES.bit_count[LINES.reach[row + occupied] & ~own & positions];
}

// The entries of a slider on `square` along its diagonals and along its file
// and rank. The masks are those of the view, in memory.
[[gnu::always_inline]] inline int diagonal_entry_count(int square, const std::uint64_t& occupied,
                                                       const std::uint64_t& own) {
  const SquareLines& q = LINES.squares[square];
  return entries_along(q.by_rank, gathered(occupied, q.diagonal, BYTE_ONES), gathered(own, q.diagonal, BYTE_ONES),
                       q.diagonal_ranks) +
         entries_along(q.by_rank, gathered(occupied, q.anti_diagonal, BYTE_ONES),
                       gathered(own, q.anti_diagonal, BYTE_ONES), q.anti_diagonal_ranks);
}

[[gnu::always_inline]] inline int line_entry_count(int square, const std::uint64_t& occupied,
                                                   const std::uint64_t& own) {
  const SquareLines& q = LINES.squares[square];
  return entries_along(q.by_rank, byte_of(occupied, q.file), byte_of(own, q.file), 0xFF) +
         entries_along(q.by_file, gathered(occupied, q.rank, q.rank_gather), gathered(own, q.rank, q.rank_gather),
                       0xFF);
}

// ---- The pieces of one side ---------------------------------------------------------
//
// C is the colour index (0 white, 1 black); the colour bit of the codes is 8 * C.

template <int C>
struct Side {
  static constexpr int d = C != 0 ? -1 : 1;  // the pawns' rank step
  static constexpr int start_rank = C != 0 ? 6 : 1;
  static constexpr int last_rank = C != 0 ? 0 : 7;
  static constexpr int ep_rank = C != 0 ? 3 : 4;
  static constexpr int home = C != 0 ? BLACK_HOME : WHITE_HOME;
  static constexpr std::uint64_t before_last = rank_mask(C != 0 ? 1 : 6);
};

inline std::uint64_t own_of(const BoardView& view, int c) { return view.pieces.by_colour[c]; }

// The castling entries of a king on `square`: bit 0 kingside, bit 1 queenside.
// Only the home square castles; the rook and the empty squares between decide.
template <int C>
[[gnu::always_inline]] inline int castling_entries(const BoardView& view, int square) {
  constexpr int home = Side<C>::home;
  if (square != home) return 0;
  const std::uint64_t rooks = own_of(view, C) & view.pieces.by_kind[ROOK];
  const std::uint64_t occupied = view.pieces.occupied;
  const bool kingside = has(rooks, home + 24) && (occupied & (bit(home + 8) | bit(home + 16))) == 0;
  const bool queenside = has(rooks, home - 32) && (occupied & (bit(home - 24) | bit(home - 16) | bit(home - 8))) == 0;
  return (kingside ? 1 : 0) | (queenside ? 2 : 0);
}

// ---- The census -----------------------------------------------------------------------
//
// The pawns' entries are counted all at once from shifted masks, one mask per
// kind of entry, and per file by counting each byte's bits. The other pieces
// are counted kind by kind, so no branch depends on what stands on a square,
// and each count is added into the byte of its file. Entry `index` then lies
// in the first file whose running sum passes it, and among that file's few
// pieces in rank order.

// The pawn sets of a census: the pawns with a single step (or its four
// promotions), a double step, a capture toward the lower file, one toward the
// higher file, and an en-passant entry (a pawn never has both: their files
// differ by two).
enum PawnSet : int { PAWN_SINGLE, PAWN_DOUBLE, PAWN_LOWER, PAWN_HIGHER, PAWN_EN_PASSANT };

// The sum of the bytes of x.
[[gnu::always_inline]] inline int byte_sum(std::uint64_t x) {
  const std::uint64_t pairs = (x & 0x00FF00FF00FF00FF) + ((x >> 8) & 0x00FF00FF00FF00FF);
  return static_cast<int>((pairs * 0x0001000100010001) >> 48);
}

// Of the side's pawns on `squares` only.
template <int C>
[[gnu::always_inline]] inline void find_pawn_sets(const BoardView& view, std::uint64_t (&sets)[5],
                                                  std::uint64_t squares = ~std::uint64_t{0}) {
  using S = Side<C>;
  const std::uint64_t pawns = own_of(view, C) & view.pieces.by_kind[PAWN] & squares;
  const std::uint64_t empty = ~view.pieces.occupied;
  const std::uint64_t enemy = view.pieces.by_colour[1 - C];
  if constexpr (C == 0) {
    sets[PAWN_SINGLE] = pawns & (empty >> 1);
    sets[PAWN_DOUBLE] = sets[PAWN_SINGLE] & rank_mask(1) & (empty >> 2);
    sets[PAWN_LOWER] = pawns & (enemy << 7);
    sets[PAWN_HIGHER] = pawns & (enemy >> 9);
  } else {
    sets[PAWN_SINGLE] = pawns & (empty << 1);
    sets[PAWN_DOUBLE] = sets[PAWN_SINGLE] & rank_mask(6) & (empty << 2);
    sets[PAWN_LOWER] = pawns & (enemy << 9);
    sets[PAWN_HIGHER] = pawns & (enemy >> 7);
  }
  // En passant: ep_file alone decides, so a pawn of the rank whose file is
  // ep_file (lower) or ep_file - 2 (higher) has the entry, whatever stands on
  // its destination; with ep_file 0 an a-file pawn gets the off-board one.
  const std::uint64_t on_ep_rank = pawns & rank_mask(S::ep_rank);
  const std::int32_t ep_file = view.ep_file;
  std::uint64_t en_passant = 0;
  if (on_ep_rank != 0) {
    if (ep_file >= 0 && ep_file < 8) en_passant |= on_ep_rank & bit(make_square(ep_file, S::ep_rank));
    if (ep_file >= 2 && ep_file < 10) en_passant |= on_ep_rank & bit(make_square(ep_file - 2, S::ep_rank));
  }
  sets[PAWN_EN_PASSANT] = en_passant;
}

// The rank from which a pawn's step and captures are four promotions each.
template <int C>
constexpr int promotion_rank() {
  return C != 0 ? 1 : 6;
}

// Byte f: the entries of the pawns on file f.
template <int C>
[[gnu::always_inline]] inline std::uint64_t pawn_entries_per_file(const std::uint64_t (&sets)[5]) {
  constexpr int promoting = promotion_rank<C>();
  const std::uint64_t single = sets[PAWN_SINGLE];
  const std::uint64_t lower = sets[PAWN_LOWER];
  const std::uint64_t higher = sets[PAWN_HIGHER];
  std::uint64_t per_file = nibbles_to_bytes(nibble_counts(single) + nibble_counts(lower) + nibble_counts(higher));
  per_file += (sets[PAWN_DOUBLE] >> Side<C>::start_rank) & BYTE_ONES;
  per_file += (sets[PAWN_EN_PASSANT] >> Side<C>::ep_rank) & BYTE_ONES;
  const std::uint64_t promotions = ((single >> promoting) & BYTE_ONES) + ((lower >> promoting) & BYTE_ONES) +
                                   ((higher >> promoting) & BYTE_ONES);
  return per_file + 3 * promotions;
}

// The entries of all the pawns of the sets, for a count that needs no
// split by file: bits counted directly, set by set.
template <int C>
[[gnu::always_inline]] inline int pawn_entries_total(const std::uint64_t (&sets)[5]) {
  constexpr std::uint64_t promoting = rank_mask(promotion_rank<C>());
  const std::uint64_t single = sets[PAWN_SINGLE];
  const std::uint64_t lower = sets[PAWN_LOWER];
  const std::uint64_t higher = sets[PAWN_HIGHER];
  int count = count_bits(single) + count_bits(lower) + count_bits(higher) + count_bits(sets[PAWN_DOUBLE]) +
              count_bits(sets[PAWN_EN_PASSANT]);
  // A step or capture onto the last rank is four promotions.
  if (((single | lower | higher) & promoting) != 0) {
    count += 3 * (count_bits(single & promoting) + count_bits(lower & promoting) + count_bits(higher & promoting));
  }
  return count;
}

// The entries of the side's pawn on `square`.
template <int C>
[[gnu::always_inline]] inline int pawn_entries_at(const ListCensus& census, int square) {
  auto in = [&](int set) { return static_cast<int>((census.pawn_sets[set] >> square) & 1); };
  const int weight = square_rank(square) == promotion_rank<C>() ? 4 : 1;
  return weight * (in(PAWN_SINGLE) + in(PAWN_LOWER) + in(PAWN_HIGHER)) + in(PAWN_DOUBLE) + in(PAWN_EN_PASSANT);
}

// The census of the side.
template <int C>
COUNTING_CLONES ListCensus census_of(const BoardView& view) {
  ListCensus census;
  const PieceSets& p = view.pieces;
  const std::uint64_t& own = p.by_colour[C];  // in the view: lines read its bytes
  const std::uint64_t counted = own;
  const std::uint64_t& occupied = p.occupied;
  find_pawn_sets<C>(view, census.pawn_sets);
  std::uint64_t per_file = pawn_entries_per_file<C>(census.pawn_sets);
  auto note = [&census, &per_file](int square, int entries) {
    census.counts[square] = static_cast<std::uint8_t>(entries);
    per_file += static_cast<std::uint64_t>(entries) << (square & 56);
  };
  for (std::uint64_t rest = counted & p.by_kind[KNIGHT]; rest != 0; rest &= rest - 1) {
    const int square = std::countr_zero(rest);
    note(square, count_bits(TABLES.knight[square] & ~own));
  }
  for (std::uint64_t rest = counted & p.by_kind[BISHOP]; rest != 0; rest &= rest - 1) {
    const int square = std::countr_zero(rest);
    note(square, diagonal_entry_count(square, occupied, own));
  }
  for (std::uint64_t rest = counted & p.by_kind[ROOK]; rest != 0; rest &= rest - 1) {
    const int square = std::countr_zero(rest);
    note(square, line_entry_count(square, occupied, own));
  }
  for (std::uint64_t rest = counted & p.by_kind[QUEEN]; rest != 0; rest &= rest - 1) {
    const int square = std::countr_zero(rest);
    note(square, diagonal_entry_count(square, occupied, own) + line_entry_count(square, occupied, own));
  }
  for (std::uint64_t rest = counted & p.by_kind[KING]; rest != 0; rest &= rest - 1) {
    const int square = std::countr_zero(rest);
    const int castling = castling_entries<C>(view, square);
    note(square, count_bits(TABLES.king[square] & ~own) + (castling & 1) + (castling >> 1));
  }
  // No file holds more than 8 * 27 entries (eight queens), so the bytes do
  // not overflow.
  census.per_file = per_file;
  census.total = byte_sum(per_file);
  return census;
}

// The entries of the side's piece on `square`, read from the census.
template <int C>
[[gnu::always_inline]] inline int entries_at(const BoardView& view, const ListCensus& census, int square) {
  return has(view.pieces.by_kind[PAWN], square) ? pawn_entries_at<C>(census, square) : census.counts[square];
}

// The entries of the side's pieces on the squares below `square`.
template <int C>
int entries_below(const BoardView& view, const ListCensus& census, int square) {
  const std::uint64_t file_start = bit(square & 56);
  int count = byte_sum(census.per_file & (file_start - 1));
  for (std::uint64_t rest = own_of(view, C) & (bit(square) - 1) & ~(file_start - 1); rest != 0; rest &= rest - 1) {
    count += entries_at<C>(view, census, std::countr_zero(rest));
  }
  return count;
}

// ---- One piece's entries in order ----------------------------------------------------
//
// visit(to, promotion) is called for each entry of the piece on `square` in
// list order until it returns true; the result tells whether it did. `to` is
// the destination byte as the list stores it (the off-board en-passant entry
// included). Used where a piece has few entries or where order decides.

template <class Visit>
bool visit_promotions(Visit& visit, int to) {
  return visit(to, QUEEN) || visit(to, ROOK) || visit(to, BISHOP) || visit(to, KNIGHT);
}

template <int C, class Visit>
bool visit_pawn(const BoardView& view, int square, Visit& visit) {
  using S = Side<C>;
  const std::uint64_t occupied = view.pieces.occupied;
  const std::uint64_t enemy = view.pieces.by_colour[1 - C];
  const int rank = square_rank(square);
  const int file = square_file(square);
  const int ahead = square + S::d;
  if (!has(occupied, ahead)) {
    if (rank == S::start_rank && !has(occupied, ahead + S::d) && visit(ahead + S::d, 0)) return true;
    if (square_rank(ahead) == S::last_rank ? visit_promotions(visit, ahead) : visit(ahead, 0)) return true;
  }
  for (const int to : {file > 0 ? ahead - 8 : -1, file < 7 ? ahead + 8 : -1}) {
    if (to < 0 || !has(enemy, to)) continue;
    if (square_rank(to) == S::last_rank ? visit_promotions(visit, to) : visit(to, 0)) return true;
  }
  if (rank == S::ep_rank) {
    if (file == view.ep_file && visit((ahead - 8) & 255, 0)) return true;
    if (view.ep_file == file + 2 && visit((ahead + 8) & 255, 0)) return true;
  }
  return false;
}

template <int C, class Visit>
bool visit_rays(const BoardView& view, int square, int first_dir, int end_dir, Visit& visit) {
  const std::uint64_t occupied = view.pieces.occupied;
  const std::uint64_t own = own_of(view, C);
  for (int dir = first_dir; dir < end_dir; ++dir) {
    const int count = ray_entry_count(dir, square, occupied, own);
    for (int i = 1; i <= count; ++i) {
      if (visit(square + i * RAY_OFFSETS[dir], 0)) return true;
    }
  }
  return false;
}

template <int C, class Visit>
bool visit_piece(const BoardView& view, int square, Visit& visit) {
  const std::uint64_t own = own_of(view, C);
  switch (view.board[square] & 7) {
    case KING: {
      for (std::uint64_t steps = TABLES.king[square] & ~own; steps != 0; steps &= steps - 1) {
        if (visit(std::countr_zero(steps), 0)) return true;
      }
      const int castling = castling_entries<C>(view, square);
      return ((castling & 1) != 0 && visit(square + 16, 0)) || ((castling & 2) != 0 && visit(square - 16, 0));
    }
    case QUEEN:
      return visit_rays<C>(view, square, 0, 8, visit);
    case KNIGHT:
      for (int i = 0; i < TABLES.knight_count[square]; ++i) {
        const int to = TABLES.knight_targets[square][i];
        if (!has(own, to) && visit(to, 0)) return true;
      }
      return false;
    case BISHOP:
      return visit_rays<C>(view, square, 0, FIRST_LINE_RAY, visit);
    case ROOK:
      return visit_rays<C>(view, square, FIRST_LINE_RAY, 8, visit);
    default:  // PAWN
      return visit_pawn<C>(view, square, visit);
  }
}

// The whole list in order, with each entry's index, until visit(index, entry)
// returns true.
template <int C, class Visit>
void visit_list(const BoardView& view, Visit&& visit) {
  int index = 0;
  for (std::uint64_t pieces = own_of(view, C); pieces != 0; pieces &= pieces - 1) {
    const int from = std::countr_zero(pieces);
    auto each = [&](int to, int promotion) {
      const MoveEntry entry{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                            static_cast<std::uint8_t>(promotion)};
      return visit(index++, entry);
    };
    if (visit_piece<C>(view, from, each)) return;
  }
}

// ---- Index and entry ------------------------------------------------------------------

// The place of a slider's entry to `to` among its entries, or -1 when it has
// none there. Its directions come in the order of RAY_OFFSETS, each from the
// nearest square outward. Two opposite directions make one line, so the
// entries of the directions before the one to `to` are read half a line at a
// time from the line bytes that counting uses: the positions below the
// slider's for the direction that lowers the rank (along a rank, the file),
// those above for the other. Before `to` on its own ray lie its distance less
// one.
template <int C>
[[gnu::always_inline]] inline int slider_place(const BoardView& view, int square, int to, int kind) {
  const std::uint64_t& occupied = view.pieces.occupied;
  const std::uint64_t& own = view.pieces.by_colour[C];
  const SquareLines& q = LINES.squares[square];
  const int rank = square_rank(square);
  const int file = square_file(square);
  const int df = square_file(to) - file;
  const int dr = square_rank(to) - rank;
  // The reached positions of one line, the mover's own pieces taken out.
  auto reached = [](int row, unsigned occupied_byte, unsigned own_byte, unsigned positions) {
    return LINES.reach[row + occupied_byte] & ~own_byte & positions;
  };
  auto below = [](unsigned positions, int p) { return static_cast<int>(LINES.bit_count[positions & ((1u << p) - 1)]); };
  auto above = [](unsigned positions, int p) { return static_cast<int>(LINES.bit_count[(positions >> p) >> 1]); };
  if (df == dr || df == -dr) {
    // Directions 0 and 2 (the diagonal), 1 and 3 (the anti-diagonal).
    if (df == 0 || kind == ROOK) return -1;
    const unsigned diagonal = reached(q.by_rank, gathered(occupied, q.diagonal, BYTE_ONES),
                                      gathered(own, q.diagonal, BYTE_ONES), q.diagonal_ranks);
    const unsigned anti = reached(q.by_rank, gathered(occupied, q.anti_diagonal, BYTE_ONES),
                                  gathered(own, q.anti_diagonal, BYTE_ONES), q.anti_diagonal_ranks);
    const int distance = df < 0 ? -df : df;
    const int to_rank = rank + dr;
    if (df == dr) {
      if (((diagonal >> to_rank) & 1) == 0) return -1;
      return (dr < 0 ? 0 : below(diagonal, rank) + below(anti, rank)) + distance - 1;
    }
    if (((anti >> to_rank) & 1) == 0) return -1;
    return (dr < 0 ? below(diagonal, rank) : below(diagonal, rank) + below(anti, rank) + above(diagonal, rank)) +
           distance - 1;
  }
  if (df != 0 && dr != 0) return -1;
  if (kind == BISHOP) return -1;
  // Directions 4 and 6 (along the rank, by file), 5 and 7 (along the file, by rank).
  const unsigned along_rank =
      reached(q.by_file, gathered(occupied, q.rank, q.rank_gather), gathered(own, q.rank, q.rank_gather), 0xFF);
  const unsigned along_file = reached(q.by_rank, byte_of(occupied, q.file), byte_of(own, q.file), 0xFF);
  int place = kind == QUEEN ? diagonal_entry_count(square, occupied, own) : 0;
  if (dr == 0) {
    if (((along_rank >> (file + df)) & 1) == 0) return -1;
    if (df > 0) place += below(along_rank, file) + below(along_file, rank);
    return place + (df < 0 ? -df : df) - 1;
  }
  if (((along_file >> (rank + dr)) & 1) == 0) return -1;
  place += below(along_rank, file);
  if (dr > 0) place += below(along_file, rank) + above(along_rank, file);
  return place + (dr < 0 ? -dr : dr) - 1;
}

// place_in_piece for what its cases do not answer (pawns, castling, and
// entries a piece does not have): the piece's entries visited in order.
template <int C>
[[gnu::noinline]] int place_by_visiting(const BoardView& view, int square, int to, int promotion) {
  int place = -1;
  int seen = 0;
  auto find = [&](int entry_to, int entry_promotion) {
    if (entry_to == to && entry_promotion == promotion) {
      place = seen;
      return true;
    }
    ++seen;
    return false;
  };
  visit_piece<C>(view, square, find);
  return place;
}

// The place of (to, promotion) among the entries of the piece on `square`,
// first appearance, or -1. The body is inlined where a function of both builds
// (see COUNTING_CLONES) calls it, and called as place_in_piece elsewhere.
template <int C>
[[gnu::always_inline]] inline int place_in_piece_body(const BoardView& view, int square, int to, int promotion) {
  const std::uint64_t own = own_of(view, C);
  const int kind = view.board[square] & 7;
  if (kind == QUEEN || kind == BISHOP || kind == ROOK) {
    if (promotion != 0 || !is_square(to)) return -1;
    return slider_place<C>(view, square, to, kind);
  }
  // A king's steps come in square order, a knight's in its step order.
  if (kind == KING && promotion == 0 && is_square(to) && has(TABLES.king[square] & ~own, to)) {
    return count_bits(TABLES.king[square] & ~own & (bit(to) - 1));
  }
  if (kind == KNIGHT) {
    if (promotion != 0 || !is_square(to) || !has(TABLES.knight[square] & ~own, to)) return -1;
    // The step that reaches `to`: the lowest byte of knight_steps equal to it
    // (the zero padding comes after the targets, and a byte the test below
    // wrongly takes for equal always lies above a truly equal one).
    const std::uint64_t differ = TABLES.knight_steps[square] ^ (BYTE_ONES * static_cast<std::uint64_t>(to));
    const int step = std::countr_zero((differ - BYTE_ONES) & ~differ & 0x8080808080808080) >> 3;
    return count_bits(TABLES.knight_before[square][step] & ~own);
  }
  return place_by_visiting<C>(view, square, to, promotion);
}

template <int C>
COUNTING_CLONES int place_in_piece(const BoardView& view, int square, int to, int promotion) {
  return place_in_piece_body<C>(view, square, to, promotion);
}

template <int C>
int index_of(const BoardView& view, const ListCensus& census, const MoveEntry& entry) {
  const int from = entry.from;
  if (!is_square(from) || !has(own_of(view, C), from)) return -1;
  const int place = place_in_piece<C>(view, from, entry.to, entry.promotion);
  return place < 0 ? -1 : entries_below<C>(view, census, from) + place;
}

// The promotions in the order the list gives them.
constexpr std::uint8_t PROMOTION_ORDER[4] = {QUEEN, ROOK, BISHOP, KNIGHT};

// The entry at `place` among the entries of the piece on `square`, which has
// more than `place` of them, as its destination byte plus 256 times its
// promotion. Worked out from the piece's counts in its order rather than by
// visiting its entries.
template <int C>
int entry_in_piece(const BoardView& view, int square, int place) {
  using S = Side<C>;
  const std::uint64_t own = own_of(view, C);
  const std::uint64_t occupied = view.pieces.occupied;
  switch (view.board[square] & 7) {
    case KING: {
      const std::uint64_t steps = TABLES.king[square] & ~own;
      const int count = count_bits(steps);
      if (place < count) return nth_bit(steps, place);
      // Castling: kingside first; the piece has the entry, so a second place
      // means both are there.
      const int castling = castling_entries<C>(view, square);
      return place == count && (castling & 1) != 0 ? square + 16 : square - 16;
    }
    case KNIGHT: {
      // The steps whose target is free of the side's own pieces, as bits in
      // step order; the entry is the place-th of them.
      const std::uint64_t targets = TABLES.knight_steps[square];
      unsigned blocked = 0;
      for (int i = 0; i < 8; ++i) {
        blocked |= static_cast<unsigned>((own >> ((targets >> (8 * i)) & 63)) & 1) << i;
      }
      const unsigned open = ((1u << TABLES.knight_count[square]) - 1) & ~blocked;
      return TABLES.knight_targets[square][BIT_SELECT.position[open][place & 7]];
    }
    case PAWN: {
      const int ahead = square + S::d;
      const bool promoting = square_rank(ahead) == S::last_rank;
      const int weight = promoting ? 4 : 1;
      // Each of the pawn's moves in order, with its entries (four for a
      // promotion); the double step and the en-passant entries are single.
      auto take = [&place, promoting](int to, int entries) {
        if (place >= entries) {
          place -= entries;
          return -1;
        }
        return (to & 255) + (promoting && entries == 4 ? 256 * PROMOTION_ORDER[place] : 0);
      };
      int found = -1;
      if (!has(occupied, ahead)) {
        if (square_rank(square) == S::start_rank && !has(occupied, ahead + S::d)) found = take(ahead + S::d, 1);
        if (found < 0) found = take(ahead, weight);
      }
      const std::uint64_t enemy = view.pieces.by_colour[1 - C];
      const int file = square_file(square);
      if (found < 0 && file > 0 && has(enemy, ahead - 8)) found = take(ahead - 8, weight);
      if (found < 0 && file < 7 && has(enemy, ahead + 8)) found = take(ahead + 8, weight);
      // Past its steps and captures a pawn has only en-passant entries, on its
      // fifth rank: the lower when its file is ep_file, else the higher.
      if (found < 0 && file == view.ep_file) found = take(ahead - 8, 1);
      return found >= 0 ? found : (ahead + 8) & 255;  // the higher en-passant entry
    }
    default: {  // QUEEN, BISHOP, ROOK
      // Each direction's entries in its byte (none for the directions the
      // piece lacks); the entry lies in the first direction whose running sum
      // passes it.
      const int kind = view.board[square] & 7;
      std::uint64_t counts = 0;
      if (kind != ROOK) {
        for (int dir = 0; dir < FIRST_LINE_RAY; ++dir) {
          counts |= static_cast<std::uint64_t>(ray_entry_count(dir, square, occupied, own)) << (8 * dir);
        }
      }
      if (kind != BISHOP) {
        for (int dir = FIRST_LINE_RAY; dir < 8; ++dir) {
          counts |= static_cast<std::uint64_t>(ray_entry_count(dir, square, occupied, own)) << (8 * dir);
        }
      }
      const std::uint64_t sums = counts * BYTE_ONES;  // at most 27 entries: no byte carries
      const std::uint64_t past = sums_past(sums, place);
      const int dir = past != 0 ? std::countr_zero(past) >> 3 : 7;  // 7: not reached, the piece has the entry
      return square + (place - sum_before(sums, dir) + 1) * RAY_OFFSETS[dir];
    }
  }
}

// The file holding entry `index` of the list (0 <= index < total, index below
// 128) and the entries of the files before it.
struct FileSpot {
  int file;
  int before;
};

inline FileSpot file_of_entry(std::uint64_t per_file, int total, int index) {
  if (total <= 255) {
    // Running sums per byte: with the total below 256 no byte carries.
    const std::uint64_t sums = per_file * BYTE_ONES;
    const int file = std::countr_zero(sums_past(sums, index)) >> 3;
    return FileSpot{file, sum_before(sums, file)};
  }
  int before = 0;
  int file = 0;
  for (; file < 7; ++file) {
    const int in_file = static_cast<int>((per_file >> (8 * file)) & 0xFF);
    if (index < before + in_file) break;
    before += in_file;
  }
  return FileSpot{file, before};
}

// The entry from `square` with destination and promotion `found` (see
// entry_in_piece). Its four bytes are put together in one word: written one
// at a time and read back whole, as the compiler would return them, they make
// the processor wait for the stores.
inline EntryAt entry_found(int square, int found) {
  static_assert(sizeof(EntryAt) == 4);
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint32_t word = 1u | static_cast<std::uint32_t>(square) << 8 |
                               static_cast<std::uint32_t>(found & 255) << 16 |
                               static_cast<std::uint32_t>(found >> 8) << 24;
    return std::bit_cast<EntryAt>(word);
  } else {
    return EntryAt{true, MoveEntry{static_cast<std::uint8_t>(square), static_cast<std::uint8_t>(found & 255),
                                   static_cast<std::uint8_t>(found >> 8)}};
  }
}

template <int C>
COUNTING_CLONES EntryAt entry_at(const BoardView& view, const ListCensus& census, int index) {
  const int length = census.total < MOVE_LIST_CAPACITY ? census.total : MOVE_LIST_CAPACITY;
  if (index < 0 || index >= length) return EntryAt{false, MoveEntry{}};
  const FileSpot spot = file_of_entry(census.per_file, census.total, index);
  int left = index - spot.before;
  for (std::uint64_t rest = own_of(view, C) & (std::uint64_t{0xFF} << (8 * spot.file)); rest != 0; rest &= rest - 1) {
    const int square = std::countr_zero(rest);
    const int count = entries_at<C>(view, census, square);
    if (left < count) return entry_found(square, entry_in_piece<C>(view, square, left));
    left -= count;
  }
  return EntryAt{false, MoveEntry{}};  // not reached: the file holds the entry
}

// Bounds on the entries of the side's pieces on `squares`. A pawn has at
// most four entries (double step, step, two captures; or one en-passant
// entry in place of the double step), twelve before its last rank; any other
// piece at most what its kind has on its square (most_bound), or, rougher
// and without a loop, on any square (rough_bound). The rough bound is taken
// first wherever only "within the capacity" matters; the loop, whose length
// and loads the processor cannot foresee, then runs only on the rare boards
// that the rough bound does not settle.
template <int C>
[[gnu::always_inline]] inline int pawn_bound(const PieceSets& p, std::uint64_t squares) {
  const std::uint64_t pawns = p.by_colour[C] & p.by_kind[PAWN] & squares;
  return 4 * count_bits(pawns) + 8 * count_bits(pawns & Side<C>::before_last);
}

template <int C>
[[gnu::always_inline]] inline int rough_bound(const PieceSets& p, std::uint64_t squares) {
  const std::uint64_t own = p.by_colour[C] & squares;
  return pawn_bound<C>(p, squares) + MOST_ANYWHERE[KNIGHT] * count_bits(own & p.by_kind[KNIGHT]) +
         MOST_ANYWHERE[BISHOP] * count_bits(own & p.by_kind[BISHOP]) +
         MOST_ANYWHERE[ROOK] * count_bits(own & p.by_kind[ROOK]) +
         MOST_ANYWHERE[QUEEN] * count_bits(own & p.by_kind[QUEEN]) +
         MOST_ANYWHERE[KING] * count_bits(own & p.by_kind[KING]);
}

template <int C>
int most_bound(const BoardView& view, std::uint64_t squares) {
  int bound = pawn_bound<C>(view.pieces, squares);
  for (std::uint64_t rest = own_of(view, C) & ~view.pieces.by_kind[PAWN] & squares; rest != 0; rest &= rest - 1) {
    const int square = std::countr_zero(rest);
    bound += TABLES.most_entries[view.board[square] & 7][square];
  }
  return bound;
}

template <int C>
COUNTING_CLONES bool fits(const BoardView& view) {
  constexpr std::uint64_t all = ~std::uint64_t{0};
  return rough_bound<C>(view.pieces, all) <= MOVE_LIST_CAPACITY || most_bound<C>(view, all) <= MOVE_LIST_CAPACITY;
}

// ---- Check -----------------------------------------------------------------------------

// The pieces of one colour that may reach a square, and the occupied squares
// their rays stop at.
struct Attackers {
  std::uint64_t occupied;
  std::uint64_t pawns;
  std::uint64_t knights;
  std::uint64_t kings;
  std::uint64_t diagonal;  // bishops and queens
  std::uint64_t line;      // rooks and queens
};

inline Attackers attackers_of(const PieceSets& p, std::uint64_t them) {
  return Attackers{p.occupied,
                   them & p.by_kind[PAWN],
                   them & p.by_kind[KNIGHT],
                   them & p.by_kind[KING],
                   them & (p.by_kind[BISHOP] | p.by_kind[QUEEN]),
                   them & (p.by_kind[ROOK] | p.by_kind[QUEEN])};
}

// Whether the pieces `a` of colour index A reach `target` (a king's square).
// The sliders' rays are followed only when one stands on a line through it.
template <int A>
[[gnu::always_inline]] inline bool attacked_by(const Attackers& a, int target) {
  if (((TABLES.pawn_captures[1 - A][target] & a.pawns) | (TABLES.knight[target] & a.knights) |
       (TABLES.king[target] & a.kings)) != 0) {
    return true;
  }
  if ((TABLES.diagonals[target] & a.diagonal) != 0 && (diagonal_attacks(target, a.occupied) & a.diagonal) != 0) {
    return true;
  }
  return (TABLES.lines[target] & a.line) != 0 && (line_attacks(target, a.occupied) & a.line) != 0;
}

// Whether the other side attacks the king of colour index `c` that the attack
// tests look at: the first in square order. False without one.
template <int C>
bool king_attacked(const PieceSets& pieces) {
  const std::uint64_t kings = pieces.by_colour[C] & pieces.by_kind[KING];
  return kings != 0 && attacked_by<1 - C>(attackers_of(pieces, pieces.by_colour[1 - C]), std::countr_zero(kings));
}

// ---- Playing an entry on the masks ------------------------------------------------

// What play_move does to the position: the squares it empties (from, to, the
// pawn taken en passant, the castling rook's two squares), what it places (the
// mover or its promotion on `to`, the rook on its new square), and the flags.
struct MoveChange {
  std::uint64_t cleared;
  int to;
  std::uint8_t placed;  // the code now on `to`
  std::uint8_t rook;    // EMPTY but for castling
  int rook_to;
  std::uint16_t flags;
};

[[gnu::always_inline]] inline MoveChange change_of(const BoardView& view, const MoveEntry& entry) {
  const int from = entry.from;
  const int to = entry.to;
  const std::uint8_t mover = view.board[from];
  const int kind = mover & 7;
  MoveChange change{bit(from) | bit(to), to, mover, EMPTY, 0,
                    static_cast<std::uint16_t>(view.board[to] != EMPTY ? MOVE_CAPTURE : 0)};
  if (kind == PAWN) {
    // A pawn changing file onto an empty square takes what stands behind it,
    // whatever that is (en-passant entries do not look).
    if (square_file(from) != square_file(to) && view.board[to] == EMPTY) {
      change.flags = MOVE_EN_PASSANT;
      const int taken = (mover & BLACK_BIT) != 0 ? to + 1 : to - 1;
      if (is_square(taken)) change.cleared |= bit(taken);
    }
    if (square_rank(to) == 7 || square_rank(to) == 0) {
      change.flags += MOVE_PROMOTION;
      change.placed = static_cast<std::uint8_t>(entry.promotion + (mover & BLACK_BIT));
    }
  } else if (kind == KING && (to - from == 16 || from - to == 16)) {
    const bool kingside = to > from;
    const int rook_from = kingside ? to + 8 : to - 16;
    const int rook_to = kingside ? to - 8 : to + 8;
    if (is_square(rook_from) && is_square(rook_to)) {
      change.rook = view.board[rook_from];
      change.rook_to = rook_to;
      change.cleared |= bit(rook_from) | bit(rook_to);
      change.flags += kingside ? MOVE_CASTLE_KINGSIDE : MOVE_CASTLE_QUEENSIDE;
    }
  }
  return change;
}

inline int colour_index(std::uint8_t code) { return (code & BLACK_BIT) != 0 ? 1 : 0; }

// The attacker groups a piece kind belongs to, as bits: pawns, knights,
// kings, diagonal sliders, line sliders.
constexpr std::uint8_t ATTACK_GROUPS[8] = {0, 4, 8 | 16, 2, 8, 16, 1, 0};

// Adds the piece `code` on `square` to the attackers when it is of colour A.
template <int A>
[[gnu::always_inline]] inline void add_attacker(Attackers& a, int square, std::uint8_t code) {
  const unsigned groups = colour_index(code) == A ? ATTACK_GROUPS[code & 7] : 0;
  const std::uint64_t square_bit = bit(square);
  auto in = [groups, square_bit](unsigned group) { return (groups & group) != 0 ? square_bit : 0; };
  a.pawns |= in(1);
  a.knights |= in(2);
  a.kings |= in(4);
  a.diagonal |= in(8);
  a.line |= in(16);
}

// Whether, after the change, the pieces of colour index A attack the other
// colour's first king.
template <int A>
[[gnu::always_inline]] inline bool attacks_after(const BoardView& view, const MoveChange& change) {
  const PieceSets& p = view.pieces;
  const std::uint64_t keep = ~change.cleared;
  std::uint64_t kings = p.by_colour[1 - A] & p.by_kind[KING] & keep;
  if ((change.placed & 7) == KING && colour_index(change.placed) != A) kings |= bit(change.to);
  if (kings == 0) return false;
  Attackers a = attackers_of(p, p.by_colour[A] & keep);
  a.occupied = (p.occupied & keep) | bit(change.to);
  add_attacker<A>(a, change.to, change.placed);
  if (change.rook != EMPTY) {
    a.occupied |= bit(change.rook_to);
    add_attacker<A>(a, change.rook_to, change.rook);
  }
  return attacked_by<A>(a, std::countr_zero(kings));
}

template <int C>
bool leaves_attacked(const BoardView& view, const MoveEntry& entry) {
  return attacks_after<1 - C>(view, change_of(view, entry));
}

// no_escape: the other side's entries in list order, the first
// MOVE_LIST_CAPACITY only (the list holds no more), the off-board one skipped.
// When the list surely holds them all, the order does not matter and the
// kings' entries, the likeliest escapes, go first.
template <int C>
bool no_escape(const BoardView& view) {
  constexpr int defender = 1 - C;
  bool escaped = false;
  auto try_entry = [&](int to, int promotion, int from) {
    if (!is_square(to)) return false;
    const MoveEntry entry{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                          static_cast<std::uint8_t>(promotion)};
    escaped = !leaves_attacked<defender>(view, entry);
    return escaped;
  };
  if (fits<defender>(view)) {
    const std::uint64_t kings = own_of(view, defender) & view.pieces.by_kind[KING];
    for (const std::uint64_t group : {kings, own_of(view, defender) & ~kings}) {
      for (std::uint64_t pieces = group; pieces != 0 && !escaped; pieces &= pieces - 1) {
        const int from = std::countr_zero(pieces);
        auto each = [&](int to, int promotion) { return try_entry(to, promotion, from); };
        visit_piece<defender>(view, from, each);
      }
    }
    return !escaped;
  }
  visit_list<defender>(view, [&](int index, const MoveEntry& entry) {
    return index >= MOVE_LIST_CAPACITY || try_entry(entry.to, entry.promotion, entry.from);
  });
  return !escaped;
}

// ---- SAN ----------------------------------------------------------------------------

// The squares of the side's pieces of `code` (not pawns) with an entry to
// `to`: the piece's moves read backwards from the destination, with the
// occupancy of the position (a piece standing between still blocks).
// `among` limits the pieces looked at; the rays are followed only when one of
// them stands on a line through the destination.
template <int C>
[[gnu::always_inline]] inline std::uint64_t pieces_reaching(const BoardView& view, int code, int to,
                                                            std::uint64_t among = ~std::uint64_t{0}) {
  const std::uint64_t own = own_of(view, C);
  if (has(own, to)) return 0;  // steps, rays and castling never land on an own piece
  const std::uint64_t same = own & view.pieces.by_kind[code & 7] & among;
  const std::uint64_t occupied = view.pieces.occupied;
  switch (code & 7) {
    case KING: {
      constexpr int home = Side<C>::home;
      const int castling = has(same, home) ? castling_entries<C>(view, home) : 0;
      const bool castles_there = (to == home + 16 && (castling & 1) != 0) || (to == home - 16 && (castling & 2) != 0);
      return (TABLES.king[to] & same) | (castles_there ? bit(home) : 0);
    }
    case QUEEN: {
      std::uint64_t reaching = 0;
      if ((same & TABLES.diagonals[to]) != 0) reaching |= diagonal_attacks(to, occupied) & same;
      if ((same & TABLES.lines[to]) != 0) reaching |= line_attacks(to, occupied) & same;
      return reaching;
    }
    case KNIGHT:
      return TABLES.knight[to] & same;
    case BISHOP:
      return (same & TABLES.diagonals[to]) != 0 ? diagonal_attacks(to, occupied) & same : 0;
    case ROOK:
      return (same & TABLES.lines[to]) != 0 ? line_attacks(to, occupied) & same : 0;
    default:
      return 0;
  }
}

// The side's pawns that may have an entry to `to`: one behind (push), two
// behind (double step), and the two diagonal squares behind (captures and
// en-passant entries). Their entries still have to be looked at.
template <int C>
[[gnu::always_inline]] inline std::uint64_t pawns_reaching(const BoardView& view, int to) {
  constexpr int d = Side<C>::d;
  std::uint64_t squares = 0;
  for (const int from : {to - d, to - 2 * d, to - d + 8, to - d - 8}) {
    if (is_square(from)) squares |= bit(from);
  }
  return squares & own_of(view, C) & view.pieces.by_kind[PAWN];
}


// resolve writes its match into the caller's record as two whole words. A
// match written a field at a time and then read back whole (as a returned
// struct, or a copy of one, is read) makes the processor wait for the
// stores, as entry_found explains; whole words read back as words or as
// fields do not.
inline void set_match(SanMatch& match, SanError error, int index = -1, const MoveEntry& entry = MoveEntry{}) {
  static_assert(sizeof(SanMatch) == 12 && offsetof(SanMatch, index) == 4 && offsetof(SanMatch, entry) == 8);
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t low = static_cast<std::uint64_t>(error) |
                              static_cast<std::uint64_t>(static_cast<std::uint32_t>(index)) << 32;
    const std::uint32_t high = static_cast<std::uint32_t>(entry.from) | static_cast<std::uint32_t>(entry.to) << 8 |
                               static_cast<std::uint32_t>(entry.promotion) << 16;
    auto* bytes = reinterpret_cast<unsigned char*>(&match);
    std::memcpy(bytes, &low, sizeof low);
    std::memcpy(bytes + 8, &high, sizeof high);
  } else {
    match = SanMatch{error, index, entry};
  }
}

// The entries of the side's pieces below a square, and a bound on the length
// of the whole list: the pieces below are counted, the others bounded by the
// most entries they can have (a pawn four, twelve before its last rank).
struct CountBelow {
  int below;
  int bound;
};

// Inlined where a function of both builds calls it, as place_in_piece_body is.
template <int C>
[[gnu::always_inline]] inline CountBelow count_below_body(const BoardView& view, int square) {
  const PieceSets& p = view.pieces;
  const std::uint64_t& own = p.by_colour[C];  // in the view: lines read its bytes
  const std::uint64_t& occupied = p.occupied;
  const std::uint64_t below = bit(square) - 1;
  std::uint64_t sets[5];
  find_pawn_sets<C>(view, sets, below);
  int count = pawn_entries_total<C>(sets);
  const std::uint64_t counted = own & below;
  for (std::uint64_t rest = counted & p.by_kind[KNIGHT]; rest != 0; rest &= rest - 1) {
    count += count_bits(TABLES.knight[std::countr_zero(rest)] & ~own);
  }
  for (std::uint64_t rest = counted & (p.by_kind[BISHOP] | p.by_kind[QUEEN]); rest != 0; rest &= rest - 1) {
    count += diagonal_entry_count(std::countr_zero(rest), occupied, own);
  }
  for (std::uint64_t rest = counted & (p.by_kind[ROOK] | p.by_kind[QUEEN]); rest != 0; rest &= rest - 1) {
    count += line_entry_count(std::countr_zero(rest), occupied, own);
  }
  for (std::uint64_t rest = counted & p.by_kind[KING]; rest != 0; rest &= rest - 1) {
    const int king = std::countr_zero(rest);
    const int castling = castling_entries<C>(view, king);
    count += count_bits(TABLES.king[king] & ~own) + (castling & 1) + (castling >> 1);
  }
  // The pieces above are bounded; the caller asks no more of the bound than
  // whether it is within the capacity.
  const int rough = count + rough_bound<C>(p, ~below);
  if (rough <= MOVE_LIST_CAPACITY) return CountBelow{count, rough};
  return CountBelow{count, count + most_bound<C>(view, ~below)};
}

template <int C>
COUNTING_CLONES CountBelow count_below(const BoardView& view, int square) {
  return count_below_body<C>(view, square);
}

// How resolve finds the index of an entry it takes: from a census of the
// whole list, or, without one, by counting the pieces below the entry's
// piece, which is all an index needs when the list fits; the caller then
// makes sure that it does, with the bound the count gives.
struct EntryIndexer {
  const ListCensus* census;
  int bound = MOVE_LIST_CAPACITY + 1;  // without a census: what the last count gave

  bool fits() const { return census == nullptr || census->total <= MOVE_LIST_CAPACITY; }

  template <int C>
  int index(const BoardView& view, int from, int place) {
    if (census != nullptr) return entries_below<C>(view, *census, from) + place;
    const CountBelow counted = count_below<C>(view, from);
    bound = counted.bound;
    return counted.below + place;
  }
};

// Past the capacity the list holds nothing, so every entry taken below is
// checked to lie before the end; entries come in list order, so once one lies
// past it all later ones do.
template <int C>
void resolve(const BoardView& view, EntryIndexer& indexer, int kind, const char* text, SanMatch& match) {
  MoveCriteria c;
  if (!read_move_token(kind, text == nullptr ? "" : text, C, c)) return set_match(match, SanError::INVALID_KIND);
  if (C != 0 && c.piece != NO_PIECE) c.piece |= BLACK_BIT;
  const std::uint64_t pawns = own_of(view, C) & view.pieces.by_kind[PAWN];

  if (kind == KIND_PAWN_CAPTURE_FILE) {
    // "exd": the rank of the first entry in list order from a pawn of the
    // from-file to a square of the destination file holding a pawn (either
    // colour). Only captures and en-passant entries change file, so one square
    // per pawn can qualify.
    const std::uint64_t on_file = c.from_file >= 0 && c.from_file < 8 ? pawns & (std::uint64_t{0xFF} << (8 * c.from_file)) : 0;
    for (std::uint64_t rest = on_file; rest != 0 && c.to_rank < 0; rest &= rest - 1) {
      const int from = std::countr_zero(rest);
      int place = 0;
      int hit = -1;
      auto find = [&](int to, int /*promotion*/) {
        if (is_square(to) && square_file(to) == c.to_file && (view.board[to] & 7) == PAWN) {
          hit = to;
          return true;
        }
        ++place;
        return false;
      };
      if (!visit_pawn<C>(view, from, find)) continue;
      if (!indexer.fits() && indexer.index<C>(view, from, place) >= MOVE_LIST_CAPACITY) break;
      c.to_rank = square_rank(hit);
    }
    if (c.to_rank < 0) return set_match(match, SanError::RANK_UNKNOWN);
  }

  // The match so far, kept in plain values and written at the end.
  SanError error = SanError::ILLEGAL;
  int match_index = -1;
  MoveEntry match_entry{};
  const int destination = c.to_file >= 0 && c.to_rank >= 0 ? make_square(c.to_file, c.to_rank) : -1;
  const int piece_kind = c.piece & 7;
  if (destination < 0 || (c.piece & ~7) != 8 * C || piece_kind == EMPTY || piece_kind == 7) {
    return set_match(match, error);
  }

  // The entries to the destination from pieces of the code, in list order;
  // `place` is the entry's place among its piece's entries, or -1 when it is
  // the piece's only entry there.
  const bool ambiguity_tested = c.from_file == NOT_GIVEN && c.from_rank == NOT_GIVEN;
  bool found = false;
  auto consider = [&](int from, int promotion, int place) {
    if (c.from_file != NOT_GIVEN && square_file(from) != c.from_file) return false;
    if (c.from_rank != NOT_GIVEN && square_rank(from) != c.from_rank) return false;
    if (c.promotion_given && promotion != c.promotion) return false;
    const MoveEntry entry{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(destination),
                          static_cast<std::uint8_t>(promotion)};
    if (leaves_attacked<C>(view, entry)) return false;
    auto index = [&] {
      return indexer.index<C>(view, from, place >= 0 ? place : place_in_piece<C>(view, from, destination, 0));
    };
    if (!found) {
      const int found_index = index();
      if (found_index >= MOVE_LIST_CAPACITY) return true;
      found = true;
      error = SanError::NONE;
      match_index = found_index;
      match_entry = entry;
      return !ambiguity_tested;
    }
    if (indexer.fits() || index() < MOVE_LIST_CAPACITY) error = SanError::AMBIGUOUS;
    return true;
  };
  if (piece_kind == PAWN) {
    for (std::uint64_t rest = pawns_reaching<C>(view, destination); rest != 0; rest &= rest - 1) {
      const int from = std::countr_zero(rest);
      int place = 0;  // counts every entry of the pawn, not only those to the destination
      auto each = [&](int to, int promotion) {
        const bool stop = to == destination && consider(from, promotion, place);
        ++place;
        return stop;
      };
      if (visit_pawn<C>(view, from, each)) break;
    }
  } else {
    for (std::uint64_t rest = pieces_reaching<C>(view, c.piece, destination); rest != 0; rest &= rest - 1) {
      if (consider(std::countr_zero(rest), 0, -1)) break;
    }
  }
  set_match(match, error, match_index, match_entry);
}

// resolve for the commonest tokens, a piece other than a pawn moving to or
// taking on a square without naming its own file or rank ("Nf3", "Nxf3"):
// the same choice, made without taking the token apart by the general rules.
// `piece` is the piece's code for the side, `to` the destination. Returns
// whether the side's list fits, as resolve_fitting does. It comes in both
// builds, with the legality test, the count and the place made within it.
template <int C>
COUNTING_CLONES bool resolve_piece_fitting(const BoardView& view, int piece, int to, SanMatch& match) {
  SanError error = SanError::ILLEGAL;
  int index = -1;
  MoveEntry entry{};
  int bound = MOVE_LIST_CAPACITY + 1;  // no index counted yet
  for (std::uint64_t rest = pieces_reaching<C>(view, piece, to); rest != 0; rest &= rest - 1) {
    const MoveEntry candidate{static_cast<std::uint8_t>(std::countr_zero(rest)), static_cast<std::uint8_t>(to), 0};
    if (attacks_after<1 - C>(view, change_of(view, candidate))) continue;  // leaves_attacked, here
    // A second entry that qualifies makes the token ambiguous; without a
    // census the list is taken to fit, so its index is not needed.
    if (error == SanError::NONE) {
      error = SanError::AMBIGUOUS;
      break;
    }
    const CountBelow counted = count_below_body<C>(view, candidate.from);
    bound = counted.bound;
    const int found = counted.below + place_in_piece_body<C>(view, candidate.from, to, 0);
    if (found >= MOVE_LIST_CAPACITY) break;  // past the list's end: no entry qualifies
    error = SanError::NONE;
    index = found;
    entry = candidate;
  }
  set_match(match, error, index, entry);
  return bound <= MOVE_LIST_CAPACITY || census_of<C>(view).total <= MOVE_LIST_CAPACITY;
}

// resolve for the pawn's commonest tokens, a move without a promotion letter
// ("e4", `from_file` NOT_GIVEN) and a capture that names its file and the
// destination ("exd5", "ed5"): the same choice, made from the pawn's entries in
// their order. Returns whether the side's list fits, as resolve_fitting does.
template <int C>
COUNTING_CLONES bool resolve_pawn_fitting(const BoardView& view, int from_file, int to, SanMatch& match) {
  const bool ambiguity_tested = from_file == NOT_GIVEN;
  SanError error = SanError::ILLEGAL;
  int index = -1;
  MoveEntry entry{};
  int bound = MOVE_LIST_CAPACITY + 1;  // no index counted yet
  bool decided = false;
  for (std::uint64_t rest = pawns_reaching<C>(view, to); rest != 0 && !decided; rest &= rest - 1) {
    const int from = std::countr_zero(rest);
    if (from_file != NOT_GIVEN && square_file(from) != from_file) continue;
    int place = 0;  // counts every entry of the pawn, not only those to the destination
    auto each = [&](int entry_to, int promotion) {
      const int entry_place = place++;
      if (entry_to != to) return false;
      const MoveEntry candidate{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                                static_cast<std::uint8_t>(promotion)};
      if (attacks_after<1 - C>(view, change_of(view, candidate))) return false;  // leaves_attacked, here
      if (error == SanError::NONE) {  // a second one: ambiguous (see resolve_piece_fitting)
        error = SanError::AMBIGUOUS;
        return decided = true;
      }
      const CountBelow counted = count_below_body<C>(view, from);
      bound = counted.bound;
      const int found = counted.below + entry_place;
      if (found >= MOVE_LIST_CAPACITY) return decided = true;  // past the list's end: no entry qualifies
      error = SanError::NONE;
      index = found;
      entry = candidate;
      return decided = !ambiguity_tested;
    };
    visit_pawn<C>(view, from, each);
  }
  set_match(match, error, index, entry);
  return bound <= MOVE_LIST_CAPACITY || census_of<C>(view).total <= MOVE_LIST_CAPACITY;
}

template <int C>
SanText write(const BoardView& before, const MoveEntry& move, bool list_fits) {
  SanText out{};
  // Not a move (the off-board en-passant entry): there is nothing to write.
  if (!is_square(move.from) || !is_square(move.to)) return out;
  const MoveChange change = change_of(before, move);
  SanWord text;
  if (change.flags == MOVE_CASTLE_KINGSIDE || change.flags == MOVE_CASTLE_QUEENSIDE) {
    text = castling_text(change.flags == MOVE_CASTLE_KINGSIDE);
  } else {
    const int piece = move.promotion != 0 ? 8 * C + PAWN : change.placed;
    SanParts parts{piece & 7, move, (change.flags & MOVE_CAPTURE) != 0};
    if (parts.kind != PAWN) {
      // The other pieces of the same code with an entry to the destination, in
      // list order, legal or not. Past the capacity the list holds none.
      std::uint64_t others = pieces_reaching<C>(before, piece, move.to, ~bit(move.from));
      if (others != 0 && !list_fits && !fits<C>(before)) {
        const ListCensus census = census_of<C>(before);
        std::uint64_t listed = 0;
        for (std::uint64_t rest = others; rest != 0; rest &= rest - 1) {
          const int other = std::countr_zero(rest);
          const MoveEntry entry{static_cast<std::uint8_t>(other), move.to, 0};
          if (index_of<C>(before, census, entry) >= MOVE_LIST_CAPACITY) break;
          listed |= bit(other);
        }
        others = listed;
      }
      for (std::uint64_t rest = others; rest != 0; rest &= rest - 1) parts.add_other(std::countr_zero(rest));
    }
    text = san_parts_text(parts);
  }

  // Check, then mate: the board after the move is needed whole for the
  // other side's list, which only a check makes worth building.
  int dropped = 0;
  if (attacks_after<C>(before, change)) {
    BoardView reply = before;
    play_entry(reply, move);
    text.put(no_escape<C>(reply) ? '#' : '+');
    if (!fits<1 - C>(reply)) {
      const int total = census_of<1 - C>(reply).total;
      dropped = total > MOVE_LIST_CAPACITY ? total - MOVE_LIST_CAPACITY : 0;
    }
  }
  text.store(out.text);
  out.set_counts(text.length, dropped);
  return out;
}

}  // namespace

BoardView make_board_view(const Position& position) {
  // Every member is set below; filling the view with zeros first would cost
  // as much again.
  BoardView view;
  std::memcpy(view.board, position.board, 64);
  view.ep_file = position.ep_file;
  // The four low bits of every code as four masks, and the codes with a
  // higher bit set.
  std::uint64_t plane[4] = {0, 0, 0, 0};
  std::uint64_t high = 0;
#if defined(__SSE2__)
  // A 16-bit shift left by 7 - k moves bit k of each byte to the byte's top
  // bit, which movemask collects.
  const __m128i high_bits = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i zero = _mm_setzero_si128();
  for (int chunk = 0; chunk < 4; ++chunk) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position.board + 16 * chunk));
    const int shift = 16 * chunk;
    auto mask = [](__m128i v) { return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))}; };
    plane[0] |= mask(_mm_slli_epi16(codes, 7)) << shift;
    plane[1] |= mask(_mm_slli_epi16(codes, 6)) << shift;
    plane[2] |= mask(_mm_slli_epi16(codes, 5)) << shift;
    plane[3] |= mask(_mm_slli_epi16(codes, 4)) << shift;
    high |= (mask(_mm_cmpeq_epi8(_mm_and_si128(codes, high_bits), zero)) ^ 0xFFFF) << shift;
  }
#else
  for (int square = 0; square < 64; ++square) {
    const int code = position.board[square];
    for (int k = 0; k < 4; ++k) plane[k] |= std::uint64_t{static_cast<unsigned>(code >> k) & 1u} << square;
    if ((code & 0xF0) != 0) high |= bit(square);
  }
#endif
  const std::uint64_t any_kind = plane[0] | plane[1] | plane[2];
  PieceSets& p = view.pieces;
  p.by_kind[EMPTY] = 0;
  p.by_kind[7] = 0;
  p.occupied = any_kind | plane[3] | high;
  p.by_colour[0] = any_kind & ~plane[3];
  p.by_colour[1] = any_kind & plane[3];
  for (int kind = KING; kind <= PAWN; ++kind) {
    p.by_kind[kind] = ((kind & 1) != 0 ? plane[0] : ~plane[0]) & ((kind & 2) != 0 ? plane[1] : ~plane[1]) &
                      ((kind & 4) != 0 ? plane[2] : ~plane[2]);
  }
  const std::uint64_t odd_codes = high | (plane[0] & plane[1] & plane[2]) | (plane[3] & ~any_kind);
  const std::uint64_t wrapping_pawns =
      p.by_kind[PAWN] & ((p.by_colour[0] & rank_mask(7)) | (p.by_colour[1] & rank_mask(0)));
  view.fast_path = (odd_codes | wrapping_pawns) == 0;
  return view;
}

Position position_of(const BoardView& view) {
  Position position;
  std::memcpy(position.board, view.board, 64);
  position.ep_file = view.ep_file;
  return position;
}

namespace {

// Takes the piece `code` (one of the codes of fast_path boards) off the
// squares `squares` of the masks, or puts it there.
inline void toggle_piece(PieceSets& p, std::uint64_t squares, std::uint8_t code) {
  p.by_colour[code >> 3] ^= squares;
  p.by_kind[code & 7] ^= squares;
}

}  // namespace

std::uint16_t play_entry(BoardView& view, const MoveEntry& entry) {
  const int from = entry.from;
  const int to = entry.to;
  if (!is_square(from) || !is_square(to)) return 0;  // as play_move: no entry writes off the board
  std::uint8_t* board = view.board;
  const std::uint8_t mover = board[from];
  const std::uint8_t target = board[to];
  const int kind = mover & 7;
  const std::uint8_t colour = mover & BLACK_BIT;
  const bool promotes = kind == PAWN && (square_rank(to) == 7 || square_rank(to) == 0);
  // The masks are kept square by square for the boards of play. Anything
  // else (odd codes, a promotion to no piece, an entry from a square to
  // itself) is played on the position and the view made anew.
  if (!view.fast_path || mover == EMPTY || from == to ||
      (promotes && (entry.promotion < QUEEN || entry.promotion > ROOK))) {
    Position position = position_of(view);
    const std::uint16_t flags = play_move(position, entry);
    view = make_board_view(position);
    return flags;
  }
  PieceSets& p = view.pieces;
  const std::int32_t old_ep_file = view.ep_file;
  view.ep_file = 0;
  std::uint16_t flags = target != EMPTY ? MOVE_CAPTURE : 0;
  std::uint8_t placed = mover;
  if (target != EMPTY) {
    toggle_piece(p, bit(to), target);
    p.occupied ^= bit(to);
  }
  if (kind == PAWN) {
    if (square_file(from) != square_file(to) && target == EMPTY) {
      // Taken en passant: whatever stands behind the destination.
      flags = MOVE_EN_PASSANT;
      const int taken = colour != 0 ? to + 1 : to - 1;
      if (is_square(taken) && board[taken] != EMPTY) {
        toggle_piece(p, bit(taken), board[taken]);
        p.occupied ^= bit(taken);
        board[taken] = EMPTY;
      }
    }
    if (promotes) {
      flags += MOVE_PROMOTION;
      placed = static_cast<std::uint8_t>(entry.promotion + colour);
    } else if (to - from == 2 || from - to == 2) {
      view.ep_file = square_file(to) + 1;
    }
  }
  // The mover and what it becomes are of one colour; unless it promotes,
  // of one kind too, and then each mask changes once.
  const std::uint64_t both = bit(from) | bit(to);
  p.by_colour[colour >> 3] ^= both;
  if (placed == mover) {
    p.by_kind[kind] ^= both;
  } else {
    p.by_kind[kind] ^= bit(from);
    p.by_kind[placed & 7] ^= bit(to);
  }
  p.occupied ^= both;
  board[to] = placed;
  board[from] = EMPTY;
  if (kind == KING && (to - from == 16 || from - to == 16)) {
    // As play_move: castling keeps the ep_file of before the move.
    view.ep_file = old_ep_file;
    const bool kingside = to > from;
    const int rook_from = kingside ? to + 8 : to - 16;
    const int rook_to = kingside ? to - 8 : to + 8;
    if (is_square(rook_from) && is_square(rook_to)) {
      // The rook's square's code, whatever it is, replaces what stood on
      // rook_to.
      const std::uint8_t rook = board[rook_from];
      const std::uint8_t replaced = board[rook_to];
      if (replaced != EMPTY) {
        toggle_piece(p, bit(rook_to), replaced);
        p.occupied ^= bit(rook_to);
      }
      if (rook != EMPTY) {
        toggle_piece(p, bit(rook_from), rook);
        toggle_piece(p, bit(rook_to), rook);
        p.occupied ^= bit(rook_from) | bit(rook_to);
      }
      board[rook_to] = rook;
      board[rook_from] = EMPTY;
      flags += kingside ? MOVE_CASTLE_KINGSIDE : MOVE_CASTLE_QUEENSIDE;
    }
  }
  return flags;
}

ListCensus take_census(const BoardView& view, int side) {
  return side != 0 ? census_of<1>(view) : census_of<0>(view);
}

int index_of_entry(const BoardView& view, const ListCensus& census, int side, const MoveEntry& entry) {
  return side != 0 ? index_of<1>(view, census, entry) : index_of<0>(view, census, entry);
}

EntryAt entry_at_index(const BoardView& view, const ListCensus& census, int side, int index) {
  return side != 0 ? entry_at<1>(view, census, index) : entry_at<0>(view, census, index);
}

int index_of_entry(const BoardView& view, int side, const MoveEntry& entry) {
  return index_of_entry(view, take_census(view, side), side, entry);
}

EntryAt entry_at_index(const BoardView& view, int side, int index) {
  return entry_at_index(view, take_census(view, side), side, index);
}

int count_entries(const BoardView& view, int side) { return take_census(view, side).total; }

bool surely_fits(const BoardView& view, int side) { return side != 0 ? fits<1>(view) : fits<0>(view); }

bool attacks_enemy_king(const BoardView& view, int side) {
  return side != 0 ? king_attacked<0>(view.pieces) : king_attacked<1>(view.pieces);
}

bool entry_leaves_king_attacked(const BoardView& view, int side, const MoveEntry& entry) {
  return side != 0 ? leaves_attacked<1>(view, entry) : leaves_attacked<0>(view, entry);
}

bool no_escape_from(const BoardView& view, int side) { return side != 0 ? no_escape<1>(view) : no_escape<0>(view); }

SanMatch resolve_san(const BoardView& view, const ListCensus& census, int side, int kind, const char* text) {
  EntryIndexer indexer{&census};
  SanMatch match;
  if (side != 0) {
    resolve<1>(view, indexer, kind, text, match);
  } else {
    resolve<0>(view, indexer, kind, text, match);
  }
  return match;
}

namespace {

template <int C>
bool resolve_fitting(const BoardView& view, int kind, const char* text, SanMatch& match) {
  EntryIndexer indexer{nullptr};
  resolve<C>(view, indexer, kind, text, match);
  // Whether the list fits: by the bound when an index was counted, else
  // (the token named nothing, which is rare) by the census.
  return indexer.bound <= MOVE_LIST_CAPACITY || census_of<C>(view).total <= MOVE_LIST_CAPACITY;
}

}  // namespace

namespace {

// The square a token names at `at` (a file letter, then a rank digit), or -1.
// The digit is read only after the letter, so a text ending at `at` is not
// read past its NUL.
int named_square(const char* at) {
  if (at[0] < 'a' || at[0] > 'h' || at[1] < '1' || at[1] > '8') return -1;
  return make_square(at[0] - 'a', at[1] - '1');
}

}  // namespace

bool resolve_san_if_fits(const BoardView& view, int side, int kind, const char* text, SanMatch& match) {
  // "Nf3" and "Nxf3" (with any capture mark) of a king, queen, knight, bishop
  // or rook, written as the scanner writes them: more than half of all moves.
  // Each byte is read only once those before it are known not to end the text.
  if ((kind == KIND_PIECE_MOVE || kind == KIND_PIECE_CAPTURE) && text != nullptr) {
    const int piece = piece_from_letter(static_cast<unsigned char>(text[0]));
    if (piece >= KING && piece <= ROOK && (kind == KIND_PIECE_MOVE || text[1] != '\0')) {
      const int to = named_square(text + (kind == KIND_PIECE_CAPTURE ? 2 : 1));
      if (to >= 0) {
        return side != 0 ? resolve_piece_fitting<1>(view, piece | BLACK_BIT, to, match)
                         : resolve_piece_fitting<0>(view, piece, to, match);
      }
    }
  }
  // "e4", and "exd5" or "ed5", as the scanner writes them.
  if ((kind == KIND_PAWN_MOVE || kind == KIND_PAWN_CAPTURE) && text != nullptr && text[0] >= 'a' && text[0] <= 'h') {
    int from_file = NOT_GIVEN;
    const char* square = text;
    if (kind == KIND_PAWN_CAPTURE) {
      from_file = text[0] - 'a';
      square = text + (text[1] == 'x' || text[1] == 'X' ? 2 : 1);
    }
    const int to = named_square(square);
    if (to >= 0) {
      return side != 0 ? resolve_pawn_fitting<1>(view, from_file, to, match)
                       : resolve_pawn_fitting<0>(view, from_file, to, match);
    }
  }
  return side != 0 ? resolve_fitting<1>(view, kind, text, match) : resolve_fitting<0>(view, kind, text, match);
}

SanMatch resolve_san(const BoardView& view, int side, int kind, const char* text) {
  return resolve_san(view, take_census(view, side), side, kind, text);
}

SanText write_san(const BoardView& before, int side, const MoveEntry& move, bool list_fits) {
  return side != 0 ? write<1>(before, move, list_fits) : write<0>(before, move, list_fits);
}

}  // namespace orvane
