// A memory of what the moves of positions that come back turned out to be.
//
// The games of a collection share their openings: in a file of master games
// about one move in eight is played in a position, and named by a token or a
// stored index, that an earlier game already had. Working a move out (finding
// its entry, checking that it leaves the king safe, counting its index or
// decoding it, writing its SAN) is the largest cost of reading or writing a
// game; looking the answer up costs a small part of that.
//
// A slot remembers one position with one question about it (a move token, a
// stored index) and the answer. The position is kept whole, never as a hash
// alone: a slot answers only for the very same board, en-passant file, side
// and question, so what it gives is what working the move out would give,
// byte for byte. Only the boards the counted core handles (fast_path) are
// kept: every piece there has a kind 1..6, so the squares of white's pieces
// and three masks, one per bit of the kind, say what stands on every square.
// A slot is one cache line; the table is direct-mapped, a new position taking
// the slot of the old one.
//
// The owner decides which moves are worth it (the first moves of a game); a
// memo is a value of its owner, made when first used, shared with no one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "chess/move_index.h"
#include "chess/position.h"

namespace orvane {

// A position and a question, ready for recall and remember.
struct MemoKey {
  std::uint64_t masks[4];  // white's pieces, then the squares whose kind has bit 0, 1, 2
  std::uint64_t question;
  std::uint64_t extra;     // en-passant file, side, the question's detail
  std::uint64_t hash;
};

inline constexpr int MEMO_SLOT_BITS = 13;
// The plies of a game worth looking up: past them few games still share a
// position, and a lookup that finds nothing only costs.
inline constexpr int MEMO_PLIES = 16;
// Set in every key's extra word; an empty slot's is 0.
inline constexpr std::uint64_t MEMO_KEPT = std::uint64_t{1} << 63;
inline constexpr std::uint32_t MEMO_DETAIL_LIMIT = std::uint32_t{1} << 30;

// The key of `question` and `detail` (below MEMO_DETAIL_LIMIT) in the position
// of `view` with `side` to move; false for a board outside the counted core.
// Inline, as recall: both are asked for every opening move.
inline bool make_memo_key(const BoardView& view, int side, std::uint64_t question, std::uint32_t detail,
                          MemoKey& key) {
  if (!view.fast_path || detail >= MEMO_DETAIL_LIMIT) return false;
  const std::uint64_t* kinds = view.pieces.by_kind;
  key.masks[0] = view.pieces.by_colour[0];
  key.masks[1] = kinds[1] | kinds[3] | kinds[5];
  key.masks[2] = kinds[2] | kinds[3] | kinds[6];
  key.masks[3] = kinds[4] | kinds[5] | kinds[6];
  key.question = question;
  key.extra = static_cast<std::uint64_t>(static_cast<std::uint32_t>(view.ep_file)) |
              static_cast<std::uint64_t>(side != 0 ? 1 : 0) << 32 | static_cast<std::uint64_t>(detail) << 33 |
              MEMO_KEPT;
  // Odd multipliers, one per word: the products are formed side by side and
  // summed, and the sum's top bits, stirred, pick the slot.
  const std::uint64_t sum = key.masks[0] * 0x9E3779B97F4A7C15 + key.masks[1] * 0xC2B2AE3D27D4EB4F +
                            key.masks[2] * 0x165667B19E3779F9 + key.masks[3] * 0xD6E8FEB86659FD93 +
                            key.question * 0xFF51AFD7ED558CCD + key.extra * 0xC4CEB9FE1A85EC53;
  key.hash = (sum ^ (sum >> 31)) * 0x9E3779B97F4A7C15;
  return true;
}

// Move tokens longer than this are not kept (no move token is).
inline constexpr std::size_t MEMO_TOKEN_MAX = 8;

// The key of a move token of kind `kind` (0..255): its bytes are the question.
inline bool make_token_key(const BoardView& view, int side, int kind, std::string_view text, MemoKey& key) {
  if (text.size() > MEMO_TOKEN_MAX || kind < 0 || kind > 255) return false;
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return make_memo_key(view, side, bytes, static_cast<std::uint32_t>(kind) | static_cast<std::uint32_t>(text.size()) << 8,
                       key);
}

// The key of a stored move index (0..255).
inline bool make_index_key(const BoardView& view, int side, int index, MemoKey& key) {
  return index >= 0 && index <= 255 && make_memo_key(view, side, static_cast<std::uint64_t>(index), 0, key);
}

// A stored move worked out: its entry and its SAN, check mark included.
struct KnownMove {
  MoveEntry entry;
  std::uint8_t length;
  char text[8];
};

template <class Answer>
class MoveMemo {
 public:
  // The answer kept for the key, or null.
  const Answer* recall(const MemoKey& key) const {
    if (!slots_) return nullptr;
    const Slot& slot = slots_[slot_of(key)];
    const std::uint64_t differ = (slot.masks[0] ^ key.masks[0]) | (slot.masks[1] ^ key.masks[1]) |
                                 (slot.masks[2] ^ key.masks[2]) | (slot.masks[3] ^ key.masks[3]) |
                                 (slot.question ^ key.question) | (slot.extra ^ key.extra);
    return differ == 0 ? &slot.answer : nullptr;
  }

  // Keeps what working the key's move out gave. Without the memory for the
  // table it keeps nothing, and every move is worked out.
  void remember(const MemoKey& key, const Answer& answer) {
    if (!slots_) {
      slots_.reset(new (std::nothrow) Slot[std::size_t{1} << MEMO_SLOT_BITS]());
      if (!slots_) return;
    }
    Slot& slot = slots_[slot_of(key)];
    for (int i = 0; i < 4; ++i) slot.masks[i] = key.masks[i];
    slot.question = key.question;
    slot.extra = key.extra;
    slot.answer = answer;
  }

  static std::size_t slot_of(const MemoKey& key) { return static_cast<std::size_t>(key.hash >> (64 - MEMO_SLOT_BITS)); }

 private:
  struct alignas(64) Slot {
    std::uint64_t masks[4];
    std::uint64_t question;
    std::uint64_t extra;  // 0: the slot is empty
    Answer answer;
  };
  static_assert(sizeof(Slot) == 64, "a slot is one cache line");

  std::unique_ptr<Slot[]> slots_;
};

}  // namespace orvane
