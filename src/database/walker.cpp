// The move-stream walker: replays a record's move bytes, main line and every
// variation, and calls the caller back after each move and at each variation
// boundary.
//
// Stream grammar: a line is a sequence of items; an item is a move byte, or
// FF, a line, 80. A variation replaces the move before its FF on the enclosing
// line: it starts from the position before that move, with that move's ply.
// The end of the data closes every open variation (without callbacks).
//
// Variations nest as deep as the data says, and damaged data can open tens of
// thousands of them, so the open lines live in Walker::frames instead of on the
// call stack. Each frame holds what one level of a recursive walk would keep:
// the ply of the line's next move, the position before its last move, and the
// enclosing line's position to restore when the variation ends.

#include <utility>

#include "base/messages.h"
#include "chess/notation.h"
#include "database/game_codec.h"
#include "database/game_record.h"

namespace orvane {

namespace {

int side_of_ply(int ply) { return (ply & 1) ? 0 : 1; }

// Makes the move of byte `byte` at the line's ply: 0, or -1 after reporting a
// byte that names no move.
int make_stored_move(Walker& walker, WalkFrame& line, std::uint8_t byte) {
  const GameRecord& record = *walker.record;
  line.before_known = false;
  walker.current_move_annotated = (byte & ANNOT_FLAG) != 0;
  const int index = move_byte_index(byte);
  if (walker.view_behind) play_entry(walker.before_view, walker.move);
  walker.view_behind = false;
  const int side = side_of_ply(line.ply);
  walker.san_known = false;
  walker.memo_keep = walker.memo != nullptr && line.ply <= MEMO_PLIES &&
                     make_index_key(walker.before_view, side, index, walker.memo_key);
  if (walker.memo_keep) {
    if (const KnownMove* known = walker.memo->recall(walker.memo_key)) {
      walker.known = *known;
      walker.san_known = true;
      walker.memo_keep = false;
      walker.move = known->entry;
      walker.move_index = index;
      walker.move_listed = false;
      walker.view_behind = true;
      return 0;
    }
  }
  const StoredMove found = stored_move(walker.before_view, side, index, walker.list);
  for (int i = 0; i < found.dropped; ++i) error_message(*walker.messages, "%s", MOVELIST_OVERFLOW);
  // The irregular en-passant entry (destination off the board) keeps its
  // place in the numbering but is never a move: a byte that names it is as
  // wrong as one past the end of the list.
  if (!found.in_range || is_off_board(found.entry)) {
    walker.memo_keep = false;
    error_message(*walker.messages, "game %lu (h=%d, v=%d): move number (%d) out of range",
                  static_cast<unsigned long>(record.game_number), line.ply, walker.variation_depth, index);
    return -1;
  }
  walker.move = found.entry;
  walker.move_index = index;
  walker.move_listed = found.listed;
  // Only a move decoded without the list is kept: one the list decoded may
  // come with losses to report every time.
  walker.memo_keep = walker.memo_keep && !found.listed;
  walker.view_behind = true;
  return 0;
}

int walk_line(Walker& walker, int first_ply) {
  const GameRecord& record = *walker.record;
  Messages& messages = *walker.messages;
  std::vector<WalkFrame>& frames = walker.frames;
  // Never read past the bytes the record really holds.
  std::uint32_t length = record.moves_length;
  if (record.moves.size() < length) length = static_cast<std::uint32_t>(record.moves.size());

  frames.clear();
  frames.push_back(WalkFrame{first_ply, true, walk_position(walker), Position{}});

  while (walker.read_position < length) {
    std::uint8_t byte = record.moves[walker.read_position++];
    WalkFrame& line = frames.back();

    if (byte == VARIATION_END_BYTE) {
      if (walker.variation_depth == 0) {
        error_message(messages, "game %lu (h=%d, v=%d): spurious variation-end marker",
                      static_cast<unsigned long>(record.game_number), line.ply, walker.variation_depth);
        return -1;
      }
      if (walker.callback) {
        walker.last_result = walker.callback(WALK_VARIATION_END);
        if (walker.last_result != 0) return walker.last_result;
      }
      walker.variation_depth--;
      set_walk_position(walker, line.resume);
      frames.pop_back();
      continue;
    }

    if (byte == VARIATION_START_BYTE) {
      if (walker.callback) {
        walker.last_result = walker.callback(WALK_VARIATION_START);
        if (walker.last_result != 0) return walker.last_result;
      }
      // The variation replays from the position before the enclosing line's
      // last move; that remembered position stays as it is, so a second
      // variation in a row starts from the same place. Right after the
      // line's last move the view is still the one before it.
      if (!line.before_known) {
        line.before = position_of(walker.before_view);
        line.before_known = true;
      }
      WalkFrame variation{line.ply - 1, true, line.before, walk_position(walker)};
      set_walk_position(walker, line.before);
      walker.variation_depth++;
      frames.push_back(variation);  // `line` is not used past this point
      continue;
    }

    if (make_stored_move(walker, line, byte) != 0) return -1;
    if (walker.callback) {
      walker.last_result = walker.callback(line.ply);
      if (walker.last_result != 0) return walker.last_result;
    }
    line.ply++;
  }

  // The data ended, perhaps inside variations: they close silently, and the
  // position goes back to where the main line stood.
  if (frames.size() > 1) set_walk_position(walker, frames[1].resume);
  return 0;
}

}  // namespace

Position start_position(const GameRecord& record) {
  Position start;
  copy_board(record.start_board, start.board);
  start.ep_file = record.ep_file;
  return start;
}

Position walk_position(const Walker& walker) {
  Position position = position_of(walker.before_view);
  if (walker.view_behind) play_move(position, walker.move);
  return position;
}

void set_walk_position(Walker& walker, const Position& position) {
  walker.before_view = make_board_view(position);
  walker.view_behind = false;
}

int walk_game(Walker& walker, const GameRecord& record, MoveCallback callback) {
  walker.record = &record;
  walker.callback = std::move(callback);
  walker.read_position = 0;
  walker.variation_depth = 0;
  walker.current_move_annotated = false;
  walker.last_result = 0;
  set_walk_position(walker, start_position(record));
  return walk_line(walker, record.first_ply);
}

}  // namespace orvane
