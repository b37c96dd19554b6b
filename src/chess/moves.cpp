// Move generation in the fixed order, making moves, and the check and mate tests.
//
// A stored game records each move as its index in the list generated here, so the
// order below is part of the file format: squares are visited from a1 (0) to h8
// (63), each piece's moves are complete before the next square, and every piece
// walks its directions in its own fixed order. Two irregular entries are kept on
// purpose because stored games count them (see generate_pawn_moves and make_move).
//
// The board may hold any byte, not only the codes this module places (damaged
// databases can hold 7, 8 or 15 from their 4-bit position blocks): every square
// number computed here is checked before it is used as an index, and the
// semantics for odd codes are those of the bit rules (kind = (code & 15) XOR
// colour, "own piece" = (code XOR colour) < 9, "enemy" for a pawn = (code XOR
// colour) > 8, "empty" = code 0).

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chess/position.h"

namespace orvane {

namespace {

// ---- Direction tables -------------------------------------------------------
//
// A direction is (rank step, file step); one step changes the square number by
// rank step + 8 * file step. The orders are binding.

struct Step {
  int rank_step;
  int file_step;
};

constexpr Step KING_STEPS[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
constexpr Step KNIGHT_STEPS[8] = {{-1, -2}, {1, -2}, {-1, 2}, {1, 2}, {-2, -1}, {2, -1}, {-2, 1}, {2, 1}};
// The queen's order; the bishop uses the first four (diagonals), the rook the
// last four (lines).
constexpr Step RAYS[8] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}, {0, -1}, {-1, 0}, {0, 1}, {1, 0}};
constexpr int RAY_OFFSETS[8] = {-9, 7, 9, -7, -8, -1, 8, 1};
constexpr int FIRST_LINE_RAY = 4;

// The squares a stepping piece reaches from one square, in direction order,
// leaving out the directions that leave the board.
struct Targets {
  int count;
  std::uint8_t squares[8];
};

// The most squares one direction holds, and the bytes of the entries a ray's
// squares give, nearest first, rounded up to whole eight-byte words.
constexpr int MAX_RAY = 7;
constexpr int RAY_ENTRY_BYTES = 24;

struct Tables {
  Targets king[64];
  Targets knight[64];
  std::uint8_t ray_length[64][8];  // squares up to the edge, per RAYS direction
  std::uint64_t ray_mask[64][8];   // those squares as a bit mask
  std::uint64_t king_mask[64];     // the king's and the knight's targets as bit masks
  std::uint64_t knight_mask[64];
  // The entries (from, to, 0) of the ray's squares, nearest first; the bytes
  // past the last square are zero.
  std::uint8_t ray_entries[64][8][RAY_ENTRY_BYTES];
};

constexpr bool on_board(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }

constexpr Targets make_targets(int square, const Step (&steps)[8]) {
  Targets targets{};
  for (const Step& step : steps) {
    int rank = square_rank(square) + step.rank_step;
    int file = square_file(square) + step.file_step;
    if (on_board(rank, file)) targets.squares[targets.count++] = static_cast<std::uint8_t>(make_square(file, rank));
  }
  return targets;
}

constexpr Tables make_tables() {
  Tables tables{};
  for (int square = 0; square < 64; ++square) {
    tables.king[square] = make_targets(square, KING_STEPS);
    tables.knight[square] = make_targets(square, KNIGHT_STEPS);
    for (int dir = 0; dir < 8; ++dir) {
      int length = 0;
      int rank = square_rank(square) + RAYS[dir].rank_step;
      int file = square_file(square) + RAYS[dir].file_step;
      while (on_board(rank, file)) {
        const int to = make_square(file, rank);
        tables.ray_mask[square][dir] |= std::uint64_t{1} << to;
        tables.ray_entries[square][dir][3 * length] = static_cast<std::uint8_t>(square);
        tables.ray_entries[square][dir][3 * length + 1] = static_cast<std::uint8_t>(to);
        ++length;
        rank += RAYS[dir].rank_step;
        file += RAYS[dir].file_step;
      }
      tables.ray_length[square][dir] = static_cast<std::uint8_t>(length);
    }
    for (int i = 0; i < tables.king[square].count; ++i) {
      tables.king_mask[square] |= std::uint64_t{1} << tables.king[square].squares[i];
    }
    for (int i = 0; i < tables.knight[square].count; ++i) {
      tables.knight_mask[square] |= std::uint64_t{1} << tables.knight[square].squares[i];
    }
  }
  return tables;
}

constexpr Tables TABLES = make_tables();

static_assert(TABLES.knight[make_square(3, 3)].count == 8);
static_assert(TABLES.knight[make_square(3, 3)].squares[0] == make_square(1, 2));  // d4: b3 first
static_assert(TABLES.ray_length[0][6] == 7 && TABLES.ray_length[0][0] == 0);
static_assert(TABLES.ray_mask[0][7] == 0xFE && TABLES.ray_entries[0][6][4] == 16);
static_assert(MAX_RAY * 3 <= RAY_ENTRY_BYTES);

constexpr bool is_square(int square) { return square >= 0 && square < 64; }

// ---- Generation ---------------------------------------------------------------

// Where generated moves go: stored in the list, or counted when they land on the
// target square (count mode).
struct ListSink {
  MoveList& list;
  int dropped = 0;  // moves past the capacity, which the caller reports
  void add_move(int from, int to, int promotion) {
    if (list.move_count >= MOVE_LIST_CAPACITY) {
      ++dropped;
      return;
    }
    // The off-board en-passant entry stores its negative destination as a byte
    // (253 or 250), as stored games expect.
    list.entries[list.move_count++] = MoveEntry{static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to),
                                                static_cast<std::uint8_t>(promotion)};
  }
};

struct CountSink {
  int target;
  int counter = 0;
  void add_move(int /*from*/, int to, int /*promotion*/) {
    if (to == target) ++counter;
  }
};

template <class Sink>
void add_promotions(Sink& sink, int from, int to) {
  sink.add_move(from, to, QUEEN);
  sink.add_move(from, to, ROOK);
  sink.add_move(from, to, BISHOP);
  sink.add_move(from, to, KNIGHT);
}

// A king's or knight's steps, in direction order: to an empty square or onto a
// piece that is not the mover's own.
template <class Sink>
void add_steps(Sink& sink, const std::uint8_t* board, int from, int colour, const Targets& targets) {
  for (int i = 0; i < targets.count; ++i) {
    int to = targets.squares[i];
    std::uint8_t code = board[to];
    if (code == EMPTY || (code ^ colour) >= 9) sink.add_move(from, to, 0);
  }
}

// One direction of a slider, nearest square first, up to the edge or the first
// piece (taken when it is not the mover's own).
template <class Sink>
void add_ray(Sink& sink, const std::uint8_t* board, int from, int colour, int dir) {
  const int offset = RAY_OFFSETS[dir];
  int to = from;
  for (int left = TABLES.ray_length[from][dir]; left > 0; --left) {
    to += offset;
    const std::uint8_t code = board[to];
    if (code != EMPTY) {
      if ((code ^ colour) >= 9) sink.add_move(from, to, 0);
      return;
    }
    sink.add_move(from, to, 0);
  }
}

template <class Sink>
void add_rays(Sink& sink, const std::uint8_t* board, int from, int colour, int first_dir, int end_dir) {
  for (int dir = first_dir; dir < end_dir; ++dir) add_ray(sink, board, from, colour, dir);
}

template <class Sink>
void add_castling(Sink& sink, const std::uint8_t* board, int from, int colour) {
  // Only a king on its own e-square castles; rights are not kept, the placement
  // alone decides, and check is not looked at here.
  if (from != (colour != 0 ? make_square(4, 7) : make_square(4, 0))) return;
  const int rook = colour + ROOK;
  if (board[from + 24] == rook && board[from + 8] == EMPTY && board[from + 16] == EMPTY) {
    sink.add_move(from, from + 16, 0);
  }
  if (board[from - 32] == rook && board[from - 24] == EMPTY && board[from - 16] == EMPTY &&
      board[from - 8] == EMPTY) {
    sink.add_move(from, from - 16, 0);
  }
}

template <class Sink>
void add_pawn_capture(Sink& sink, const std::uint8_t* board, int from, int to, int colour, int last_rank) {
  if (!is_square(to) || (board[to] ^ colour) <= 8) return;
  if (square_rank(to) == last_rank) {
    add_promotions(sink, from, to);
  } else {
    sink.add_move(from, to, 0);
  }
}

template <class Sink>
void generate_pawn_moves(Sink& sink, const std::uint8_t* board, std::int32_t ep_file, int from, int colour) {
  const int d = colour != 0 ? -1 : 1;
  const int start_rank = colour != 0 ? 6 : 1;
  const int last_rank = colour != 0 ? 0 : 7;
  const int ep_rank = colour != 0 ? 3 : 4;
  const int rank = square_rank(from);
  const int file = square_file(from);

  // Pushes. The pawn's rank is not checked against the edge: a pawn standing on
  // its own last rank (damaged or odd set-up positions only) steps onto the next
  // file's edge square by the square arithmetic, which the numbering of such a
  // list follows. A square beyond a1 or h8 counts as occupied.
  const int ahead = from + d;
  if (is_square(ahead) && board[ahead] == EMPTY) {
    if (rank == start_rank && board[ahead + d] == EMPTY) sink.add_move(from, ahead + d, 0);
    if (square_rank(ahead) == last_rank) {
      add_promotions(sink, from, ahead);
    } else {
      sink.add_move(from, ahead, 0);
    }
  }
  if (file > 0) add_pawn_capture(sink, board, from, from + d - 8, colour, last_rank);
  if (file < 7) add_pawn_capture(sink, board, from, from + d + 8, colour, last_rank);

  // En passant is decided by ep_file alone; neither the destination nor the pawn
  // being taken is looked at. With ep_file 0 a pawn on the a-file (white on a5,
  // black on a4) matches the first test and produces an entry whose destination
  // lies off the board (stored as 253 or 250). That entry is kept because stored
  // games count it; it is never a move: it never counts in count mode, parse_move
  // never selects it, the mate test skips it, and make_move ignores it.
  if (rank == ep_rank) {
    if (file == ep_file) sink.add_move(from, from + d - 8, 0);
    if (ep_file == file + 2) sink.add_move(from, from + d + 8, 0);
  }
}

template <class Sink>
void generate(Sink& sink, const std::uint8_t* board, std::int32_t ep_file, int side, int first_square = 0) {
  const int colour = side != 0 ? BLACK_BIT : 0;
  for (int from = first_square; from < 64; ++from) {
    const std::uint8_t code = board[from];
    if (code == EMPTY) continue;
    switch ((code & 15) ^ colour) {
      case KING:
        add_steps(sink, board, from, colour, TABLES.king[from]);
        add_castling(sink, board, from, colour);
        break;
      case QUEEN:
        add_rays(sink, board, from, colour, 0, 8);
        break;
      case KNIGHT:
        add_steps(sink, board, from, colour, TABLES.knight[from]);
        break;
      case BISHOP:
        add_rays(sink, board, from, colour, 0, FIRST_LINE_RAY);
        break;
      case ROOK:
        add_rays(sink, board, from, colour, FIRST_LINE_RAY, 8);
        break;
      case PAWN:
        generate_pawn_moves(sink, board, ep_file, from, colour);
        break;
      default:  // empty, the other side's piece, or not a piece
        break;
    }
  }
}

// ---- Fast list generation -------------------------------------------------------
//
// The same lists as generate() with a ListSink, built for speed: only the
// mover's squares are visited (lowest first, from a bit mask), the colour is a
// template constant, rays are unrolled per direction, and entries are written
// through a cursor without a capacity test per entry. A ray's entries are copied
// whole from a table and the cursor then moves past those that count (the
// squares before the first occupied one, and that one when it holds an enemy
// piece), which a bit mask of the occupied squares tells without walking the
// ray. Instead of a test per entry, before each piece the list must have room
// for the most entries one piece can give (27, a queen in the centre) plus
// what the whole-ray copies and four-byte stores write past them; when it has
// not, the rest of the board from that piece on goes through the checked
// ListSink, which reports each entry it drops exactly as before.

static_assert(sizeof(MoveEntry) == 3, "entries are packed bytes");
constexpr int MAX_PIECE_ENTRIES = 27;
// Room for the most entries of one piece, plus the eight entries' worth that a
// ray copy starting at the last of them may write.
constexpr int FAST_MARGIN = MAX_PIECE_ENTRIES + RAY_ENTRY_BYTES / 3 + 1;

// The squares of the board as bit masks.
struct BoardMasks {
  std::uint64_t movers;    // the square's kind for the mover, (code & 15) XOR colour, is 1..6
  std::uint64_t occupied;  // the square's code is not 0
};

template <int colour>
BoardMasks board_masks(const std::uint8_t* board) {
  BoardMasks masks{0, 0};
#if defined(__SSE2__)
  const __m128i low_nibbles = _mm_set1_epi8(15);
  const __m128i flip = _mm_set1_epi8(static_cast<char>(colour));
  const __m128i zero = _mm_setzero_si128();
  const __m128i seven = _mm_set1_epi8(7);
  for (int chunk = 0; chunk < 4; ++chunk) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(board + 16 * chunk));
    const __m128i kinds = _mm_xor_si128(_mm_and_si128(codes, low_nibbles), flip);  // 0..15
    const __m128i mover = _mm_and_si128(_mm_cmpgt_epi8(kinds, zero), _mm_cmplt_epi8(kinds, seven));
    const auto mover_bits = static_cast<std::uint16_t>(_mm_movemask_epi8(mover));
    const auto empty_bits = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(codes, zero)));
    masks.movers |= std::uint64_t{mover_bits} << (16 * chunk);
    masks.occupied |= std::uint64_t{static_cast<std::uint16_t>(~empty_bits)} << (16 * chunk);
  }
#else
  for (int square = 0; square < 64; ++square) {
    const int kind = (board[square] & 15) ^ colour;
    if (kind >= KING && kind <= PAWN) masks.movers |= std::uint64_t{1} << square;
    if (board[square] != EMPTY) masks.occupied |= std::uint64_t{1} << square;
  }
#endif
  return masks;
}

// An entry is three bytes; on little-endian machines it is written as one
// four-byte store whose fourth byte lands in the next slot, which the next entry
// (or nothing that counts) overwrites. The capacity margin keeps that byte
// inside the list.
inline void store_entry(MoveEntry* slot, int from, int to, int promotion) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint32_t packed = static_cast<std::uint32_t>(from) | (static_cast<std::uint32_t>(to) << 8) |
                                 (static_cast<std::uint32_t>(promotion) << 16);
    std::memcpy(slot, &packed, 4);
  } else {
    slot->from = static_cast<std::uint8_t>(from);
    slot->to = static_cast<std::uint8_t>(to);
    slot->promotion = static_cast<std::uint8_t>(promotion);
  }
}

inline void put(MoveEntry*& out, int from, int to, int promotion) {
  store_entry(out, from, to & 255, promotion);
  ++out;
}

// Writes the entry and keeps it only when `keep`; the slot past the list end is
// scratch space the capacity margin provides.
inline void put_if(MoveEntry*& out, int from, int to, bool keep) {
  store_entry(out, from, to, 0);
  out += keep ? 1 : 0;
}

template <int colour>
inline bool may_land(std::uint8_t code) {
  return code == EMPTY || (code ^ colour) >= 9;
}

template <int colour>
inline void fast_steps(MoveEntry*& out, const std::uint8_t* board, int from, const Targets& targets) {
  for (int i = 0; i < targets.count; ++i) {
    const int to = targets.squares[i];
    put_if(out, from, to, may_land<colour>(board[to]));
  }
}

// The nearest occupied square of a ray, from the ray's occupied squares
// (nonzero): the lowest for a direction that raises the square number, else
// the highest.
template <int dir>
inline int nearest(std::uint64_t occupied_on_ray) {
  if constexpr (RAY_OFFSETS[dir] > 0) {
    return std::countr_zero(occupied_on_ray);
  } else {
    return 63 - std::countl_zero(occupied_on_ray);
  }
}

template <int colour, int dir>
inline void fast_ray(MoveEntry*& out, const std::uint8_t* board, std::uint64_t occupied, int from) {
  constexpr int offset = RAY_OFFSETS[dir];
  constexpr int step = offset > 0 ? offset : -offset;
  const std::uint64_t blockers = TABLES.ray_mask[from][dir] & occupied;
  int kept = TABLES.ray_length[from][dir];
  if (blockers != 0) {
    const int blocker = nearest<dir>(blockers);
    const int distance = (offset > 0 ? blocker - from : from - blocker) / step;
    kept = distance - 1 + ((board[blocker] ^ colour) >= 9 ? 1 : 0);
  }
  std::memcpy(out, TABLES.ray_entries[from][dir], RAY_ENTRY_BYTES);
  out += kept;
}

template <int colour>
inline void fast_diagonals(MoveEntry*& out, const std::uint8_t* board, std::uint64_t occupied, int from) {
  fast_ray<colour, 0>(out, board, occupied, from);
  fast_ray<colour, 1>(out, board, occupied, from);
  fast_ray<colour, 2>(out, board, occupied, from);
  fast_ray<colour, 3>(out, board, occupied, from);
}

template <int colour>
inline void fast_lines(MoveEntry*& out, const std::uint8_t* board, std::uint64_t occupied, int from) {
  fast_ray<colour, 4>(out, board, occupied, from);
  fast_ray<colour, 5>(out, board, occupied, from);
  fast_ray<colour, 6>(out, board, occupied, from);
  fast_ray<colour, 7>(out, board, occupied, from);
}

inline void put_promotions(MoveEntry*& out, int from, int to) {
  put(out, from, to, QUEEN);
  put(out, from, to, ROOK);
  put(out, from, to, BISHOP);
  put(out, from, to, KNIGHT);
}

// generate_pawn_moves with the colour fixed; see there for the quirks kept.
template <int colour>
inline void fast_pawn(MoveEntry*& out, const std::uint8_t* board, std::int32_t ep_file, int from) {
  constexpr int d = colour != 0 ? -1 : 1;
  constexpr int start_rank = colour != 0 ? 6 : 1;
  constexpr int last_rank = colour != 0 ? 0 : 7;
  constexpr int ep_rank = colour != 0 ? 3 : 4;
  const int rank = square_rank(from);
  const int file = square_file(from);

  const int ahead = from + d;
  if (is_square(ahead) && board[ahead] == EMPTY) {
    if (rank == start_rank && board[ahead + d] == EMPTY) put(out, from, ahead + d, 0);
    if (square_rank(ahead) == last_rank) {
      put_promotions(out, from, ahead);
    } else {
      put(out, from, ahead, 0);
    }
  }
  if (file > 0) {
    const int to = from + d - 8;
    if (is_square(to) && (board[to] ^ colour) > 8) {
      if (square_rank(to) == last_rank) {
        put_promotions(out, from, to);
      } else {
        put(out, from, to, 0);
      }
    }
  }
  if (file < 7) {
    const int to = from + d + 8;
    if (is_square(to) && (board[to] ^ colour) > 8) {
      if (square_rank(to) == last_rank) {
        put_promotions(out, from, to);
      } else {
        put(out, from, to, 0);
      }
    }
  }
  if (rank == ep_rank) {
    if (file == ep_file) put(out, from, from + d - 8, 0);
    if (ep_file == file + 2) put(out, from, from + d + 8, 0);
  }
}

template <int colour>
inline void fast_castling(MoveEntry*& out, const std::uint8_t* board, int from) {
  constexpr int home = colour != 0 ? make_square(4, 7) : make_square(4, 0);
  constexpr int rook = colour + ROOK;
  if (from != home) return;
  if (board[home + 24] == rook && board[home + 8] == EMPTY && board[home + 16] == EMPTY) {
    put(out, home, home + 16, 0);
  }
  if (board[home - 32] == rook && board[home - 24] == EMPTY && board[home - 16] == EMPTY &&
      board[home - 8] == EMPTY) {
    put(out, home, home - 16, 0);
  }
}

template <int colour>
int generate_list(const Position& position, MoveList& list) {
  const std::uint8_t* board = position.board;
  const std::int32_t ep_file = position.ep_file;
  MoveEntry* const first = list.entries;
  MoveEntry* const last_roomy = first + (MOVE_LIST_CAPACITY - FAST_MARGIN);
  MoveEntry* out = first;
  const BoardMasks masks = board_masks<colour>(board);
  const std::uint64_t occupied = masks.occupied;
  std::uint64_t movers = masks.movers;
  while (movers != 0) {
    const int from = std::countr_zero(movers);
    movers &= movers - 1;
    if (out > last_roomy) {
      list.move_count = static_cast<int>(out - first);
      ListSink sink{list};
      generate(sink, board, ep_file, colour, from);
      return sink.dropped;
    }
    switch ((board[from] & 15) ^ colour) {
      case KING:
        fast_steps<colour>(out, board, from, TABLES.king[from]);
        fast_castling<colour>(out, board, from);
        break;
      case QUEEN:
        fast_diagonals<colour>(out, board, occupied, from);
        fast_lines<colour>(out, board, occupied, from);
        break;
      case KNIGHT:
        fast_steps<colour>(out, board, from, TABLES.knight[from]);
        break;
      case BISHOP:
        fast_diagonals<colour>(out, board, occupied, from);
        break;
      case ROOK:
        fast_lines<colour>(out, board, occupied, from);
        break;
      default:  // PAWN: the mask holds kinds 1..6 only
        fast_pawn<colour>(out, board, ep_file, from);
        break;
    }
  }
  list.move_count = static_cast<int>(out - first);
  return 0;
}

// ---- Direct attack test -------------------------------------------------------
//
// Counts the moves of `side` that the generator would produce with destination
// `target` (a square holding the other side's king), without generating the rest.
// It looks outward from the target: every generated move that lands on an
// occupied square is a step, a ray, a pawn capture or an en-passant entry, and
// each of those is found here by the reverse geometry. The result equals the
// count mode of the generator, quirks included (en-passant entries ignore their
// destination; a pawn capture onto the last rank counts four promotions).
//
// The colour is a template constant; knights and kings are found through bit
// masks of the board, and each slider direction through the nearest occupied
// square of the ray, without walking it.

// The attacker's squares as bit masks: the occupied squares, its knights and
// its king. Kinds are those of the bit rules, (code & 15) XOR colour.
struct AttackerMasks {
  std::uint64_t occupied;
  std::uint64_t knights;
  std::uint64_t kings;
};

template <int colour>
AttackerMasks attacker_masks(const std::uint8_t* board) {
  AttackerMasks masks{0, 0, 0};
#if defined(__SSE2__)
  const __m128i low_nibbles = _mm_set1_epi8(15);
  const __m128i flip = _mm_set1_epi8(static_cast<char>(colour));
  const __m128i zero = _mm_setzero_si128();
  const __m128i knight = _mm_set1_epi8(KNIGHT);
  const __m128i king = _mm_set1_epi8(KING);
  std::uint64_t empty = 0;
  for (int chunk = 0; chunk < 4; ++chunk) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(board + 16 * chunk));
    const __m128i kinds = _mm_xor_si128(_mm_and_si128(codes, low_nibbles), flip);
    const int shift = 16 * chunk;
    empty |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(codes, zero)))} << shift;
    masks.knights |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(kinds, knight)))}
                     << shift;
    masks.kings |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(kinds, king)))}
                   << shift;
  }
  masks.occupied = ~empty;
#else
  for (int square = 0; square < 64; ++square) {
    const std::uint64_t bit = std::uint64_t{1} << square;
    const int kind = (board[square] & 15) ^ colour;
    if (board[square] != EMPTY) masks.occupied |= bit;
    if (kind == KNIGHT) masks.knights |= bit;
    if (kind == KING) masks.kings |= bit;
  }
#endif
  return masks;
}

// 1 when the first occupied square from the target in direction `dir` holds a
// queen or the direction's slider of the attacking colour.
template <int colour, int dir>
inline int slider_hit(const std::uint8_t* board, std::uint64_t occupied, int target) {
  constexpr int slider = dir < FIRST_LINE_RAY ? BISHOP : ROOK;
  const std::uint64_t blockers = TABLES.ray_mask[target][dir] & occupied;
  if (blockers == 0) return 0;
  const int kind = (board[nearest<dir>(blockers)] & 15) ^ colour;
  return (kind == QUEEN || kind == slider) ? 1 : 0;
}

template <bool kStopAtFirst, int colour>
int count_attacks(const std::uint8_t* board, std::int32_t ep_file, int target) {
  auto kind_at = [&](int square) { return (board[square] & 15) ^ colour; };
  int count = 0;

  // Pawns: the pawn whose lower-file capture lands on the target stands at
  // target - d + 8, the one whose higher-file capture does at target - d - 8.
  // The target holds a king of the other colour, so it is always an enemy piece.
  constexpr int d = colour != 0 ? -1 : 1;
  constexpr int ep_rank = colour != 0 ? 3 : 4;
  const int weight = square_rank(target) == (colour != 0 ? 0 : 7) ? 4 : 1;
  int pawn = target - d + 8;
  if (is_square(pawn) && kind_at(pawn) == PAWN) {
    if (square_file(pawn) > 0) count += weight;
    if (square_rank(pawn) == ep_rank && square_file(pawn) == ep_file) count += 1;
    if (kStopAtFirst && count != 0) return count;
  }
  pawn = target - d - 8;
  if (is_square(pawn) && kind_at(pawn) == PAWN) {
    if (square_file(pawn) < 7) count += weight;
    if (square_rank(pawn) == ep_rank && ep_file == square_file(pawn) + 2) count += 1;
    if (kStopAtFirst && count != 0) return count;
  }

  // Knight and king steps are symmetric: the squares a knight (king) on the
  // target would reach are the squares from which one reaches the target.
  const AttackerMasks masks = attacker_masks<colour>(board);
  const std::uint64_t knights = TABLES.knight_mask[target] & masks.knights;
  const std::uint64_t kings = TABLES.king_mask[target] & masks.kings;
  if constexpr (kStopAtFirst) {
    if ((knights | kings) != 0) return 1;
  } else {
    // Nearly always neither: skip the bit counts then.
    if ((knights | kings) != 0) count += std::popcount(knights) + std::popcount(kings);
  }

  // Sliders: the first occupied square in each direction from the target.
  const std::uint64_t occ = masks.occupied;
  if constexpr (kStopAtFirst) {
    return slider_hit<colour, 0>(board, occ, target) || slider_hit<colour, 1>(board, occ, target) ||
                   slider_hit<colour, 2>(board, occ, target) || slider_hit<colour, 3>(board, occ, target) ||
                   slider_hit<colour, 4>(board, occ, target) || slider_hit<colour, 5>(board, occ, target) ||
                   slider_hit<colour, 6>(board, occ, target) || slider_hit<colour, 7>(board, occ, target)
               ? 1
               : 0;
  } else {
    return count + slider_hit<colour, 0>(board, occ, target) + slider_hit<colour, 1>(board, occ, target) +
           slider_hit<colour, 2>(board, occ, target) + slider_hit<colour, 3>(board, occ, target) +
           slider_hit<colour, 4>(board, occ, target) + slider_hit<colour, 5>(board, occ, target) +
           slider_hit<colour, 6>(board, occ, target) + slider_hit<colour, 7>(board, occ, target);
  }
}

template <bool kStopAtFirst>
int count_attacks(const std::uint8_t* board, std::int32_t ep_file, int side, int target) {
  return side != 0 ? count_attacks<kStopAtFirst, BLACK_BIT>(board, ep_file, target)
                   : count_attacks<kStopAtFirst, 0>(board, ep_file, target);
}

// The square of the king that `side` attacks (the first one in square order), or -1.
int attacked_king_square(const std::uint8_t* board, int side) {
  const std::uint8_t king = side != 0 ? KING : KING | BLACK_BIT;
  const void* found = std::memchr(board, king, 64);
  return found == nullptr ? -1 : static_cast<int>(static_cast<const std::uint8_t*>(found) - board);
}

bool attacks_king(const Position& position, int side) {
  int target = attacked_king_square(position.board, side);
  return target >= 0 && count_attacks<true>(position.board, position.ep_file, side, target) != 0;
}

}  // namespace

int generate_moves(const Position& position, int side, MoveList& list) {
  list.move_count = 0;
  return side != 0 ? generate_list<BLACK_BIT>(position, list) : generate_list<0>(position, list);
}

// ---- Making moves ----------------------------------------------------------------

std::uint16_t play_move(Position& position, int from, int to, int promotion) {
  // Only generated entries are ever played. The one irregular en-passant entry
  // (destination 253 or 250) is not a move: the walker, parse_move and no_escape
  // never pass it, and it is ignored here so that no caller can write outside the
  // board, whatever it hands over.
  if (!is_square(from) || !is_square(to)) return 0;
  std::uint8_t* board = position.board;
  const std::uint8_t mover = board[from];
  const int colour = mover & BLACK_BIT;
  const std::int32_t old_ep_file = position.ep_file;
  position.ep_file = 0;

  std::uint16_t flags = board[to] != EMPTY ? MOVE_CAPTURE : 0;
  if ((mover & 7) == PAWN && square_file(from) != square_file(to) && board[to] == EMPTY) {
    flags = MOVE_EN_PASSANT;
    const int taken = colour != 0 ? to + 1 : to - 1;
    if (is_square(taken)) board[taken] = EMPTY;
  }
  board[to] = board[from];
  board[from] = EMPTY;
  if ((board[to] & 7) == PAWN && (square_rank(to) == 7 || square_rank(to) == 0)) {
    flags += MOVE_PROMOTION;
    board[to] = static_cast<std::uint8_t>(promotion + colour);
  }
  if ((board[to] & 7) == PAWN && (to - from == 2 || from - to == 2)) {
    position.ep_file = square_file(to) + 1;
  }

  if ((board[to] & 7) == KING && (to - from == 16 || from - to == 16)) {
    // Castling leaves ep_file as it was before the move (not 0): after a double
    // step answered by castling, the next side still sees the old value. Stored
    // games of such positions count the en-passant entries this produces.
    position.ep_file = old_ep_file;
    const bool kingside = to > from;
    const int rook_from = kingside ? to + 8 : to - 16;
    const int rook_to = kingside ? to - 8 : to + 8;
    if (is_square(rook_from) && is_square(rook_to)) {
      board[rook_to] = board[rook_from];
      board[rook_from] = EMPTY;
      flags += kingside ? MOVE_CASTLE_KINGSIDE : MOVE_CASTLE_QUEENSIDE;
    }
  }
  return flags;
}

std::uint16_t play_move(Position& position, const MoveEntry& move) {
  return play_move(position, move.from, move.to, move.promotion);
}

// ---- Check and mate ----------------------------------------------------------------

int attack_count(const Position& position, int side) {
  int target = attacked_king_square(position.board, side);
  if (target < 0) return 0;
  return count_attacks<false>(position.board, position.ep_file, side, target);
}

int attack_count_by_generation(const Position& position, int side) {
  int target = attacked_king_square(position.board, side);
  if (target < 0) return 0;
  CountSink sink{target};
  generate(sink, position.board, position.ep_file, side);
  return sink.counter;
}

bool leaves_king_attacked(const Position& position, int side, const MoveEntry& entry) {
  Position after = position;
  play_move(after, entry);
  return attacks_king(after, side != 0 ? 0 : 1);
}

bool no_escape(const Position& position, int side, MoveList& replies, int& dropped) {
  dropped = generate_moves(position, side != 0 ? 0 : 1, replies);
  for (int i = 0; i < replies.move_count; ++i) {
    const MoveEntry& entry = replies.entries[i];
    if (is_off_board(entry)) continue;
    Position after = position;
    play_move(after, entry);
    if (!attacks_king(after, side)) return false;
  }
  return true;
}

}  // namespace orvane
