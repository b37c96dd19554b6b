// The shape of the source tree, checked: each folder is a layer and includes
// only layers below it, only the command line ends the process, the bytes of
// the annotation block are spelled out only in the database layer, and no
// function grows past a hundred lines.
//
// The checks read the sources as text. Comments, strings and character
// literals are blanked first, so that prose and messages never count.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path SOURCE_DIR = fs::path(ORVANE_SOURCE_DIR) / "src";

// Layers, lowest first; import and export stand side by side.
const std::map<std::string, int> LAYER_LEVEL = {
    {"base", 0}, {"chess", 1}, {"database", 2}, {"import", 3}, {"export", 3}, {"cli", 4},
};

struct SourceFile {
  std::string layer;
  std::string name;  // relative to src/
  std::string text;  // as written
  std::string code;  // comments, strings and character literals blanked; newlines kept
};

// Blanks comments and literals, keeping every newline where it was.
std::string code_only(const std::string& text) {
  std::string code = text;
  enum { CODE, LINE_COMMENT, BLOCK_COMMENT, STRING, CHARACTER } state = CODE;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case CODE:
        if (c == '/' && next == '/') {
          state = LINE_COMMENT;
          code[i] = ' ';
        } else if (c == '/' && next == '*') {
          state = BLOCK_COMMENT;
          code[i] = ' ';
        } else if (c == '"') {
          state = STRING;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])))) {
          state = CHARACTER;  // not a digit separator such as 1'000
        }
        break;
      case LINE_COMMENT:
        if (c == '\n') {
          state = CODE;
        } else {
          code[i] = ' ';
        }
        break;
      case BLOCK_COMMENT:
        if (c == '*' && next == '/') {
          code[i] = code[i + 1] = ' ';
          ++i;
          state = CODE;
        } else if (c != '\n') {
          code[i] = ' ';
        }
        break;
      case STRING:
      case CHARACTER:
        if (c == '\\') {
          code[i] = ' ';
          if (i + 1 < code.size() && text[i + 1] != '\n') code[++i] = ' ';
        } else if ((state == STRING && c == '"') || (state == CHARACTER && c == '\'')) {
          state = CODE;
        } else if (c != '\n') {
          code[i] = ' ';
        }
        break;
    }
  }
  return code;
}

std::vector<SourceFile> sources() {
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(SOURCE_DIR)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    SourceFile file;
    file.name = fs::relative(entry.path(), SOURCE_DIR).generic_string();
    file.layer = file.name.substr(0, file.name.find('/'));
    file.text = orvane::testing_support::read_file(entry.path());
    file.code = code_only(file.text);
    files.push_back(std::move(file));
  }
  return files;
}

int line_of(const std::string& text, std::size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

TEST(Structure, EveryFolderIsALayer) {
  const auto files = sources();
  ASSERT_FALSE(files.empty()) << SOURCE_DIR;
  for (const SourceFile& file : files) EXPECT_TRUE(LAYER_LEVEL.count(file.layer) == 1) << file.name;
}

TEST(Structure, LayersIncludeOnlyLayersBelowThem) {
  const std::regex include(R"(#include\s+"([a-z_]+)/)");
  for (const SourceFile& file : sources()) {
    const int level = LAYER_LEVEL.at(file.layer);
    for (std::sregex_iterator it(file.text.begin(), file.text.end(), include), end; it != end; ++it) {
      const std::string target = (*it)[1];
      ASSERT_TRUE(LAYER_LEVEL.count(target) == 1) << file.name << " includes from " << target;
      const bool below = LAYER_LEVEL.at(target) < level;
      EXPECT_TRUE(below || target == file.layer)
          << file.name << ":" << line_of(file.text, static_cast<std::size_t>(it->position())) << " includes "
          << target << "/, which is not below " << file.layer << "/";
    }
  }
}

TEST(Structure, OnlyTheCommandLineEndsTheProcess) {
  const std::regex ending(R"(\b(exit|_exit|_Exit|quick_exit|abort|terminate)\s*\()");
  for (const SourceFile& file : sources()) {
    if (file.layer == "cli") continue;
    for (std::sregex_iterator it(file.code.begin(), file.code.end(), ending), end; it != end; ++it) {
      ADD_FAILURE() << file.name << ":" << line_of(file.code, static_cast<std::size_t>(it->position()))
                    << " calls " << (*it)[1];
    }
  }
}

TEST(Structure, AnnotationBytesAreSpelledOutOnlyInTheDatabaseLayer) {
  const std::regex byte_names(R"(\b(ANNOT_MARK|ANNOT_FLAG)\b)");
  for (const SourceFile& file : sources()) {
    if (file.layer == "database") continue;
    for (std::sregex_iterator it(file.code.begin(), file.code.end(), byte_names), end; it != end; ++it) {
      ADD_FAILURE() << file.name << ":" << line_of(file.code, static_cast<std::size_t>(it->position())) << " uses "
                    << (*it)[1];
    }
  }
}

// A function's body: a brace that opens outside any function after a header
// that ends like a parameter list ("... ) const {", "... ) -> T {").
struct Body {
  int first_line;
  int last_line;
};

std::vector<Body> function_bodies(const std::string& code) {
  static const std::regex header_end(R"(\)\s*(const|noexcept|override|final|mutable|&|->\s*[\w:<>,\s\*&]+|\s)*$)");
  std::vector<Body> bodies;
  std::vector<bool> opened_function;  // per open brace
  int function_depth = 0;             // function braces open
  std::size_t header_start = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') {
      if (function_depth == 0) header_start = i + 1;
    } else if (c == '{') {
      bool is_function = false;
      if (function_depth == 0) {
        const std::string header = code.substr(header_start, i - header_start);
        is_function = std::regex_search(header, header_end) &&
                      !std::regex_search(header, std::regex(R"(^\s*(namespace|struct|class|enum|union)\b)"));
        if (is_function) bodies.push_back(Body{line_of(code, i), 0});
      }
      opened_function.push_back(is_function);
      if (is_function) ++function_depth;
      if (function_depth == 0) header_start = i + 1;
    } else if (c == '}') {
      if (opened_function.empty()) continue;
      if (opened_function.back()) {
        --function_depth;
        bodies.back().last_line = line_of(code, i);
      }
      opened_function.pop_back();
      if (function_depth == 0) header_start = i + 1;
    }
  }
  return bodies;
}

TEST(Structure, NoFunctionIsLongerThanAHundredLines) {
  constexpr int MOST_LINES = 100;
  for (const SourceFile& file : sources()) {
    for (const Body& body : function_bodies(file.code)) {
      const int lines = body.last_line - body.first_line + 1;
      EXPECT_LE(lines, MOST_LINES) << file.name << ":" << body.first_line << " has a function of " << lines
                                   << " lines";
    }
  }
}

// The checker itself, on a small text.
TEST(Structure, FunctionBodiesAreFound) {
  const std::string text =
      "namespace a {\n"
      "struct S {\n"
      "  int f() const { return 1; }\n"
      "};\n"
      "int g(int x) {\n"
      "  auto h = [](int y) { return y; };  // \"}\" in a comment\n"
      "  const char* s = \"{{\";\n"
      "  return h(x) + '}';\n"
      "}\n"
      "}  // namespace a\n";
  const auto bodies = function_bodies(code_only(text));
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].first_line, 3);
  EXPECT_EQ(bodies[0].last_line, 3);
  EXPECT_EQ(bodies[1].first_line, 5);
  EXPECT_EQ(bodies[1].last_line, 9);
}

}  // namespace
