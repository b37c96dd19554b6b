// Helpers for the export tests: move streams written from SAN with the chess
// core, annotation blocks, game records, and a fixture that builds a real
// database in a temporary directory and exports it with export_games.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "chess/position.h"
#include "base/messages.h"
#include "test_support.h"
#include "cli/options.h"
#include "database/game_record.h"
#include "export/export.h"
#include "export/export_state.h"

namespace orvane::test {

using testing_support::read_file;
using testing_support::set_text;
using testing_support::write_file;

inline std::string strip_check_marks(std::string san) {
  while (!san.empty() && (san.back() == '+' || san.back() == '#')) san.pop_back();
  return san;
}

// Finds the generated move of `side` whose SAN is `san` (check marks optional)
// in `position`. Returns its index, or -1; `list` holds the moves of `side`.
inline int find_move(const Position& position, int side, const std::string& san, MoveList& list) {
  const std::string wanted = strip_check_marks(san);
  generate_moves(position, side, list);
  for (int i = 0; i < list.move_count; ++i) {
    if (is_off_board(list.entries[i])) continue;
    if (strip_check_marks(san_text(position, list, i, side).text) == wanted) return i;
  }
  return -1;
}

// Plays `san` for the side of `ply` the way the walker does: the walker shows
// the position before the move, its list, the move and its index, and the
// position after it. Returns false when no move fits.
inline bool play_move(Walker& walker, int ply, const std::string& san) {
  const int side = ply % 2 == 0 ? 1 : 0;
  const Position before = walk_position(walker);
  const int index = find_move(before, side, san, walker.list);
  if (index < 0) return false;
  walker.before_view = make_board_view(before);
  walker.move = walker.list.entries[index];
  walker.move_index = index;
  walker.move_listed = true;
  walker.view_behind = true;
  return true;
}

// Writes the move bytes of a line given as SAN words: "(" opens a variation, ")"
// closes it, and a '*' after a move sets its annotation flag:
//   "e4 e5* ( c5 Nf3 ) Nf3"
inline std::vector<std::uint8_t> move_stream(const std::string& line, const std::uint8_t* start_board = nullptr,
                                             int first_ply = 1, int ep_file = 0) {
  Position position{};
  if (start_board != nullptr) {
    copy_board(start_board, position.board);
  } else {
    set_start_position(position.board);
  }
  position.ep_file = ep_file;
  struct Frame {
    Position before_last;
    Position current;
    int ply;
  };
  std::vector<Frame> frames{{position, position, first_ply}};
  MoveList list;
  std::vector<std::uint8_t> bytes;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    Frame& frame = frames.back();
    if (word == "(") {
      bytes.push_back(VARIATION_START_BYTE);
      frames.push_back(Frame{frame.before_last, frame.before_last, frame.ply - 1});
      continue;
    }
    if (word == ")") {
      bytes.push_back(VARIATION_END_BYTE);
      frames.pop_back();
      continue;
    }
    const bool flagged = word.back() == '*';
    if (flagged) word.pop_back();
    const int side = frame.ply % 2 == 0 ? 1 : 0;
    const int index = find_move(frame.current, side, word, list);
    if (index < 0) {
      ADD_FAILURE() << "no move " << word << " at ply " << frame.ply;
      return bytes;
    }
    frame.before_last = frame.current;
    orvane::play_move(frame.current, list.entries[index]);
    frame.ply++;
    bytes.push_back(static_cast<std::uint8_t>((index + 1) | (flagged ? ANNOT_FLAG : 0)));
  }
  return bytes;
}

// An annotation block built entry by entry, in the order of the flagged moves.
struct Annotations {
  std::vector<std::uint8_t> bytes{ANNOT_MARK};

  // Kept out of line: inlined into a test body, GCC 12 warns falsely
  // (array-bounds, stringop-overflow) on the vector's growth.
  [[gnu::noinline]] void append(const std::uint8_t* more, std::size_t count) {
    const std::size_t old = bytes.size();
    bytes.resize(old + count);
    if (count != 0) std::memcpy(bytes.data() + old, more, count);
  }

  // Symbols only, written as short as the entry allows.
  Annotations& symbols(std::uint8_t move_eval, std::uint8_t position_eval = 0, std::uint8_t prefix = 0) {
    bytes.push_back(move_eval);
    if (position_eval != 0 || prefix != 0) bytes.push_back(position_eval);
    if (prefix != 0) bytes.push_back(prefix);
    bytes.push_back(ANNOT_MARK);
    return *this;
  }
  Annotations& comment(const std::string& text, std::uint8_t move_eval = 0, std::uint8_t position_eval = 0,
                       std::uint8_t prefix = 0) {
    const std::uint8_t head[] = {move_eval, position_eval, prefix, 0};
    append(head, sizeof head);
    append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    bytes.push_back(ANNOT_MARK);
    return *this;
  }
  // The opening comment comes after the entries of all flagged moves.
  Annotations& opening(const std::string& text) { return comment(text); }
  Annotations& raw(std::initializer_list<std::uint8_t> more) {
    append(more.begin(), more.size());
    return *this;
  }
};

inline GameRecord make_game(const std::string& players, const std::string& source, const std::string& moves,
                            std::uint8_t result = RESULT_WHITE_WINS) {
  GameRecord record;
  set_text(record.players, record.players_length, players);
  set_text(record.source, record.source_length, source);
  record.moves = move_stream(moves);
  record.moves_length = static_cast<std::uint16_t>(record.moves.size());
  record.result() = result;
  record.first_ply = 1;
  set_start_position(record.start_board);
  return record;
}

inline void set_annotations(GameRecord& record, const Annotations& annotations) {
  record.annotations = annotations.bytes;
  record.annotations_length = static_cast<std::uint16_t>(annotations.bytes.size());
}

// The entries of a record's block, in the order its flagged moves take them.
inline std::vector<EntryView> entries_of(const GameRecord& record) {
  std::vector<EntryView> entries;
  AnnotationReader reader(record);
  EntryView entry;
  while (reader.next(entry)) entries.push_back(entry);
  return entries;
}

// An expected export, checked in under tests/data/export.
inline std::string golden(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(ORVANE_TEST_DATA_DIR) / "export" / name;
  if (!std::filesystem::is_regular_file(path)) ADD_FAILURE() << "missing fixture " << path;
  return read_file(path);
}

// The pieces an ExportState refers to, for tests that drive the writers directly.
struct StateHarness {
  StateHarness() {
    options.export_format = FORMAT_PGN;
    options.comment_start = '{';
    options.comment_end = '}';
    options.variation_start = '(';
    options.variation_end = ')';
    set_start_position(record.start_board);
    record.first_ply = 1;
    Position start{};
    set_start_position(start.board);
    set_walk_position(walker, start);
  }
  Messages messages;
  ExportSettings options;
  Walker walker{messages};
  GameRecord record;
  ExportState state{options, messages, walker, record};
};

// A database in a directory of the test's own, error and information lines
// captured in temporary files, and Options set up as the command line would
// for "pgn" (quiet, so that tests see no progress unless they ask for it).
class ExportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = db_create(messages_, directory_.file("games"));
    ASSERT_NE(database_, nullptr);
    use_pgn();
    options_.quiet = true;
  }

  void TearDown() override {
    if (database_) db_close(database_);
  }

  void use_pgn(bool no_nags = false) {
    options_.export_format = FORMAT_PGN;
    options_.no_nags = no_nags;
    options_.comment_start = '{';
    options_.comment_end = '}';
    options_.variation_start = '(';
    options_.variation_end = ')';
  }

  void use_cb() {
    options_.export_format = FORMAT_CB;
    options_.no_nags = false;
    options_.comment_start = 0;
    options_.comment_end = 0;
    options_.variation_start = '[';
    options_.variation_end = ']';
  }

  // Appends a game the way the import does.
  void add_game(GameRecord record) {
    Database& database = *database_;
    ASSERT_GE(dbfile_seek(*database.game_file, db_game_offset(database, database.game_count + 1), SEEK_SET), 0);
    record.game_number = database.game_count + 1;
    ASSERT_EQ(write_game(database, record), 0);
    database.game_count++;
    ASSERT_EQ(db_commit(database), 0);
  }

  // Exports games first..last (clamped to the database as the command line
  // does) and returns the text written; the driver's status goes to status_.
  std::string export_range(std::uint32_t first = 1, std::uint32_t last = 0xFFFFFFFFu,
                           const std::atomic<bool>* stop = nullptr) {
    std::string text;
    testing_support::StringSink sink(text);
    options_.text_file_name = "out.pgn";
    options_.first_game = first;
    options_.last_game = last;
    const std::uint32_t count = database_->game_count;
    if (options_.last_game > count) options_.last_game = count;
    if (options_.last_game < options_.first_game) options_.first_game = options_.last_game;
    const ExportResult result = export_games(options_, *database_, sink, messages_, stop);
    status_ = result.status;
    complete_ = result.output_complete;
    return text;
  }

  std::string errors() { return captured_.errors(); }
  std::string info() { return captured_.info(); }

  testing_support::TestDirectory directory_{"export"};
  const std::filesystem::path dir_ = directory_.path();
  testing_support::CapturedMessages captured_;
  Messages& messages_ = captured_.messages;
  ExportSettings options_;
  std::unique_ptr<Database> database_;
  int status_ = -99;
  bool complete_ = false;
};

}  // namespace orvane::test
