// Reading the text with several threads gives what one thread gives: the same
// database bytes, the same messages in the same order (progress lines
// included), the same status, wherever the text is cut into pieces. Tiny
// pieces put a cut before nearly every tag section, so that each awkward spot
// of the texts below lands at the end of a piece.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "import_test_support.h"

namespace orvane::import_test {
namespace {

struct RunResult {
  int status = 0;
  ScanFailure failure = SCAN_OK;
  std::uint32_t line = 0;
  std::string output;  // both message channels, in the order they were written
  std::string game_file;
  std::string index_file;
};

// Imports `text` into a new database with the settings, both message channels
// written to one file.
RunResult run_import(const std::string& name, const std::string& text, const ImportSettings& settings) {
  const TestDirectory directory("import");
  const std::string base = directory.file(name);
  CapturedMessages both(CapturedMessages::ONE_FILE);
  Messages& messages = both.messages;
  RunResult result;
  std::unique_ptr<Database> database = db_create(messages, base);
  EXPECT_TRUE(database != nullptr);
  if (!database) return result;
  MemorySource source(text);
  const ImportResult outcome = import_games(settings, database.get(), source, messages);
  db_close(database);
  result.status = outcome.status;
  result.failure = outcome.failure;
  result.line = outcome.line;
  result.output = both.errors();
  result.game_file = read_file(base + ".cbf");
  result.index_file = read_file(base + ".cbi");
  return result;
}

// Compares one thread with several, over a range of piece sizes.
void expect_same_with_threads(const std::string& label, const std::string& text,
                              const std::function<void(ImportSettings&)>& setup = {}, int threads = 3) {
  ImportSettings serial;
  if (setup) setup(serial);
  serial.text_file_name = TEXT_NAME;
  serial.threads = 1;
  const RunResult expected = run_import("serial", text, serial);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{37}, std::size_t{300}, std::size_t{0}}) {
    ImportSettings parallel = serial;
    parallel.threads = threads;
    parallel.piece_bytes = piece;
    const RunResult got = run_import("parallel", text, parallel);
    const std::string where = label + ", pieces of " + std::to_string(piece);
    EXPECT_EQ(got.status, expected.status) << where;
    EXPECT_EQ(got.failure, expected.failure) << where;
    EXPECT_EQ(got.line, expected.line) << where;
    EXPECT_EQ(got.output, expected.output) << where;
    EXPECT_TRUE(got.game_file == expected.game_file) << where;
    EXPECT_TRUE(got.index_file == expected.index_file) << where;
  }
}

std::string game(int n, const std::string& moves = "1. e4 e5 2. Nf3 Nc6 1-0") {
  return "[Event \"E" + std::to_string(n) + "\"]\n[White \"W\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n" + moves +
         "\n\n";
}

// Spots where a cut before a tag section is no place where a game begins, or
// where the game before it has something to say at its end.
const struct {
  const char* label;
  std::string text;
} AWKWARD[] = {
    {"tag sections inside a comment",
     game(1) + "[Event \"C\"]\n[Result \"*\"]\n\n1. e4 {a comment\n\n[Event \"not a game\"]\n\n} e5 *\n\n" + game(2)},
    {"a brace never closed", game(1) + "[Event \"U\"]\n\n1. e4 { runs on\n\n" + game(2) + game(3)},
    {"a game without a result", game(1) + "[Event \"N\"]\n\n1. e4 e5\n\n" + game(2) + game(3)},
    {"tag sections only", "[Event \"T1\"]\n\n[Event \"T2\"]\n\n[White \"X\"]\n\n" + game(1)},
    {"a variation left open", game(1) + "[Event \"V\"]\n\n1. e4 (1. d4 d5\n\n" + game(2) + game(3)},
    {"a stray closing parenthesis", game(1) + "[Event \"P\"]\n\n1. e4 e5 ) 2. Nf3\n\n" + game(2)},
    {"escaped and ; lines", game(1) + "% {\n\n[Event \"S\"]\n\n1. e4 ; {\n\n" + game(2) + game(3)},
    {"an illegal move", game(1) + game(2, "1. e4 e5 2. Ke3 1-0") + game(3) + game(4)},
    {"a NUL byte", game(1) + std::string("[Event \"Z\"]\n\n1. e4 \0 e5 *\n\n", 26) + game(2)},
    {"a byte-order mark and CRLF", "\xEF\xBB\xBF[Event \"B\"]\r\n\r\n1. e4 *\r\n\r\n[Event \"C\"]\r\n\r\n1. d4 *\r\n\r\n"},
    {"uncoded values", "[Event \"Y\"]\n[Date \"2500.01.01\"]\n[WhiteElo \"9999\"]\n\n1. e4 *\n\n" + game(1)},
    {"the text ends inside a game", game(1) + game(2) + "[Event \"E\"]\n\n1. e4 e5 2."},
    {"the text ends inside a comment", game(1) + game(2) + "[Event \"E\"]\n\n1. e4 {no end"},
    {"no tags at all", "1. e4 e5 2. Nf3 *\n\n1. d4 *\n"},
    {"empty", ""},
};

std::string all_awkward() {
  std::string text;
  for (const auto& item : AWKWARD) text += item.text;
  // Enough plain games behind them that progress lines come in numbers.
  for (int n = 10; n < 60; ++n) text += game(n);
  return text;
}

TEST(ParallelImport, AwkwardSpotsGiveWhatOneThreadGives) {
  for (const auto& item : AWKWARD) expect_same_with_threads(item.label, item.text);
}

// Small games are cut by their number, not by bytes: with the default piece
// size this text is cut only where a piece has reached its most games (fewer
// with many threads), and the games without a result and the comments near
// those places must still come out as one thread reads them.
TEST(ParallelImport, ManySmallGamesGiveWhatOneThreadGives) {
  std::string text;
  for (int n = 0; n < 2600; ++n) {
    if (n % 341 == 0) {
      text += "[Event \"open\"]\n\n1. d4 {a comment\n\n[Event \"inside\"]\n} d5\n\n";
    } else if (n % 97 == 0) {
      text += "[Event \"unfinished\"]\n\n1. c4\n\n";
    } else {
      text += "[Event \"E\"]\n\n1. e4 *\n\n";
    }
  }
  const auto loud = [](ImportSettings& settings) { settings.quiet = false; };
  expect_same_with_threads("small games", text, loud);
  expect_same_with_threads("small games, many threads", text, loud, 40);
}

TEST(ParallelImport, EveryOptionGivesWhatOneThreadGives) {
  const std::string text = all_awkward();
  const struct {
    const char* label;
    std::function<void(ImportSettings&)> setup;
  } variants[] = {
      {"plain", {}},
      {"-I", [](ImportSettings& s) { s.ignore_errors = true; }},
      {"-I -s", [](ImportSettings& s) { s.ignore_errors = s.strip_comments = true; }},
      {"-I -S", [](ImportSettings& s) { s.ignore_errors = s.strip_variations = true; }},
      {"-I -q", [](ImportSettings& s) { s.ignore_errors = s.quiet = true; }},
      {"-I -r 3-20", [](ImportSettings& s) {
         s.ignore_errors = true;
         s.first_game = 3;
         s.last_game = 20;
       }},
      {"-I -L 9", [](ImportSettings& s) {
         s.ignore_errors = true;
         s.start_line = 9;
       }},
      {"-L beyond the end", [](ImportSettings& s) { s.start_line = 100000; }},
      {"-I -t", [](ImportSettings& s) { s.ignore_errors = s.test_mode = true; }},
  };
  for (const auto& variant : variants) expect_same_with_threads(variant.label, text, variant.setup);
}

// A source that gives its text, then fails, as damaged compressed data does.
class FailingSource final : public ByteSource {
 public:
  explicit FailingSource(std::string text) : text_(std::move(text)) {}
  ReadResult read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, text_.size() - position_);
    if (count == 0) return ReadResult{0, StreamError{STREAM_TRUNCATED, 0, ""}};
    std::memcpy(buffer, text_.data() + position_, count);
    position_ += count;
    return ReadResult{count, {}};
  }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

TEST(ParallelImport, AFailedReadEndsTheRunAtTheSameLine) {
  std::string text;
  for (int n = 1; n < 40; ++n) text += game(n);
  // Cut at every few bytes: inside tags, moves, between games.
  for (std::size_t cut = 0; cut < text.size(); cut += 53) {
    std::vector<RunResult> results;
    for (const int threads : {1, 2}) {
      const TestDirectory directory("import");
      const std::string base = directory.file("failing");
      CapturedMessages captured;
      ImportSettings settings;
      settings.text_file_name = TEXT_NAME;
      settings.threads = threads;
      settings.piece_bytes = 100;
      auto database = db_create(captured.messages, base);
      ASSERT_TRUE(database != nullptr);
      FailingSource source(text.substr(0, cut));
      const ImportResult outcome = import_games(settings, database.get(), source, captured.messages);
      db_close(database);
      RunResult result;
      result.status = outcome.status;
      result.failure = outcome.failure;
      result.line = outcome.line;
      result.output = captured.errors() + "|" + captured.info();
      result.game_file = read_file(base + ".cbf");
      results.push_back(result);
    }
    EXPECT_EQ(results[1].failure, SCAN_READ_FAILED) << cut;
    EXPECT_EQ(results[1].line, results[0].line) << cut;
    EXPECT_EQ(results[1].output, results[0].output) << cut;
    EXPECT_TRUE(results[1].game_file == results[0].game_file) << cut;
  }
}

TEST(ParallelImport, CorpusFilesGiveWhatOneThreadGives) {
#ifdef ORVANE_CORPUS_DIR
  const std::filesystem::path corpus = ORVANE_CORPUS_DIR;
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".pgn") continue;
    // The large benchmark file is compared by bench/compare.sh.
    if (entry.file_size() > (std::uintmax_t{4} << 20)) continue;
    const std::string text = read_file(entry.path().string());
    expect_same_with_threads(entry.path().string(), text, [](ImportSettings& s) { s.ignore_errors = true; });
    ++files;
  }
  EXPECT_GT(files, 0);
#else
  GTEST_SKIP() << "built without the corpus";
#endif
}

}  // namespace
}  // namespace orvane::import_test
