// A game's move bytes and annotation block, in memory and on disk: the one
// place that knows how the two fit together.
//
// Move bytes (the record's `moves`):
//   0xFF           a variation starts: an alternative to the move before it
//   0x80           the variation ends
//   any other b    a move: index (b & 0x7F) - 1 in the list of the side to
//                  move; bit 7 (ANNOT_FLAG) set when the move owns an entry
// so a move with list index 127 cannot be stored (0x80) and one with index
// 126 cannot own an entry (0xFF).
//
// Annotation block (the record's `annotations`, not scrambled):
//   FF  entry  FF  entry  FF ...  entry  FF
// Entry: move_eval, position_eval, prefix_symbol, a reserved 0, then comment
// text (0x01..0xFE, 0xFE separating its lines) up to the mark. An entry may
// stop after any of its first four bytes: the codes not there count as 0. The
// entries belong to the flagged moves in stream order (variations where their
// bytes stand); one entry more than there are flagged moves is the comment
// before the first move, and it comes last. A block of one mark is no block:
// a game without entries stores no annotation bytes at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct GameRecord;

inline constexpr std::uint8_t MOVE_BYTE_INDEX = 0x7F;  // the index + 1 part of a move byte
inline constexpr int NO_ANNOTATION_INDEX = 126;        // its move byte would read 0xFF with the flag
inline constexpr int UNSTORABLE_INDEX = 127;           // its move byte would read 0x80

// The list index a move byte names (-1 for the bytes 0x00 and 0x80).
inline constexpr int move_byte_index(std::uint8_t byte) { return (byte & MOVE_BYTE_INDEX) - 1; }

// ---- Reading (export) ----------------------------------------------------------

// The codes and the comment of one entry as the block holds them.
struct EntryView {
  std::uint8_t move_eval = 0;
  std::uint8_t position_eval = 0;
  std::uint8_t prefix_symbol = 0;
  bool has_text = false;  // a text part stands after the four code bytes
  const std::uint8_t* text = nullptr;
  std::size_t text_length = 0;  // up to the entry's mark, or the block's end
};

// Hands out the entries of a game's block in the order the flagged moves take
// them. Damaged data loses annotations, never reads stray bytes: an entry is
// read only from a mark, and nothing past the stored length is looked at.
class AnnotationReader {
 public:
  explicit AnnotationReader(const GameRecord& record);
  // The entry of the next flagged move, or false when the reader does not
  // stand on a mark (the move then has no annotation).
  bool next(EntryView& entry);

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t cursor_ = 0;
};

// The comment before the first move: its text (up to the entry's mark), when
// the block has more entries than the moves have flags and the last one has a
// text part.
bool opening_comment(const GameRecord& record, EntryView& entry);

// ---- Building (import) -----------------------------------------------------------

// The symbol codes of an entry.
struct EntryCodes {
  std::uint8_t move_eval = 0;
  std::uint8_t position_eval = 0;
  std::uint8_t prefix_symbol = 0;
  bool any() const { return (move_eval | position_eval | prefix_symbol) != 0; }
  void clear() { move_eval = position_eval = prefix_symbol = 0; }
};

// What an annotation edit did: whether the entry is stored (and its move now
// owns it), and how many times the block ran full on the way (each is a
// "comment buffer full!" report). Once full, a game's block takes nothing more.
struct EntryEdit {
  bool stored = false;
  int overflows = 0;
};

// A game being read: its move stream in order (moves with their list index,
// variation brackets), the entry each move owns, and the comment before the
// first move. Annotations are edits of this, not of bytes: a comment may be
// added to a move that has entries after it (after a variation), or merged
// into the entry a move already owns. The block's byte budget is kept at every
// edit, so that it runs full exactly where a block written byte by byte would.
class GameBuilder {
 public:
  static constexpr std::uint32_t MOVE_CAPACITY = 4096;
  // 32767, not 32768, so that the length is a positive 16-bit number for the
  // programs that read it as signed.
  static constexpr std::uint32_t ANNOTATION_CAPACITY = 32767;

  void clear();

  // The stream; false (nothing added) when it holds MOVE_CAPACITY bytes.
  bool add_move(int index);
  bool add_variation_start();
  bool add_variation_end();
  std::uint32_t move_byte_count() const { return static_cast<std::uint32_t>(items_.size()); }
  // The list index of the move at stream position `item`.
  int move_index(std::uint32_t item) const { return move_byte_index(items_[item].byte); }
  bool owns_entry(std::uint32_t item) const { return items_[item].entry >= 0; }

  // Whether an entry for the move at stream position `item` goes at the end
  // of the block: the move owns none, and no move after it does.
  bool appends_at_end(std::uint32_t item) const {
    return !owns_entry(item) && last_owner_ < static_cast<std::int64_t>(item);
  }
  // A new entry at the block's end for the move at `item`: symbols only when
  // `text` is null, else the codes, the reserved byte and `text` (the stored
  // bytes of the comment, possibly none). Written as a block written byte by
  // byte would take it: what fits is kept, ended by a mark, and the move owns
  // the entry when its first byte still fitted.
  EntryEdit append_entry(std::uint32_t item, const EntryCodes& codes, const std::string* text);
  // The entry of the move at `item` replaced (or, when it owns none, put in
  // its place among the others): the codes that are not 0 replace the old
  // ones; with `long_form` the entry has the reserved byte and `text`, else it
  // is symbols only. All or nothing: when the block cannot take it, nothing
  // changes and the block is full.
  EntryEdit replace_entry(std::uint32_t item, const EntryCodes& codes, bool long_form, std::string_view text);
  // The entry the move at `item` owns (codes and text part), empty when none.
  EntryView entry_of(std::uint32_t item) const;
  // Whether the entry of `item` has the long form (its reserved byte is there).
  bool has_long_form(std::uint32_t item) const;
  // The comment before the first move, at the block's end as append_entry
  // puts it, owned by no move.
  EntryEdit add_opening_entry(const EntryCodes& codes, const std::string* text);

  bool overflowed() const { return overflow_; }
  std::uint32_t annotation_byte_count() const { return annotation_bytes_; }

  // The stored form: the record's moves and annotations with their lengths.
  void encode(GameRecord& record) const;

 private:
  struct Item {
    std::uint8_t byte;         // the move byte without the flag, or a bracket
    std::int32_t entry = -1;   // index into entries_, or -1
  };
  // An entry as stored: `code_count` of the four code bytes (move_eval,
  // position_eval, prefix_symbol, the reserved 0) are present, then the text
  // (only with all four).
  struct Entry {
    std::uint8_t code_count = 0;
    std::uint8_t codes[3] = {0, 0, 0};
    std::uint32_t text_start = 0;  // in texts_
    std::uint32_t text_length = 0;
    std::uint32_t size() const;  // bytes in the block, its closing mark included
  };

  EntryEdit append_bytes(const EntryCodes& codes, const std::string* text, Entry& entry);
  void add_entry_bytes(const Entry& entry, std::vector<std::uint8_t>& bytes) const;
  bool add_item(std::uint8_t byte);
  std::uint32_t entry_text_start(std::string_view text);

  std::vector<Item> items_;
  std::vector<Entry> entries_;
  Entry opening_;
  bool has_opening_ = false;
  std::string texts_;  // the text bytes of every entry, one after another
  std::int64_t last_owner_ = -1;  // the last stream position owning an entry
  std::uint32_t annotation_bytes_ = 1;  // the block's leading mark
  bool overflow_ = false;
  std::vector<std::uint8_t> scratch_;  // an entry's bytes while it is being appended
};

}  // namespace orvane
