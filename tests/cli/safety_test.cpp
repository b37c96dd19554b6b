// What a user can do wrong, or what can happen to a run, must never lose,
// merge or overwrite a game, and never end with status 0 when something failed:
// two runs on one database, an index that does not describe its game file,
// names with dots, read-only databases, test mode, exports that fail or are
// interrupted, and imports that are interrupted.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"

namespace orvane::cli_test {
namespace {

// `count` short games whose White names tell them apart.
std::string games(int count, const std::string& prefix = "G") {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "[Event \"E\"]\n[White \"" + prefix + std::to_string(i) + "\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n";
    text += "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n";
  }
  return text;
}

std::size_t count_games(const std::string& pgn) {
  std::size_t n = 0;
  for (std::size_t at = pgn.find("[Event "); at != std::string::npos; at = pgn.find("[Event ", at + 1)) ++n;
  return n;
}

// The big-endian word n of an index file.
std::uint32_t index_word(const std::string& index, std::size_t n) {
  std::uint32_t word = 0;
  for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | static_cast<unsigned char>(index[4 * n + k]);
  return word;
}

class Safety : public CommandLine {
 protected:
  // Imports `count` games into `base`; the run must succeed.
  void import_games(const std::string& base, int count, const std::string& prefix = "G") {
    write_file(path("in.pgn"), games(count, prefix));
    Outcome o = run({"-q", "-i", "in.pgn", base});
    ASSERT_EQ(o.status, 0) << o.out;
  }

  std::string export_all(const std::string& base) {
    Outcome o = run({"-q", "-e", "check.pgn", base});
    EXPECT_EQ(o.status, 0) << o.out;
    std::string text = read_file(path("check.pgn"));
    fs::remove(path("check.pgn"));
    return text;
  }
};

// A second run cannot get the lock: it says so at once and changes nothing.
TEST_F(Safety, ARunThatFindsTheDatabaseInUseChangesNothing) {
  import_games("games", 2);
  const std::string cbf = read_file(path("games.cbf"));
  const std::string cbi = read_file(path("games.cbi"));
  write_file(path("more.pgn"), games(3, "M"));

  for (int kind : {LOCK_EX, LOCK_SH}) {
    const int fd = ::open(path("games.cbi").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, kind), 0);
    Outcome import = run({"-q", "-i", "more.pgn", "games"});
    EXPECT_EQ(import.status, 1);
    EXPECT_EQ(import.out, "database games is in use by another run\n");
    Outcome exported = run({"-q", "-e", "out.pgn", "games"});
    if (kind == LOCK_EX) {
      EXPECT_EQ(exported.status, 1);
      EXPECT_EQ(exported.out, "database games is in use by another run\n");
      EXPECT_FALSE(fs::exists(path("out.pgn")));
    } else {
      // Readers share the database.
      EXPECT_EQ(exported.status, 0) << exported.out;
      EXPECT_EQ(count_games(read_file(path("out.pgn"))), 2u);
    }
    // Test mode takes no lock and opens no database.
    EXPECT_EQ(run({"-q", "-i", "-t", "more.pgn", "games"}).status, 0);
    ::close(fd);
    EXPECT_EQ(read_file(path("games.cbf")), cbf);
    EXPECT_EQ(read_file(path("games.cbi")), cbi);
  }
}

// Two imports started together: each either stores all its games or is
// refused at once because the other holds the database; nothing is lost,
// merged or interleaved.
TEST_F(Safety, RacingImportsNeverInterleave) {
  import_games("games", 1);
  write_file(path("a.pgn"), games(400, "A"));
  write_file(path("b.pgn"), games(400, "B"));
  const pid_t a = start({"-q", "-i", "a.pgn", "games"});
  const pid_t b = start({"-q", "-i", "b.pgn", "games"});
  const Outcome first = finish(a);
  const Outcome second = finish(b);
  std::size_t expected = 1;
  for (const Outcome* o : {&first, &second}) {
    if (o->status == 0) {
      expected += 400;
    } else {
      EXPECT_EQ(o->status, 1);
      EXPECT_EQ(o->out, "database games is in use by another run\n");
    }
  }
  const std::string all = export_all("games");
  EXPECT_EQ(count_games(all), expected);
  // The games of each run stand together, in their order.
  const std::size_t a1 = all.find("[White \"A1\"]");
  const std::size_t b1 = all.find("[White \"B1\"]");
  if (a1 != std::string::npos && b1 != std::string::npos) {
    const std::size_t a400 = all.find("[White \"A400\"]");
    const std::size_t b400 = all.find("[White \"B400\"]");
    EXPECT_TRUE(a400 < b1 || b400 < a1);
  }
}

TEST_F(Safety, AStaleIndexIsRefusedAndRecoveredWithR) {
  import_games("games", 2);
  const std::string old_index = read_file(path("games.cbi"));
  import_games("games", 3, "L");
  // The index from before the second import: three complete games lie after its end.
  write_file(path("games.cbi"), old_index);
  const std::string cbf = read_file(path("games.cbf"));
  write_file(path("more.pgn"), games(1, "M"));

  Outcome refused = run({"-q", "-i", "more.pgn", "games"});
  EXPECT_EQ(refused.status, 1);
  const std::size_t tail = cbf.size() - index_word(old_index, 3) + 3 + 1;
  EXPECT_EQ(refused.out, "game file \"games.cbf\" holds " + std::to_string(tail) +
                             " bytes after the end of its index, with 3 complete games; nothing written (-R adds "
                             "them to the database)\n");
  EXPECT_EQ(read_file(path("games.cbf")), cbf);
  EXPECT_EQ(read_file(path("games.cbi")), old_index);

  Outcome recovered = run({"-i", "-R", "more.pgn", "games"});
  EXPECT_EQ(recovered.status, 0) << recovered.out;
  EXPECT_NE(recovered.out.find("recovered 3 games written past the end of the index\n"), std::string::npos)
      << recovered.out;
  const std::string all = export_all("games");
  EXPECT_EQ(count_games(all), 6u);
  for (const char* name : {"G1", "G2", "L1", "L2", "L3", "M1"}) {
    EXPECT_NE(all.find(std::string("[White \"") + name + "\"]"), std::string::npos) << name;
  }
}

TEST_F(Safety, AnIndexEndingInsideItsLastGameIsRefused) {
  import_games("games", 3);
  std::string index = read_file(path("games.cbi"));
  // Word 4 marks the end of game 3: make it point ten bytes into that game.
  const std::uint32_t word3 = index_word(index, 3);
  const std::uint32_t inside = word3 + 1 + 10;
  for (int k = 0; k < 4; ++k) index[16 + k] = static_cast<char>(inside >> (24 - 8 * k));
  write_file(path("games.cbi"), index);
  const std::string cbf = read_file(path("games.cbf"));
  write_file(path("more.pgn"), games(1, "M"));

  for (const char* recover : {"-q", "-R"}) {
    Outcome o = run({"-q", recover, "-i", "more.pgn", "games"});
    EXPECT_EQ(o.status, 1) << recover;
    EXPECT_NE(o.out.find("index file \"games.cbi\" is damaged: game 3 ends at byte"), std::string::npos) << o.out;
    EXPECT_EQ(read_file(path("games.cbf")), cbf);
    EXPECT_EQ(read_file(path("games.cbi")), index);
  }
}

// What an interrupted import leaves after the last indexed game holds no
// complete game: it is cut away with a warning, and the import goes on.
TEST_F(Safety, TheRemainsOfAnInterruptedImportAreCutAway) {
  import_games("games", 2);
  const std::string cbf = read_file(path("games.cbf"));
  // A copy of game 1 but for its last byte: a header and part of a record.
  const std::size_t game1 = index_word(read_file(path("games.cbi")), 2) - 3;
  write_file(path("games.cbf"), cbf + cbf.substr(0, game1 - 1));
  write_file(path("more.pgn"), games(1, "M"));
  Outcome o = run({"-q", "-i", "more.pgn", "games"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "warning: cut away " + std::to_string(game1 - 1) +
                      " bytes after the last complete game of \"games.cbf\" (the remains of an interrupted "
                      "import)\n");
  EXPECT_EQ(count_games(export_all("games")), 3u);
  const std::string after = read_file(path("games.cbf"));
  EXPECT_EQ(after.substr(0, cbf.size()), cbf);
}

TEST_F(Safety, ADottedDatabaseNameLosesOneExtensionOnly) {
  write_file(path("in.pgn"), games(2));
  EXPECT_EQ(run({"-q", "-i", "in.pgn", "my.games.cbf"}).status, 0);
  EXPECT_TRUE(fs::exists(path("my.games.cbf")));
  EXPECT_TRUE(fs::exists(path("my.games.cbi")));
  EXPECT_FALSE(fs::exists(path("my.cbf")));
  EXPECT_EQ(count_games(export_all("my.games.cbi")), 2u);
  // Like "games.old", a name without a database extension loses its last one.
  EXPECT_EQ(run({"-q", "-e", "out.pgn", "my.games"}).out, "error opening database my\n");
}

TEST_F(Safety, TestModeCreatesAndChangesNothing) {
  write_file(path("in.pgn"), games(2));
  Outcome o = run({"-i", "-t", "in.pgn", "new"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.find("creating database"), std::string::npos) << o.out;
  EXPECT_EQ(listing(), std::vector<std::string>{"in.pgn"});
}

// An export reads only: the database may belong to somebody else and allow
// reading only. As root, the run drops to user nobody, or the test proves nothing.
TEST_F(Safety, ExportNeedsOnlyReadPermission) {
  import_games("games", 2);
  fs::create_directories(path("out"));
  fs::permissions(path("out"), fs::perms::all);
  for (const char* name : {"games.cbf", "games.cbi"}) {
    fs::permissions(path(name), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  Launch unprivileged;
  unprivileged.as_nobody = true;
  Outcome o = run({"-q", "-e", "out/games.pgn", "games"}, unprivileged);
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(count_games(read_file(path("out/games.pgn"))), 2u);
  // An import needs to write, and says it cannot.
  write_file(path("out/more.pgn"), games(1));
  fs::permissions(path("out/more.pgn"), fs::perms::all);
  Outcome import = run({"-q", "-i", "out/more.pgn", "games"}, unprivileged);
  EXPECT_EQ(import.status, 1);
  EXPECT_NE(import.out.find("games"), std::string::npos) << import.out;
}

// Without -a an export writes beside its file and replaces it only when the
// text is complete; the file keeps its permissions; no temporary file stays.
TEST_F(Safety, AFailedExportLeavesTheOldTextAsItWas) {
  import_games("games", 40);
  const std::string old_text = "[Event \"my own games\"]\n\n1. d4 *\n";
  write_file(path("out.pgn"), old_text);
  fs::permissions(path("out.pgn"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A write that fails part of the way (the file size limit stands in for a full disk).
  Launch limited;
  limited.file_size_limit = 2000;
  Outcome failed = run({"-q", "-e", "out.pgn", "games"}, limited);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "error writing \"out.pgn\"\n");
  EXPECT_EQ(read_file(path("out.pgn")), old_text);

  // A refused run (the database is in use) touches nothing either.
  const int fd = ::open(path("games.cbi").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(run({"-q", "-e", "out.pgn", "games"}).status, 1);
  ::close(fd);
  EXPECT_EQ(read_file(path("out.pgn")), old_text);

  // A complete export replaces the text and keeps the permissions; through a
  // link, the file it points to is replaced.
  fs::create_symlink("out.pgn", path("link.pgn"));
  Outcome done = run({"-q", "-e", "link.pgn", "games"});
  EXPECT_EQ(done.status, 0);
  EXPECT_TRUE(fs::is_symlink(path("link.pgn")));
  EXPECT_EQ(count_games(read_file(path("out.pgn"))), 40u);
  EXPECT_EQ(fs::status(path("out.pgn")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(listing(), (std::vector<std::string>{"games.cbf", "games.cbi", "in.pgn", "link.pgn", "out.pgn"}));

  // A device is written directly.
  EXPECT_EQ(run({"-q", "-e", "/dev/null", "games"}).status, 0);
}

// Ctrl-C in the middle of an import keeps every complete game, says how many,
// and leaves a database the next run accepts.
TEST_F(Safety, AnInterruptedImportKeepsACompleteDatabase) {
  import_games("games", 1);
  ASSERT_EQ(::mkfifo(path("pipe.pgn").c_str(), 0600), 0);
  Launch from_pipe;
  from_pipe.stdin_path = "/dev/null";
  const pid_t pid = start({"-q", "-i", "pipe.pgn", "games"}, from_pipe);
  // The import may stop reading as soon as it is interrupted: a write into
  // the pipe after that fails rather than ending the test.
  const auto old_handler = ::signal(SIGPIPE, SIG_IGN);
  {
    std::ofstream pipe(path("pipe.pgn"), std::ios::binary);
    pipe << games(50, "A") << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipe << games(50, "B") << std::flush;
  }
  ::signal(SIGPIPE, old_handler);
  const Outcome o = finish(pid);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.signal, 0);
  const std::string prefix = "interrupted: ";
  ASSERT_EQ(o.out.rfind(prefix, 0), 0u) << o.out;
  const unsigned long stored = std::stoul(o.out.substr(prefix.size()));
  EXPECT_LE(stored, 100u);
  EXPECT_NE(o.out.find(" games of this run stored\n"), std::string::npos) << o.out;

  // The database holds exactly those games and takes more.
  write_file(path("more.pgn"), games(1, "M"));
  Outcome next = run({"-q", "-i", "more.pgn", "games"});
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(count_games(export_all("games")), 1 + stored + 1);
}

}  // namespace
}  // namespace orvane::cli_test
