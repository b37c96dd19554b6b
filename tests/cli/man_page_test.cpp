// The manual page man/orvane32.1 against the program: groff formats it without
// a single warning, and its OPTIONS section documents exactly the option
// letters the command line accepts, each with an argument when the program
// expects one. A new option without its page entry fails here.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "test_support.h"

namespace {

std::string read_page() { return orvane::testing_support::read_file(ORVANE_MAN_PAGE); }

// Option letter -> whether it takes an argument, from the scanner's option
// string ("ac:C:": a letter followed by ':' takes one).
std::map<char, bool> program_options() {
  std::map<char, bool> options;
  const std::string letters = orvane::OPTION_STRING;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (letters[i] == ':') continue;
    options[letters[i]] = i + 1 < letters.size() && letters[i + 1] == ':';
  }
  return options;
}

// The text of a roff line without its macro name, font changes and quotes:
// ".BI \-r \" x\-y\"" gives "\-r  x\-y".
std::string plain_text(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text[0] == '.') {
    const std::size_t blank = text.find(' ');
    text = blank == std::string::npos ? "" : text.substr(blank + 1);
  }
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\f") == 0 && i + 2 < text.size()) {
      i += 2;  // \fB, \fI, \fR, \fP
      continue;
    }
    if (text[i] != '"') plain += text[i];
  }
  return plain;
}

// Option letter -> whether its entry shows an argument, for every item of the
// OPTIONS section whose tag (the line after .TP) is an option such as "\-q" or
// "\-F file". Tags of nested lists ("8x8", "pgn") are not options.
std::map<char, bool> documented_options(const std::string& page, std::vector<std::string>& problems) {
  std::map<char, bool> options;
  std::istringstream lines(page);
  std::string line;
  bool in_options = false;
  bool tag_next = false;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, ".SH ") == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (line == ".TP") {
      tag_next = true;
      continue;
    }
    if (!tag_next) continue;
    tag_next = false;
    const std::string tag = plain_text(line);
    if (tag.compare(0, 2, "\\-") != 0) continue;
    const std::size_t end = tag.find(' ');
    const std::string option = tag.substr(0, end);
    if (option.size() != 3) {
      problems.push_back("option tag \"" + line + "\" names no single letter");
      continue;
    }
    const bool has_argument = end != std::string::npos && tag.find_first_not_of(' ', end) != std::string::npos;
    if (!options.emplace(option[2], has_argument).second) {
      problems.push_back(std::string("option -") + option[2] + " is documented twice");
    }
  }
  return options;
}

TEST(ManPage, DocumentsExactlyTheOptionsOfTheProgram) {
  const std::string page = read_page();
  ASSERT_FALSE(page.empty()) << "cannot read " << ORVANE_MAN_PAGE;
  std::vector<std::string> problems;
  const std::map<char, bool> documented = documented_options(page, problems);
  for (const std::string& problem : problems) ADD_FAILURE() << problem;

  for (const auto& [letter, takes_argument] : program_options()) {
    const auto entry = documented.find(letter);
    if (entry == documented.end()) {
      ADD_FAILURE() << "option -" << letter << " is not documented in the OPTIONS section";
    } else {
      EXPECT_EQ(entry->second, takes_argument)
          << "option -" << letter << (takes_argument ? " takes an argument, which the page does not show"
                                                     : " takes no argument, yet the page shows one");
    }
  }
  const std::map<char, bool> known = program_options();
  for (const auto& [letter, has_argument] : documented) {
    EXPECT_TRUE(known.count(letter) == 1) << "the page documents -" << letter << ", which the program lacks";
  }
}

// The version in the title line is the project's.
TEST(ManPage, TitleCarriesTheProjectVersion) {
  const std::string page = read_page();
  const std::string expected = "\"Orvane " ORVANE_VERSION "\"";
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, ".TH ") != 0) continue;
    EXPECT_NE(line.find(expected), std::string::npos) << line << "\nshould name " << expected;
    return;
  }
  ADD_FAILURE() << "the page has no .TH line";
}

// Accented letters are written as groff escapes (\(:u), so that the page reads
// the same whatever character set the formatter assumes for its input.
TEST(ManPage, SourceIsPlainAscii) {
  const std::string page = read_page();
  std::size_t line = 1;
  for (const char c : page) {
    if (c == '\n') ++line;
    EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "a byte above ASCII on line " << line;
  }
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// groff with every warning on, for its default device and for the UTF-8
// terminal that man(1) formats for: any output at all is a fault in the page.
// (The plain ASCII device has no accented letters at all, so it would warn
// about the ones the -u entry lists.)
TEST(ManPage, GroffFormatsItWithoutWarnings) {
  if (!orvane::testing_support::have_command("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* device : {"", "-Tutf8 "}) {
    const std::string command =
        std::string("groff -man -ww -z ") + device + shell_quoted(ORVANE_MAN_PAGE) + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
    EXPECT_EQ(output, "") << command;
  }
}

}  // namespace
