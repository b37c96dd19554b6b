// How an import run is put together: readers turn text into games, one
// committer appends them to the database in order.
//
// A reader parses one game after another (parse_game) and leaves each as a
// GameOutcome in a GameBatch: what the parser said, the record's bytes when it
// is a game to store, and the messages it would have printed, kept in the
// batch's log instead. The committer takes batches in the order of the text,
// decides what the serial run decides (which games count, which are in the -r
// range, when the run stops), writes a batch's games with one write, and
// prints the kept messages in their places, so that the output is the same
// whether one thread read the text game by game or several read pieces of it.
// Private to the import subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/messages.h"
#include "import/parse_state.h"

namespace orvane {

struct GameOutcome {
  int parse_result = 0;       // parse_game's: 0 complete, -1 failed, 1 end of the text
  bool interrupted = false;   // the run was asked to stop while this game was read
  bool input_failed = false;  // the text could not be read on (scanner failure below)
  ScanFailure failure = SCAN_OK;
  StreamError stream_error;
  std::uint32_t line = 0;     // the line the scanner had reached
  // The record, when parse_result is 0 and the run stores games.
  bool has_record = false;
  EncodeResult encoded = EncodeResult::OK;
  std::size_t bytes_begin = 0;  // in GameBatch::bytes
  std::size_t bytes_end = 0;
  bool stored = false;  // set by the committer: the game goes to the database
  LogRange said;        // while being read (progress marks included)
  LogRange once_stored; // warnings that follow a successful write
  int empty_comments = 0;  // whitespace-only comments dropped in this game

  // Whether the run reads no further game after this one.
  bool ends_run(const ImportSettings& settings) const {
    return interrupted || input_failed || parse_result == 1 || (parse_result == -1 && !settings.ignore_errors);
  }
};

struct GameBatch {
  std::vector<GameOutcome> games;
  std::vector<std::uint8_t> bytes;
  MessageLog log;
  // For a piece of a larger text: whether the text ended between two games
  // in a state that a reader of the whole text would also be in there.
  bool clean_end = false;

  void clear() {
    games.clear();
    bytes.clear();
    log.clear();
    clean_end = false;
  }
};

// One parser: a run of its own (scanner, position, record) whose messages go
// to the log of the batch it fills.
class GameReader {
 public:
  // Problems in setting up (no memory) are reported to `messages`; the games'
  // messages go to the logs of the batches.
  GameReader(const ImportSettings& settings, bool store, const StopFlag* stop, const Messages& messages);
  bool ready() const { return ready_; }  // false: no memory for the record
  ImportRun& run() { return *run_; }
  Scanner& scanner() { return run_->scanner; }

  // Reads the next game into `batch`; returns its outcome (also the batch's last).
  const GameOutcome& read_game(GameBatch& batch);

 private:
  Messages messages_;
  std::unique_ptr<ImportRun> run_;
  bool store_;
  bool ready_;
};

// The side that stores: counters, the database and the decisions of the run.
class ImportCommitter {
 public:
  ImportCommitter(const ImportSettings& settings, Messages& messages, Database* database);

  // Takes the games of `batch` in order; false once the run has ended (the
  // reason is in the state below). The batch's bytes may be moved about.
  bool commit(GameBatch& batch);

  ImportCounters counters;
  int status = 0;
  bool interrupted = false;
  bool input_failed = false;
  GameOutcome failure;  // the game the failed input cut off

 private:
  bool in_range(std::uint32_t games_counted) const;
  std::size_t gather_stored_bytes(GameBatch& batch) const;
  int store_game(const GameBatch& batch, const GameOutcome& game, std::int64_t batch_start, std::size_t written,
                 const MessageLog& write_log);
  void give_up_game(std::int64_t game_start, std::uint32_t game_number);
  void progress_mark();
  void replay(const GameBatch& batch, LogRange range);

  const ImportSettings& settings_;
  Messages& messages_;
  Database* database_;
};

// Reads the games of the reader's scanner input one after another, storing
// them a batch at a time, until the run ends.
void store_serially(GameReader& reader, ImportCommitter& committer, const ImportSettings& settings);

// The run's end: the database flushed, the interruption and summary lines.
ImportResult finish_import(ImportCommitter& committer, const ImportSettings& settings, Messages& messages,
                           Database* database, std::uint32_t games_before);

// Reads the text with several threads; the settings ask for more than one.
ImportResult import_in_parallel(const ImportSettings& settings, Database* database, ByteSource& text,
                                Messages& messages, const StopFlag* stop);

}  // namespace orvane
