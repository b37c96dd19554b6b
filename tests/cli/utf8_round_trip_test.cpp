// A UTF-8 export (-u) reads back into the very database it came from: names,
// event, site, annotator and comments holding every accented letter the
// stored texts have come back as the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "cli_fixture.h"

namespace orvane::cli_test {
namespace {

// The 34 letters of code page 437 that -u writes in UTF-8.
const std::string LETTERS =
    "\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4\u00C5\u00C9"
    "\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00DF";

const std::string GAMES =
    "[Event \"G\u00F6teborg Open\"]\n[Site \"M\u00FCnchen\"]\n[Date \"1985.??.??\"]\n[Round \"3\"]\n"
    "[White \"M\u00FCller, J\u00FCrgen\"]\n[Black \"\u00C5str\u00F6m, \u00C9\"]\n[Result \"1-0\"]\n"
    "[Annotator \"Pe\u00F1a, Jos\u00E9\"]\n\n"
    "{Er\u00F6ffnung: " + LETTERS + "} 1. e4 {Gro\u00DFartig, " + LETTERS + " und so weiter: ein "
    "langer Kommentar, der \u00FCber mehrere Zeilen geht, \u00E0 la fran\u00E7aise} e5 "
    "(1... c5 {Sizilianisch \u00C7\u00C6}) 2. Nf3 1-0\n\n"
    "[Event \"Z\u00FCrich\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n"
    "[White \"Ib\u00E1\u00F1ez\"]\n[Black \"Stra\u00DFer\"]\n[Result \"*\"]\n\n"
    "1. d4 {" + LETTERS + LETTERS + "} d5 *\n\n";

TEST_F(CommandLine, Utf8ExportImportsBackIntoTheSameBytes) {
  write_file(path("games.pgn"), GAMES);
  Outcome o = run({"-q", "-i", "games.pgn", "first"});
  ASSERT_EQ(o.status, 0) << o.out;
  const std::string first_cbf = read_file(path("first.cbf"));

  o = run({"-q", "-e", "-u", "out.pgn", "first"});
  ASSERT_EQ(o.status, 0) << o.out;
  const std::string exported = read_file(path("out.pgn"));
  EXPECT_NE(exported.find("[White \"M\u00FCller, J\u00FCrgen\"]"), std::string::npos) << exported;
  EXPECT_NE(exported.find("[Annotator \"Pe\u00F1a, Jos\u00E9\"]"), std::string::npos) << exported;
  o = run({"-q", "-e", "plain.pgn", "first"});
  EXPECT_NE(read_file(path("plain.pgn")).find("[White \"Mueller, Juergen\"]"), std::string::npos);

  o = run({"-q", "-i", "out.pgn", "second"});
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_TRUE(read_file(path("second.cbf")) == first_cbf);
  EXPECT_TRUE(read_file(path("second.cbi")) == read_file(path("first.cbi")));
}

// -u is an export option; an import accepts it and is not changed by it.
TEST_F(CommandLine, Utf8OptionLeavesImportAlone) {
  write_file(path("games.pgn"), GAMES);
  Outcome plain = run({"-q", "-i", "games.pgn", "plain"});
  Outcome with_u = run({"-q", "-u", "-i", "games.pgn", "with_u"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(with_u.status, 0);
  EXPECT_EQ(with_u.out, plain.out);
  EXPECT_TRUE(read_file(path("with_u.cbf")) == read_file(path("plain.cbf")));
  EXPECT_TRUE(read_file(path("with_u.cbi")) == read_file(path("plain.cbi")));
}

}  // namespace
}  // namespace orvane::cli_test
