// Plain file sources and sinks, the sink's buffer, recognising compressed data
// and the text-or-binary rule (the compression formats are in codecs.cpp).
#include "base/byte_stream.h"

#include "base/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane {

using namespace std::string_view_literals;

void start_writeback(int fd, std::uint64_t offset, std::uint64_t count) {
#if defined(__linux__)
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)count;
#endif
}

namespace {

// One read(2) or write(2) moves at most this much, well below SSIZE_MAX.
constexpr std::size_t MAX_IO = 1u << 30;

StreamError system_error(StreamErrorKind kind, int error_number) { return {kind, error_number, ""}; }

// ---- File descriptors --------------------------------------------------------

class FdSource final : public ByteSource {
 public:
  FdSource(int fd, bool owned, const std::atomic<bool>* stop) : fd_(fd), owned_(owned), stop_(stop) {}
  ~FdSource() override {
    if (owned_) ::close(fd_);
  }
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;

  ReadResult read(char* buffer, std::size_t size) override {
    if (error_.failed()) return {0, error_};
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, std::min(size, MAX_IO));
      if (got >= 0) return {static_cast<std::size_t>(got), {}};
      if (errno != EINTR) {
        error_ = system_error(STREAM_READ_FAILED, errno);
        return {0, error_};
      }
      if (stop_requested(stop_)) {
        error_ = system_error(STREAM_INTERRUPTED, EINTR);
        return {0, error_};
      }
    }
  }

 private:
  int fd_;
  bool owned_;
  const std::atomic<bool>* stop_;
  StreamError error_;
};

// How many written bytes a write-behind sink lets gather before it asks the
// system to start putting them on the disk.
constexpr std::size_t WRITE_BEHIND_BYTES = std::size_t{1} << 20;

class FdSink final : public ByteSink {
 public:
  FdSink(int fd, bool owned, const std::atomic<bool>* stop, bool write_behind)
      : fd_(fd), owned_(owned), write_behind_(write_behind), stop_(stop) {}
  ~FdSink() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }

 protected:
  StreamError consume(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t put = ::write(fd_, data, std::min(size, MAX_IO));
      if (put > 0) {
        data += put;
        size -= static_cast<std::size_t>(put);
        written_ += static_cast<std::uint64_t>(put);
        continue;
      }
      if (put == 0) return system_error(STREAM_WRITE_FAILED, EIO);  // no progress: give up
      // EPIPE comes back only when SIGPIPE is ignored or blocked; then the
      // reader of our pipe has gone, which the caller ends on quietly.
      if (errno == EPIPE) return system_error(STREAM_BROKEN_PIPE, EPIPE);
      if (errno != EINTR) return system_error(STREAM_WRITE_FAILED, errno);
      if (stop_requested(stop_)) return system_error(STREAM_INTERRUPTED, EINTR);
    }
    if (write_behind_ && written_ - started_ >= WRITE_BEHIND_BYTES) start_writeback();
    return {};
  }

  // A file that is made durable when it is complete is handed to the disk
  // while it is written, so that the final flush finds little left to do and
  // the run does not wait for the whole file at its end.
  void start_writeback() {
    orvane::start_writeback(fd_, started_, written_ - started_);
    started_ = written_;
  }

  StreamError complete() override {
    if (!owned_) return {};
    // Linux releases the descriptor even when close fails (EINTR included),
    // so it is never retried; the failure still means data may be lost.
    const int status = ::close(fd_);
    fd_ = -1;
    if (status != 0) return system_error(STREAM_CLOSE_FAILED, errno);
    return {};
  }

 private:
  int fd_;
  bool owned_;
  bool write_behind_;
  std::uint64_t written_ = 0;  // from the start of the file: write-behind sinks write a new file
  std::uint64_t started_ = 0;  // the bytes before this have been handed to the disk
  const std::atomic<bool>* stop_;
};

// Gives back bytes already taken from `inner` (while looking at the start of
// the data), then what was wrong after them, if anything, then the rest.
class ReplaySource final : public ByteSource {
 public:
  ReplaySource(std::string taken, StreamError error_after, std::unique_ptr<ByteSource> inner)
      : taken_(std::move(taken)), error_after_(error_after), inner_(std::move(inner)) {}

  ReadResult read(char* buffer, std::size_t size) override {
    if (position_ < taken_.size()) {
      const std::size_t count = std::min(size, taken_.size() - position_);
      std::memcpy(buffer, taken_.data() + position_, count);
      position_ += count;
      if (position_ == taken_.size()) {
        taken_.clear();
        taken_.shrink_to_fit();
        position_ = 0;
      }
      return {count, {}};
    }
    if (error_after_.failed()) return {0, error_after_};
    return inner_->read(buffer, size);
  }

 private:
  std::string taken_;
  std::size_t position_ = 0;
  StreamError error_after_;
  std::unique_ptr<ByteSource> inner_;
};

// Reads from `source` until `wanted` bytes are there, the data ends or a read
// fails; returns the bytes and the failure.
std::string take(ByteSource& source, std::size_t wanted, StreamError& error) {
  std::string bytes(wanted, '\0');
  std::size_t have = 0;
  while (have < wanted) {
    const ReadResult got = source.read(bytes.data() + have, wanted - have);
    if (got.error.failed()) {
      error = got.error;
      break;
    }
    if (got.count == 0) break;
    have += got.count;
  }
  bytes.resize(have);
  return bytes;
}

// ---- Text or binary ------------------------------------------------------------

struct BinaryMagic {
  std::string_view bytes;
  const char* what;
};

// Longer magic numbers before their prefixes (UTF-32 before UTF-16).
constexpr BinaryMagic BINARY_MAGICS[] = {
    {"PK\x03\x04"sv, "zip archive"},
    {"PK\x05\x06"sv, "zip archive"},
    {"PK\x07\x08"sv, "zip archive"},
    {"7z\xBC\xAF\x27\x1C"sv, "7z archive"},
    {"Rar!\x1A\x07"sv, "rar archive"},
    {"\x1F\x9D"sv, "compress (.Z) data"},
    {"\x04\x22\x4D\x18"sv, "lz4 data"},
    {"LZIP"sv, "lzip data"},
    {"\x7F" "ELF"sv, "an executable program"},
    {"\xFF\xFE\x00\x00"sv, "UTF-32 text"},
    {"\x00\x00\xFE\xFF"sv, "UTF-32 text"},
    {"\xFF\xFE"sv, "UTF-16 text"},
    {"\xFE\xFF"sv, "UTF-16 text"},
};

bool is_control_byte(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f'; }

}  // namespace

// ---- Errors ----------------------------------------------------------------------

std::string describe_stream_error(const StreamError& error) {
  const char* words = "";
  switch (error.kind) {
    case STREAM_OK:
      return "no error";
    case STREAM_OPEN_FAILED:
      words = "cannot open";
      break;
    case STREAM_READ_FAILED:
      words = "read failed";
      break;
    case STREAM_WRITE_FAILED:
      words = "write failed";
      break;
    case STREAM_BROKEN_PIPE:
      words = "broken pipe";
      break;
    case STREAM_CLOSE_FAILED:
      words = "close failed";
      break;
    case STREAM_INTERRUPTED:
      words = "interrupted";
      break;
    case STREAM_CORRUPT:
      words = "corrupt compressed data";
      break;
    case STREAM_TRUNCATED:
      words = "compressed data ends too soon";
      break;
    case STREAM_NOT_TEXT:
      words = "not a text file";
      break;
    case STREAM_COMPRESSION_FAILED:
      words = "compression library failed";
      break;
  }
  std::string text = words;
  if (error.detail != nullptr && error.detail[0] != '\0') text.append(" (").append(error.detail).append(")");
  if (error.error_number != 0 && error.kind != STREAM_BROKEN_PIPE && error.kind != STREAM_INTERRUPTED) {
    text.append(": ").append(std::strerror(error.error_number));
  }
  return text;
}

// ---- Compression formats -----------------------------------------------------------

const char* compression_name(Compression compression) {
  switch (compression) {
    case COMPRESSION_GZIP:
      return "gzip";
    case COMPRESSION_BZIP2:
      return "bzip2";
    case COMPRESSION_XZ:
      return "xz";
    case COMPRESSION_ZSTD:
      return "zstd";
    case COMPRESSION_NONE:
      break;
  }
  return "plain";
}

Compression compression_for_name(std::string_view file_name) {
  constexpr struct {
    std::string_view suffix;
    Compression compression;
  } SUFFIXES[] = {
      {".gz"sv, COMPRESSION_GZIP},
      {".bz2"sv, COMPRESSION_BZIP2},
      {".xz"sv, COMPRESSION_XZ},
      {".zst"sv, COMPRESSION_ZSTD},
  };
  for (const auto& [suffix, compression] : SUFFIXES) {
    if (file_name.size() < suffix.size()) continue;
    const std::string_view tail = file_name.substr(file_name.size() - suffix.size());
    const bool same = std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    if (same) return compression;
  }
  return COMPRESSION_NONE;
}

Compression detect_compression(std::string_view first_bytes) {
  if (first_bytes.starts_with("\x1F\x8B"sv)) return COMPRESSION_GZIP;
  if (first_bytes.starts_with("BZh"sv)) return COMPRESSION_BZIP2;
  if (first_bytes.starts_with("\xFD\x37\x7A\x58\x5A\x00"sv)) return COMPRESSION_XZ;
  if (first_bytes.starts_with("\x28\xB5\x2F\xFD"sv)) return COMPRESSION_ZSTD;
  // Skippable frames: 4-byte magic 0x184D2A50..0x184D2A5F, little-endian.
  if (first_bytes.size() >= 4 && (static_cast<unsigned char>(first_bytes[0]) & 0xF0) == 0x50 &&
      first_bytes.substr(1, 3) == "\x2A\x4D\x18"sv) {
    return COMPRESSION_ZSTD;
  }
  return COMPRESSION_NONE;
}

// ---- Sources -----------------------------------------------------------------------

MemorySource::MemorySource(std::string bytes, std::size_t max_read) : bytes_(std::move(bytes)), max_read_(max_read) {}

ReadResult MemorySource::read(char* buffer, std::size_t size) {
  std::size_t count = std::min(size, bytes_.size() - position_);
  if (max_read_ != 0) count = std::min(count, max_read_);
  if (count == 0) return {};
  std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  return {count, {}};
}

std::unique_ptr<ByteSource> make_fd_source(int fd, bool owned, const std::atomic<bool>* stop) {
  return std::make_unique<FdSource>(fd, owned, stop);
}

// ---- Text or binary ------------------------------------------------------------------

const char* not_text_reason(std::string_view first_block, bool compressed) {
  for (const BinaryMagic& magic : BINARY_MAGICS) {
    if (first_block.starts_with(magic.bytes)) return magic.what;
  }
  if (compressed && detect_compression(first_block) != COMPRESSION_NONE) return "compressed twice";
  const std::string_view block = first_block.substr(0, TEXT_CHECK_SIZE);
  const auto controls = static_cast<std::size_t>(std::count_if(
      block.begin(), block.end(), [](char c) { return is_control_byte(static_cast<unsigned char>(c)); }));
  if (controls >= CONTROL_BYTES_MIN && controls * CONTROL_BYTES_RATIO > block.size()) return "binary data";
  return nullptr;
}

// ---- Opening -------------------------------------------------------------------------

OpenedSource open_text_stream(std::unique_ptr<ByteSource> raw) {
  OpenedSource opened;
  StreamError raw_error;
  std::string magic = take(*raw, MAGIC_SIZE, raw_error);
  opened.compression = detect_compression(magic);
  std::unique_ptr<ByteSource> text = make_decompressor(
      opened.compression, std::make_unique<ReplaySource>(std::move(magic), raw_error, std::move(raw)));

  StreamError text_error;
  std::string block = take(*text, TEXT_CHECK_SIZE, text_error);
  if (const char* reason = not_text_reason(block, opened.compression != COMPRESSION_NONE)) {
    opened.error = {STREAM_NOT_TEXT, 0, reason};
    return opened;
  }
  opened.source = std::make_unique<ReplaySource>(std::move(block), text_error, std::move(text));
  return opened;
}

OpenedSource open_text_source(const std::string& name, const std::atomic<bool>* stop) {
  if (name == "-") return open_text_stream(make_fd_source(STDIN_FILENO, false, stop));
  int fd;
  // Opening a FIFO waits for its writer; a signal may end the wait.
  while ((fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR && !stop_requested(stop)) {
  }
  OpenedSource opened;
  if (fd < 0) {
    opened.error = system_error(errno == EINTR ? STREAM_INTERRUPTED : STREAM_OPEN_FAILED, errno);
    return opened;
  }
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(fd);
    opened.error = system_error(STREAM_OPEN_FAILED, EISDIR);
    return opened;
  }
  return open_text_stream(make_fd_source(fd, true, stop));
}

// ---- Sinks ---------------------------------------------------------------------------

StreamError ByteSink::keep(StreamError error) {
  if (!error_.failed()) error_ = error;
  return error_;
}

StreamError ByteSink::write(const char* data, std::size_t size) {
  if (finished_) return {STREAM_WRITE_FAILED, 0, "the output is already finished"};
  if (error_.failed() || size == 0) return error_;
  if (size > buffer_.size() - used_ && flush().failed()) return error_;
  // A block as large as the buffer goes on without a copy.
  if (used_ == 0 && size >= buffer_.size()) return keep(consume(data, size));
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
  return {};
}

StreamError ByteSink::flush() {
  if (error_.failed() || used_ == 0) return error_;
  const std::size_t count = used_;
  used_ = 0;
  return keep(consume(buffer_.data(), count));
}

StreamError ByteSink::finish() {
  if (finished_) return error_;
  flush();
  finished_ = true;
  // Completed even after a failure, so that the file is closed.
  const StreamError completed = complete();
  return keep(completed);
}

std::unique_ptr<ByteSink> make_fd_sink(int fd, bool owned, const std::atomic<bool>* stop, bool write_behind) {
  return std::make_unique<FdSink>(fd, owned, stop, write_behind);
}

OpenedSink open_text_sink(const std::string& name, bool append, const std::atomic<bool>* stop) {
  OpenedSink opened;
  if (name == "-") {
    opened.sink = make_fd_sink(STDOUT_FILENO, false, stop);
    return opened;
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd;
  while ((fd = ::open(name.c_str(), flags, 0666)) < 0 && errno == EINTR && !stop_requested(stop)) {
  }
  if (fd < 0) {
    opened.error = system_error(errno == EINTR ? STREAM_INTERRUPTED : STREAM_OPEN_FAILED, errno);
    return opened;
  }
  opened.compression = compression_for_name(name);
  opened.sink = make_compressor(opened.compression, make_fd_sink(fd, true, stop));
  return opened;
}

}  // namespace orvane
