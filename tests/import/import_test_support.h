// Helpers for the import tests: a harness that reads single games with the
// parser, one that runs the whole import into a fresh database, and the move
// bytes of moves given as squares.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.h"
#include "database/game_record.h"
#include "import/import.h"
#include "import/parse_state.h"
#include "test_support.h"

namespace orvane::import_test {

using Bytes = std::vector<std::uint8_t>;

using testing_support::CapturedMessages;
using testing_support::read_file;
using testing_support::TestDirectory;
using testing_support::write_file;

// The name every message shows for the text file.
inline constexpr const char* TEXT_NAME = "t.pgn";

// One game as the parser left it.
struct ParsedGame {
  int result = 0;
  Bytes moves;
  Bytes annotations;  // the whole block, including the leading mark
  GameRecord record;  // header fields and texts; its buffers are not used
  std::uint32_t fen_start_ply = 0;
};

// Reads games from a PGN text with reset_game and parse_game, as the driver
// does, but without a database.
class ParseHarness {
 public:
  explicit ParseHarness(const std::string& pgn, const std::function<void(ImportSettings&)>& setup = {}) {
    if (setup) setup(options);
    options.text_file_name = TEXT_NAME;
    source_ = std::make_unique<MemorySource>(pgn);
    run = std::make_unique<ImportRun>(options, captured.messages);
    prepare_record(*run);
    scanner_set_input(run->scanner, source_.get());
    run->scanner.line_number = 1;
  }

  ParsedGame next() {
    ParsedGame game;
    reset_game(*run);
    game.result = parse_game(*run, 1);
    const GameParseState& state = run->state;
    run->builder.encode(run->record);
    game.moves = run->record.moves;
    game.annotations = run->record.annotations;
    game.record.game_number = 0;
    game.record.players_length = run->record.players_length;
    game.record.source_length = run->record.source_length;
    std::copy(std::begin(run->record.header), std::end(run->record.header), std::begin(game.record.header));
    std::copy(std::begin(run->record.players), std::end(run->record.players), std::begin(game.record.players));
    std::copy(std::begin(run->record.source), std::end(run->record.source), std::begin(game.record.source));
    std::copy(std::begin(run->record.start_board), std::end(run->record.start_board),
              std::begin(game.record.start_board));
    game.record.year = run->record.year;
    game.record.white_elo = run->record.white_elo;
    game.record.black_elo = run->record.black_elo;
    game.record.full_moves = run->record.full_moves;
    game.record.first_ply = run->record.first_ply;
    game.record.ep_file = run->record.ep_file;
    game.record.eco_letter = run->record.eco_letter;
    game.record.eco_number = run->record.eco_number;
    game.record.eco_subcode = run->record.eco_subcode;
    game.fen_start_ply = state.fen_start_ply;
    return game;
  }

  std::string errors() const { return captured.errors(); }

  ImportSettings options;
  CapturedMessages captured;
  std::unique_ptr<ImportRun> run;

 private:
  std::unique_ptr<MemorySource> source_;
};

// The first game of a text.
inline ParsedGame parse_first(const std::string& pgn, const std::function<void(ImportSettings&)>& setup = {},
                              std::string* errors = nullptr) {
  ParseHarness harness(pgn, setup);
  ParsedGame game = harness.next();
  if (errors != nullptr) *errors = harness.errors();
  return game;
}

// A whole import run into a database of its own.
struct ImportOutcome {
  int status = 0;
  ScanFailure failure = SCAN_OK;
  std::string errors;
  std::string info;
  std::uint32_t game_count = 0;
};

class ImportHarness {
 public:
  // Each harness of a test gets a directory and a database of its own.
  ImportHarness() : directory_("import" + std::to_string(next_serial())) { database_name = directory_.file("games"); }

  // Creates the database when it does not exist yet.
  ImportOutcome import(const std::string& pgn, const std::function<void(ImportSettings&)>& setup = {}) {
    const std::string path = database_name + "-input.pgn";
    write_file(path, pgn);
    return import_file(path, setup);
  }

  ImportOutcome import_file(const std::string& path, const std::function<void(ImportSettings&)>& setup = {}) {
    CapturedMessages captured;
    ImportSettings options;
    if (setup) setup(options);
    options.text_file_name = TEXT_NAME;
    OpenedSource text = open_text_source(path);
    EXPECT_FALSE(text.error.failed()) << path;
    captured.messages.messages_suppressed = true;
    std::unique_ptr<Database> database = db_open(captured.messages, database_name);
    captured.messages.messages_suppressed = false;
    if (!database) database = db_create(captured.messages, database_name);
    EXPECT_TRUE(database != nullptr);
    ImportOutcome outcome;
    const ImportResult result = import_games(options, database.get(), *text.source, captured.messages);
    outcome.status = result.status;
    outcome.failure = result.failure;
    outcome.game_count = database->game_count;
    db_close(database);
    outcome.errors = captured.errors();
    outcome.info = captured.info();
    return outcome;
  }

  // Game n of the database (1-based), as read_game gives it.
  GameRecord read(std::uint32_t n) {
    CapturedMessages captured;
    auto database = db_open(captured.messages, database_name);
    GameRecord record;
    EXPECT_TRUE(database != nullptr);
    if (!database) return record;
    record.game_number = n;
    EXPECT_EQ(read_game(*database, record, false), 0) << captured.errors();
    db_close(database);
    return record;
  }

  std::uint32_t count() {
    CapturedMessages captured;
    auto database = db_open(captured.messages, database_name);
    if (!database) return 0;
    std::uint32_t n = database->game_count;
    db_close(database);
    return n;
  }

  std::string game_file() const { return database_name + ".cbf"; }
  std::string index_file() const { return database_name + ".cbi"; }

  std::string database_name;

 private:
  static int next_serial() {
    static int created = 0;
    return ++created;
  }

  TestDirectory directory_;
};

inline Bytes record_moves(const GameRecord& record) {
  return Bytes(record.moves.begin(), record.moves.begin() + record.moves_length);
}
inline Bytes record_annotations(const GameRecord& record) {
  return Bytes(record.annotations.begin(), record.annotations.begin() + record.annotations_length);
}

}  // namespace orvane::import_test

namespace orvane::import_test {

// Plays moves given as squares ("e2e4", "e7e8q") from a position and gives the
// byte each is stored as: its index in the generated list + 1. Independent of
// the SAN parser, so that it can check what the importer stores.
class MoveBytes {
 public:
  MoveBytes() { set_start_position(position_.board); }

  // Ply of the next move; odd is White.
  std::uint8_t play(const std::string& squares) {
    const int side = ply_ % 2 == 1 ? 0 : 1;
    const int from = make_square(squares[0] - 'a', squares[1] - '1');
    const int to = make_square(squares[2] - 'a', squares[3] - '1');
    int promotion = 0;
    if (squares.size() > 4) promotion = piece_from_letter(squares[4]) & 7;
    MoveList list;
    generate_moves(position_, side, list);
    for (int i = 0; i < list.move_count; ++i) {
      const MoveEntry& e = list.entries[i];
      if (e.from == from && e.to == to && e.promotion == promotion) {
        play_move(position_, e);
        ++ply_;
        return static_cast<std::uint8_t>(i + 1);
      }
    }
    ADD_FAILURE() << "no move " << squares;
    return 0;
  }

  Bytes line(const std::vector<std::string>& moves) {
    Bytes bytes;
    for (const std::string& m : moves) bytes.push_back(play(m));
    return bytes;
  }

  Position position() const { return position_; }
  void set_position(const Position& position, long ply) {
    position_ = position;
    ply_ = ply;
  }

 private:
  Position position_{};
  long ply_ = 1;
};

}  // namespace orvane::import_test
