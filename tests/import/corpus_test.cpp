// Real games end to end: files of legal games import completely, and a
// database exported, imported again and exported again gives the same text
// (and the same move bytes) as the first export. The fixtures under
// tests/data/import always run; the whole shared corpus runs when present.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import_test_support.h"

namespace orvane::import_test {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(ORVANE_TEST_DATA_DIR) / "import";
const fs::path CORPUS = ORVANE_CORPUS_DIR;

struct LegalFile {
  const char* path;  // under the fixtures or the corpus
  std::uint32_t games;
};

// Imports with -I: every game is counted and none fails.
void expect_complete_import(const fs::path& file, std::uint32_t games) {
  ImportHarness db;
  ImportOutcome out = db.import_file(file.string(), [](ImportSettings& o) { o.ignore_errors = true; });
  EXPECT_EQ(out.status, 0) << file;
  const std::string summary = "game: " + std::to_string(games) + "   \n0 errors\n";
  ASSERT_GE(out.info.size(), summary.size()) << file;
  EXPECT_EQ(out.info.substr(out.info.size() - summary.size()), summary) << file << "\n" << out.errors;
  EXPECT_EQ(db.count(), games) << file;
}

struct RoundTrip {
  std::string first_export;
  std::string second_export;
  std::uint32_t first_count = 0;
  std::uint32_t second_count = 0;
  bool same_moves = true;
};

// import, export, import the export, export again.
RoundTrip round_trip(const fs::path& file, const fs::path& work) {
  RoundTrip trip;
  const std::string first_db = (work / "first").string();
  const std::string second_db = (work / "second").string();
  const std::string first_pgn = (work / "first.pgn").string();
  const std::string second_pgn = (work / "second.pgn").string();
  for (const std::string& name : {first_db + ".cbf", first_db + ".cbi", second_db + ".cbf", second_db + ".cbi",
                                  first_pgn, second_pgn}) {
    fs::remove(name);
  }
  // The command line program does the four steps.
  testing_support::ProgramRunner orvane(work);
  const std::vector<std::string> steps[] = {
      {"-i", "-q", "-I", file.string(), first_db},
      {"-e", "-q", first_pgn, first_db},
      {"-i", "-q", first_pgn, second_db},
      {"-e", "-q", second_pgn, second_db},
  };
  for (const std::vector<std::string>& args : steps) {
    const testing_support::Outcome run = orvane.run(args);
    EXPECT_EQ(run.status, 0) << file << ": " << run.out << run.err;
  }
  trip.first_export = read_file(first_pgn);
  trip.second_export = read_file(second_pgn);

  CapturedMessages captured;
  auto first = db_open(captured.messages, first_db);
  auto second = db_open(captured.messages, second_db);
  if (!first || !second) {
    ADD_FAILURE() << "databases of " << file << " do not open";
    return trip;
  }
  trip.first_count = first->game_count;
  trip.second_count = second->game_count;
  for (std::uint32_t n = 1; n <= trip.first_count && n <= trip.second_count; ++n) {
    GameRecord a;
    GameRecord b;
    a.game_number = n;
    b.game_number = n;
    if (read_game(*first, a, false) != 0 || read_game(*second, b, false) != 0 ||
        record_moves(a) != record_moves(b)) {
      trip.same_moves = false;
      ADD_FAILURE() << file << ": game " << n << " differs";
      break;
    }
  }
  db_close(first);
  db_close(second);
  return trip;
}

void expect_round_trip(const fs::path& file, const fs::path& work) {
  RoundTrip trip = round_trip(file, work);
  EXPECT_EQ(trip.first_count, trip.second_count) << file;
  EXPECT_TRUE(trip.same_moves) << file;
  EXPECT_TRUE(trip.first_export == trip.second_export) << file;
}

TEST(ImportFixtures, LegalGamesImportCompletely) {
  const LegalFile files[] = {{"twic-20games.pgn", 20},
                             {"dortmund-7games.pgn", 7},
                             {"lichess-study-nested.pgn", 3},
                             {"lichess-study-fen.pgn", 5},
                             {"variations-nags-and-comments.pgn", 1}};
  for (const LegalFile& f : files) expect_complete_import(FIXTURES / f.path, f.games);
}

TEST(ImportFixtures, ExportImportExportIsStable) {
  const TestDirectory work("import");
  for (const auto& entry : fs::directory_iterator(FIXTURES)) {
    if (entry.path().extension() == ".pgn") expect_round_trip(entry.path(), work.path());
  }
}

TEST(ImportFixtures, StoredGameReadsBackWithItsFields) {
  // The first Dortmund game: Latin-1 text, a Result tag, comments and variations.
  ImportHarness db;
  ImportOutcome out = db.import_file((FIXTURES / "dortmund-7games.pgn").string());
  ASSERT_EQ(out.status, 0) << out.errors;
  GameRecord game = db.read(1);
  EXPECT_GT(game.moves_length, 0);
  EXPECT_GT(game.annotations_length, 1);
  EXPECT_NE(game.year, 0);
  EXPECT_LE(game.players_length, TEXT_FIELD_MAX);
  EXPECT_EQ(std::string(game.players).find('-') != std::string::npos, true);
}

TEST(ImportCorpus, LegalFilesImportCompletely) {
  if (!fs::exists(CORPUS)) GTEST_SKIP() << "no corpus at " << CORPUS;
  const LegalFile files[] = {
      {"annotated/pgn4web/tactics.pgn", 928},
      {"annotated/pgn4web/wch08ak.pgn", 11},
      {"annotated/pgn4web/demoGames.pgn", 2},
      {"annotated/pgn4web/kramnikPetrov.pgn", 2},
      {"annotated/pgn4web/tilb98r2.pgn", 6},
      {"annotated/pychess/dortmund.pgn", 347},
      {"annotated/pychess/learn/lessons/lichess_study_beautiful-chess-studies-1_by_thijscom_2018.03.05.pgn", 64},
      {"annotated/pychess/learn/lessons/lichess_study_beautiful-chess-studies-2_by_thijscom_2018.04.17.pgn", 39},
      {"annotated/python-chess/variations-nags-and-comments.pgn", 1},
      {"edge/chesslablab/players-Stein.pgn", 699},
      {"edge/chesslablab/syntax-01.pgn", 511},
      {"edge/notnil-chess/0013.pgn", 3},
      {"edge/notnil-chess/0014.pgn", 5},
      {"edge/pgn-parser/twic-01-232games.pgn", 232},
      {"edge/pgn-parser/32games.pgn", 32},
      {"edge/pgn4web/gotd.pgn", 171},
      {"edge/python-chess/kasparov-deep-blue-1997.pgn", 6},
      {"edge/python-chess/utf8-bom.pgn", 2},
      {"edge/scid/res_gameUTF8.pgn", 1},
  };
  for (const LegalFile& f : files) expect_complete_import(CORPUS / f.path, f.games);
}

TEST(ImportCorpus, ExportImportExportIsStable) {
  if (!fs::exists(CORPUS)) GTEST_SKIP() << "no corpus at " << CORPUS;
  const TestDirectory directory("import");
  const fs::path& work = directory.path();
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(CORPUS)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    if (entry.path().parent_path().filename() == "bench") continue;  // the benchmark's own
    const std::string name = entry.path().filename().string();
    if (name == "res_gameUTF8.pgn") {
      // Its White name fills the players text: the dash before the Black name
      // still fits, the name does not. That dangling dash exports as an empty
      // Black tag, which the second import ignores; from then on the text is stable.
      RoundTrip trip = round_trip(entry.path(), work);
      EXPECT_TRUE(trip.same_moves);
      fs::path again = work / "again.pgn";
      write_file(again.string(), trip.second_export);
      EXPECT_EQ(round_trip(again, work).first_export, trip.second_export);
      continue;
    }
    expect_round_trip(entry.path(), work);
    ++files;
  }
  EXPECT_GT(files, 100);
}

}  // namespace
}  // namespace orvane::import_test
