// Test helpers every suite shares: a directory of the running test's own,
// files written and read back whole, message channels captured in temporary
// files, a sink that collects into memory, fixed text fields of a record, and
// orvane32 (or another program) run as a process with its output collected.
// The folders' own support headers add what only their tests need.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_stream.h"
#include "base/messages.h"

namespace orvane::testing_support {

// ---- A directory of the test's own -------------------------------------------

// "Suite_Test" of the running test, with the '/' of parameterised names made '_'.
inline std::string test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return "no_test";
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// A directory under the test framework's temporary directory, named after
// `label`, the running test and the process, so that the tests ctest runs in
// parallel never share one. Anything an earlier run left under the name goes
// first; the directory goes with all it holds at destruction. Two alive at once
// in one test need different labels.
class TestDirectory {
 public:
  explicit TestDirectory(const std::string& label)
      : path_(std::filesystem::path(::testing::TempDir()) /
              ("orvane_" + label + "_" + test_name() + "_" + std::to_string(::getpid()))) {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    std::filesystem::create_directories(path_, error);
    if (error) ADD_FAILURE() << "cannot create " << path_ << ": " << error.message();
  }
  ~TestDirectory() {
    std::error_code ignored;
    // A test may have taken the owner's rights away to see a write fail.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// ---- Whole files -------------------------------------------------------------

// The bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's bytes, creating it when it does not exist.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// ---- Captured messages -------------------------------------------------------

// Everything written to `file` so far; later writes go on after it.
inline std::string read_stream(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fseek(file, 0, SEEK_END);
  return text;
}

// Messages whose error and information channels are temporary files: two, or
// one for both when the order of the lines across the channels matters. The
// files stay the capture's own even when a test points a channel elsewhere.
class CapturedMessages {
 public:
  enum Files { TWO_FILES, ONE_FILE };

  explicit CapturedMessages(Files files = TWO_FILES)
      : error_file_(std::tmpfile()), info_file_(files == ONE_FILE ? error_file_ : std::tmpfile()) {
    if (error_file_ == nullptr || info_file_ == nullptr) ADD_FAILURE() << "no temporary file";
    messages.error_file = error_file_;
    messages.info_file = info_file_;
  }
  ~CapturedMessages() {
    close(error_file_);
    if (info_file_ != error_file_) close(info_file_);
  }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  // With ONE_FILE, both give every line of both channels.
  std::string errors() const { return read_stream(error_file_); }
  std::string info() const { return read_stream(info_file_); }

  // The error lines so far; the capture then starts again empty.
  std::string take_errors() {
    std::string text = errors();
    if (::ftruncate(::fileno(error_file_), 0) != 0) ADD_FAILURE() << "cannot empty the capture";
    std::rewind(error_file_);
    return text;
  }

  Messages messages;

 private:
  static void close(std::FILE* file) {
    if (file != nullptr) std::fclose(file);
  }

  std::FILE* error_file_;
  std::FILE* info_file_;
};

// ---- Memory sink and record texts --------------------------------------------

// Collects everything written into `out`; with `fail_after`, refuses the block
// that would take it past that many bytes.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& out, std::size_t fail_after = SIZE_MAX) : out_(out), fail_after_(fail_after) {}
  bool completed = false;

 protected:
  StreamError consume(const char* data, std::size_t size) override {
    if (out_.size() + size > fail_after_) return {STREAM_WRITE_FAILED, 5, "test failure"};
    out_.append(data, size);
    return {};
  }
  StreamError complete() override {
    completed = true;
    return {};
  }

 private:
  std::string& out_;
  std::size_t fail_after_;
};

// Fills a record's fixed text field (players, source) and its length: as much
// of `text` as fits before the terminating zero.
template <std::size_t N>
void set_text(char (&field)[N], std::uint16_t& length, const std::string& text) {
  const std::size_t kept = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), kept);
  field[kept] = '\0';
  length = static_cast<std::uint16_t>(kept);
}

// ---- Running a program ---------------------------------------------------------

// Whether a command can be run through the shell.
inline bool have_command(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Outcome {
  int status = -1;    // the exit status, or -1 when the process did not exit
  int signal = 0;     // the signal that ended it, if any
  std::string out;    // standard output
  std::string err;    // standard error
};

// How the process is started, beyond its arguments.
struct Launch {
  std::string stdin_path = "/dev/null";  // relative to the working directory, or absolute
  bool as_nobody = false;                // drop root's privileges first (user nobody)
  long file_size_limit = -1;             // RLIMIT_FSIZE in bytes; writes beyond fail with EFBIG
};

// The user id of "nobody", for the tests that need a user without privileges.
inline uid_t nobody_uid() {
  const passwd* entry = ::getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}

// Runs a program (orvane32 unless told otherwise) as a process working in
// `directory`, with its standard output and error in files there until
// finish() reads them back. Several may run at once.
class ProgramRunner {
 public:
  explicit ProgramRunner(std::filesystem::path directory, std::string program = ORVANE_BINARY)
      : directory_(std::move(directory)), program_(std::move(program)) {}

  // Starts the program; returns the process id.
  pid_t start(const std::vector<std::string>& args, const Launch& launch = {}) {
    std::vector<std::string> copies = args;
    std::string program = program_;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Each process has output files of its own, so that several can run at once.
    const int serial = ++launched_;
    const std::string out_path = output_path(".stdout", serial).string();
    const std::string err_path = output_path(".stderr", serial).string();
    const std::string directory = directory_.string();
    // Between fork and exec the child only makes system calls.
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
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
    if (pid > 0) running_.emplace_back(pid, serial);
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
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if (it->first != pid) continue;
      const std::filesystem::path out_path = output_path(".stdout", it->second);
      const std::filesystem::path err_path = output_path(".stderr", it->second);
      outcome.out = read_file(out_path);
      outcome.err = read_file(err_path);
      std::filesystem::remove(out_path);
      std::filesystem::remove(err_path);
      running_.erase(it);
      break;
    }
    return outcome;
  }

  Outcome run(const std::vector<std::string>& args, const Launch& launch = {}) {
    return finish(start(args, launch));
  }

 private:
  std::filesystem::path output_path(const char* stream, int serial) const {
    return directory_ / (stream + std::to_string(serial));
  }

  std::filesystem::path directory_;
  std::string program_;
  int launched_ = 0;
  std::vector<std::pair<pid_t, int>> running_;  // running processes and their output files
};

}  // namespace orvane::testing_support
