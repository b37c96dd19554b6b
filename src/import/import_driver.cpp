// The import run: positions the game file after the last game, skips leading
// lines (-L), reads one game after another and appends each good one that lies
// in the range, with progress and summary lines.
//
// Games are read into batches and stored a batch at a time: one write for the
// records of many games, and their index words at the next checkpoint. What a
// game's reading printed is kept with it and printed when the batch is
// stored, so a write that fails is reported exactly where a game-by-game run
// would report it, and nothing read after that game is ever shown.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "import/import.h"
#include "import/import_pipeline.h"
#include "import/parse_state.h"

namespace orvane {

bool prepare_record(ImportRun& run) {
  try {
    run.record.moves.reserve(GameBuilder::MOVE_CAPACITY);
    run.record.annotations.reserve(GameBuilder::ANNOTATION_CAPACITY);
    run.state.index126_moves.reserve(8);
  } catch (const std::bad_alloc&) {
    error_message(run.messages, "memory exhausted");
    return false;
  }
  return true;
}

void reset_game(ImportRun& run) {
  // Clear every field of the record but keep its two buffers.
  GameRecord& record = run.record;
  std::vector<std::uint8_t> moves = std::move(record.moves);
  std::vector<std::uint8_t> annotations = std::move(record.annotations);
  record = GameRecord{};
  record.moves = std::move(moves);
  record.annotations = std::move(annotations);
  record.first_ply = 1;
  run.builder.clear();

  GameParseState& state = run.state;
  state.opening_comment.clear();

  Position start{};
  set_start_position(start.board);
  run.view = make_board_view(start);

  state.parse_depth = 0;
  state.tag_seen = false;
  state.fen_start_ply = 0;
  state.main_line_plies = 0;
  state.tag_texts.white.clear();
  state.tag_texts.black.clear();
  state.tag_texts.event.clear();
  state.tag_texts.site.clear();
  state.tag_texts.round.clear();
  state.tag_texts.annotator.clear();
  state.pending_symbols.clear();
  state.game_start_line = 0;
  state.result_tag_seen = false;
  state.line_last_move = -1;
  state.held_comment.clear();
  state.index126_moves.clear();
}

namespace {

// A batch is stored once its records reach this size, once it holds this many
// games, or once it has been read for this long (a slow pipe still shows its
// progress and messages soon).
constexpr std::size_t BATCH_BYTES = std::size_t{256} << 10;
constexpr std::size_t BATCH_GAMES = 4096;
constexpr auto BATCH_TIME = std::chrono::milliseconds(100);

bool in_game_range(const ImportSettings& options, std::uint32_t games_counted) {
  return options.first_game <= games_counted && games_counted <= options.last_game;
}

// Values encode_game could not encode were stored as "none": say so, naming
// the game by its first line.
void warn_uncoded(ImportRun& run) {
  const GameRecord& record = run.record;
  if (record.uncoded == 0 || run.options.quiet) return;
  const char* file = run.options.text_file_name.c_str();
  unsigned long line = run.state.game_start_line;
  if (record.uncoded & UNCODED_YEAR)
    error_message(run.messages, "%s(%lu): warning: year %d cannot be stored; game stored without a year", file,
                  line, static_cast<int>(record.year));
  if (record.uncoded & UNCODED_WHITE_ELO)
    error_message(run.messages,
                  "%s(%lu): warning: White rating %d cannot be stored; game stored without it", file, line,
                  static_cast<int>(record.white_elo));
  if (record.uncoded & UNCODED_BLACK_ELO)
    error_message(run.messages,
                  "%s(%lu): warning: Black rating %d cannot be stored; game stored without it", file, line,
                  static_cast<int>(record.black_elo));
  if (record.uncoded & UNCODED_ECO)
    error_message(run.messages, "%s(%lu): warning: ECO code cannot be stored; game stored without it", file,
                  line);
  if (record.uncoded & UNCODED_MOVE_NUMBER)
    error_message(run.messages,
                  "%s(%lu): warning: move number %u of the start position cannot be stored; game stored "
                  "as starting at move 1",
                  file, line, static_cast<unsigned>((record.first_ply + 1) / 2));
}

ImportResult failed_run() {
  ImportResult result;
  result.status = 1;
  return result;
}

std::uint32_t log_size(const MessageLog& log) { return static_cast<std::uint32_t>(log.size()); }

}  // namespace

// ---- Reader ------------------------------------------------------------------

GameReader::GameReader(const ImportSettings& settings, bool store, const StopFlag* stop, const Messages& messages)
    : messages_(messages), run_(std::make_unique<ImportRun>(settings, messages_, stop)), store_(store) {
  messages_.log = nullptr;
  ready_ = prepare_record(*run_);
}

const GameOutcome& GameReader::read_game(GameBatch& batch) {
  ImportRun& run = *run_;
  messages_.log = &batch.log;
  GameOutcome outcome;
  outcome.said.begin = log_size(batch.log);
  const int empty_before = run.counters.empty_comment_count;
  // Quiet, no progress line is due: the mark is taken as made, which spares
  // the parser the question at every token.
  run.counters.progress_marked = run.options.quiet;
  reset_game(run);
  outcome.parse_result = parse_game(run, 1);
  outcome.said.end = log_size(batch.log);
  outcome.empty_comments = run.counters.empty_comment_count - empty_before;
  const Scanner& scanner = run.scanner;
  if (stop_requested(run.stop) || scanner.failure == SCAN_INTERRUPTED) {
    outcome.interrupted = true;
  } else if (scanner.failure != SCAN_OK) {
    outcome.input_failed = true;
    outcome.failure = scanner.failure;
    outcome.stream_error = scanner.stream_error;
    outcome.line = scanner.line_number;
  } else if (outcome.parse_result == 0 && store_) {
    outcome.has_record = true;
    run.builder.encode(run.record);
    outcome.bytes_begin = batch.bytes.size();
    outcome.encoded = encode_game(run.record, batch.bytes);
    outcome.bytes_end = batch.bytes.size();
    outcome.once_stored.begin = log_size(batch.log);
    if (outcome.encoded == EncodeResult::OK) warn_uncoded(run);
    outcome.once_stored.end = log_size(batch.log);
  }
  batch.games.push_back(outcome);
  return batch.games.back();
}

namespace {

// Reads games into `batch` (cleared first) until it is large enough to store
// or one of them ends the run; false in the second case.
bool fill_batch(GameReader& reader, const ImportSettings& settings, GameBatch& batch) {
  batch.clear();
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (reader.read_game(batch).ends_run(settings)) return false;
    if (batch.bytes.size() >= BATCH_BYTES || batch.games.size() >= BATCH_GAMES ||
        std::chrono::steady_clock::now() - started >= BATCH_TIME)
      return true;
  }
}

}  // namespace

void store_serially(GameReader& reader, ImportCommitter& committer, const ImportSettings& settings) {
  GameBatch batch;
  bool going = true;
  while (going) {
    const bool more = fill_batch(reader, settings, batch);
    going = committer.commit(batch) && more;
  }
}

// ---- Committer -------------------------------------------------------------------

ImportCommitter::ImportCommitter(const ImportSettings& settings, Messages& messages, Database* database)
    : settings_(settings), messages_(messages), database_(database) {
  counters.next_game_number = database != nullptr ? database->game_count + 1 : 1;
  counters.next_progress = PROGRESS_STEP;
}

bool ImportCommitter::in_range(std::uint32_t games_counted) const {
  return in_game_range(settings_, games_counted);
}

// The progress line a game-by-game run prints at the first token it handles
// of each game, when it is due.
void ImportCommitter::progress_mark() {
  if (settings_.quiet || counters.games_counted < counters.next_progress) return;
  if (in_range(counters.games_counted))
    info_message(messages_, "game: %u   \r", counters.games_counted);
  else
    info_message(messages_, "skipped: %u\r", counters.games_counted);
  counters.next_progress += PROGRESS_STEP;
}

void ImportCommitter::replay(const GameBatch& batch, LogRange range) {
  replay_messages(messages_, batch.log, range.begin, range.end, [this](Messages&) { progress_mark(); });
}

// Decides, with the counters as they will stand, which games of the batch go
// to the database, and moves their records together at the front of the
// batch's bytes. Returns their size. Looks no further than where the run ends.
std::size_t ImportCommitter::gather_stored_bytes(GameBatch& batch) const {
  std::uint32_t games_counted = counters.games_counted;
  std::size_t size = 0;
  for (GameOutcome& game : batch.games) {
    game.stored = false;
    if (game.interrupted || game.input_failed) break;
    const int r = game.parse_result;
    if (r == 0 || (r == -1 && settings_.ignore_errors)) ++games_counted;
    if (r == 0 && game.has_record && in_range(games_counted)) {
      if (game.encoded != EncodeResult::OK) {
        // Nothing of it is written; the committer reports it and the run ends
        // at this game.
        game.bytes_begin = game.bytes_end = size;
        game.stored = true;
        break;
      }
      const std::size_t length = game.bytes_end - game.bytes_begin;
      if (game.bytes_begin != size) std::memmove(batch.bytes.data() + size, batch.bytes.data() + game.bytes_begin, length);
      game.bytes_begin = size;
      game.bytes_end = size + length;
      game.stored = true;
      size += length;
    }
    if (game.ends_run(settings_)) break;
  }
  return size;
}

// A game that cannot be stored: the game file is cut back to where it began,
// the games before it get their index words, and the run ends.
void ImportCommitter::give_up_game(std::int64_t game_start, std::uint32_t game_number) {
  Database& database = *database_;
  if (database.game_count == game_number) --database.game_count;
  database.pending_words.resize(4 * static_cast<std::size_t>(database.game_count - database.indexed_count));
  if (game_start >= 0) {
    dbfile_truncate(*database.game_file, game_start);
    dbfile_seek(*database.game_file, game_start, SEEK_SET);
  }
  db_commit(database);
  error_message(messages_, "game %lu not written; the database keeps the %lu games before it",
                static_cast<unsigned long>(game_number), static_cast<unsigned long>(database.game_count));
}

// Completes the storing of one game whose bytes the batch's write has taken
// (`written` of them, from `batch_start`): its index word, the checkpoint when
// one is due, and the warnings kept for after the write. 0, or -1 when the
// game is not in the database after all (reported; the run ends).
int ImportCommitter::store_game(const GameBatch& batch, const GameOutcome& game, std::int64_t batch_start,
                                std::size_t written, const MessageLog& write_log) {
  Database& database = *database_;
  const std::uint32_t number = counters.next_game_number;
  const std::int64_t game_start = batch_start < 0 ? -1 : batch_start + static_cast<std::int64_t>(game.bytes_begin);
  int result = 0;
  if (game.encoded != EncodeResult::OK) {
    result = report_encode_failure(messages_, number, game.encoded);
  } else if (game.bytes_end > written || batch_start < 0) {
    // The write stopped within this game: what it reported belongs here.
    replay_messages(messages_, write_log, 0, write_log.size(), [](Messages&) {});
    if (write_log.size() == 0) error_message(messages_, "error writing file \"%s\"", database.game_file->name.c_str());
    result = -1;
  } else {
    database.unsynced_bytes += static_cast<std::int64_t>(game.bytes_end - game.bytes_begin);
    result = db_note_game_end(database, number, batch_start + static_cast<std::int64_t>(game.bytes_end));
    if (result == 0) {
      ++database.game_count;
      if (db_commit_due(database) && db_commit(database) != 0) result = -1;
    }
  }
  if (result != 0) {
    give_up_game(game_start, number);
    return -1;
  }
  ++counters.next_game_number;
  replay(batch, game.once_stored);
  return 0;
}

bool ImportCommitter::commit(GameBatch& batch) {
  const std::size_t size = database_ != nullptr ? gather_stored_bytes(batch) : 0;
  std::int64_t batch_start = 0;
  std::size_t written = 0;
  MessageLog write_log;
  const bool any_stored =
      std::any_of(batch.games.begin(), batch.games.end(), [](const GameOutcome& game) { return game.stored; });
  if (any_stored) {
    // Where the batch begins is needed even when it has no bytes: a game that
    // could not be encoded cuts the file back to there.
    DbFile& file = *database_->game_file;
    batch_start = dbfile_tell(file);
    if (batch_start >= 0 && size > 0) {
      messages_.log = &write_log;
      const long done = dbfile_write(messages_, file, batch.bytes.data(), size);
      messages_.log = nullptr;
      written = done > 0 ? static_cast<std::size_t>(done) : 0;
      if (written == size) db_start_writeback(*database_);
    }
  }

  for (const GameOutcome& game : batch.games) {
    replay(batch, game.said);
    counters.empty_comment_count += game.empty_comments;
    if (game.interrupted) {
      // A game cut off by the interruption is not stored.
      interrupted = true;
      status = 1;
      return false;
    }
    if (game.input_failed) {
      // The game it cut off is not stored; the caller reports the failure.
      input_failed = true;
      failure = game;
      status = 1;
      return false;
    }
    int r = game.parse_result;
    if (r == 0 || (r == -1 && settings_.ignore_errors)) ++counters.games_counted;
    if (game.stored && store_game(batch, game, batch_start, written, write_log) != 0) {
      // A game that cannot be written (a full disk) ends the run whatever -I
      // says: the next one would fail the same way.
      status = 1;
      return false;
    }
    if (r == -1) {
      if (settings_.ignore_errors) {
        ++counters.error_count;
        r = 0;
      } else {
        // The run stopped short of what it was asked to do.
        status = 1;
      }
    }
    if (r != 0) return false;
  }
  return true;
}

ImportResult finish_import(ImportCommitter& committer, const ImportSettings& options, Messages& messages,
                           Database* database, std::uint32_t games_before) {
  ImportResult result;
  int status = committer.status;
  // Success is reported only once every game is on the disk and indexed.
  if (database != nullptr && db_finish_append(*database) != 0) status = 1;
  if (committer.input_failed) {
    // The run ends where the input could not be read on; the caller reports it.
    result.status = 1;
    result.failure = committer.failure.failure;
    result.stream_error = committer.failure.stream_error;
    result.line = committer.failure.line;
    return result;
  }
  if (committer.interrupted) {
    const unsigned long stored = database != nullptr ? static_cast<unsigned long>(database->game_count - games_before) : 0;
    error_message(messages, "interrupted: %lu game%s of this run stored", stored, stored == 1 ? "" : "s");
  }
  const ImportCounters& counters = committer.counters;
  if (!options.quiet) {
    if (in_game_range(options, counters.games_counted))
      info_message(messages, "game: %u   \n", counters.games_counted);
    else
      info_message(messages, "skipped: %u\n", counters.games_counted);
    if (options.ignore_errors)
      info_message(messages, "%d error%s\n", counters.error_count, counters.error_count == 1 ? "" : "s");
    if (counters.empty_comment_count != 0)
      info_message(messages, "%d \"empty\" comments discarded\n", counters.empty_comment_count);
  }
  result.status = status;
  return result;
}

// ---- The run ------------------------------------------------------------------------

ImportResult import_games(const ImportSettings& options, Database* database_or_none, ByteSource& text,
                          Messages& messages, const StopFlag* stop) {
  Database* database = options.test_mode ? nullptr : database_or_none;
  if (database == nullptr && !options.test_mode) return failed_run();
  // Every game of this run is written after the last game of the database.
  if (database != nullptr) {
    std::int64_t offset = db_game_offset(*database, database->game_count + 1);
    if (offset < 0 || dbfile_seek(*database->game_file, offset, SEEK_SET) < 0) {
      error_message(messages, "error seeking in \"%s\"", database->game_file->name.c_str());
      return failed_run();
    }
    database->writeback_from = offset;  // what is there already is on the disk
  }
  if (options.threads > 1) return import_in_parallel(options, database, text, messages, stop);

  GameReader reader(options, database != nullptr, stop, messages);
  if (!reader.ready()) return failed_run();

  Scanner& scanner = reader.scanner();
  scanner_set_input(scanner, &text);
  scanner.line_number = 1;
  if (options.start_line != 0) {
    if (!skip_lines(scanner, options.start_line)) {
      if (scanner.failure != SCAN_OK) {
        ImportResult result = failed_run();
        result.failure = scanner.failure;
        result.stream_error = scanner.stream_error;
        result.line = scanner.line_number;
        return result;
      }
      error_message(messages, "lineskip value beyond end-of-file");
      return failed_run();
    }
    if (!options.quiet) info_message(messages, "starting on line %lu\n", static_cast<unsigned long>(scanner.line_number));
  }

  const std::uint32_t games_before = database != nullptr ? database->game_count : 0;
  ImportCommitter committer(options, messages, database);
  store_serially(reader, committer, options);
  return finish_import(committer, options, messages, database, games_before);
}

}  // namespace orvane
