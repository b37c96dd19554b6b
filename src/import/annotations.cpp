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

#include "database/game_codec.h"
#include "import/parse_state.h"
#include "import/text_encoding.h"

namespace orvane {

namespace {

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
// characters, separated by COMMENT_LINE_BREAK. Stops as soon as `append` fails.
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
}

// The comment text of an entry, as -l keeps it or re-flowed.
template <class Append>
void append_comment_text(ImportRun& run, std::string_view text, Append&& append) {
  if (run.options.long_comments) {
    for (char c : text) {
      if (append(static_cast<std::uint8_t>(c)) != 0) return;
    }
  } else {
    reflow_comment(text, append);
  }
}

// The bytes a comment is stored as: re-flowed into lines, or as read with -l.
std::string& encode_comment(ImportRun& run, std::string_view text) {
  std::string& out = run.entry_text;
  out.clear();
  append_comment_text(run, text, [&out](std::uint8_t byte) {
    out.push_back(static_cast<char>(byte));
    return 0;
  });
  return out;
}

// The annotation flag goes on the byte of `target`; a move with list index 126
// (byte 0x7F) cannot take it, since 0xFF means "variation start".
bool can_flag(ImportRun& run, std::uint32_t target) {
  if (run.builder.move_index(target) != NO_ANNOTATION_INDEX) return true;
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

// Each time the block ran full: "comment buffer full!".
void report_overflows(ImportRun& run, const EntryEdit& edit) {
  for (int i = 0; i < edit.overflows; ++i) report(run, true, "comment buffer full!");
}

// The text part of the entry `target` gets when symbols or a comment are added
// to the entry it owns: the old text, the new one, or both joined and laid out
// again as one comment.
std::string_view merged_text(ImportRun& run, std::uint32_t target, const std::string_view* text) {
  const EntryView old = run.builder.entry_of(target);
  const std::string_view old_text(reinterpret_cast<const char*>(old.text), old.text_length);
  if (text == nullptr || is_blank_text(*text)) return run.merge_text.assign(old_text.data(), old_text.size());
  if (old_text.empty()) return encode_comment(run, *text);
  std::string& joined = run.merge_text;
  joined.assign(old_text.data(), old_text.size());
  if (!run.options.long_comments) {
    for (char& c : joined) {
      if (static_cast<std::uint8_t>(c) == COMMENT_LINE_BREAK) c = ' ';
    }
    joined.push_back(' ');
  }
  joined.append(text->data(), text->size());
  return encode_comment(run, joined);
}

// The entry of the current line's last move: appended at the end in the
// ordinary case; merged into the entry the move owns, or put in its place
// among entries of later moves (a comment after a variation's ")"), otherwise.
// 0, -1 (the block is full), or ANNOTATION_GAME_ERROR.
int write_move_entry(ImportRun& run, const EntryCodes& codes, const std::string_view* text) {
  GameBuilder& builder = run.builder;
  const std::uint32_t target = static_cast<std::uint32_t>(run.state.line_last_move);
  if (!can_flag(run, target)) return ANNOTATION_GAME_ERROR;
  EntryEdit edit;
  if (builder.appends_at_end(target)) {
    std::string* stored = nullptr;
    if (text != nullptr) {
      if (is_blank_text(*text)) {
        run.entry_text.clear();
        stored = &run.entry_text;
      } else {
        stored = &encode_comment(run, *text);
      }
    }
    edit = builder.append_entry(target, codes, stored);
  } else {
    // A comment, or an entry that had the long form already, keeps the long form.
    const bool long_form = text != nullptr || builder.has_long_form(target);
    const std::string_view stored = long_form ? merged_text(run, target, text) : std::string_view();
    edit = builder.replace_entry(target, codes, long_form, stored);
  }
  report_overflows(run, edit);
  return edit.stored ? 0 : -1;
}

}  // namespace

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
  if (run.builder.overflowed()) return -1;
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
  if (run.builder.overflowed()) return -1;
  std::string_view text;
  PendingSymbols codes;
  if (!take_comment(run, raw_text, text, codes)) return 1;
  if (run.state.line_last_move < 0) return 1;  // the parser keeps such comments itself
  return write_move_entry(run, codes, &text);
}

int store_opening_comment(ImportRun& run, std::string_view raw_text) {
  if (run.builder.overflowed()) return -1;
  std::string_view text;
  PendingSymbols codes;
  if (!take_comment(run, raw_text, text, codes)) return 1;
  std::string* stored = &run.entry_text;
  if (is_blank_text(text)) {
    run.entry_text.clear();
  } else {
    stored = &encode_comment(run, text);
  }
  const EntryEdit edit =
      run.builder.add_opening_entry(codes, stored);
  report_overflows(run, edit);
  return 0;
}

}  // namespace orvane
