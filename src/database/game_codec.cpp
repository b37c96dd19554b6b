#include "database/game_codec.h"

#include <algorithm>
#include <cassert>

#include "database/game_record.h"

namespace orvane {

namespace {

std::size_t stored_size(std::size_t length, std::size_t held) { return std::min(length, held); }

bool is_flagged_move(std::uint8_t byte) {
  return (byte & ANNOT_FLAG) != 0 && byte != VARIATION_START_BYTE && byte != VARIATION_END_BYTE;
}

// Offsets of the code bytes within an entry, counted from its opening mark.
constexpr std::size_t ENTRY_CODES = 3;
constexpr std::size_t ENTRY_TEXT = 5;

}  // namespace

// ---- Reading ----------------------------------------------------------------------

AnnotationReader::AnnotationReader(const GameRecord& record)
    : bytes_(record.annotations.data()),
      size_(stored_size(record.annotations_length, record.annotations.size())) {}

bool AnnotationReader::next(EntryView& entry) {
  entry = EntryView{};
  // A mark that ends the block opens no entry.
  if (cursor_ + 1 >= size_ || bytes_[cursor_] != ANNOT_MARK) return false;
  const std::size_t mark = cursor_;
  // The codes, up to the entry's early end; the reserved byte is passed over.
  std::uint8_t* const fields[ENTRY_CODES] = {&entry.move_eval, &entry.position_eval, &entry.prefix_symbol};
  for (std::size_t offset = 1; offset < ENTRY_TEXT; ++offset) {
    const std::size_t at = mark + offset;
    if (at >= size_ || bytes_[at] == ANNOT_MARK) {
      cursor_ = std::min(at, size_);
      return true;
    }
    if (offset <= ENTRY_CODES) *fields[offset - 1] = bytes_[at];
  }
  std::size_t end = mark + ENTRY_TEXT;
  if (end >= size_) {
    cursor_ = size_;
    return true;
  }
  entry.has_text = bytes_[end] != ANNOT_MARK;
  entry.text = bytes_ + end;
  while (end < size_ && bytes_[end] != ANNOT_MARK) ++end;
  entry.text_length = end - (mark + ENTRY_TEXT);
  cursor_ = end;
  return true;
}

bool opening_comment(const GameRecord& record, EntryView& entry) {
  entry = EntryView{};
  const std::size_t size = stored_size(record.annotations_length, record.annotations.size());
  const std::size_t move_count = stored_size(record.moves_length, record.moves.size());
  std::size_t flagged = 0;
  for (std::size_t i = 0; i < move_count; ++i) flagged += is_flagged_move(record.moves[i]) ? 1 : 0;
  const std::uint8_t* bytes = record.annotations.data();
  std::size_t marks = 0;
  std::size_t last_mark = 0;
  for (std::size_t i = 1; i < size; ++i) {
    if (bytes[i] == ANNOT_MARK) {
      ++marks;
      last_mark = i;
    }
  }
  if (marks <= flagged) return false;
  // The entry runs from the mark before last_mark to last_mark.
  std::size_t entry_mark = last_mark;
  do {
    --entry_mark;
  } while (entry_mark > 0 && bytes[entry_mark] != ANNOT_MARK);
  if (bytes[entry_mark] != ANNOT_MARK) return false;
  const std::size_t text = entry_mark + ENTRY_TEXT;
  if (text > last_mark) return false;  // the entry ends before its text part
  entry.has_text = text < last_mark;
  entry.text = bytes + text;
  entry.text_length = last_mark - text;
  return true;
}

// ---- Building -------------------------------------------------------------------------

std::uint32_t GameBuilder::Entry::size() const {
  return code_count + (code_count == 4 ? text_length : 0) + 1;
}

void GameBuilder::clear() {
  items_.clear();
  entries_.clear();
  opening_ = Entry{};
  has_opening_ = false;
  texts_.clear();
  last_owner_ = -1;
  annotation_bytes_ = 1;
  overflow_ = false;
}

bool GameBuilder::add_item(std::uint8_t byte) {
  if (items_.size() >= MOVE_CAPACITY) return false;
  // Filled in place: an item built aside and copied in would be stored field
  // by field and read back whole, which makes the processor wait.
  Item& item = items_.emplace_back();
  item.byte = byte;
  item.entry = -1;
  return true;
}

bool GameBuilder::add_move(int index) { return add_item(static_cast<std::uint8_t>(index + 1)); }
bool GameBuilder::add_variation_start() { return add_item(VARIATION_START_BYTE); }
bool GameBuilder::add_variation_end() { return add_item(VARIATION_END_BYTE); }

EntryView GameBuilder::entry_of(std::uint32_t item) const {
  EntryView view;
  const std::int32_t index = items_[item].entry;
  if (index < 0) return view;
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  std::uint8_t* const fields[ENTRY_CODES] = {&view.move_eval, &view.position_eval, &view.prefix_symbol};
  for (std::size_t i = 0; i < ENTRY_CODES && i < entry.code_count; ++i) *fields[i] = entry.codes[i];
  if (entry.code_count == 4) {
    view.has_text = entry.text_length > 0;
    view.text = reinterpret_cast<const std::uint8_t*>(texts_.data()) + entry.text_start;
    view.text_length = entry.text_length;
  }
  return view;
}

bool GameBuilder::has_long_form(std::uint32_t item) const {
  const std::int32_t index = items_[item].entry;
  return index >= 0 && entries_[static_cast<std::size_t>(index)].code_count == 4;
}

std::uint32_t GameBuilder::entry_text_start(std::string_view text) {
  const auto start = static_cast<std::uint32_t>(texts_.size());
  texts_.append(text);
  return start;
}

// The bytes of an entry go to the block one at a time. Once the block holds
// ANNOTATION_CAPACITY bytes, every further byte fails, each failure is a
// report, and the block's last byte becomes a mark, so that it ends with a
// whole (shortened) entry. The code bytes are all tried; the text stops at
// its first failure, and is not tried when the codes already failed.
EntryEdit GameBuilder::append_bytes(const EntryCodes& codes, const std::string* text, Entry& entry) {
  EntryEdit edit;
  const std::uint32_t start = annotation_bytes_;
  scratch_.clear();
  auto add = [&](std::uint8_t byte) {
    if (annotation_bytes_ < ANNOTATION_CAPACITY) {
      scratch_.push_back(byte);
      ++annotation_bytes_;
      return true;
    }
    ++edit.overflows;
    overflow_ = true;
    return false;
  };
  if (text == nullptr) {
    add(codes.move_eval);
    if (codes.position_eval != 0 || codes.prefix_symbol != 0) add(codes.position_eval);
    if (codes.prefix_symbol != 0) add(codes.prefix_symbol);
    add(ANNOT_MARK);
  } else {
    add(codes.move_eval);
    add(codes.position_eval);
    add(codes.prefix_symbol);
    add(0);
    if (text->empty()) {
      add(ANNOT_MARK);
    } else if (!overflow_) {
      bool fits = true;
      for (std::size_t i = 0; i < text->size() && fits; ++i) fits = add(static_cast<std::uint8_t>((*text)[i]));
      if (fits) add(ANNOT_MARK);
    }
  }
  // The bytes that fitted, without their mark: the last one became a mark when
  // the block ran full (or, when none fitted, the mark of the entry before).
  if (edit.overflows > 0 && !scratch_.empty()) scratch_.back() = ANNOT_MARK;
  if (!scratch_.empty()) scratch_.pop_back();
  entry = Entry{};
  entry.code_count = static_cast<std::uint8_t>(std::min<std::size_t>(scratch_.size(), 4));
  for (std::size_t i = 0; i < ENTRY_CODES && i < scratch_.size(); ++i) entry.codes[i] = scratch_[i];
  if (scratch_.size() > 4) {
    const std::string_view stored(reinterpret_cast<const char*>(scratch_.data()) + 4, scratch_.size() - 4);
    entry.text_start = entry_text_start(stored);
    entry.text_length = static_cast<std::uint32_t>(stored.size());
  }
  edit.stored = start < ANNOTATION_CAPACITY;
  return edit;
}

EntryEdit GameBuilder::append_entry(std::uint32_t item, const EntryCodes& codes, const std::string* text) {
  Entry entry;
  const EntryEdit edit = append_bytes(codes, text, entry);
  if (edit.stored) {
    items_[item].entry = static_cast<std::int32_t>(entries_.size());
    entries_.push_back(entry);
    last_owner_ = item;
  }
  return edit;
}

EntryEdit GameBuilder::add_opening_entry(const EntryCodes& codes, const std::string* text) {
  const EntryEdit edit = append_bytes(codes, text, opening_);
  has_opening_ = edit.stored;
  return edit;
}

EntryEdit GameBuilder::replace_entry(std::uint32_t item, const EntryCodes& codes, bool long_form,
                                     std::string_view text) {
  EntryEdit edit;
  const std::int32_t index = items_[item].entry;
  Entry merged;
  std::uint32_t old_size = 0;
  if (index >= 0) {
    const Entry& old = entries_[static_cast<std::size_t>(index)];
    old_size = old.size();
    for (std::size_t i = 0; i < ENTRY_CODES && i < old.code_count; ++i) merged.codes[i] = old.codes[i];
  }
  const std::uint8_t new_codes[ENTRY_CODES] = {codes.move_eval, codes.position_eval, codes.prefix_symbol};
  for (std::size_t i = 0; i < ENTRY_CODES; ++i) {
    if (new_codes[i] != 0) merged.codes[i] = new_codes[i];
  }
  if (long_form) {
    merged.code_count = 4;
    merged.text_length = static_cast<std::uint32_t>(text.size());
  } else {
    // Symbols only, as short as the codes allow.
    merged.code_count = merged.codes[2] != 0 ? 3 : (merged.codes[1] != 0 ? 2 : 1);
  }
  const std::uint64_t new_count = std::uint64_t{annotation_bytes_} - old_size + merged.size();
  if (new_count > ANNOTATION_CAPACITY) {
    edit.overflows = 1;
    overflow_ = true;
    return edit;
  }
  if (long_form) merged.text_start = entry_text_start(text);
  annotation_bytes_ = static_cast<std::uint32_t>(new_count);
  if (index >= 0) {
    entries_[static_cast<std::size_t>(index)] = merged;
  } else {
    items_[item].entry = static_cast<std::int32_t>(entries_.size());
    entries_.push_back(merged);
    if (static_cast<std::int64_t>(item) > last_owner_) last_owner_ = item;
  }
  edit.stored = true;
  return edit;
}

void GameBuilder::add_entry_bytes(const Entry& entry, std::vector<std::uint8_t>& bytes) const {
  for (std::size_t i = 0; i < ENTRY_CODES && i < entry.code_count; ++i) bytes.push_back(entry.codes[i]);
  if (entry.code_count == 4) {
    bytes.push_back(0);
    bytes.insert(bytes.end(), texts_.begin() + entry.text_start,
                 texts_.begin() + entry.text_start + entry.text_length);
  }
  bytes.push_back(ANNOT_MARK);
}

void GameBuilder::encode(GameRecord& record) const {
  record.moves.resize(items_.size());
  std::vector<std::uint8_t>& block = record.annotations;
  block.clear();
  block.push_back(ANNOT_MARK);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    record.moves[i] = static_cast<std::uint8_t>(item.byte | (item.entry >= 0 ? ANNOT_FLAG : 0));
    if (item.entry >= 0) add_entry_bytes(entries_[static_cast<std::size_t>(item.entry)], block);
  }
  if (has_opening_) add_entry_bytes(opening_, block);
  assert(block.size() == annotation_bytes_);
  record.moves_length = static_cast<std::uint16_t>(items_.size());
  // A game without any entry stores no annotation bytes, not even the lone mark.
  record.annotations_length = block.size() > 1 ? static_cast<std::uint16_t>(block.size()) : 0;
}

}  // namespace orvane
