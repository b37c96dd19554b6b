// Files, standard input and output, pipes: names, failed writes, a reader
// that has gone, and reads interrupted by a signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "base/byte_stream.h"
#include "base/stream_test_support.h"

namespace orvane {
namespace {

using namespace testing_support;

// Points standard input or output at another descriptor for one test.
class Redirect {
 public:
  Redirect(int target, int fd) : target_(target), saved_(::dup(target)) {
    if (target == STDOUT_FILENO) std::fflush(stdout);
    ::dup2(fd, target);
  }
  ~Redirect() {
    if (target_ == STDOUT_FILENO) std::fflush(stdout);
    ::dup2(saved_, target_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int target_;
  int saved_;
};

// A child process that writes `bytes` into a new pipe and exits; returns the
// read end.
int pipe_from_child(const std::string& bytes, pid_t& child) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(ends[1], bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1000));
      if (put <= 0) ::_exit(1);
      done += static_cast<std::size_t>(put);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  return ends[0];
}

// Standard input through a pipe from another process, plain and compressed:
// the compression is recognised there too.
TEST(StandardInput, DashReadsAPipe) {
  const std::string text = sample_text(150000, 4);
  for (const Compression compression : ALL_COMPRESSIONS) {
    const std::string bytes = compression == COMPRESSION_NONE ? text : compress(compression, text);
    pid_t child = -1;
    const int read_end = pipe_from_child(bytes, child);
    ASSERT_GE(read_end, 0);
    Drained got;
    Compression seen = COMPRESSION_NONE;
    {
      Redirect redirect(STDIN_FILENO, read_end);
      ::close(read_end);
      OpenedSource opened = open_text_source("-");
      ASSERT_FALSE(opened.error.failed()) << describe_stream_error(opened.error);
      seen = opened.compression;
      got = drain(*opened.source, 777);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(seen, compression);
    EXPECT_FALSE(got.error.failed()) << describe_stream_error(got.error);
    EXPECT_TRUE(got.text == text) << compression_name(compression);
  }
  // Standard input stays open for whoever reads it next.
  EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1);
}

// Only "-" itself is standard input or output; "./-" is a file of that name.
TEST(FileNames, DotSlashDashIsAFile) {
  const TestDirectory dir("streams");
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.file(""));
  OpenedSink sink = open_text_sink("./-", false);
  ASSERT_FALSE(sink.error.failed());
  ASSERT_FALSE(sink.sink->write("[Event \"dash\"]\n").failed());
  ASSERT_FALSE(sink.sink->finish().failed());
  OpenedSource source = open_text_source("./-");
  std::filesystem::current_path(saved);
  EXPECT_EQ(read_file(dir.file("-")), "[Event \"dash\"]\n");
  ASSERT_FALSE(source.error.failed());
  EXPECT_EQ(drain(*source.source).text, "[Event \"dash\"]\n");
}

TEST(StandardOutput, DashWritesToStandardOutputAndLeavesItOpen) {
  const TestDirectory dir("streams");
  const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  StreamError finished;
  bool still_open = false;
  {
    Redirect redirect(STDOUT_FILENO, fd);
    OpenedSink opened = open_text_sink("-", false);
    ASSERT_FALSE(opened.error.failed());
    EXPECT_EQ(opened.compression, COMPRESSION_NONE);
    opened.sink->write("1. e4 *\n");
    finished = opened.sink->finish();
    still_open = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
  }
  ::close(fd);
  EXPECT_FALSE(finished.failed());
  EXPECT_TRUE(still_open);
  EXPECT_EQ(read_file(dir.file("out")), "1. e4 *\n");
}

TEST(FileNames, OpeningFailuresAreErrors) {
  const TestDirectory dir("streams");
  const OpenedSource missing = open_text_source(dir.file("missing.pgn"));
  EXPECT_EQ(missing.error.kind, STREAM_OPEN_FAILED);
  EXPECT_EQ(missing.error.error_number, ENOENT);
  EXPECT_EQ(missing.source, nullptr);
  const OpenedSource directory = open_text_source(dir.file(""));
  EXPECT_EQ(directory.error.kind, STREAM_OPEN_FAILED);
  EXPECT_EQ(directory.error.error_number, EISDIR);
  const OpenedSink no_directory = open_text_sink(dir.file("none/out.pgn.gz"), false);
  EXPECT_EQ(no_directory.error.kind, STREAM_OPEN_FAILED);
  EXPECT_EQ(no_directory.error.error_number, ENOENT);
  EXPECT_EQ(no_directory.sink, nullptr);
}

// Appending keeps what the file had; writing anew replaces it.
TEST(FileNames, AppendKeepsTruncateReplaces) {
  const TestDirectory dir("streams");
  const std::string name = dir.file("out.pgn");
  write_file(name, "old\n");
  for (const bool append : {true, false}) {
    OpenedSink opened = open_text_sink(name, append);
    ASSERT_FALSE(opened.error.failed());
    opened.sink->write("new\n");
    ASSERT_FALSE(opened.sink->finish().failed());
    EXPECT_EQ(read_file(name), append ? "old\nnew\n" : "new\n");
  }
}

// A sink that hands its bytes to the disk as it goes writes them all, in
// order, across many handovers; where there is no disk behind the descriptor
// (a pipe) the handover fails and the writing goes on regardless.
TEST(WriteBehind, WritesEveryByteToAFileOrAPipe) {
  const TestDirectory dir("streams");
  std::string text;
  for (int i = 0; text.size() < (std::size_t{5} << 20); ++i) text += sample_text(70001, i);
  const std::string name = dir.file("behind.pgn");
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  auto sink = make_fd_sink(fd, true, nullptr, true);
  for (std::size_t at = 0; at < text.size(); at += 99991) {
    ASSERT_FALSE(sink->write(std::string_view(text).substr(at, 99991)).failed());
  }
  ASSERT_FALSE(sink->finish().failed());
  EXPECT_TRUE(read_file(name) == text);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string piped;
  std::thread reader([&piped, in = ends[0]] {
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(in, buffer, sizeof buffer)) > 0) piped.append(buffer, static_cast<std::size_t>(got));
    ::close(in);
  });
  auto pipe_sink = make_fd_sink(ends[1], true, nullptr, true);
  const StreamError written = pipe_sink->write(text);
  const StreamError finished = pipe_sink->finish();
  reader.join();
  EXPECT_FALSE(written.failed());
  EXPECT_FALSE(finished.failed());
  EXPECT_TRUE(piped == text);
}

// A device that is always full: the failure shows at the latest in finish,
// for plain and compressed output alike, and stays.
TEST(SinkErrors, FailedWriteIsReported) {
  for (const Compression compression : ALL_COMPRESSIONS) {
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    auto sink = make_compressor(compression, make_fd_sink(fd, true));
    EXPECT_FALSE(sink->write("1. e4 e5 *\n").failed());  // still in the buffer
    const StreamError finished = sink->finish();
    EXPECT_EQ(finished.kind, STREAM_WRITE_FAILED) << compression_name(compression);
    EXPECT_EQ(finished.error_number, ENOSPC) << compression_name(compression);
    EXPECT_EQ(sink->finish().kind, STREAM_WRITE_FAILED);
  }
}

// Ignores SIGPIPE for the life of the object, as the command does, so that a
// write to a pipe nobody reads fails with EPIPE.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &saved_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction saved_ {};
};

TEST(SinkErrors, ClosedPipeIsABrokenPipe) {
  IgnoreSigpipe ignore;
  for (const Compression compression : ALL_COMPRESSIONS) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    auto sink = make_compressor(compression, make_fd_sink(ends[1], true));
    StreamError error;
    for (int i = 0; i < 50 && !error.failed(); ++i) error = sink->write(sample_text(10000, i));
    const StreamError finished = sink->finish();
    EXPECT_EQ(finished.kind, STREAM_BROKEN_PIPE) << compression_name(compression);
    EXPECT_EQ(finished.error_number, EPIPE);
  }
}

TEST(SinkErrors, NoWritesAfterFinish) {
  const TestDirectory dir("streams");
  OpenedSink opened = open_text_sink(dir.file("out.pgn.zst"), false);
  ASSERT_FALSE(opened.error.failed());
  opened.sink->write("text");
  EXPECT_FALSE(opened.sink->finish().failed());
  EXPECT_FALSE(opened.sink->finish().failed());  // a second finish changes nothing
  EXPECT_EQ(opened.sink->write("more").kind, STREAM_WRITE_FAILED);
  EXPECT_EQ(testing_support::read_text(read_file(dir.file("out.pgn.zst"))).text, "text");
}

// A signal handler that does nothing, installed without SA_RESTART so that a
// blocked read returns EINTR.
void on_signal(int) {}

class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(SIGUSR1, &action, &saved_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &saved_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction saved_ {};
};

// Without the stop flag an interrupted read is restarted and gets the data
// that comes later; with it, the read gives up with STREAM_INTERRUPTED.
TEST(Interrupts, ReadsRestartUnlessStopped) {
  InterruptingSignal handler;
  for (const bool stop_set : {false, true}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> reader_done{false};
    ReadResult result;
    char buffer[16];
    std::thread reader([&] {
      auto source = make_fd_source(ends[0], true, &stop);
      result = source->read(buffer, sizeof buffer);
      reader_done = true;
    });
    // The signal may come before the read blocks, so it is sent until the
    // read has returned; without the stop flag the data ends it.
    if (stop_set) stop = true;
    for (int i = 0; i < 20; ++i) {
      pthread_kill(reader.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!stop_set) {
      EXPECT_FALSE(reader_done) << "an interrupted read was not restarted";
      ASSERT_EQ(::write(ends[1], "late", 4), 4);
    }
    while (!reader_done) {
      pthread_kill(reader.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    ::close(ends[1]);
    if (stop_set) {
      EXPECT_EQ(result.error.kind, STREAM_INTERRUPTED);
    } else {
      EXPECT_FALSE(result.error.failed());
      EXPECT_EQ(std::string(buffer, result.count), "late");
    }
  }
}

}  // namespace
}  // namespace orvane
