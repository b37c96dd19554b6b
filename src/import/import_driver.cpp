// The import run: positions the game file after the last game, skips leading
// lines (-L), reads one game after another and appends each good one that lies
// in the range, with progress and summary lines.

#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "import/import.h"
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

  set_start_position(run.position.board);
  run.position.ep_file = 0;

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

bool in_range(const ImportSettings& options, std::uint32_t games_counted) {
  return options.first_game <= games_counted && games_counted <= options.last_game;
}

// Values write_game could not encode were stored as "none": say so, naming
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

// Appends the working record as the next game. On any failure the game file is
// cut back to where the game began, so that the database holds exactly the
// games before it, and -1 is returned.
int write_record(ImportRun& run) {
  Database& database = *run.database;
  GameRecord& record = run.record;
  record.game_number = run.counters.next_game_number;
  run.builder.encode(record);

  std::int64_t game_start = dbfile_tell(*database.game_file);
  int result = write_game(database, record);
  if (result == 0) {
    ++database.game_count;
    if (db_commit_due(database) && db_commit(database) != 0) result = -1;
  }
  if (result != 0) {
    // Whatever part of the game reached the file goes again, and the games
    // before it get their index words: the database ends with the last
    // complete game.
    if (database.game_count == record.game_number) --database.game_count;
    database.pending_words.resize(4 * (database.game_count - database.indexed_count));
    if (game_start >= 0) {
      dbfile_truncate(*database.game_file, game_start);
      dbfile_seek(*database.game_file, game_start, SEEK_SET);
    }
    db_commit(database);
    error_message(run.messages, "game %lu not written; the database keeps the %lu games before it",
                  static_cast<unsigned long>(record.game_number),
                  static_cast<unsigned long>(database.game_count));
    return -1;
  }
  ++run.counters.next_game_number;
  warn_uncoded(run);
  return 0;
}

ImportResult failed_run() {
  ImportResult result;
  result.status = 1;
  return result;
}

// The run ends where the input could not be read on; the caller reports it.
ImportResult input_failure(const Scanner& scanner) {
  ImportResult result;
  result.status = 1;
  result.failure = scanner.failure;
  result.stream_error = scanner.stream_error;
  result.line = scanner.line_number;
  return result;
}

}  // namespace

ImportResult import_games(const ImportSettings& options, Database* database_or_none, ByteSource& text,
                          Messages& messages, const std::atomic<bool>* stop) {
  ImportResult result;
  auto run = std::make_unique<ImportRun>(options, messages, stop);
  run->database = options.test_mode ? nullptr : database_or_none;
  if (!prepare_record(*run)) return failed_run();
  ImportCounters& counters = run->counters;

  // Every game of this run is written after the last game of the database.
  if (run->database != nullptr) {
    Database& database = *run->database;
    counters.next_game_number = database.game_count + 1;
    std::int64_t offset = db_game_offset(database, counters.next_game_number);
    if (offset < 0 || dbfile_seek(*database.game_file, offset, SEEK_SET) < 0) {
      error_message(messages, "error seeking in \"%s\"", database.game_file->name.c_str());
      return failed_run();
    }
  } else if (!options.test_mode) {
    return failed_run();
  }

  Scanner& scanner = run->scanner;
  scanner_set_input(scanner, &text);
  scanner.line_number = 1;
  if (options.start_line != 0) {
    if (!skip_lines(scanner, options.start_line)) {
      if (scanner.failure != SCAN_OK) return input_failure(scanner);
      error_message(messages, "lineskip value beyond end-of-file");
      return failed_run();
    }
    if (!options.quiet) info_message(messages, "starting on line %lu\n", static_cast<unsigned long>(scanner.line_number));
  }
  counters.next_progress = PROGRESS_STEP;
  counters.games_counted = 0;
  counters.error_count = 0;

  int status = 0;
  const std::uint32_t games_before = run->database != nullptr ? run->database->game_count : 0;
  bool interrupted = false;
  int r;
  do {
    reset_game(*run);
    r = parse_game(*run, 1);
    if (stop_requested(stop) || scanner.failure == SCAN_INTERRUPTED) {
      // A game cut off by the interruption is not stored.
      interrupted = true;
      status = 1;
      break;
    }
    if (scanner.failure != SCAN_OK) break;  // the game it cut off is not stored
    if (r == 0 || (r == -1 && options.ignore_errors)) ++counters.games_counted;
    if (r == 0 && !options.test_mode && in_range(options, counters.games_counted)) {
      if (write_record(*run) != 0) {
        // A game that cannot be written (a full disk) ends the run whatever -I
        // says: the next one would fail the same way.
        status = 1;
        break;
      }
    }
    if (r == -1) {
      if (options.ignore_errors) {
        ++counters.error_count;
        r = 0;
      } else {
        // The run stopped short of what it was asked to do.
        status = 1;
      }
    }
  } while (r == 0);

  // Success is reported only once every game is on the disk and indexed.
  if (run->database != nullptr && db_finish_append(*run->database) != 0) status = 1;
  if (scanner.failure != SCAN_OK && scanner.failure != SCAN_INTERRUPTED) return input_failure(scanner);
  if (interrupted) {
    const unsigned long stored =
        run->database != nullptr ? static_cast<unsigned long>(run->database->game_count - games_before) : 0;
    error_message(messages, "interrupted: %lu game%s of this run stored", stored, stored == 1 ? "" : "s");
  }

  if (!options.quiet) {
    if (in_range(options, counters.games_counted))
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

}  // namespace orvane
