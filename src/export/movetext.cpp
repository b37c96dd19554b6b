// The movetext of an exported game, written one walker callback at a time.
//
// Layout rules: moves are separated by one blank; White moves always carry their
// number, a Black move only at the start, after a variation boundary and after a
// comment ("1. e4 {Best by test} 1... e5"). A line is broken before a number or
// a move that would reach LINE_LIMIT, leaving the separating blank at the end of
// the old line. Symbols follow the move unchecked, so they may run past the
// limit; the next move then starts a new line.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "base/messages.h"
#include "chess/notation.h"
#include "export/export_state.h"

namespace orvane {

namespace {

void write_delimiter(ExportState& state, std::uint8_t delimiter) {
  if (delimiter != 0) state.put(static_cast<char>(delimiter));  // not counted in output_column
}

// Room for one move's blank, number, SAN and line breaks, with plenty to spare.
constexpr std::size_t MOVE_TEXT_ROOM = 128;
using MoveTextRoom = char[MOVE_TEXT_ROOM];

// The text of one move (its blank, number, prefix symbol and SAN), gathered
// in `room` and appended to the game's text in one piece: the parts are a few
// bytes each, and appending them one by one costs more than the rest of the
// move's text. Columns are counted in the state as the parts come. (The room is
// the caller's own array, apart from this object, so that the compiler can keep
// the length in a register.)
class MoveText {
 public:
  MoveText(ExportState& state, MoveTextRoom& room) : state_(state), text_(room) {}
  MoveText(const MoveText&) = delete;
  MoveText& operator=(const MoveText&) = delete;

  void put_counted(char c) {
    if (length_ == sizeof text_) commit();
    text_[length_++] = c;
    ++state_.output_column;
  }
  // The first `length` characters of a text in a fixed array. The whole array
  // is copied, which takes a few moves of constant size, and only `length`
  // characters of it are kept.
  template <std::size_t N>
  void put_counted(const char (&text)[N], int length) {
    static_assert(N <= MOVE_TEXT_ROOM);
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), N);
    if (N > sizeof text_ - length_) commit();
    std::memcpy(text_ + length_, text, N);
    length_ += count;
    state_.output_column += static_cast<int>(count);
  }
  void put_counted(std::string_view text) {
    commit();
    state_.write_counted(text);
  }
  // Ends the current line when anything has been written on it (break_line's
  // rule, applied to the text gathered here).
  void break_line() {
    if (state_.output_column <= 0) return;
    if (length_ == sizeof text_) commit();
    text_[length_++] = '\n';
    state_.output_column = 0;
  }
  void commit() {
    state_.out.append(text_, length_);
    length_ = 0;
  }

 private:
  ExportState& state_;
  MoveTextRoom& text_;
  std::size_t length_ = 0;
};

// The move numbers below QUICK_NUMBER_LIMIT, those of the plies 1 up to
// QUICK_PLY_LIMIT - 1, come from a table; the others from move_number_text,
// whose text they match.
constexpr int QUICK_NUMBER_LIMIT = 1000;
constexpr int QUICK_PLY_LIMIT = 2 * QUICK_NUMBER_LIMIT - 1;

// "12. " for White's ply 23, "12... " for Black's ply 24.
struct NumberText {
  char text[sizeof "999... " - 1];
  std::uint8_t length;
};
constexpr std::array<NumberText, QUICK_PLY_LIMIT> NUMBER_TEXTS = [] {
  std::array<NumberText, QUICK_PLY_LIMIT> table{};
  for (int ply = 1; ply < QUICK_PLY_LIMIT; ++ply) {
    NumberText& number = table[static_cast<std::size_t>(ply)];
    const int value = (ply + 1) / 2;
    if (value >= 100) number.text[number.length++] = static_cast<char>('0' + value / 100);
    if (value >= 10) number.text[number.length++] = static_cast<char>('0' + value / 10 % 10);
    number.text[number.length++] = static_cast<char>('0' + value % 10);
    for (const char c : std::string_view(ply % 2 == 1 ? ". " : "... ")) number.text[number.length++] = c;
  }
  return table;
}();

// Puts the number of `ply`, first breaking the line when it would reach the limit.
void put_move_number(MoveText& text, const ExportState& state, int ply) {
  if (ply > 0 && ply < QUICK_PLY_LIMIT) {
    const NumberText& number = NUMBER_TEXTS[static_cast<std::size_t>(ply)];
    if (state.output_column + number.length >= LINE_LIMIT) text.break_line();
    text.put_counted(number.text, number.length);
  } else {
    const MoveNumberText number = move_number_text(ply);
    if (state.output_column + number.length >= LINE_LIMIT) text.break_line();
    text.put_counted(number.text, number.length);
  }
}

// The mate test's list may have lost entries, which are reported as
// generating it always has.
[[gnu::cold]] void report_dropped(ExportState& state, int dropped) {
  for (int i = 0; i < dropped; ++i) error_message(state.messages, "%s", MOVELIST_OVERFLOW);
}

bool has_symbols(const EntryView& entry) {
  return (entry.move_eval | entry.position_eval | entry.prefix_symbol) != 0;
}

// The SAN of the move just made, worked out; kept in the walker's memo with
// the move when the walker found the move keepable and the text lost nothing.
SanText move_san_kept(const Walker& walker, int ply) {
  const SanText san = move_san(walker.before_view, ply % 2 == 0 ? 1 : 0, walker.move, walker.move_index,
                               walker.move_listed ? &walker.list : nullptr);
  if (walker.memo_keep && san.dropped == 0 && san.length >= 0 &&
      static_cast<std::size_t>(san.length) <= sizeof KnownMove::text) {
    KnownMove known{walker.move, static_cast<std::uint8_t>(san.length), {}};
    std::memcpy(known.text, san.text, static_cast<std::size_t>(san.length));
    walker.memo->remember(walker.memo_key, known);
  }
  return san;
}

}  // namespace

int export_move(ExportState& state, int ply) {
  const ExportSettings& options = state.options;
  state.entry = EntryView{};
  state.skipping = options.strip_variations && state.walker.variation_depth > 0;

  if (ply == WALK_VARIATION_START) {
    if (!options.strip_variations) {
      if (state.output_column > 0) state.write_counted(" ");
      write_delimiter(state, options.variation_start);
      state.need_move_number = true;
    }
    state.previous_item = WALK_VARIATION_START;
    return 0;
  }
  if (ply == WALK_VARIATION_END) {
    if (!options.strip_variations) {
      write_delimiter(state, options.variation_end);
      state.need_move_number = true;
    }
    state.previous_item = WALK_VARIATION_END;
    return 0;
  }

  const bool writing = !state.skipping;
  MoveTextRoom room;
  MoveText text(state, room);
  if (writing) {
    if (state.output_column > 0 && state.previous_item != WALK_VARIATION_START) text.put_counted(' ');
    if (ply % 2 == 1 || state.need_move_number) put_move_number(text, state, ply);
  }

  // The entry is read even inside a stripped variation: entries follow the moves
  // in stream order, so skipping one would shift every later annotation.
  if (state.walker.current_move_annotated) state.annotations.next(state.entry);

  if (writing) {
    const Walker& walker = state.walker;
    // The text is read where it was made, not copied first: a copy of a
    // record just written reads its fields back whole (see SanWord).
    auto put_san = [&](const char (&san)[8], int length) {
      if (state.output_column + length >= LINE_LIMIT) text.break_line();
      if (options.export_format == FORMAT_CB && state.entry.prefix_symbol != 0) {
        text.put_counted(prefix_symbol_text(state.entry.prefix_symbol));
      }
      text.put_counted(san, length);
    };
    if (walker.san_known) {
      put_san(walker.known.text, walker.known.length);
    } else {
      const SanText san = move_san_kept(walker, ply);
      if (san.dropped > 0) report_dropped(state, san.dropped);
      put_san(san.text, san.length);
    }
    if (state.output_column > LINE_LIMIT) text.break_line();
    text.commit();
    if (has_symbols(state.entry)) state.output_column += write_symbols_after_move(state);
  }

  if (state.entry.has_text && !options.strip_comments) {
    write_comment(state, state.entry, false);
    state.need_move_number = true;
  } else {
    state.need_move_number = false;
  }
  state.previous_item = ply;
  return 0;
}

}  // namespace orvane
