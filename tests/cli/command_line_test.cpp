// The option scanner, the parsers of option arguments and the file-name helpers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "base/messages.h"
#include "cli/options.h"
#include "cli/run.h"
#include "test_support.h"

namespace orvane {
namespace {

// An argument list that get_option can scan, with the program name first.
struct Args {
  // The order matters: the program name goes in before any pointer is taken, because the insertion
  // moves the strings and would leave earlier pointers dangling. For the same reason storage must
  // not change afterwards, and a copied Args would still point into the strings of the one it was
  // copied from. The closing null gives the scanner the argv[argc] == nullptr that main receives.
  explicit Args(std::vector<std::string> words) : storage(std::move(words)) {
    storage.insert(storage.begin(), "orvane32");
    for (auto& word : storage) pointers.push_back(word.data());
    pointers.push_back(nullptr);
  }
  // Counts storage rather than pointers, which is one longer because of its closing null.
  int argc() const { return static_cast<int>(storage.size()); }
  char** argv() { return pointers.data(); }

  // Owns the characters that pointers refers to, so an Args has to outlive every scan of its
  // argv().
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

using testing_support::CapturedMessages;

struct Scanned {
  std::vector<std::pair<int, std::string>> options;  // letter and argument, up to -1
  int first_operand = 0;
};

// Calls get_option as a program's main loop would and records each letter with its argument,
// including the '?' of a refused option. The scanner keeps its position between calls, so it is
// made once, outside the loop.
Scanned scan(std::vector<std::string> words) {
  Args args(std::move(words));
  OptionScanner scanner;
  Scanned result;
  // No case yields more than two options, so 20 calls are ample. The bound turns a scanner that
  // never returns -1 into a failed comparison instead of a test that hangs.
  for (int guard = 0; guard < 20; ++guard) {
    int letter = get_option(scanner, args.argc(), args.argv(), OPTION_STRING);
    if (letter == -1) break;
    result.options.emplace_back(letter, scanner.option_argument);
  }
  result.first_operand = scanner.option_index;
  return result;
}

using Seen = std::vector<std::pair<int, std::string>>;

// The index tells whether an argument was attached or taken from the next element. "-r5-9" fills
// element 1 alone, so the operands start at 2; "-r" "5-9" fills elements 1 and 2, so they start at
// 3. For "-q-" the index stays at 1, on the very element whose 'q' was already delivered.
TEST(GetOption, ScansLettersArgumentsAndTheEndOfOptions) {
  struct Case {
    std::vector<std::string> words;
    Seen options;
    int first_operand;  // index into the full argument list (program name is 0)
  };
  const Case cases[] = {
      {{"-qs", "a", "b"}, {{'q', ""}, {'s', ""}}, 2},
      {{"-r5-9", "a"}, {{'r', "5-9"}}, 2},
      {{"-r", "5-9", "a"}, {{'r', "5-9"}}, 3},
      {{"-qr", "5"}, {{'q', ""}, {'r', "5"}}, 3},
      {{"-c", "-65", "a"}, {{'c', "-65"}}, 3},  // the next element, whatever it looks like
      {{"-", "a"}, {}, 1},                      // a lone "-" is the first operand
      {{"-e", "-", "a"}, {{'e', ""}}, 2},
      {{"--", "-q", "a"}, {}, 2},  // "--" is skipped and ends the options
      {{"--x", "-q"}, {}, 2},      // so is anything beginning with "--"
      {{"a", "-e"}, {}, 1},        // options after the operands are operands
      {{"-x", "a"}, {{'?', ""}}, 2},
      {{"-e", "-r"}, {{'e', ""}, {'?', ""}}, 3},  // -r without its argument
      {{"-q:"}, {{'q', ""}, {'?', ""}}, 2},        // ':' is never an option letter
      {{"-q-", "a"}, {{'q', ""}}, 1},              // '-' inside a group ends the options there
      {{}, {}, 1},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& w : c.words) label += w + " ";
    Scanned s = scan(c.words);
    EXPECT_EQ(s.options, c.options) << label;
    EXPECT_EQ(s.first_operand, c.first_operand) << label;
  }
}

// Decimal values are reduced to one byte: 300 - 256 = 44, which is ',', and 256 becomes 0. In
// "'''" the middle quote is the character meant. Results are therefore 0 to 255, which leaves -1
// free to report an error.
TEST(ParseCharSpec, QuotedCharactersAndValues) {
  const std::pair<const char*, int> cases[] = {
      {"'x'", 'x'}, {"'''", '\''}, {"123", '{'}, {"300", ','}, {"65", 'A'},
      {"256", 0},   {"-65", 'A'},  // a sign is stepped over
  };
  for (const auto& [argument, expected] : cases) {
    CapturedMessages captured;
    EXPECT_EQ(parse_char_spec(captured.messages, argument, "comment"), expected) << argument;
    EXPECT_EQ(captured.errors(), "") << argument;
  }
}

// Refused are a bare character that is no number, quotes around nothing, quotes around two
// characters, and an empty argument. The third parameter changes nothing but the wording of the
// first line, so both option pairs share one parser.
TEST(ParseCharSpec, BadArgumentsPrintThreeLines) {
  const std::pair<const char*, const char*> cases[] = {{"x", "comment"}, {"''", "variation"},
                                                       {"", "comment"},  {"'ab'", "comment"}};
  for (const auto& [argument, word] : cases) {
    CapturedMessages captured;
    EXPECT_EQ(parse_char_spec(captured.messages, argument, word), -1) << argument;
    EXPECT_EQ(captured.errors(), std::string("invalid ") + word + " character specifier \"" + argument +
                                   "\"\n"
                                   "characters should be specified as either a character enclosed\n"
                                   "in quotes (e.g 'A') or as its decimal value (e.g 65)\n");
  }
}

struct ScanResult {
  int result;
  Options options;
  std::string messages;
};

// Takes the path of a real command line as far as the finished options. The messages are read
// last, so they cover both the scan and the default format.
ScanResult scan_into_options(std::vector<std::string> words) {
  Args args(std::move(words));
  CapturedMessages captured;
  OptionScanner scanner;
  ScanResult r;
  r.result = scan_options(r.options, captured.messages, scanner, args.argc(), args.argv());
  // Without -f no format has been chosen yet, so the default is filled in once every letter has
  // been seen. It has to leave a format given by -f alone, as the "cb" cases show.
  if (r.result == 0) set_default_format(r.options);
  r.messages = captured.errors();
  return r;
}

// An -f fills the delimiters that are still 0 at the moment it is scanned, and a later letter
// overwrites them. With "-c 60 -f cb -C 62", 60 sets '<', cb adds '[' and ']' but no comment end,
// and 62 then sets '>', giving "<>[]". In the last case pgn_no_nag has already filled all four, so
// cb finds nothing to set.
TEST(SetExportFormat, DefaultsFillOnlyUnsetDelimiters) {
  struct Case {
    std::vector<std::string> words;
    int format;
    bool no_nags;
    // Five elements, because a four-character literal brings its closing null. The cb rows are
    // spelled out as lists since their first delimiters are 0, meaning none.
    const char delimiters[5];  // comment start, end, variation start, end
  };
  const Case cases[] = {
      {{"-e"}, FORMAT_PGN, false, "{}()"},
      {{"-i"}, FORMAT_PGN, false, "{}()"},  // import gets them too, unread
      {{"-f", "pgn"}, FORMAT_PGN, false, "{}()"},
      {{"-f", "pgn_no_nag"}, FORMAT_PGN, true, "{}()"},
      {{"-f", "cb"}, FORMAT_CB, false, {0, 0, '[', ']', 0}},
      {{"-v", "'<'", "-f", "cb"}, FORMAT_CB, false, {0, 0, '<', ']', 0}},
      {{"-f", "cb", "-v", "'<'"}, FORMAT_CB, false, {0, 0, '<', ']', 0}},
      {{"-c", "60", "-f", "cb", "-C", "62"}, FORMAT_CB, false, "<>[]"},
      {{"-c", "'<'", "-f", "pgn"}, FORMAT_PGN, false, "<}()"},
      {{"-f", "pgn_no_nag", "-f", "cb"}, FORMAT_CB, true, "{}()"},  // cb leaves no_nags as it was
  };
  for (const auto& c : cases) {
    ScanResult r = scan_into_options(c.words);
    ASSERT_EQ(r.result, 0) << c.words[0];
    EXPECT_EQ(r.options.export_format, c.format) << c.words[0];
    EXPECT_EQ(r.options.no_nags, c.no_nags) << c.words[0];
    // Must keep the order of Case::delimiters, because the loop compares the two by index.
    const std::uint8_t got[4] = {r.options.comment_start, r.options.comment_end,
                                 r.options.variation_start, r.options.variation_end};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(got[i], static_cast<std::uint8_t>(c.delimiters[i])) << c.words[0] << " delimiter " << i;
    }
  }
}

// Format names are case-sensitive: "PGN" is refused although "pgn" is valid.
TEST(SetExportFormat, UnknownFormatListsTheValidOnes) {
  ScanResult r = scan_into_options({"-f", "PGN"});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.messages,
            "invalid format specifier: valid specifiers are:\n"
            "\"cb\"\t\tChessBase-format\n"
            "\"pgn\"\t\tPortable Game Notation\n"
            "\"pgn_no_nag\"\tPortable Game Notation (without NAGs)\n");
}

// Each end is parsed from the whole argument by its own function, and 0 marks an end that is
// refused. One end can be good while the other is not: "5-9-12" gives 5 and 0, "--5" gives 1 and
// 0, and an empty argument gives 0 with an open end. A caller has to check both.
TEST(Range, FirstAndLast) {
  struct Case {
    const char* argument;
    std::uint32_t first;
    std::uint32_t last;
  };
  const Case cases[] = {
      {"5", 5, 5},        {"5-9", 5, 9},         {"-9", 1, 9},          {"5-", 5, RANGE_TO_END},
      {"-", 1, RANGE_TO_END}, {"0", 0, 0},       {"5-0", 5, 0},         {"9-5", 9, 5},
      {"5-9-12", 5, 0},   {"x", 0, 0},           {"5x", 0, 0},          {"5-x", 5, 0},
      {"--5", 1, 0},      {"", 0, RANGE_TO_END}, {"4294967296-", 0, RANGE_TO_END},
      {"1-4294967296", 1, 0},  // too large: refused rather than wrapped to 0 or 1
      {"4294967295", 4294967295u, 4294967295u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_range_first(c.argument), c.first) << c.argument;
    EXPECT_EQ(parse_range_last(c.argument), c.last) << c.argument;
  }
}

// The refusals follow from the pairs in the test above: "0" and "x" have a first game of 0, "5-0"
// and "5-9-12" a last game of 0, and "9-5" runs backwards.
TEST(Range, OptionAcceptsOnlyAscendingValidRanges) {
  const std::pair<const char*, bool> cases[] = {
      {"5", true},   {"5-9", true}, {"-9", true},    {"5-", true}, {"-", true},
      {"0", false},  {"5-0", false}, {"9-5", false}, {"5-9-12", false}, {"x", false},
  };
  for (const auto& [argument, valid] : cases) {
    ScanResult r = scan_into_options({"-r", argument});
    EXPECT_EQ(r.result, valid ? 0 : -1) << argument;
    EXPECT_EQ(r.messages, valid ? "" : "invalid range\n") << argument;
  }
  // Attached to its letter, the '-' belongs to the argument of -r; it does not end the group as it
  // does in "-q-".
  ScanResult r = scan_into_options({"-r-9"});
  EXPECT_EQ(r.options.first_game, 1u);
  EXPECT_EQ(r.options.last_game, 9u);
}

// An empty argument reads as 0 and so gets the message about starting at 1, not the one about an
// invalid number. The largest 32-bit value is accepted and the next one refused, as is a number
// too long even for 64 bits.
TEST(StartLine, ValuesAndRefusals) {
  struct Case {
    const char* argument;
    int result;
    std::uint32_t line;
    const char* message;
  };
  const Case cases[] = {
      {"12", 0, 12, ""},
      {" +7", 0, 7, ""},  // strtol's rules: leading blanks and a sign
      {"4294967295", 0, 4294967295u, ""},
      {"0", -1, 0, "line number must start at 1\n"},
      {"", -1, 0, "line number must start at 1\n"},
      {"12x", -1, 0, "invalid line number \"12x\"\n"},
      {"-3", -1, 0, "invalid line number \"-3\"\n"},
      {"4294967296", -1, 0, "invalid line number \"4294967296\"\n"},
      {"99999999999999999999999", -1, 0, "invalid line number \"99999999999999999999999\"\n"},
  };
  for (const auto& c : cases) {
    ScanResult r = scan_into_options({"-L", c.argument});
    EXPECT_EQ(r.result, c.result) << c.argument;
    EXPECT_EQ(r.messages, c.message) << c.argument;
    // After a refusal the stored line is not compared, so the 0 in those rows is only a filler.
    if (c.result == 0) {
      EXPECT_EQ(r.options.start_line, c.line) << c.argument;
    }
  }
}

// Accepted counts run from 1 to 64. Unlike -L, an empty argument is reported here as invalid like
// any other bad value.
TEST(ThreadCount, ValuesAndRefusals) {
  struct Case {
    const char* argument;
    int result;
    int threads;
  };
  const Case cases[] = {
      {"1", 0, 1}, {"2", 0, 2}, {"64", 0, 64}, {"0", -1, 0}, {"65", -1, 0},
      {"-2", -1, 0}, {"", -1, 0}, {"3x", -1, 0}, {"99999999999999999999", -1, 0},
  };
  for (const auto& c : cases) {
    ScanResult r = scan_into_options({"-j", c.argument});
    EXPECT_EQ(r.result, c.result) << c.argument;
    if (c.result == 0) {
      EXPECT_EQ(r.options.threads, c.threads) << c.argument;
      EXPECT_EQ(r.messages, "");
    } else {
      EXPECT_EQ(r.messages, "invalid thread count \"" + std::string(c.argument) + "\"\n") << c.argument;
    }
  }
  // Without -j, each import and export gets a thread for every CPU it may use.
  ScanResult none = scan_into_options({"-e"});
  // Since "-j 0" is refused, a stored 0 can only mean that no count was given. import_settings
  // turns it into a real number, which depends on the machine, so the test can ask only for at
  // least 1.
  EXPECT_EQ(none.options.threads, 0);
  EXPECT_GE(import_settings(none.options).threads, 1);
}

// Nine flags share one element, and letters the usage text lists as import-only are accepted
// together with -e: the scan does not tie flags to a mode.
TEST(ScanOptions, ModesFlagsAndUnknownLetters) {
  ScanResult r = scan_into_options({"-qsSakEIlt", "-e"});
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.options.mode, MODE_EXPORT);
  EXPECT_TRUE(r.options.quiet && r.options.strip_comments && r.options.strip_variations &&
              r.options.append_output && r.options.ignore_checksum && r.options.no_move_limit &&
              r.options.ignore_errors && r.options.long_comments && r.options.test_mode);

  // Naming the same mode twice is refused just like naming both. The entries spell out their
  // vector type because a loop over a braced list cannot deduce it from nested braces.
  for (const auto& words : {std::vector<std::string>{"-e", "-e"}, std::vector<std::string>{"-i", "-e"}}) {
    ScanResult twice = scan_into_options(words);
    EXPECT_EQ(twice.result, -1);
    EXPECT_EQ(twice.messages, "specify either \"-e\" or \"-i\"\n");
  }

  ScanResult unknown = scan_into_options({"-q", "-x"});
  EXPECT_EQ(unknown.result, -1);
  // rfind with position 0 can match only at the start, so this checks the first usage line and
  // leaves the rest of the text open. The -q before the bad letter does not silence it.
  EXPECT_EQ(unknown.messages.rfind("usage: orvane32 -e|-i [options] ascii-file database\n", 0), 0u);
}

// Only a dot after the last separator, '/' or '\', starts an extension, so "dir.d/games" has none.
// No extension is a null pointer, while "games." has an empty one.
TEST(FileNames, ExtensionsAcrossBothSeparators) {
  const std::pair<const char*, const char*> extensions[] = {
      {"games.cbf", "cbf"},     {"games", nullptr},         {"a.b.cbf", "cbf"},
      {"dir.d\\games", nullptr}, {"dir.d/games", nullptr},   {"c:\\data\\games.old", "old"},
      {"dir/x.y", "y"},         {"games.", ""},
  };
  for (const auto& [name, expected] : extensions) {
    const char* got = file_extension(name);
    if (expected == nullptr) {
      EXPECT_EQ(got, nullptr) << name;
    } else {
      ASSERT_NE(got, nullptr) << name;
      EXPECT_STREQ(got, expected) << name;
    }
  }

  const std::pair<const char*, const char*> stripped[] = {
      {"games.cbf", "games"},    {"games", "games"},           {"a.b.cbf", "a.b"},
      {"dir.d/games", "dir.d/games"}, {"dir.d\\x.y", "dir.d\\x"}, {"../db/games.cbi", "../db/games"},
  };
  for (const auto& [name, expected] : stripped) {
    // strip_extension shortens the string it is given, so the name is copied out of the table
    // first.
    std::string text = name;
    strip_extension(text);
    EXPECT_EQ(text, expected) << name;
  }

  const std::pair<const char*, const char*> directories[] = {
      {"orvane32", ""},
      {"./orvane32", "."},
      {"/usr/local/bin/orvane32", "/usr/local/bin"},
      {"c:\\tools\\orvane32.exe", "c:\\tools"},
      {"/orvane32", "/"},
  };
  // The separator before the program name is dropped unless it is the whole directory: "/orvane32"
  // gives "/", because an empty result already means a path without a directory.
  for (const auto& [path, expected] : directories) EXPECT_EQ(program_dir(path), expected) << path;
}

// Both ends are lowered to the number of games, never raised. A range that starts past the end
// thus shrinks to the last game instead of becoming empty: 8 and the open end both become 6 on six
// games.
TEST(ClampRange, NarrowsToTheDatabase) {
  struct Case {
    std::uint32_t first, last, count, want_first, want_last;
  };
  const Case cases[] = {
      {8, RANGE_TO_END, 6, 6, 6},  // 8- on six games exports game 6
      {5, RANGE_TO_END, 3, 3, 3},
      {2, 4, 6, 2, 4},
      {1, 0xFFFFFFFFu, 6, 1, 6},
      {1, 0xFFFFFFFFu, 0, 0, 0},  // empty database: game 0, which the run does not export
  };
  for (const auto& c : cases) {
    // clamp_range changes the options in place, so each case starts from fresh ones.
    Options options;
    options.first_game = c.first;
    options.last_game = c.last;
    clamp_range(options, c.count);
    EXPECT_EQ(options.first_game, c.want_first);
    EXPECT_EQ(options.last_game, c.want_last);
  }
}


}  // namespace
}  // namespace orvane
