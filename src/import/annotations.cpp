// NAGs, symbols and comments into the game's annotation block.
//
// The block is ANNOT_MARK followed by entries, each ended by ANNOT_MARK:
//   symbols only:  move_eval [position_eval [prefix_symbol]] ANNOT_MARK
//   with comment:  move_eval position_eval prefix_symbol 0 text... ANNOT_MARK
// Entries belong to the moves whose byte carries ANNOT_FLAG, in stream order;
// the comment before the first move is one further entry at the very end that
// no move owns. So every entry but that last one must have exactly one flagged
// move, and no flagged move may be without its entry.
//
// Symbols wait until the next move, variation bracket or the end of the game,
// then go to the most recent move of the line being read; a comment takes the
// waiting symbols into its own entry. When that move already owns an entry
// (a second comment, or symbols after its comment) the new part is merged into
// that entry. When the line has no move yet (symbols right after "(" or before
// the first move) the symbols have no move they could belong to and are
// dropped; comments there are kept by the parser (see game_parser.cpp).

#include <cstring>
#include <string>

#include "import/parse_state.h"
#include "import/text_encoding.h"

namespace orvane {

namespace {

bool is_flagged_move(std::uint8_t byte) {
  return (byte & ANNOT_FLAG) != 0 && byte != VARIATION_START_BYTE && byte != VARIATION_END_BYTE;
}

bool is_plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool is_blank_text(std::string_view text) {
  for (unsigned char c : text) {
    if (!is_space(c)) return false;
  }
  return true;
}

// The comment in the store's character set. A NUL or 0xFF byte cannot stand in
// a stored text (0xFF ends the entry), so each becomes a blank; the conversion
// to code page 437 never makes a 0xFF of its own.
std::string_view clean_comment(ImportRun& run, std::string_view text) {
  std::string& out = run.comment_text;
  if (is_plain_ascii(text))
    out.assign(text.data(), text.size());
  else
    out = to_cp437(text);
  for (char& c : out) {
    if (c == '\0' || static_cast<unsigned char>(c) == 0xFF) c = ' ';
  }
  return out;
}

// Re-flows the words of a comment into at most three lines of at most 78
// characters, separated by COMMENT_LINE_BREAK, and ends the text with
// ANNOT_MARK. Stops (without the mark) as soon as `append` fails.
template <class Append>
void reflow_comment(std::string_view text, Append&& append) {
  std::size_t position = 0;
  auto next_word = [&](std::size_t& start, std::size_t& length) {
    std::size_t i = position;
    while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_space(static_cast<unsigned char>(text[j]))) ++j;
    start = i;
    length = j - i;
    return length > 0;
  };
  for (int line = 0; line < COMMENT_MAX_LINES; ++line) {
    long column = 0;
    for (;;) {
      std::size_t start = 0;
      std::size_t length = 0;
      if (!next_word(start, length)) break;
      const long blank = column != 0 ? 1 : 0;
      const long room = COMMENT_LINE_WIDTH - column - blank;
      long take = static_cast<long>(length);
      if (length > static_cast<std::size_t>(COMMENT_LINE_WIDTH)) {
        take = room;  // a word longer than a line is split where the line ends
      } else if (take + blank + column > COMMENT_LINE_WIDTH) {
        if (line < COMMENT_MAX_LINES - 1) break;
        take = room;  // the last line cuts the word and drops the rest
      }
      if (room < 0) break;
      if (blank != 0 && append(' ') != 0) return;
      for (long k = 0; k < take; ++k) {
        if (append(static_cast<std::uint8_t>(text[start + static_cast<std::size_t>(k)])) != 0) return;
      }
      column += blank + take;
      position = start + static_cast<std::size_t>(take);
    }
    if (line < COMMENT_MAX_LINES - 1) {
      std::size_t start = 0;
      std::size_t length = 0;
      if (next_word(start, length) && append(COMMENT_LINE_BREAK) != 0) return;
    }
  }
  append(ANNOT_MARK);
}

// The comment text of an entry, as -l keeps it or re-flowed, ended by the mark.
template <class Append>
void append_comment_text(ImportRun& run, std::string_view text, Append&& append) {
  if (run.options.long_comments) {
    for (char c : text) {
      if (append(static_cast<std::uint8_t>(c)) != 0) return;
    }
    append(ANNOT_MARK);
  } else {
    reflow_comment(text, append);
  }
}

// The annotation flag goes on the byte of `target`; a move with list index 126
// (byte 0x7F) cannot take it, since 0xFF means "variation start".
bool can_flag(ImportRun& run, std::uint32_t target) {
  if (run.record.moves[target] != 0x7F) return true;
  MoveNumberText number{};
  const char* text = "";
  for (const Index126Move& noted : run.state.index126_moves) {
    if (noted.position == target) {
      number = move_number_text(noted.ply);
      text = noted.text;
    }
  }
  report(run, true, "move \"%s%s\" cannot carry an annotation (list index 126 would read as a variation start)",
         number.c_str(), text);
  return false;
}

// Writes a new entry at the end of the block, byte by byte, with the overflow
// handling of append_annotation_byte. `text` is null for a symbols-only entry.
// 0 when an entry was begun (possibly cut short by the overflow), -1 when the
// block was already full, so that no entry exists for a flag.
int write_entry_at_end(ImportRun& run, const PendingSymbols& codes, const std::string_view* text) {
  const std::uint32_t start = run.state.annotation_byte_count;
  if (text == nullptr) {
    append_annotation_byte(run, codes.move_eval);
    if (codes.position_eval != 0 || codes.prefix_symbol != 0) append_annotation_byte(run, codes.position_eval);
    if (codes.prefix_symbol != 0) append_annotation_byte(run, codes.prefix_symbol);
    append_annotation_byte(run, ANNOT_MARK);
  } else {
    append_annotation_byte(run, codes.move_eval);
    append_annotation_byte(run, codes.position_eval);
    append_annotation_byte(run, codes.prefix_symbol);
    append_annotation_byte(run, 0);
    if (text->empty() || is_blank_text(*text)) {
      append_annotation_byte(run, ANNOT_MARK);
    } else if (!run.state.annotation_overflow) {
      append_comment_text(run, *text, [&run](std::uint8_t byte) { return append_annotation_byte(run, byte); });
    }
  }
  return start < ANNOTATION_BUFFER_CAPACITY ? 0 : -1;
}

// Start of the entry that the move at `target` owns, or of the place where its
// entry is to be inserted: entries stand in the stream order of their moves.
std::uint32_t entry_start_for(ImportRun& run, std::uint32_t target) {
  const std::uint8_t* moves = run.record.moves.data();
  const std::uint8_t* block = run.record.annotations.data();
  std::uint32_t owners_before = 0;
  for (std::uint32_t i = 0; i < target; ++i) {
    if (is_flagged_move(moves[i])) ++owners_before;
  }
  std::uint32_t position = 1;  // after the leading mark
  const std::uint32_t count = run.state.annotation_byte_count;
  for (std::uint32_t skipped = 0; skipped < owners_before && position < count; ++position) {
    if (block[position] == ANNOT_MARK) ++skipped;
  }
  return position;
}

// Adds symbols and/or a comment to the move at `target` where the plain
// append at the end does not do: the move already owns an entry (merged: later
// symbols replace earlier ones of their kind, texts are joined), or entries of
// later moves stand behind its place (a comment after a variation's ")"). The
// new entry is built aside and spliced in; when it does not fit, the block is
// left as it was. 0, or -1 (buffer full).
int merge_entry(ImportRun& run, std::uint32_t target, const PendingSymbols& codes, const std::string_view* text) {
  GameParseState& state = run.state;
  std::uint8_t* block = run.record.annotations.data();
  const bool owned = is_flagged_move(run.record.moves[target]);
  const std::uint32_t start = entry_start_for(run, target);
  std::uint32_t end = start;  // the old entry's mark, when there is one
  if (owned) {
    while (end < state.annotation_byte_count && block[end] != ANNOT_MARK) ++end;
  }
  const std::uint32_t old_length = owned ? end - start + 1 : 0;

  PendingSymbols merged;
  std::string_view old_text;
  if (owned) {
    const std::uint32_t length = end - start;
    if (length >= 1) merged.move_eval = block[start];
    if (length >= 2) merged.position_eval = block[start + 1];
    if (length >= 3) merged.prefix_symbol = block[start + 2];
    if (length >= 5) old_text = std::string_view(reinterpret_cast<const char*>(block + start + 4), length - 4);
  }
  if (codes.move_eval != 0) merged.move_eval = codes.move_eval;
  if (codes.position_eval != 0) merged.position_eval = codes.position_eval;
  if (codes.prefix_symbol != 0) merged.prefix_symbol = codes.prefix_symbol;

  const bool new_text = text != nullptr && !is_blank_text(*text);
  std::vector<std::uint8_t>& bytes = run.entry_bytes;
  bytes.clear();
  bool too_long = false;
  auto append = [&bytes, &too_long](std::uint8_t byte) {
    if (bytes.size() >= ANNOTATION_BUFFER_CAPACITY) {
      too_long = true;
      return -1;
    }
    bytes.push_back(byte);
    return 0;
  };
  // A comment, or an entry that had the long form already, keeps the long form.
  const bool long_form = text != nullptr || (owned && end - start >= 4);
  if (long_form) {
    append(merged.move_eval);
    append(merged.position_eval);
    append(merged.prefix_symbol);
    append(0);
    if (!new_text) {
      for (char c : old_text) append(static_cast<std::uint8_t>(c));
      append(ANNOT_MARK);
    } else if (old_text.empty()) {
      append_comment_text(run, *text, append);
    } else {
      // Join the two texts and lay them out again as one comment.
      std::string& joined = run.merge_text;
      joined.assign(old_text.data(), old_text.size());
      if (!run.options.long_comments) {
        for (char& c : joined) {
          if (static_cast<std::uint8_t>(c) == COMMENT_LINE_BREAK) c = ' ';
        }
        joined.push_back(' ');
      }
      joined.append(text->data(), text->size());
      append_comment_text(run, joined, append);
    }
  } else {
    append(merged.move_eval);
    if (merged.position_eval != 0 || merged.prefix_symbol != 0) append(merged.position_eval);
    if (merged.prefix_symbol != 0) append(merged.prefix_symbol);
    append(ANNOT_MARK);
  }

  const std::uint64_t new_count =
      static_cast<std::uint64_t>(state.annotation_byte_count) - old_length + bytes.size();
  if (too_long || new_count > ANNOTATION_BUFFER_CAPACITY) {
    report(run, true, "comment buffer full!");
    state.annotation_overflow = true;
    return -1;
  }
  const std::uint32_t tail = state.annotation_byte_count - (start + old_length);
  std::memmove(block + start + bytes.size(), block + start + old_length, tail);
  std::memcpy(block + start, bytes.data(), bytes.size());
  state.annotation_byte_count = static_cast<std::uint32_t>(new_count);
  run.record.moves[target] |= ANNOT_FLAG;
  return 0;
}

// The entry of the current line's last move: appended at the end in the
// ordinary case, merged or inserted otherwise.
int write_move_entry(ImportRun& run, const PendingSymbols& codes, const std::string_view* text) {
  GameParseState& state = run.state;
  const std::uint32_t target = static_cast<std::uint32_t>(state.line_last_move);
  if (!can_flag(run, target)) return ANNOTATION_GAME_ERROR;
  std::uint8_t& byte = run.record.moves[target];
  bool later_entries = false;
  for (std::uint32_t i = target + 1; i < state.move_byte_count; ++i) {
    if (is_flagged_move(run.record.moves[i])) {
      later_entries = true;
      break;
    }
  }
  if ((byte & ANNOT_FLAG) == 0 && !later_entries) {
    if (write_entry_at_end(run, codes, text) != 0) return -1;
    byte |= ANNOT_FLAG;
    return 0;
  }
  return merge_entry(run, target, codes, text);
}

}  // namespace

int append_annotation_byte(ImportRun& run, std::uint8_t byte) {
  GameParseState& state = run.state;
  if (state.annotation_byte_count < ANNOTATION_BUFFER_CAPACITY) {
    run.record.annotations[state.annotation_byte_count++] = byte;
    return 0;
  }
  report(run, true, "comment buffer full!");
  state.annotation_overflow = true;
  // End the block with a complete entry.
  run.record.annotations[ANNOTATION_BUFFER_CAPACITY - 1] = ANNOT_MARK;
  return -1;
}

void read_nag(ImportRun& run, const char* text) {
  const int n = text[0] == '$' ? read_int(text + 1) : 0;
  if (text[0] != '$' || n < 1 || n >= NAG_COUNT) {
    report(run, true, "invalid NAG \"%s\"", text);
    return;
  }
  const NagMapEntry& entry = NAG_MAP[n];
  PendingSymbols& pending = run.state.pending_symbols;
  switch (entry.kind) {
    case NAG_MOVE_EVAL: pending.move_eval = entry.code; break;
    case NAG_POSITION_EVAL: pending.position_eval = entry.code; break;
    case NAG_PREFIX: pending.prefix_symbol = entry.code; break;
    default: break;
  }
}

int flush_symbols(ImportRun& run) {
  GameParseState& state = run.state;
  if (!state.pending_symbols.any()) return 0;
  if (state.annotation_overflow) return -1;
  if (state.line_last_move < 0) {
    // Before the first move of the game or of a variation: no move to own them.
    state.pending_symbols.clear();
    return 0;
  }
  const PendingSymbols codes = state.pending_symbols;
  state.pending_symbols.clear();
  return write_move_entry(run, codes, nullptr);
}

namespace {

// The common start of storing a comment: converts and cleans its text, counts a
// blank one, and takes the pending symbols into `codes`. False when the comment
// is blank with no symbols to carry, so that nothing is to be stored.
bool take_comment(ImportRun& run, std::string_view raw_text, std::string_view& text, PendingSymbols& codes) {
  GameParseState& state = run.state;
  text = clean_comment(run, raw_text);
  if (!text.empty() && is_blank_text(text)) {
    ++run.counters.empty_comment_count;
    if (!state.pending_symbols.any()) return false;
  }
  codes = state.pending_symbols;
  state.pending_symbols.clear();
  return true;
}

}  // namespace

int store_comment(ImportRun& run, std::string_view raw_text) {
  if (run.state.annotation_overflow) return -1;
  std::string_view text;
  PendingSymbols codes;
  if (!take_comment(run, raw_text, text, codes)) return 1;
  if (run.state.line_last_move < 0) return 1;  // the parser keeps such comments itself
  return write_move_entry(run, codes, &text);
}

int store_opening_comment(ImportRun& run, std::string_view raw_text) {
  if (run.state.annotation_overflow) return -1;
  std::string_view text;
  PendingSymbols codes;
  if (!take_comment(run, raw_text, text, codes)) return 1;
  return write_entry_at_end(run, codes, &text);
}

}  // namespace orvane
