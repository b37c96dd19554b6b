// The command among other console tools: "-" for standard input and output,
// compressed text read by its content and written by its name, binary files
// refused, and a closed pipe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace orvane::cli_test {
namespace {

const std::string GAMES =
    "[Event \"E\"]\n[White \"M\\xfcller, R\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n"
    "1. e4 {Good} e5 2. Nf3 (2. f4 exf4) Nc6 1-0\n\n"
    "[Event \"F\"]\n[White \"W\"]\n[Black \"B\"]\n[Result \"0-1\"]\n\n1. d4 d5 2. c4 0-1\n\n";

struct Tool {
  const char* suffix;
  const char* compress;  // a shell command that compresses its standard input
};
const Tool TOOLS[] = {
    {".gz", "gzip -c"}, {".bz2", "bzip2 -c"}, {".xz", "xz -c"}, {".zst", "zstd -q -c"}};

bool have_tool(const std::string& command) {
  return testing_support::have_command(command.substr(0, command.find(' ')));
}

class Pipes : public CommandLine {
 protected:
  // Runs a shell command in the scratch directory; its exit status.
  int shell(const std::string& command) {
    return std::system(("cd '" + dir_.string() + "' && " + command).c_str());
  }
};

// Compressed text imports into exactly the database the plain text gives,
// whatever the file is called, also from standard input, and concatenated.
TEST_F(Pipes, CompressedTextImportsLikeThePlainText) {
  write_file(path("games.pgn"), GAMES);
  ASSERT_EQ(run({"-q", "-i", "games.pgn", "plain"}).status, 0);
  const std::string cbf = read_file(path("plain.cbf"));
  const std::string cbi = read_file(path("plain.cbi"));
  int tried = 0;
  for (const Tool& tool : TOOLS) {
    if (!have_tool(tool.compress)) continue;
    ++tried;
    const std::string packed = std::string("packed") + tool.suffix;
    ASSERT_EQ(shell(std::string(tool.compress) + " games.pgn > " + packed), 0);
    ASSERT_EQ(shell(std::string(tool.compress) + " games.pgn > noname.txt"), 0);
    ASSERT_EQ(shell("cat " + packed + " " + packed + " > twice" + tool.suffix), 0);
    for (const std::string& name : {packed, std::string("noname.txt")}) {
      fs::remove(path("db.cbf"));
      fs::remove(path("db.cbi"));
      Outcome o = run({"-q", "-i", name, "db"});
      EXPECT_EQ(o.status, 0) << name << o.out;
      EXPECT_EQ(read_file(path("db.cbf")), cbf) << name;
      EXPECT_EQ(read_file(path("db.cbi")), cbi) << name;
    }
    fs::remove(path("db.cbf"));
    fs::remove(path("db.cbi"));
    Launch from_stdin;
    from_stdin.stdin_path = packed;
    EXPECT_EQ(run({"-q", "-i", "-", "db"}, from_stdin).status, 0) << tool.suffix;
    EXPECT_EQ(read_file(path("db.cbf")), cbf) << tool.suffix;
    // Every member of a concatenated file is read.
    Outcome twice = run({"-i", "twice" + std::string(tool.suffix), "db"});
    EXPECT_NE(twice.out.find("game: 4   \n"), std::string::npos) << twice.out;
  }
  if (tried == 0) GTEST_SKIP() << "no compression tools here";
}

// Damaged compressed data ends the import with an error that names the line of
// the text reached; the games before it are stored, the one it cut is not.
TEST_F(Pipes, TruncatedCompressedTextIsAnError) {
  if (!have_tool("gzip")) GTEST_SKIP() << "no gzip here";
  // Games that differ, so that the compressed text is long enough to cut.
  std::string many;
  for (int i = 0; i < 2000; ++i) {
    many += "[Event \"E" + std::to_string(i * 7919 % 10007) + "\"]\n[Result \"*\"]\n\n1. e4 {" +
            std::to_string(i * 104729 % 1000003) + "} *\n\n";
  }
  write_file(path("games.pgn"), many);
  ASSERT_EQ(shell("gzip -c games.pgn > full.gz && head -c $(( $(stat -c %s full.gz) / 2 )) full.gz > cut.gz"), 0);
  Outcome o = run({"-q", "-i", "cut.gz", "db"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.rfind("cut.gz(", 0), 0u) << o.out;
  EXPECT_NE(o.out.find("): compressed data ends too soon\n"), std::string::npos) << o.out;
  // The database holds whole games only, and takes more.
  Outcome more = run({"-q", "-i", "games.pgn", "db"});
  EXPECT_EQ(more.status, 0) << more.out;
}

TEST_F(Pipes, BinaryFilesAreRefused) {
  write_file(path("games.pgn"), GAMES);
  ASSERT_EQ(run({"-q", "-i", "games.pgn", "db"}).status, 0);
  write_file(path("archive.zip"), std::string("PK\x03\x04", 4) + std::string(100, 'x'));
  const std::pair<const char*, const char*> cases[] = {
      {"db.cbf", "\"db.cbf\" is not a text file ("},
      {"db.cbi", "\"db.cbi\" is not a text file ("},
      {"archive.zip", "\"archive.zip\" is not a text file (zip archive)\n"},
  };
  for (const auto& [name, message] : cases) {
    // Imported into a database of its own: a database file is no text either way.
    Outcome o = run({"-q", "-i", name, "other"});
    EXPECT_EQ(o.status, 1) << name;
    EXPECT_EQ(o.out.rfind(message, 0), 0u) << name << ": " << o.out;
  }
}

// Export to "-": the text alone on standard output, messages and progress on
// standard error; compressed exports decompress to the plain text.
TEST_F(Pipes, ExportToStandardOutputAndCompressedFiles) {
  write_file(path("games.pgn"), GAMES);
  ASSERT_EQ(run({"-q", "-i", "games.pgn", "db"}).status, 0);
  ASSERT_EQ(run({"-q", "-e", "plain.pgn", "db"}).status, 0);
  const std::string plain = read_file(path("plain.pgn"));

  Outcome out = run({"-e", "-", "db"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, plain);
  EXPECT_NE(out.err.find("Orvane/32"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("100%\r"), std::string::npos) << out.err;
  // A file named "-" is written "./-".
  EXPECT_EQ(run({"-q", "-e", "./-", "db"}).status, 0);
  EXPECT_EQ(read_file(path("-")), plain);

  const struct {
    const char* suffix;
    const char* decompress;
  } formats[] = {{".gz", "gzip -dc"}, {".bz2", "bzip2 -dc"}, {".xz", "xz -dc"}, {".zst", "zstd -q -dc"}};
  for (const auto& f : formats) {
    if (!have_tool(f.decompress)) continue;
    const std::string name = std::string("out.pgn") + f.suffix;
    EXPECT_EQ(run({"-q", "-e", name, "db"}).status, 0) << name;
    EXPECT_EQ(run({"-q", "-e", "-a", name, "db"}).status, 0) << name;  // a second member
    ASSERT_EQ(shell(std::string(f.decompress) + " " + name + " > back.pgn"), 0) << name;
    EXPECT_EQ(read_file(path("back.pgn")), plain + plain) << name;
  }
}

// The name given on the command line decides the compression, also when it
// is a symbolic link to a file named otherwise (whose place the new text takes).
TEST_F(Pipes, TheNameGivenDecidesTheCompressionThroughALink) {
  write_file(path("games.pgn"), GAMES);
  ASSERT_EQ(run({"-q", "-i", "games.pgn", "db"}).status, 0);
  write_file(path("blob"), "old");
  write_file(path("x.gz"), "old");
  ASSERT_EQ(shell("ln -s blob out.pgn.gz && ln -s x.gz out.pgn"), 0);
  ASSERT_EQ(run({"-q", "-e", "out.pgn.gz", "db"}).status, 0);
  ASSERT_EQ(run({"-q", "-e", "out.pgn", "db"}).status, 0);
  EXPECT_EQ(read_file(path("blob")).substr(0, 2), "\x1f\x8b");  // gzip data
  EXPECT_EQ(read_file(path("x.gz")).substr(0, 1), "[");           // plain text
}

// A reader that stops early (| head) ends the export at once, without a
// message, as by SIGPIPE.
TEST_F(Pipes, AClosedPipeEndsTheExportSilently) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += GAMES;
  write_file(path("games.pgn"), many);
  ASSERT_EQ(run({"-q", "-i", "games.pgn", "db"}).status, 0);
  write_file(path("pipe.sh"), "\"$1\" -q -e - db 2>err.txt | head -c 100 >/dev/null\n"
                             "echo \"${PIPESTATUS[0]}\" > status.txt\n");
  ASSERT_EQ(shell("bash pipe.sh '" + std::string(ORVANE_BINARY) + "'"), 0);
  EXPECT_EQ(read_file(path("status.txt")), "141\n");  // 128 + SIGPIPE
  EXPECT_EQ(read_file(path("err.txt")), "");
}

}  // namespace
}  // namespace orvane::cli_test
