// Import with several threads: the text is cut into pieces at places where a
// game very likely begins, each piece is read by a thread of its own, and the
// committer stores the games piece after piece.
//
// A piece begins at a line that starts with '[' after an empty line: where a
// tag section begins. Whether a reader of the whole text would really begin a
// game there cannot be known from the bytes alone: the line may sit inside a
// comment, after a game without a result, or after a variation left open. So
// every piece is checked after it has been read: the reader of a piece must
// have come to the piece's end between two games, with nothing left over (no
// game begun, no comment or token cut off, no search for a closing brace that
// ran into the end). Then the reader of the next piece started exactly where a
// reader of the whole text would start a game, with the same line number, and
// the games of both pieces are those the whole text gives. A piece that fails
// the check is read again together with the next one, and so on; a stretch
// that will not come right within a few megabytes, or text with no place to
// cut at all, is read serially from there on.

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/worker_pool.h"
#include "import/import.h"
#include "import/import_pipeline.h"

namespace orvane {
namespace {

// A piece is cut at the first place to cut after this many bytes, or fewer
// with many threads: the text handed out and not yet stored stays within
// IN_FLIGHT_TEXT, whatever the thread count.
constexpr std::size_t PIECE_TARGET = std::size_t{256} << 10;
constexpr std::size_t PIECE_FLOOR = std::size_t{32} << 10;
constexpr std::size_t IN_FLIGHT_TEXT = std::size_t{8} << 20;
// Text without a place to cut for this long is read serially.
constexpr std::size_t PIECE_LIMIT = std::size_t{8} << 20;
// Pieces read again together may grow to this size before the rest is read
// serially. Real text comes right within a piece or two (a game without a
// result before the cut); what is still wrong after this much is a comment
// or a variation left open, and every merge reads the whole stretch again.
constexpr std::size_t MERGE_LIMIT = std::size_t{2} << 20;
// At most this many games (places to cut) go into one piece, fewer with many
// threads so that the games in flight stay within IN_FLIGHT_GAMES: the games
// of a piece, each with its record and its messages, may weigh many times
// their text when they are small.
constexpr int PIECE_GAMES = 1024;
constexpr int PIECE_GAMES_FLOOR = 64;
constexpr int IN_FLIGHT_GAMES = 16384;
// Bytes taken from the input at a time.
constexpr std::size_t READ_BLOCK = std::size_t{256} << 10;

// A stretch of the text.
struct Piece {
  std::string text;
  std::uint32_t first_line = 1;
  bool first = false;    // begins where the reading begins (a byte-order mark is looked for)
  bool last = false;     // ends where the text ends
  StreamError error;     // for the last piece: why the text ended, when it failed
};

// The bytes of a piece, then its end: the end of the text, or the failure.
class PieceSource final : public ByteSource {
 public:
  explicit PieceSource(const Piece& piece) : piece_(piece) {}
  ReadResult read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, piece_.text.size() - position_);
    if (count == 0) return ReadResult{0, piece_.error};
    std::memcpy(buffer, piece_.text.data() + position_, count);
    position_ += count;
    return ReadResult{count, {}};
  }

 private:
  const Piece& piece_;
  std::size_t position_ = 0;
};

// Pieces in order, then the rest of the input (when it has not ended), then the
// failure that ended it.
class ChainSource final : public ByteSource {
 public:
  ChainSource(std::vector<std::string> pieces, ByteSource* rest, StreamError error)
      : pieces_(std::move(pieces)), rest_(rest), error_(error) {}
  ReadResult read(char* buffer, std::size_t size) override {
    while (index_ < pieces_.size()) {
      const std::string& piece = pieces_[index_];
      const std::size_t count = std::min(size, piece.size() - position_);
      if (count > 0) {
        std::memcpy(buffer, piece.data() + position_, count);
        position_ += count;
        return ReadResult{count, {}};
      }
      std::string().swap(pieces_[index_]);  // done with it
      ++index_;
      position_ = 0;
    }
    if (rest_ != nullptr) return rest_->read(buffer, size);
    return ReadResult{0, error_};
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t index_ = 0;
  std::size_t position_ = 0;
  ByteSource* rest_;
  StreamError error_;
};

// Reads the input and cuts it into pieces.
class Cutter {
 public:
  Cutter(ByteSource& input, std::size_t target, int most_games)
      : input_(input), target_(target), most_games_(most_games) {}

  // Passes over whole lines until the line number reaches `line`; false when
  // the input ends (or fails) first.
  bool skip_lines(std::uint32_t line) {
    while (next_line_ < line) {
      const char* base = pending_.data();
      const void* newline = std::memchr(base + start_, '\n', pending_.size() - start_);
      if (newline == nullptr) {
        start_ = pending_.size();
        if (ended_ || !read_more()) return false;
        continue;
      }
      start_ = static_cast<std::size_t>(static_cast<const char*>(newline) - base) + 1;
      ++next_line_;
    }
    return true;
  }

  enum class Cut { PIECE, NO_PLACE };

  // The next piece. NO_PLACE: no place to cut within PIECE_LIMIT bytes.
  Cut next(Piece& piece) {
    scan_at_ = start_ + 1;
    places_ = 0;
    std::size_t cut = 0;
    for (;;) {
      cut = find_cut();
      if (cut != 0 || ended_) break;
      if (pending_.size() - start_ >= PIECE_LIMIT) return Cut::NO_PLACE;
      read_more();
    }
    const std::size_t end = cut != 0 ? cut : pending_.size();
    piece.text.assign(pending_, start_, end - start_);
    piece.first_line = next_line_;
    piece.first = !handed_out_;
    piece.last = cut == 0;
    piece.error = piece.last ? error_ : StreamError{};
    next_line_ += static_cast<std::uint32_t>(std::count(piece.text.begin(), piece.text.end(), '\n'));
    handed_out_ = true;
    start_ = end;
    if (start_ >= READ_BLOCK) {
      pending_.erase(0, start_);
      start_ = 0;
    }
    return Cut::PIECE;
  }

  // What is left: the bytes read but not handed out, and whether the input
  // goes on after them.
  std::string take_rest() {
    std::string rest = std::move(pending_);  // moved, not copied: it may be megabytes
    rest.erase(0, start_);
    pending_.clear();
    start_ = 0;
    return rest;
  }
  bool ended() const { return ended_; }
  const StreamError& error() const { return error_; }
  std::uint32_t next_line() const { return next_line_; }
  bool handed_out() const { return handed_out_; }

 private:
  // The place to cut the piece at, within the bytes read: the first line that
  // begins with '[' after an empty line and starts at least target_ bytes
  // into the piece, or the most_games_-th such line if that comes first. 0
  // when there is none yet; the scan goes on from scan_at_ when more is read.
  std::size_t find_cut() {
    const char* base = pending_.data();
    const std::size_t size = pending_.size();
    while (scan_at_ < size) {
      const void* found = std::memchr(base + scan_at_, '\n', size - scan_at_);
      if (found == nullptr) {
        scan_at_ = size;
        return 0;
      }
      const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - base);
      const std::size_t line = newline + 1;
      if (line == size) {
        scan_at_ = newline;  // its line is not read yet: looked at again
        return 0;
      }
      scan_at_ = line;
      if (base[line] != '[') continue;
      const char before = base[newline - 1];
      if (before == '\n' || (before == '\r' && newline >= start_ + 2 && base[newline - 2] == '\n')) {
        if (newline >= start_ + target_ || ++places_ >= most_games_) return line;
      }
    }
    return 0;
  }

  // Appends a block of the input; false when nothing more comes.
  bool read_more() {
    if (ended_) return false;
    const std::size_t old_size = pending_.size();
    pending_.resize(old_size + READ_BLOCK);
    const ReadResult got = input_.read(pending_.data() + old_size, READ_BLOCK);
    pending_.resize(old_size + got.count);
    if (got.error.failed()) {
      error_ = got.error;
      ended_ = true;
    } else if (got.count == 0) {
      ended_ = true;
    }
    return got.count > 0;
  }

  ByteSource& input_;
  std::size_t target_;
  int most_games_;
  std::string pending_;
  std::size_t start_ = 0;  // first byte of pending_ not handed out
  std::size_t scan_at_ = 0;  // where find_cut goes on
  int places_ = 0;           // places to cut passed over in this piece
  std::uint32_t next_line_ = 1;
  bool ended_ = false;
  bool handed_out_ = false;
  StreamError error_;
};

// Reads the games of `piece` into `batch`; false when the piece's end came
// where a reader of the whole text would not have stopped, so that the games
// read cannot be trusted.
bool read_piece(GameReader& reader, const ImportSettings& settings, const Piece& piece, GameBatch& batch) {
  batch.clear();
  PieceSource source(piece);
  Scanner& scanner = reader.scanner();
  scanner_set_input(scanner, &source);
  scanner.line_number = piece.first_line;
  scanner.bom_checked = !piece.first;
  bool trusted = true;
  for (;;) {
    const GameOutcome& game = reader.read_game(batch);
    const bool touched_end = scanner.reached_end || (scanner.input_done && scanner.start == scanner.end);
    if (!piece.last && touched_end) {
      // Only the end of the text between two games may be met here; that
      // last "game" is no game and goes.
      const bool clean = game.parse_result == 1 && !game.interrupted && !game.input_failed &&
                         game.said.begin == game.said.end && !scanner.reached_end && scanner.pushed_back < 0;
      if (clean) {
        batch.games.pop_back();
      } else {
        trusted = false;
      }
      break;
    }
    if (game.ends_run(settings)) break;
  }
  scanner_set_input(scanner, nullptr);
  return trusted;
}

struct PieceJob final : PoolJob {
  PieceJob(Shelf<GameReader>& shelf_, const ImportSettings& settings_) : shelf(shelf_), settings(settings_) {}
  void run() override {
    Shelf<GameReader>::Lease lease(shelf);
    GameReader& reader = lease.item();
    trusted = read_piece(reader, settings, piece, batch);
  }
  Shelf<GameReader>& shelf;
  const ImportSettings& settings;
  Piece piece;
  GameBatch batch;
  bool trusted = false;
};

int piece_games(int threads) {
  return std::clamp(IN_FLIGHT_GAMES / static_cast<int>(jobs_in_flight(threads)), PIECE_GAMES_FLOOR, PIECE_GAMES);
}

std::size_t piece_target(int threads) {
  return std::clamp(IN_FLIGHT_TEXT / jobs_in_flight(threads), PIECE_FLOOR, PIECE_TARGET);
}

// Reads the games of `source` one after another, storing them batch by batch.
void read_serially(GameReader& reader, ImportCommitter& committer, const ImportSettings& settings, ByteSource& source,
                   std::uint32_t first_line, bool first) {
  Scanner& scanner = reader.scanner();
  scanner_set_input(scanner, &source);
  scanner.line_number = first_line;
  scanner.bom_checked = !first;
  store_serially(reader, committer, settings);
  scanner_set_input(scanner, nullptr);
}

// The run: hands pieces out to the threads, takes their games back in order,
// and reads again what did not come right.
class ParallelRun {
 public:
  ParallelRun(const ImportSettings& settings, ImportCommitter& committer, Cutter& cutter, ByteSource& text,
              Shelf<GameReader>& shelf, GameReader& own_reader)
      : settings_(settings),
        committer_(committer),
        cutter_(cutter),
        text_(text),
        shelf_(shelf),
        own_reader_(own_reader),
        pool_(settings.threads),
        most_jobs_(jobs_in_flight(settings.threads)) {}

  void run() {
    for (;;) {
      hand_out();
      if (jobs_.empty()) {
        if (no_place_) read_rest({}, cutter_.next_line(), !cutter_.handed_out());
        return;
      }
      std::unique_ptr<PieceJob> job = take_next();
      if (job->trusted) {
        if (!committer_.commit(job->batch)) return;
      } else if (!read_again(*job) || !committer_.commit(job->batch)) {
        return;
      }
    }
  }

 private:
  // Keeps the threads busy with the pieces that follow.
  void hand_out() {
    while (!all_handed_out_ && !no_place_ && jobs_.size() < most_jobs_) {
      auto job = std::make_unique<PieceJob>(shelf_, settings_);
      if (cutter_.next(job->piece) == Cutter::Cut::NO_PLACE) {
        no_place_ = true;
        return;
      }
      all_handed_out_ = job->piece.last;
      pool_.submit(*job);
      jobs_.push_back(std::move(job));
    }
  }

  std::unique_ptr<PieceJob> take_next() {
    std::unique_ptr<PieceJob> job = std::move(jobs_.front());
    jobs_.pop_front();
    pool_.wait(*job);
    return job;
  }

  // Reads the piece of `job` again together with the pieces after it, until
  // the end comes right; its batch then holds their games. False when the rest
  // of the text has been read serially instead (and stored).
  bool read_again(PieceJob& job) {
    Piece joined = std::move(job.piece);
    for (;;) {
      hand_out();
      if (jobs_.empty() || joined.text.size() > MERGE_LIMIT) {
        std::vector<std::string> pieces;
        pieces.push_back(std::move(joined.text));
        read_rest(std::move(pieces), joined.first_line, joined.first);
        return false;
      }
      std::unique_ptr<PieceJob> next = take_next();
      joined.text += next->piece.text;
      joined.last = next->piece.last;
      joined.error = next->piece.error;
      if (read_piece(own_reader_, settings_, joined, job.batch)) return true;
    }
  }

  // From `pieces` on, everything is read by this thread.
  void read_rest(std::vector<std::string> pieces, std::uint32_t first_line, bool first) {
    for (auto& job : jobs_) {
      pool_.wait(*job);
      pieces.push_back(std::move(job->piece.text));
    }
    jobs_.clear();
    if (!all_handed_out_) pieces.push_back(cutter_.take_rest());
    const bool more = !all_handed_out_ && !cutter_.ended();
    ChainSource rest(std::move(pieces), more ? &text_ : nullptr, cutter_.error());
    read_serially(own_reader_, committer_, settings_, rest, first_line, first);
  }

  const ImportSettings& settings_;
  ImportCommitter& committer_;
  Cutter& cutter_;
  ByteSource& text_;
  Shelf<GameReader>& shelf_;
  GameReader& own_reader_;
  std::deque<std::unique_ptr<PieceJob>> jobs_;  // in the order of the text
  WorkerPool pool_;                             // goes before the jobs it may hold
  std::size_t most_jobs_;
  bool all_handed_out_ = false;
  bool no_place_ = false;
};

// Passes over the lines before -L's; false when the run ends there (reported
// to `result`, or the text was too short).
bool skip_to_start_line(const ImportSettings& settings, Cutter& cutter, Messages& messages, ImportResult& result) {
  if (settings.start_line == 0) return true;
  if (!cutter.skip_lines(settings.start_line)) {
    result.status = 1;
    if (cutter.error().failed()) {
      result.failure = cutter.error().kind == STREAM_INTERRUPTED ? SCAN_INTERRUPTED : SCAN_READ_FAILED;
      result.stream_error = cutter.error();
      result.line = cutter.next_line();
    } else {
      error_message(messages, "lineskip value beyond end-of-file");
    }
    return false;
  }
  if (!settings.quiet) info_message(messages, "starting on line %lu\n", static_cast<unsigned long>(cutter.next_line()));
  return true;
}

}  // namespace

ImportResult import_in_parallel(const ImportSettings& settings, Database* database, ByteSource& text,
                                Messages& messages, const StopFlag* stop) {
  ImportResult result;
  Cutter cutter(text, settings.piece_bytes != 0 ? settings.piece_bytes : piece_target(settings.threads),
                piece_games(settings.threads));
  if (!skip_to_start_line(settings, cutter, messages, result)) return result;

  const bool store = database != nullptr;
  Shelf<GameReader> shelf;
  GameReader own_reader(settings, store, stop, messages);
  bool ready = own_reader.ready();
  for (int i = 0; ready && i < settings.threads; ++i) {
    auto reader = std::make_unique<GameReader>(settings, store, stop, messages);
    ready = reader->ready();
    shelf.add(std::move(reader));
  }
  if (!ready) {
    result.status = 1;
    return result;
  }
  const std::uint32_t games_before = database != nullptr ? database->game_count : 0;
  ImportCommitter committer(settings, messages, database);
  {
    ParallelRun run(settings, committer, cutter, text, shelf, own_reader);
    run.run();
  }
  return finish_import(committer, settings, messages, database, games_before);
}

}  // namespace orvane
