/*
 * Stores a match in the slot its key's hash picks, overwriting what was there. The first call
 * allocates the table zeroed, so untouched slots match no key.
 */
#include "chess/san_memo.h"

#include <cstring>

namespace orvane {

void SanMemo::remember(const Key& key, const SanMatch& match) {
  if (!slots_) slots_ = std::make_unique<Slot[]>(std::size_t{1} << SLOT_BITS);
  Slot& slot = slots_[slot_of(key)];
  std::memcpy(slot.masks, key.masks, sizeof slot.masks);
  slot.text = key.text;
  slot.extra = key.extra;
  slot.match = match;
}

}  // namespace orvane
