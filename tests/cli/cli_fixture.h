// The command as a user runs it: orvane32 as a process in a scratch directory
// of the test's own, with its standard output and error, the files it leaves
// and its exit status, for tests that compare them exactly.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane::cli_test {

namespace fs = std::filesystem;

using testing_support::Launch;
using testing_support::Outcome;
using testing_support::read_file;
using testing_support::write_file;

inline const std::string EMPTY_INDEX("\x00\x00\x00\x01\x00\x00\x00\x02", 8);

class CommandLine : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_ / name; }

  // Starts the command in the scratch directory; its output goes to files
  // there. Returns the process id.
  pid_t start(const std::vector<std::string>& args, const Launch& launch = {}) {
    return runner_.start(args, launch);
  }
  // Waits for a process that start() began and collects what it left.
  Outcome finish(pid_t pid) { return runner_.finish(pid); }
  Outcome run(const std::vector<std::string>& args, const Launch& launch = {}) { return runner_.run(args, launch); }

  // An empty database made the way a user makes one: an import that creates it.
  // `base` is the name without its extension.
  void create_empty_database(const std::string& name, const std::string& base) {
    Outcome o = run({"-q", "-i", "no-such-text.pgn", name});
    ASSERT_EQ(o.status, 1);
    ASSERT_EQ(read_file(path(base + ".cbf")), "");
    ASSERT_EQ(read_file(path(base + ".cbi")), EMPTY_INDEX);
  }

  // The names in the scratch directory, for checking what a run left behind.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::TestDirectory directory_{"cli"};
  const fs::path dir_ = directory_.path();

 private:
  testing_support::ProgramRunner runner_{dir_};
};

}  // namespace orvane::cli_test
