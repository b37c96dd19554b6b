// The import run: appending after the last game, the range, test mode, -L,
// -I with its error count, progress and summary lines, the exit status, CRLF
// text, and a write that fails part-way.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "import/import_pipeline.h"
#include "import_test_support.h"

namespace orvane::import_test {
namespace {

// Game n of a text: its White name tells it apart.
std::string game_text(int n, const std::string& moves = "1. e4 e5 2. Nf3 1-0") {
  return "[Event \"Test\"]\n[White \"Player " + std::to_string(n) + "\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n" +
         moves + "\n\n";
}

std::string games(int count, int bad_every = 0) {
  std::string text;
  for (int n = 1; n <= count; ++n) {
    text += game_text(n, bad_every != 0 && n % bad_every == 0 ? "1. e4 e5 2. Ke3 1-0" : "1. e4 e5 2. Nf3 1-0");
  }
  return text;
}

TEST(ImportDriver, WritesEveryGameAndPrintsTheSummary) {
  ImportHarness db;
  ImportOutcome out = db.import(games(3));
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.errors, "");
  EXPECT_EQ(out.info, "game: 3   \n");
  EXPECT_EQ(db.count(), 3u);
  GameRecord second = db.read(2);
  EXPECT_STREQ(second.players, "Player 2-B");
  EXPECT_STREQ(second.source, "Test");
  EXPECT_EQ(second.result(), RESULT_WHITE_WINS);
  EXPECT_EQ(second.moves_length, 3);
  EXPECT_EQ(second.annotations_length, 0);  // no entry: not even the lone mark
}

TEST(ImportDriver, AppendsAfterTheExistingGames) {
  ImportHarness db;
  db.import(games(2));
  ImportOutcome out = db.import(game_text(7) + game_text(8) + game_text(9));
  EXPECT_EQ(out.status, 0);
  ASSERT_EQ(db.count(), 5u);
  EXPECT_STREQ(db.read(1).players, "Player 1-B");
  EXPECT_STREQ(db.read(3).players, "Player 7-B");
  EXPECT_STREQ(db.read(5).players, "Player 9-B");
}

TEST(ImportDriver, RangeWritesOnlyItsGamesButReadsAll) {
  ImportHarness db;
  ImportOutcome out = db.import(games(20), [](ImportSettings& o) {
    o.first_game = 5;
    o.last_game = 9;
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.info, "skipped: 10\rskipped: 20\n");
  ASSERT_EQ(db.count(), 5u);
  EXPECT_STREQ(db.read(1).players, "Player 5-B");
  EXPECT_STREQ(db.read(5).players, "Player 9-B");

  // Games outside the range are still checked: an error there stops the run.
  ImportHarness other;
  out = other.import(games(20, 15), [](ImportSettings& o) {
    o.first_game = 5;
    o.last_game = 9;
  });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.errors.substr(0, out.errors.find('\n')), "t.pgn(104): illegal piece move \"2. Ke3\"");
}

TEST(ImportDriver, TestModeLeavesTheDatabaseAlone) {
  ImportHarness db;
  db.import(games(2));
  const std::string game_file = read_file(db.game_file());
  const std::string index_file = read_file(db.index_file());
  ImportOutcome out = db.import(games(3), [](ImportSettings& o) { o.test_mode = true; });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.info, "game: 3   \n");
  EXPECT_EQ(read_file(db.game_file()), game_file);
  EXPECT_EQ(read_file(db.index_file()), index_file);
}

TEST(ImportDriver, QuietPrintsNoProgressOrSummary) {
  ImportHarness db;
  ImportOutcome out = db.import(games(25), [](ImportSettings& o) { o.quiet = true; });
  EXPECT_EQ(out.info, "");
  out = db.import(games(25));
  EXPECT_EQ(out.info, "game: 10   \rgame: 20   \rgame: 25   \n");
}

TEST(ImportDriver, EmptyTextOrTextWithoutTags) {
  ImportHarness db;
  EXPECT_EQ(db.import("").info, "skipped: 0\n");
  ImportOutcome out = db.import("1. e4 e5 2. Nf3 1-0\n");
  EXPECT_EQ(out.info, "skipped: 0\n");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(db.count(), 0u);
}

TEST(ImportDriver, GameCutOffByTheEndIsKeptAsUnfinished) {
  ImportHarness db;
  ImportOutcome out = db.import(games(2) + "[Event \"Cut\"]\n\n1. e4 e5");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.info, "game: 3   \n");
  EXPECT_EQ(db.count(), 3u);
}

TEST(ImportDriver, StartLine) {
  ImportHarness db;
  // Line 8 is the first line of game 2 (each game takes seven lines).
  ImportOutcome out = db.import(games(3), [](ImportSettings& o) { o.start_line = 8; });
  EXPECT_EQ(out.info, "starting on line 8\ngame: 2   \n");
  EXPECT_STREQ(db.read(1).players, "Player 2-B");

  ImportHarness one;
  out = one.import(games(1), [](ImportSettings& o) { o.start_line = 1; });
  EXPECT_EQ(out.info, "starting on line 1\ngame: 1   \n");

  // Messages count the skipped lines.
  ImportHarness counted;
  out = counted.import(games(1) + game_text(2, "1. e4 e5 2. Ke3 1-0"), [](ImportSettings& o) { o.start_line = 3; });
  EXPECT_EQ(out.errors.substr(0, out.errors.find('\n')), "t.pgn(13): illegal piece move \"2. Ke3\"");

  ImportHarness beyond;
  out = beyond.import("[Event \"E\"]\n1. e4 *", [](ImportSettings& o) { o.start_line = 3; });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.errors, "lineskip value beyond end-of-file\n");
  EXPECT_EQ(out.info, "");
}

TEST(ImportDriver, ErrorWithoutIgnoreStopsWithStatusOne) {
  ImportHarness db;
  ImportOutcome out = db.import(games(5, 3));
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.errors.substr(0, out.errors.find('\n')), "t.pgn(20): illegal piece move \"2. Ke3\"");
  EXPECT_EQ(out.info.substr(out.info.find("game:")), "game: 2   \n");
  EXPECT_EQ(db.count(), 2u);  // the games before it stay
}

TEST(ImportDriver, IgnoreErrorsCountsThem) {
  const struct {
    int bad_every;
    const char* summary;
  } cases[] = {{5, "game: 10   \n2 errors\n"}, {10, "game: 10   \n1 error\n"}, {0, "game: 10   \n0 errors\n"}};
  for (const auto& c : cases) {
    ImportHarness db;
    ImportOutcome out = db.import(games(10, c.bad_every), [](ImportSettings& o) {
      o.ignore_errors = true;
      o.quiet = false;
    });
    EXPECT_EQ(out.status, 0);
    const std::string tail = out.info.substr(out.info.rfind("game: 10   \n"));
    EXPECT_EQ(tail, c.summary);
    EXPECT_EQ(db.count(), c.bad_every == 0 ? 10u : 10u - 10u / c.bad_every);
  }
}

TEST(ImportDriver, IgnoreErrorsResynchronisesOnTheNextTag) {
  // An error in the tag section: the remaining tags begin the next game.
  ImportHarness db;
  ImportOutcome out = db.import("[Event \"E\"]\n[ECO \"Z00\"]\n[White \"W\"]\n\n1. e4 *\n" + game_text(2),
                                [](ImportSettings& o) { o.ignore_errors = true; });
  EXPECT_EQ(out.errors, "t.pgn(2): invalid ECO code\ngame started on line 1\n");
  EXPECT_EQ(out.info, "game: 3   \n1 error\n");
  ASSERT_EQ(db.count(), 2u);
  EXPECT_STREQ(db.read(1).players, "W");
}

TEST(ImportDriver, NulByteIsAGameErrorNotTheEnd) {
  ImportHarness db;
  const std::string text = game_text(1) + "[Event \"E\"]\n\n1. e4 " + std::string(1, '\0') + " e5 *\n\n" + game_text(3);
  ImportOutcome out = db.import(text, [](ImportSettings& o) { o.ignore_errors = true; });
  EXPECT_EQ(out.errors, "t.pgn(10): spurious character '\\0'\ngame started on line 8\n");
  EXPECT_EQ(out.info, "game: 3   \n1 error\n");
  EXPECT_EQ(db.count(), 2u);
  // NUL bytes between games are skipped like any other text.
  ImportHarness tail;
  out = tail.import(games(2) + std::string(2, '\0'));
  EXPECT_EQ(out.errors, "");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(tail.count(), 2u);
}

TEST(ImportDriver, EmptyCommentsAreSummedOverTheRun) {
  ImportHarness db;
  ImportOutcome out = db.import(game_text(1, "1. e4 { } e5 1-0") + game_text(2, "1. e4 {\n} e5 { } 1-0"));
  EXPECT_EQ(out.info, "game: 2   \n3 \"empty\" comments discarded\n");
}

TEST(ImportDriver, CrlfTextImportsExactlyLikeLf) {
  std::string lf = games(3) + game_text(4, "{Opening\ncomment} 1. e4 {two\nlines} e5 (1... c5\n{x}) 1-0") +
                   "; a rest-of-line comment\n" + game_text(5);
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  ImportHarness a;
  ImportHarness b;
  ImportOutcome out_lf = a.import(lf);
  ImportOutcome out_crlf = b.import(crlf);
  EXPECT_EQ(out_lf.errors, "");
  EXPECT_EQ(out_crlf.errors, "");
  EXPECT_EQ(a.count(), 5u);
  EXPECT_EQ(read_file(a.game_file()), read_file(b.game_file()));
  EXPECT_EQ(read_file(a.index_file()), read_file(b.index_file()));
}

TEST(ImportDriver, ByteOrderMarkDoesNotHideTheFirstTag) {
  ImportHarness db;
  ImportOutcome out = db.import("\xEF\xBB\xBF" + games(2));
  EXPECT_EQ(out.info, "game: 2   \n");
  EXPECT_STREQ(db.read(1).players, "Player 1-B");
}

TEST(ImportDriver, UncodedValuesAreReportedWithTheGame) {
  ImportHarness db;
  ImportOutcome out = db.import(
      "[Event \"E\"]\n[Date \"2100.01.01\"]\n[WhiteElo \"1200\"]\n[BlackElo \"3000\"]\n[ECO \"B300\"]\n\n1. e4 *\n");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.errors,
            "t.pgn(1): warning: year 2100 cannot be stored; game stored without a year\n"
            "t.pgn(1): warning: White rating 1200 cannot be stored; game stored without it\n"
            "t.pgn(1): warning: Black rating 3000 cannot be stored; game stored without it\n"
            "t.pgn(1): warning: ECO code cannot be stored; game stored without it\n");
  GameRecord game = db.read(1);
  EXPECT_EQ(game.year, 0);
  EXPECT_EQ(game.white_elo, 0);
  EXPECT_EQ(game.eco_letter, 0);

  // Values beyond 16 bits are not cut to their low bits (67536 would be 2000,
  // 67936 would be 2400): they cannot be stored either.
  out = db.import("[Event \"E\"]\n[Date \"67536.01.01\"]\n[WhiteElo \"67936\"]\n\n1. e4 *\n");
  EXPECT_EQ(out.errors,
            "t.pgn(1): warning: year 67536 cannot be stored; game stored without a year\n"
            "t.pgn(1): warning: White rating 67936 cannot be stored; game stored without it\n");
  game = db.read(2);
  EXPECT_EQ(game.year, 0);
  EXPECT_EQ(game.white_elo, 0);
}

// A file size limit just above the present game file stands in for a full
// disk. Games are written many at a time; the write that stops short keeps
// exactly the games before the one it cut, and says so at that game.
TEST(ImportDriver, FailedWriteKeepsTheGamesBeforeIt) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGXFSZ, &ignore, &previous);
  for (const std::uint32_t room : {0u, 1u, 3u}) {
    // What the database holds when the first `room` games of the input fit.
    ImportHarness reference;
    reference.import(games(200));
    if (room > 0) reference.import(games(static_cast<int>(room)));
    const std::string kept_games = read_file(reference.game_file());
    const std::string kept_index = read_file(reference.index_file());

    std::string expected_errors;
    for (const int threads : {1, 3}) {
      ImportHarness db;
      db.import(games(200));
      const std::string input = db.database_name + "-input.pgn";
      write_file(input, games(30));

      rlimit old_limit{};
      getrlimit(RLIMIT_FSIZE, &old_limit);
      rlimit limit = old_limit;
      limit.rlim_cur = kept_games.size() + 20;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      ImportOutcome out = db.import_file(input, [threads](ImportSettings& o) {
        o.ignore_errors = true;
        o.threads = threads;
        o.piece_bytes = 500;
      });
      setrlimit(RLIMIT_FSIZE, &old_limit);

      const std::string where = std::to_string(room) + " games of room, " + std::to_string(threads) + " threads";
      EXPECT_EQ(out.status, 1) << where;
      const std::string said = "game " + std::to_string(201 + room) + " not written; the database keeps the " +
                               std::to_string(200 + room) + " games before it\n";
      EXPECT_NE(out.errors.find(said), std::string::npos) << where << "\n" << out.errors;
      // The same messages, whatever the database is called.
      std::string errors = out.errors;
      for (std::size_t at; (at = errors.find(db.database_name)) != std::string::npos;) {
        errors.replace(at, db.database_name.size(), "DB");
      }
      if (threads == 1) expected_errors = errors;
      EXPECT_EQ(errors, expected_errors) << where;
      EXPECT_TRUE(read_file(db.game_file()) == kept_games) << where;
      EXPECT_TRUE(read_file(db.index_file()) == kept_index) << where;
      // The database takes further games as if nothing had happened.
      EXPECT_EQ(db.import(games(1)).status, 0) << where;
      EXPECT_EQ(db.count(), 201u + room) << where;
      EXPECT_EQ(db.read(201 + room).moves_length, 3) << where;
    }
  }
  sigaction(SIGXFSZ, &previous, nullptr);
}

// A parsed game whose record could not be put together (no memory for its
// bytes) is reported and ends the run with status 1, whatever -I says; the
// games before it in the batch are stored, nothing of it is written, and the
// games after it are not silently dropped while the run reports success.
TEST(ImportDriver, AGameThatCannotBeEncodedEndsTheRunWithItsMessage) {
  ImportHarness db;
  db.import(games(2));
  const std::string kept_games = read_file(db.game_file());
  for (const bool ignore_errors : {false, true}) {
    CapturedMessages captured;
    std::unique_ptr<Database> database = db_open(captured.messages, db.database_name);
    ASSERT_TRUE(database != nullptr);
    // Games are appended after the last one, as an import sets up.
    ASSERT_GE(dbfile_seek(*database->game_file, db_game_offset(*database, database->game_count + 1), SEEK_SET), 0);
    ImportSettings settings;
    settings.ignore_errors = ignore_errors;
    ImportCommitter committer(settings, captured.messages, database.get());
    GameBatch batch;
    for (int i = 0; i < 2; ++i) {
      GameOutcome game;
      game.has_record = true;
      game.encoded = i == 0 ? EncodeResult::NO_MEMORY : EncodeResult::OK;
      batch.games.push_back(game);
    }
    EXPECT_FALSE(committer.commit(batch));
    EXPECT_EQ(committer.status, 1);
    EXPECT_EQ(database->game_count, 2u);
    db_close(database);
    EXPECT_EQ(captured.errors(), "memory exhausted\ngame 3 not written; the database keeps the 2 games before it\n");
    EXPECT_TRUE(read_file(db.game_file()) == kept_games);
  }
}

}  // namespace
}  // namespace orvane::import_test
