// The command as a user runs it: orvane32 in a scratch directory, with its
// standard output, the files it leaves and its exit status compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace orvane::cli_test {
namespace {

// "version <text> [Mmm dd yyyy hh:mm:ss]": a three-letter month, the day (padded
// with a blank below 10), the four-digit year and the time of the build.
bool is_version_line(const std::string& line) {
  const std::string prefix = "version ";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  const std::size_t open = line.find(" [", prefix.size());
  if (open == std::string::npos || open == prefix.size()) return false;
  const std::string stamp = line.substr(open + 2);
  const std::string shape = "Mmm dd yyyy hh:mm:ss]";
  if (stamp.size() != shape.size()) return false;
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::size_t month = months.find(stamp.substr(0, 3));
  if (month == std::string::npos || month % 3 != 0) return false;
  for (std::size_t i = 3; i < shape.size(); ++i) {
    const char want = shape[i];
    const char got = stamp[i];
    const bool digit = got >= '0' && got <= '9';
    if (want == 'd' && i == 4) {
      if (!digit && got != ' ') return false;  // a day below 10 is padded with a blank
    } else if (want == 'd' || want == 'y' || want == 'h' || want == 'm' || want == 's') {
      if (!digit) return false;
    } else if (got != want) {
      return false;
    }
  }
  return true;
}

const char* const USAGE_TEXT =
    "usage: orvane32 -e|-i [options] ascii-file database\n"
    "  -e = export (ChessBase to ASCII)   -i = import (ASCII to ChessBase)\n"
    "options:\n"
    "  -F file\tOutput error messages to file, rather than screen\n"
    "  -r x-y\tspecify first and last game to convert\n"
    "  -q\t\tquiet\n"
    "  -s\t\tstrip comments\n"
    "  -S\t\tstrip variations\n"
    "  -j n\t\tuse n threads (default: every CPU this run may use)\n"
    "export-only options:\n"
    "  -a\t\topen ascii-file in \"append\" mode\n"
    "  -c char|value\tspecify 'comment start' character\n"
    "  -C char|value\tspecify 'comment end' character\n"
    "  -d type\tspecify diagram type (default is \"8x8\")\n"
    "  -f format\tspecify export format (default is \"pgn\")\n"
    "  -k\t\tIgnore ChessBase game checksum errors\n"
    "  -u\t\twrite names and comments in UTF-8\n"
    "  -v char|value\tspecify 'variation start' character\n"
    "  -V char|value\tspecify 'variation end' character\n"
    "import-only options:\n"
    "  -E\t\tdon't enforce 180-move limit (for CB-for-Windows/Atari-CB)\n"
    "  -I\t\tmake errors non-fatal (ignore errors)\n"
    "  -l\t\tallow long comments (for CB-for-Windows)\n"
    "  -L line\tstart reading ascii-file at line given (1 onwards)\n"
    "  -R\t\trecover games written past the end of the index\n"
    "  -t\t\ttest mode; parse ascii-file without adding to database\n";


TEST_F(CommandLine, UsageTextForBadOptionMissingArgumentAndOperandCount) {
  const std::vector<std::vector<std::string>> cases = {
      {"-e", "-x", "a.pgn", "db"},   // letter not in the option string
      {"-i", "a.pgn", "db", "-e:"},  // still an operand: three operands
      {"-e", "a.pgn", "db", "-r"},   // three operands
      {"-e", "-r"},                  // -r without its argument
      {"-e", "a.pgn"},               // one operand
      {"-e"},
      {"-i", "--", "a.pgn"},
      {"-q", "-e", "-", "a", "b"},  // a lone "-" is an operand
  };
  for (const auto& args : cases) {
    Outcome o = run(args);
    EXPECT_EQ(o.status, 1) << args[0] << " " << args[1];
    EXPECT_EQ(o.out, USAGE_TEXT) << args[0] << " " << args[1];
    EXPECT_EQ(o.err, "");
  }
  EXPECT_TRUE(listing().empty());
}

TEST_F(CommandLine, OptionTableMessages) {
  const std::string comment_lines =
      "invalid comment character specifier \"x\"\n"
      "characters should be specified as either a character enclosed\n"
      "in quotes (e.g 'A') or as its decimal value (e.g 65)\n";
  const std::string variation_lines =
      "invalid variation character specifier \"''\"\n"
      "characters should be specified as either a character enclosed\n"
      "in quotes (e.g 'A') or as its decimal value (e.g 65)\n";
  const std::string format_lines =
      "invalid format specifier: valid specifiers are:\n"
      "\"cb\"\t\tChessBase-format\n"
      "\"pgn\"\t\tPortable Game Notation\n"
      "\"pgn_no_nag\"\tPortable Game Notation (without NAGs)\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"-e", "-e", "a.pgn", "db"}, "specify either \"-e\" or \"-i\"\n"},
      {{"-i", "-e", "a.pgn", "db"}, "specify either \"-e\" or \"-i\"\n"},
      {{"a.pgn", "db", "-e"}, "you must specify \"-e\" to export or \"-i\" to import\n"},
      {{"-q", "a.pgn"}, "you must specify \"-e\" to export or \"-i\" to import\n"},
      {{"-i", "-L", "12x", "a.pgn", "db"}, "invalid line number \"12x\"\n"},
      {{"-i", "-L", "-3", "a.pgn", "db"}, "invalid line number \"-3\"\n"},
      {{"-i", "-L0", "a.pgn", "db"}, "line number must start at 1\n"},
      {{"-i", "-j", "0", "a.pgn", "db"}, "invalid thread count \"0\"\n"},
      {{"-e", "-j65", "a.pgn", "db"}, "invalid thread count \"65\"\n"},
      {{"-e", "-r", "9-5", "a.pgn", "db"}, "invalid range\n"},
      {{"-e", "-r0", "a.pgn", "db"}, "invalid range\n"},
      {{"-e", "-c", "x", "a.pgn", "db"}, comment_lines},
      {{"-e", "-Cx", "a.pgn", "db"}, comment_lines},
      {{"-e", "-V", "''", "a.pgn", "db"}, variation_lines},
      {{"-e", "-f", "html", "a.pgn", "db"}, format_lines},
      {{"-q", "-e", "a.pgn", "db"}, "error opening database db\n"},
      {{"-q", "-e", "a.pgn", "db.cbf"}, "error opening database db\n"},
  };
  for (const auto& c : cases) {
    Outcome o = run(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(o.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(o.err, "");
  }
  // No run above got as far as creating or writing anything.
  EXPECT_TRUE(listing().empty());

  // The diagram kinds and their error lines belong to the export; here only
  // that a bad one ends the run.
  Outcome diagram = run({"-e", "-d", "9x9", "a.pgn", "db"});
  EXPECT_EQ(diagram.status, 1);
  EXPECT_NE(diagram.out, "");
}

TEST_F(CommandLine, BannerAndCreationOnImport) {
  Outcome o = run({"-i", "missing.pgn", "games"});
  EXPECT_EQ(o.status, 1);
  // Two banner lines: the program's name, then the version and the build's date
  // and time in brackets ("version 0.1.0 [Dec  6 2026 08:16:49]").
  const std::size_t first_end = o.out.find('\n');
  ASSERT_NE(first_end, std::string::npos) << o.out;
  const std::size_t second_end = o.out.find('\n', first_end + 1);
  ASSERT_NE(second_end, std::string::npos) << o.out;
  EXPECT_EQ(o.out.compare(0, 9, "Orvane/32"), 0) << o.out;
  EXPECT_TRUE(is_version_line(o.out.substr(first_end + 1, second_end - first_end - 1))) << o.out;
  EXPECT_EQ(o.out.substr(second_end + 1), "creating database games\nerror opening \"missing.pgn\"\n");
  // The database is there even though the text file could not be opened.
  EXPECT_EQ(read_file(path("games.cbf")), "");
  EXPECT_EQ(read_file(path("games.cbi")), EMPTY_INDEX);
  EXPECT_EQ(listing(), (std::vector<std::string>{"games.cbf", "games.cbi"}));

  // Quiet: no banner and no creation line.
  Outcome quiet = run({"-q", "-i", "missing.pgn", "other.cbf"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "error opening \"missing.pgn\"\n");
  EXPECT_EQ(read_file(path("other.cbi")), EMPTY_INDEX);
}

TEST_F(CommandLine, DatabaseNamedWithOrWithoutExtension) {
  create_empty_database("games.cbf", "games");
  EXPECT_EQ(listing(), (std::vector<std::string>{"games.cbf", "games.cbi"}));

  // An empty database exports nothing, without an error, under either name.
  for (const std::string name : {"games", "games.cbf", "games.cbi", "./games"}) {
    Outcome o = run({"-q", "-e", "out.pgn", name});
    EXPECT_EQ(o.status, 0) << name;
    EXPECT_EQ(o.out, "") << name;
    EXPECT_TRUE(fs::exists(path("out.pgn"))) << name;
    EXPECT_EQ(read_file(path("out.pgn")), "") << name;
    fs::remove(path("out.pgn"));
  }
  Outcome range = run({"-q", "-e", "-r", "8-", "out.pgn", "games"});
  EXPECT_EQ(range.status, 0);
  EXPECT_EQ(range.out, "");
  EXPECT_EQ(read_file(path("games.cbi")), EMPTY_INDEX);
}

TEST_F(CommandLine, SlashSeparatesDirectories) {
  fs::create_directories(path("db.d"));
  create_empty_database("db.d/games", "db.d/games");  // the dot of the directory is no extension
  EXPECT_TRUE(fs::exists(path("db.d/games.cbf")));
  EXPECT_EQ(read_file(path("db.d/games.cbi")), EMPTY_INDEX);
  EXPECT_EQ(listing(), std::vector<std::string>{"db.d"});
  Outcome o = run({"-q", "-e", "out.pgn", "db.d/games.cbi"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
}

TEST_F(CommandLine, LoneDatabaseFileSurvivesImport) {
  const std::string precious("\x12\x34 some games \xff\x00 nobody else has", 31);
  struct Case {
    const char* present;
    const char* missing;
    std::string out;
  };
  const Case cases[] = {
      {"games.cbf", "games.cbi",
       "error opening file \"games.cbi\"\n"
       "not creating database games: \"games.cbf\" already exists\n"},
      {"games.cbi", "games.cbf",
       "error opening file \"games.cbf\"\n"
       "not creating database games: \"games.cbi\" already exists\n"},
  };
  write_file(path("in.pgn"), "");
  for (const auto& c : cases) {
    write_file(path(c.present), precious);
    Outcome o = run({"-q", "-i", "in.pgn", "games"});
    EXPECT_EQ(o.status, 1) << c.present;
    EXPECT_EQ(o.out, c.out) << c.present;
    EXPECT_EQ(read_file(path(c.present)), precious) << c.present;
    EXPECT_FALSE(fs::exists(path(c.missing))) << c.present;
    fs::remove(path(c.present));
  }
}

TEST_F(CommandLine, DamagedIndexIsRefused) {
  const std::string games = "game bytes that stay as they are";
  const std::string short_index("\x00\x00\x00", 3);
  for (const char* mode : {"-i", "-e"}) {
    write_file(path("games.cbf"), games);
    write_file(path("games.cbi"), short_index);
    write_file(path("in.pgn"), "");
    Outcome o = run({"-q", mode, "in.pgn", "games"});
    EXPECT_EQ(o.status, 1) << mode;
    EXPECT_NE(o.out.find("games.cbi"), std::string::npos) << mode << ": " << o.out;
    EXPECT_EQ(read_file(path("games.cbf")), games) << mode;
    EXPECT_EQ(read_file(path("games.cbi")), short_index) << mode;
    EXPECT_EQ(read_file(path("in.pgn")), "") << mode;
  }
}

TEST_F(CommandLine, TextFileMustNotBeADatabaseFile) {
  create_empty_database("games", "games");
  for (const char* text : {"games.cbi", "games.cbf", "./games.cbi"}) {
    for (const char* mode : {"-e", "-i"}) {
      Outcome o = run({"-q", mode, text, "games"});
      EXPECT_EQ(o.status, 1) << mode << " " << text;
      EXPECT_EQ(o.out, std::string("text file \"") + text + "\" is a file of database games\n");
    }
  }
  EXPECT_EQ(read_file(path("games.cbi")), EMPTY_INDEX);
  EXPECT_EQ(read_file(path("games.cbf")), "");

  // Also when the database does not exist yet: nothing is created.
  Outcome o = run({"-q", "-i", "new.cbf", "new"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "text file \"new.cbf\" is a file of database new\n");
  EXPECT_FALSE(fs::exists(path("new.cbf")));
}

TEST_F(CommandLine, ErrorFile) {
  // Messages of the run go to the end of the file; the screen stays empty.
  write_file(path("errors.txt"), "earlier run\n");
  Outcome later = run({"-F", "errors.txt", "-q", "-e", "a.pgn", "db"});
  EXPECT_EQ(later.status, 1);
  EXPECT_EQ(later.out, "");
  EXPECT_EQ(read_file(path("errors.txt")), "earlier run\nerror opening database db\n");

  // The file is opened once the operands show it is none of the run's own
  // files: what is said before that goes to the screen.
  Outcome usage = run({"-F", "errors.txt", "-e", "a.pgn"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, USAGE_TEXT);
  Outcome early = run({"-F", "late.txt", "-e", "-e", "a.pgn", "db"});
  EXPECT_EQ(early.out, "specify either \"-e\" or \"-i\"\n");
  EXPECT_FALSE(fs::exists(path("late.txt")));

  // With two, the last one counts.
  Outcome two = run({"-F", "one.txt", "-F", "two.txt", "-q", "-e", "a.pgn", "db"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out, "");
  EXPECT_FALSE(fs::exists(path("one.txt")));
  EXPECT_EQ(read_file(path("two.txt")), "error opening database db\n");

  // A file that cannot be opened: said on the screen, and the run goes on.
  Outcome bad = run({"-F", "no/such/dir/errors.txt", "-q", "-e", "a.pgn", "db"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out,
            "Couldn't open error file \"no/such/dir/errors.txt\"; using standard output\n"
            "error opening database db\n");
}

// Messages appended to the index or the text would damage them: -F may name
// none of the run's files, and the refusal writes nothing into any of them.
TEST_F(CommandLine, ErrorFileMustNotBeOneOfTheRunsFiles) {
  create_empty_database("games", "games");
  write_file(path("a.pgn"), "[Event \"E\"]\n1. e4 *\n");
  const struct {
    const char* error_file;
    const char* mode;
    const char* message;
  } cases[] = {
      {"games.cbi", "-i", "error file \"games.cbi\" is a file of database games\n"},
      {"./games.cbf", "-e", "error file \"./games.cbf\" is a file of database games\n"},
      {"a.pgn", "-i", "error file \"a.pgn\" is the text file\n"},
      {"a.pgn", "-e", "error file \"a.pgn\" is the text file\n"},
  };
  for (const auto& c : cases) {
    Outcome o = run({"-F", c.error_file, c.mode, "a.pgn", "games"});
    EXPECT_EQ(o.status, 1) << c.error_file << " " << c.mode;
    EXPECT_EQ(o.out, c.message) << c.error_file << " " << c.mode;
  }
  EXPECT_EQ(read_file(path("games.cbi")), EMPTY_INDEX);
  EXPECT_EQ(read_file(path("games.cbf")), "");
  EXPECT_EQ(read_file(path("a.pgn")), "[Event \"E\"]\n1. e4 *\n");
}

TEST_F(CommandLine, TextFileModes) {
  create_empty_database("games", "games");
  // Export truncates the text file, or appends to it with -a.
  write_file(path("out.pgn"), "kept?\n");
  EXPECT_EQ(run({"-q", "-e", "-a", "out.pgn", "games"}).status, 0);
  EXPECT_EQ(read_file(path("out.pgn")), "kept?\n");
  EXPECT_EQ(run({"-q", "-e", "out.pgn", "games"}).status, 0);
  EXPECT_EQ(read_file(path("out.pgn")), "");

  // Import only reads: a text file that is missing is not created.
  Outcome o = run({"-q", "-i", "missing.pgn", "games"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "error opening \"missing.pgn\"\n");
  EXPECT_FALSE(fs::exists(path("missing.pgn")));

  // An export whose text file cannot be made.
  Outcome e = run({"-q", "-e", "no/such/dir/out.pgn", "games"});
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "error opening \"no/such/dir/out.pgn\"\n");
}

TEST_F(CommandLine, ImportedGamesExportWithinTheRange) {
  const std::string example = std::string(ORVANE_TEST_DATA_DIR) + "/example.pgn";
  Outcome import = run({"-q", "-l", "-i", example, "games"});
  ASSERT_EQ(import.status, 0) << import.out;
  EXPECT_EQ(read_file(path("games.cbi")).size(), 16u);  // two games: the count word and three offsets

  // 8- on two games is narrowed to game 2.
  Outcome last = run({"-q", "-e", "-r", "8-", "last.pgn", "games"});
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(last.out, "");
  const std::string text = read_file(path("last.pgn"));
  EXPECT_EQ(text.find("Anand"), std::string::npos);
  EXPECT_NE(text.find("[White \"Howell, David\"]"), std::string::npos) << text;

  // Output that cannot be written is reported once, and the run fails.
  if (fs::exists("/dev/full")) {
    Outcome full = run({"-q", "-e", "/dev/full", "games"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "error writing \"/dev/full\"\n");
  }
}

}  // namespace
}  // namespace orvane::cli_test
