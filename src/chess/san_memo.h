// A memory of the move tokens already resolved in positions that come back.
//
// The games of a collection share their openings: in a file of master games
// about one move in eight is played in a position, and written with a token,
// that an earlier game already had. Resolving a token (finding its entry,
// checking that it leaves the king safe, counting its index) is the largest
// cost of reading a game; looking the answer up costs a small part of that.
//
// A slot remembers one position with one token and the match it gave. The
// position is kept whole, never as a hash alone: a slot answers only for the
// very same board, en-passant file, side and token, so what it gives is what
// resolving would give, byte for byte. Only the boards the counted core
// handles (fast_path) are kept: every piece there has a kind 1..6, so the
// squares of white's pieces and three masks, one per bit of the kind, say
// what stands on every square. A slot is one cache line; the table is
// direct-mapped, a new position taking the slot of the old one.
//
// The owner decides which moves are worth it (the first moves of a game);
// the memo is a value of its owner, made when first used, shared with no one.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "chess/move_index.h"
#include "chess/position.h"

namespace orvane {

class SanMemo {
 public:
  // A position and a token, ready for recall and remember.
  struct Key {
    std::uint64_t masks[4];  // white's pieces, then the squares whose kind has bit 0, 1, 2
    std::uint64_t text;      // the token's bytes, zero after its end
    std::uint64_t extra;     // en-passant file, side, kind, token length
    std::uint64_t hash;
  };

  static constexpr int SLOT_BITS = 13;
  // Tokens longer than this are not kept (no move token is).
  static constexpr std::size_t TEXT_MAX = 8;
  // Set in every key's extra word; an empty slot's is 0.
  static constexpr std::uint64_t KEPT = std::uint64_t{1} << 63;

  // False when the position or the token cannot be kept: a board outside
  // the counted core, a token too long. Inline, as recall: both are asked
  // for every opening move.
  static bool make_key(const BoardView& view, int side, int kind, std::string_view text, Key& key) {
    if (!view.fast_path || text.size() > TEXT_MAX || kind < 0 || kind > 255) return false;
    const std::uint64_t* kinds = view.pieces.by_kind;
    key.masks[0] = view.pieces.by_colour[0];
    key.masks[1] = kinds[1] | kinds[3] | kinds[5];
    key.masks[2] = kinds[2] | kinds[3] | kinds[6];
    key.masks[3] = kinds[4] | kinds[5] | kinds[6];
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    key.text = bytes;
    key.extra = static_cast<std::uint64_t>(static_cast<std::uint32_t>(view.ep_file)) |
                static_cast<std::uint64_t>(kind) << 32 | static_cast<std::uint64_t>(side != 0 ? 1 : 0) << 40 |
                static_cast<std::uint64_t>(text.size()) << 41 | KEPT;
    // Odd multipliers, one per word: the products are formed side by side
    // and summed, and the sum's top bits, stirred, pick the slot.
    const std::uint64_t sum = key.masks[0] * 0x9E3779B97F4A7C15 + key.masks[1] * 0xC2B2AE3D27D4EB4F +
                              key.masks[2] * 0x165667B19E3779F9 + key.masks[3] * 0xD6E8FEB86659FD93 +
                              key.text * 0xFF51AFD7ED558CCD + key.extra * 0xC4CEB9FE1A85EC53;
    key.hash = (sum ^ (sum >> 31)) * 0x9E3779B97F4A7C15;
    return true;
  }

  // The match kept for the key, or null.
  const SanMatch* recall(const Key& key) const {
    if (!slots_) return nullptr;
    const Slot& slot = slots_[slot_of(key)];
    const std::uint64_t differ = (slot.masks[0] ^ key.masks[0]) | (slot.masks[1] ^ key.masks[1]) |
                                 (slot.masks[2] ^ key.masks[2]) | (slot.masks[3] ^ key.masks[3]) |
                                 (slot.text ^ key.text) | (slot.extra ^ key.extra);
    return differ == 0 ? &slot.match : nullptr;
  }

  // Keeps a match that resolving the key's token gave (without a loss of the
  // list: the caller keeps only those).
  void remember(const Key& key, const SanMatch& match);

 private:
  struct alignas(64) Slot {
    std::uint64_t masks[4];
    std::uint64_t text;
    std::uint64_t extra;  // 0: the slot is empty
    SanMatch match;
  };
  static_assert(sizeof(Slot) == 64);
  std::size_t slot_of(const Key& key) const { return static_cast<std::size_t>(key.hash >> (64 - SLOT_BITS)); }

  std::unique_ptr<Slot[]> slots_;
};

}  // namespace orvane
