// The export loop: reads the games of the chosen range one after another and
// writes each as one complete text (head, opening comment, movetext, result line
// and a blank line), showing the progress in percent on the console.
//
// Games are turned into text a run of them at a time (a batch): the index words
// and the game bytes of a batch are read ahead with one request each, and what
// reading and writing a game says is kept with its text. The texts then go to
// the output in order, each with its messages and the progress line, exactly
// as if the games had been read and written one by one; with several threads,
// batches are formatted side by side and still written in order.
//
// A game's text is built in memory and written in one piece, so nothing limits
// its length and a failed write (a full disk) is seen at the game where it
// happens; the run then stops with an error naming the text file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "base/worker_pool.h"
#include "export/export.h"
#include "export/export_state.h"

namespace orvane {

void break_line(ExportState& state) {
  if (state.output_column > 0) {
    state.put('\n');
    state.output_column = 0;
  }
}

int export_game(ExportState& state) {
  GameRecord& record = state.record;
  const ExportSettings& options = state.options;
  state.annotations = AnnotationReader(record);

  write_game_tags(state);

  state.output_column = 0;
  state.need_move_number = true;
  state.skipping = false;
  state.previous_item = 0;
  state.entry = EntryView{};

  EntryView opening;
  if (!options.strip_comments && opening_comment(record, opening)) {
    // A diagram in the opening comment shows the start position.
    set_walk_position(state.walker, start_position(record));
    write_comment(state, opening, true);
  }

  // A faulty move stream has been reported by the walker; the game still gets
  // what was written so far and its result line.
  const int walked = walk_game(state.walker, record, [&state](int ply) { return export_move(state, ply); });

  const char* result =
      options.export_format == FORMAT_CB ? cb_result_text(record.result()) : pgn_result_text(record.result());
  const int length = static_cast<int>(std::strlen(result));
  if (state.output_column + 1 + length < LINE_LIMIT) {
    state.put(' ');
  } else {
    break_line(state);
  }
  state.write(result);
  state.write("\n\n");
  state.output_column = 0;
  return walked < 0 ? -1 : 0;
}

namespace {

// Games per batch.
constexpr std::uint32_t BATCH_GAMES = 128;
// The game bytes of a batch are read ahead when they take no more than this
// (an index that names far-apart offsets is simply read game by game).
constexpr std::int64_t MOST_READ_AHEAD = std::int64_t{4} << 20;
// What read_game asks for first, beyond the start of the last record.
constexpr std::int64_t FIRST_READ_SLACK = 512;

struct ExportedGame {
  bool read = false;       // read_game succeeded
  bool cut_short = false;  // its moves broke off
  std::size_t text_begin = 0;
  std::size_t text_end = 0;
  LogRange said;
};

struct ExportBatch {
  std::uint32_t first = 0;  // game numbers first..last
  std::uint32_t last = 0;
  std::string text;
  MessageLog log;
  std::vector<ExportedGame> games;
};

// An index word from the read-ahead only; false when it is not there.
bool word_ahead(const DbFile& index, std::uint32_t number, std::int64_t& offset) {
  const std::int64_t at = std::int64_t{4} * number - index.ahead_offset;
  if (at < 0 || at + 4 > static_cast<std::int64_t>(index.ahead.size())) return false;
  offset = std::int64_t{get_be32(index.ahead.data() + at)} - number - 1;
  return true;
}

// Turns games into text: a reader of the database, a record, a walker and
// the export state of its own, and messages that go to the batch's log.
class GameFormatter {
 public:
  GameFormatter(const ExportSettings& settings, const Database& database, const Messages& messages)
      : messages_(messages) {
    messages_.log = nullptr;
    reader_ = db_open_reader(database, messages_);
    record_.reset(new (std::nothrow) GameRecord());
    if (record_ == nullptr) {
      error_message(messages_, "memory exhausted");
      return;
    }
    walker_ = std::make_unique<Walker>(messages_);
    walker_->memo = &memo_;
    state_ = std::make_unique<ExportState>(settings, messages_, *walker_, *record_);
    state_->out.reserve(1 << 16);
    state_->comment_text.reserve(1 << 12);
  }
  ~GameFormatter() {
    if (reader_) db_close(reader_);
  }
  GameFormatter(const GameFormatter&) = delete;
  GameFormatter& operator=(const GameFormatter&) = delete;

  bool ready() const { return reader_ != nullptr && state_ != nullptr; }

  void format(ExportBatch& batch) {
    batch.text.clear();
    batch.log.clear();
    batch.games.clear();
    messages_.log = &batch.log;
    read_ahead(batch.first, batch.last);
    GameRecord& record = *record_;
    ExportState& state = *state_;
    for (std::uint64_t n = batch.first; n <= batch.last; ++n) {
      ExportedGame game;
      game.said.begin = static_cast<std::uint32_t>(batch.log.size());
      game.text_begin = batch.text.size();
      record.game_number = static_cast<std::uint32_t>(n);
      if (read_game(*reader_, record, state.options.ignore_checksum) == 0) {
        game.read = true;
        state.out.clear();
        game.cut_short = export_game(state) != 0;
        batch.text += state.out;
      }
      clear_game(record);
      game.said.end = static_cast<std::uint32_t>(batch.log.size());
      game.text_end = batch.text.size();
      batch.games.push_back(game);
    }
    messages_.log = nullptr;
  }

 private:
  // The batch's index words, and its game bytes when the words make sense.
  void read_ahead(std::uint32_t first, std::uint32_t last) {
    Database& database = *reader_;
    const std::size_t words = static_cast<std::size_t>(last - first) + 2;
    dbfile_read_ahead(*database.index_file, std::int64_t{4} * first, 4 * words);
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (word_ahead(*database.index_file, first, start) && word_ahead(*database.index_file, last + 1, end) &&
        start >= 0 && end > start && end - start <= MOST_READ_AHEAD) {
      dbfile_read_ahead(*database.game_file, start, static_cast<std::size_t>(end - start + FIRST_READ_SLACK));
    } else {
      dbfile_read_ahead(*database.game_file, 0, 0);
    }
  }

  Messages messages_;
  std::unique_ptr<Database> reader_;
  std::unique_ptr<GameRecord> record_;
  std::unique_ptr<Walker> walker_;
  std::unique_ptr<ExportState> state_;
  // The first moves of the games formatted so far, for the walker.
  MoveMemo<KnownMove> memo_;
};

// Writes the formatted games in order, with their messages and the progress.
class ExportCommitter {
 public:
  ExportCommitter(const ExportSettings& settings, Messages& messages, ByteSink& text, const StopFlag* stop,
                  std::uint64_t first, std::uint64_t last)
      : settings_(settings), messages_(messages), text_(text), stop_(stop), first_(first), last_(last) {}

  // False once the run ends early (interrupted, or a write failed).
  bool commit(const ExportBatch& batch) {
    for (std::size_t i = 0; i < batch.games.size(); ++i) {
      if (stop_requested(stop_)) {
        interrupted = true;
        return false;
      }
      const ExportedGame& game = batch.games[i];
      replay_messages(messages_, batch.log, game.said.begin, game.said.end, [](Messages&) {});
      if (!game.read) {
        ++skipped;
        continue;
      }
      if (game.cut_short) ++skipped;
      write_error = text_.write(std::string_view(batch.text).substr(game.text_begin, game.text_end - game.text_begin));
      if (write_error.failed()) return false;
      if (!settings_.quiet) {
        // 64-bit so that ranges of more than 42 million games cannot wrap.
        const std::uint64_t n = batch.first + i;
        const std::uint64_t percent = (n - first_ + 1) * 100 / (last_ - first_ + 1);
        if (percent != shown_) {
          info_message(messages_, "%d%%\r", static_cast<int>(percent));
          shown_ = percent;
        }
      }
    }
    return true;
  }

  std::uint64_t skipped = 0;  // games that could not be read, or whose moves broke off
  StreamError write_error;
  bool interrupted = false;

 private:
  const ExportSettings& settings_;
  Messages& messages_;
  ByteSink& text_;
  const StopFlag* stop_;
  std::uint64_t first_;
  std::uint64_t last_;
  std::uint64_t shown_ = 0;  // percentage shown last; 0 is never shown
};

struct FormatJob final : PoolJob {
  explicit FormatJob(Shelf<GameFormatter>& shelf_) : shelf(shelf_) {}
  void run() override {
    Shelf<GameFormatter>::Lease lease(shelf);
    GameFormatter& formatter = lease.item();
    formatter.format(batch);
  }
  Shelf<GameFormatter>& shelf;
  ExportBatch batch;
};

// The batches of games first..last, in order.
class BatchPlan {
 public:
  BatchPlan(std::uint64_t first, std::uint64_t last) : next_(first), last_(last) {}
  bool next(ExportBatch& batch) {
    if (next_ > last_) return false;
    batch.first = static_cast<std::uint32_t>(next_);
    batch.last = static_cast<std::uint32_t>(std::min<std::uint64_t>(last_, next_ + BATCH_GAMES - 1));
    next_ = std::uint64_t{batch.last} + 1;
    return true;
  }

 private:
  std::uint64_t next_;
  std::uint64_t last_;
};

void export_serially(GameFormatter& formatter, ExportCommitter& committer, BatchPlan& plan) {
  ExportBatch batch;
  while (plan.next(batch)) {
    formatter.format(batch);
    if (!committer.commit(batch)) return;
  }
}

void export_in_parallel(int threads, Shelf<GameFormatter>& shelf, ExportCommitter& committer, BatchPlan& plan) {
  std::deque<std::unique_ptr<FormatJob>> jobs;  // in the order of the games
  WorkerPool pool(threads);                     // goes before the jobs it may hold
  const std::size_t most_jobs = jobs_in_flight(threads);
  bool planned_all = false;
  for (;;) {
    while (!planned_all && jobs.size() < most_jobs) {
      auto job = std::make_unique<FormatJob>(shelf);
      if (!plan.next(job->batch)) {
        planned_all = true;
        break;
      }
      pool.submit(*job);
      jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return;
    std::unique_ptr<FormatJob> job = std::move(jobs.front());
    jobs.pop_front();
    pool.wait(*job);
    if (!committer.commit(job->batch)) return;
  }
}

}  // namespace

ExportResult export_games(const ExportSettings& options, Database& database, ByteSink& text, Messages& messages,
                          const std::atomic<bool>* stop) {
  ExportResult result;
  // Game numbers start at 1. An empty database leaves the range at 0-0 after the
  // command line has clamped it: there is nothing to export and nothing to report.
  const std::uint64_t first = std::max<std::uint32_t>(options.first_game, 1);
  const std::uint64_t last = options.last_game;
  if (last < first) return result;

  BatchPlan plan(first, last);
  ExportCommitter committer(options, messages, text, stop, first, last);
  if (options.threads > 1) {
    Shelf<GameFormatter> shelf;
    for (int i = 0; i < options.threads; ++i) {
      auto formatter = std::make_unique<GameFormatter>(options, database, messages);
      if (!formatter->ready()) return ExportResult{1, false};
      shelf.add(std::move(formatter));
    }
    export_in_parallel(options.threads, shelf, committer, plan);
  } else {
    GameFormatter formatter(options, database, messages);
    if (!formatter.ready()) return ExportResult{1, false};
    export_serially(formatter, committer, plan);
  }

  StreamError write_error = committer.write_error;
  if (!write_error.failed()) write_error = text.flush();
  if (write_error.failed()) return write_failure(options, messages, write_error);
  if (committer.interrupted) {
    error_message(messages, "interrupted: export of \"%s\" not completed", options.text_file_name.c_str());
    return ExportResult{1, false};
  }
  if (committer.skipped > 0) {
    // The messages above name each game; the run must not look like a success.
    error_message(messages, "%llu game%s skipped or cut short because of errors",
                  static_cast<unsigned long long>(committer.skipped), committer.skipped == 1 ? "" : "s");
    result.status = 1;
  }
  return result;
}

ExportResult write_failure(const ExportSettings& settings, Messages& messages, const StreamError& error) {
  ExportResult result{1, false};
  // Nobody reads the pipe any more: the run ends without a word, as other
  // console tools do.
  if (error.kind == STREAM_BROKEN_PIPE) {
    result.broken_pipe = true;
    return result;
  }
  if (error.kind == STREAM_INTERRUPTED) {
    error_message(messages, "interrupted: export of \"%s\" not completed", settings.text_file_name.c_str());
    return result;
  }
  error_message(messages, "error writing \"%s\"", settings.text_file_name.c_str());
  return result;
}

}  // namespace orvane
