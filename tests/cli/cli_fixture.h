// The command as a user runs it: orvane32 as a process in a scratch directory
// of the test's own, with its standard output and error, the files it leaves
// and its exit status, for tests that compare them exactly.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace orvane::cli_test {

namespace fs = std::filesystem;

inline const std::string EMPTY_INDEX("\x00\x00\x00\x01\x00\x00\x00\x02", 8);

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

struct Outcome {
  int status = -1;    // the exit status, or -1 when the process did not exit
  int signal = 0;     // the signal that ended it, if any
  std::string out;    // standard output
  std::string err;    // standard error
};

// How the process is started, beyond its arguments.
struct Launch {
  std::string stdin_path = "/dev/null";  // relative to the scratch directory, or absolute
  bool as_nobody = false;                // drop root's privileges first (user nobody)
  long file_size_limit = -1;             // RLIMIT_FSIZE in bytes; writes beyond fail with EFBIG
};

// The user id of "nobody", for the tests that need a user without privileges.
inline uid_t nobody_uid() {
  const passwd* entry = ::getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(id.begin(), id.end(), '/', '_');
    dir_ = fs::path(::testing::TempDir()) / ("orvane_cli_" + id + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Starts the command in the scratch directory; its output goes to files
  // there. Returns the process id.
  pid_t start(const std::vector<std::string>& args, const Launch& launch = {}) {
    std::vector<std::string> copies = args;
    std::string program = ORVANE_BINARY;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Each process has output files of its own, so that several can run at once.
    const int serial = ++launched_;
    const std::string out_path = (dir_ / (".stdout" + std::to_string(serial))).string();
    const std::string err_path = (dir_ / (".stderr" + std::to_string(serial))).string();
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      int in = ::open(launch.stdin_path.c_str(), O_RDONLY);
      int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || out < 0 || err < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (launch.file_size_limit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead
        rlimit limit{static_cast<rlim_t>(launch.file_size_limit), static_cast<rlim_t>(launch.file_size_limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      if (launch.as_nobody && ::geteuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(nobody_uid()) != 0) ::_exit(126);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid > 0) outputs_.emplace_back(pid, serial);
    return pid;
  }

  // Waits for a process that start() began and collects what it left.
  Outcome finish(pid_t pid) {
    Outcome outcome;
    int wait_status = 0;
    if (pid > 0 && ::waitpid(pid, &wait_status, 0) == pid) {
      if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
      if (WIFSIGNALED(wait_status)) outcome.signal = WTERMSIG(wait_status);
    }
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
      if (it->first != pid) continue;
      const fs::path out_path = dir_ / (".stdout" + std::to_string(it->second));
      const fs::path err_path = dir_ / (".stderr" + std::to_string(it->second));
      outcome.out = read_file(out_path);
      outcome.err = read_file(err_path);
      fs::remove(out_path);
      fs::remove(err_path);
      outputs_.erase(it);
      break;
    }
    return outcome;
  }

  Outcome run(const std::vector<std::string>& args, const Launch& launch = {}) {
    return finish(start(args, launch));
  }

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

  fs::path dir_;

 private:
  int launched_ = 0;
  std::vector<std::pair<pid_t, int>> outputs_;  // running processes and their output files
};

}  // namespace orvane::cli_test
