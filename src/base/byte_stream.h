// Byte sources and sinks: plain files, standard input and output, and text
// compressed with gzip, bzip2, xz or zstd. Nothing here prints or exits: every
// failure comes back as a StreamError, and the caller, who knows the file name
// and the line, words the message.
//
// Reading: open_text_source opens a name ("-" is standard input), recognises a
// compression by the first bytes whatever the name says, and refuses data that
// is not text (see not_text_reason). The source then yields the plain text.
//
// Writing: open_text_sink opens a name ("-" is standard output) and compresses
// when the name ends in .gz, .bz2, .xz or .zst. Appending to a compressed file
// adds a new member (frame, stream) after the old ones; the readers here read
// every member of such a concatenation.
//
// System calls interrupted by a signal are restarted, unless the stop flag
// handed in at opening is set: then the call returns STREAM_INTERRUPTED instead
// of blocking again, so that an interrupt ends a read from a silent pipe.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// ---- Errors ----------------------------------------------------------------

enum StreamErrorKind : int {
  STREAM_OK = 0,
  STREAM_OPEN_FAILED,        // the name could not be opened (errno), or names a directory
  STREAM_READ_FAILED,        // read(2) failed (errno)
  STREAM_WRITE_FAILED,       // write(2) failed (errno), or the sink was already finished
  STREAM_BROKEN_PIPE,        // write(2) gave EPIPE: nobody reads the pipe any more
  STREAM_CLOSE_FAILED,       // close(2) failed (errno): written data may be lost
  STREAM_INTERRUPTED,        // a signal interrupted the call while the stop flag was set
  STREAM_CORRUPT,            // compressed data is damaged (detail: the library's words)
  STREAM_TRUNCATED,          // compressed data ends inside a member
  STREAM_NOT_TEXT,           // neither text nor a known compression (detail: what it looks like)
  STREAM_COMPRESSION_FAILED, // the compression library failed: memory, limits, internal error
};

// Copied freely: `detail` always points at static text.
struct StreamError {
  StreamErrorKind kind = STREAM_OK;
  int error_number = 0;     // errno for the failed system call, else 0
  const char* detail = "";  // e.g. "invalid block type", "zip archive"; may be empty

  bool failed() const { return kind != STREAM_OK; }
};

// A short English description without a file name, e.g. "corrupt compressed
// data (invalid block type)" or "write failed: No space left on device".
std::string describe_stream_error(const StreamError& error);

// ---- Compression formats ---------------------------------------------------

enum Compression : int {
  COMPRESSION_NONE = 0,
  COMPRESSION_GZIP,
  COMPRESSION_BZIP2,
  COMPRESSION_XZ,
  COMPRESSION_ZSTD,
};

// "plain", "gzip", "bzip2", "xz", "zstd".
const char* compression_name(Compression compression);

// The compression a written file gets from its name: .gz, .bz2, .xz and .zst
// (in any letter case), otherwise none. "-" is never compressed.
Compression compression_for_name(std::string_view file_name);

// Enough leading bytes for detect_compression.
inline constexpr std::size_t MAGIC_SIZE = 6;

// The format whose magic number starts `first_bytes`:
//   gzip  1F 8B
//   bzip2 42 5A 68 ("BZh")
//   xz    FD 37 7A 58 5A 00
//   zstd  28 B5 2F FD (a frame), or 50..5F 2A 4D 18 (a skippable frame,
//         which the zstd decoder steps over)
// Anything else, a shorter prefix of a magic number included, is plain.
Compression detect_compression(std::string_view first_bytes);

// ---- Sources ---------------------------------------------------------------

struct ReadResult {
  std::size_t count = 0;  // bytes stored; 0 with no error means the end
  StreamError error;
};

// Reads bytes in order. A read returns at least one byte unless the data has
// ended or failed; it may return fewer than asked for. Once a read has failed,
// the source is done: later reads return the same error.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual ReadResult read(char* buffer, std::size_t size) = 0;
};

// The bytes of a string, for tests and for text already in memory.
// `max_read` caps the bytes one read returns (0: no cap), so that tests can
// imitate a pipe that delivers a few bytes at a time.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, std::size_t max_read = 0);
  ReadResult read(char* buffer, std::size_t size) override;

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  std::size_t max_read_ = 0;
};

// Reads the open file descriptor `fd`; closes it at destruction when `owned`.
std::unique_ptr<ByteSource> make_fd_source(int fd, bool owned, const std::atomic<bool>* stop = nullptr);

// The plain bytes of the compressed data that `compressed` yields. A
// concatenation of members (gzip members, bzip2 streams, xz streams, zstd
// frames) reads as one text; damaged data gives STREAM_CORRUPT and data that
// ends inside a member STREAM_TRUNCATED. COMPRESSION_NONE returns `compressed`.
std::unique_ptr<ByteSource> make_decompressor(Compression compression, std::unique_ptr<ByteSource> compressed);

// ---- Text or not -----------------------------------------------------------
//
// A file is taken as text unless the start of its (decompressed) contents
// shows otherwise. The rule looks at the first TEXT_CHECK_SIZE bytes:
//  1. They must not begin with the magic number of a known binary format: an
//     archive (zip, 7z, rar), a compression this program does not read
//     (compress .Z, lz4, lzip), an executable (ELF), UTF-16 or UTF-32 text
//     (byte-order mark), or, inside compressed data, a second compression.
//  2. They must not hold many control bytes. Control bytes are 00-08, 0B and
//     0E-1F; tab, line feed, carriage return and form feed are text, and so
//     are DEL and every byte from 80 up (Latin-1, code page 437 and UTF-8
//     text use them). The block is refused when it holds at least
//     CONTROL_BYTES_MIN control bytes and they are more than 1 in
//     CONTROL_BYTES_RATIO of its bytes.
// Text has none or a stray few (real PGN files end in NUL padding or in a DOS
// end-of-file byte 1A); a ChessBase game file is scrambled, about one byte in
// eight of it is a control byte, and its index is mostly zero bytes; random
// binary has one in nine. The small minimum keeps a short text with a stray
// byte readable.
inline constexpr std::size_t TEXT_CHECK_SIZE = 4096;
inline constexpr std::size_t CONTROL_BYTES_MIN = 4;
inline constexpr std::size_t CONTROL_BYTES_RATIO = 32;

// nullptr when `first_block` may start a text; otherwise what it looks like
// ("zip archive", "binary data", ...). `compressed` says whether the block
// came out of a decompressor (a compression magic inside is then refused).
const char* not_text_reason(std::string_view first_block, bool compressed = false);

// ---- Opening text ----------------------------------------------------------

struct OpenedSource {
  std::unique_ptr<ByteSource> source;  // null when error is set
  Compression compression = COMPRESSION_NONE;
  StreamError error;  // STREAM_OPEN_FAILED or STREAM_NOT_TEXT
};

// Recognises the compression of `raw` by its first bytes, decompresses, and
// checks the first block of text. Read errors met while looking (a damaged
// member, a failed read) are not returned here: the source yields the text
// read before them and then the error, so that the caller can tell where the
// text broke off.
OpenedSource open_text_stream(std::unique_ptr<ByteSource> raw);

// Opens the file `name`, or standard input for "-" (but "./-" is a file), and
// hands it to open_text_stream. Standard input is not closed.
OpenedSource open_text_source(const std::string& name, const std::atomic<bool>* stop = nullptr);

// ---- Sinks -----------------------------------------------------------------

// Collects written bytes in a buffer and hands them on in large blocks. Every
// failure is kept: once a call has failed, later writes and finish return that
// first error. Destroying a sink that was not finished closes it without
// reporting anything (the output is then incomplete, which the caller knew).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  StreamError write(const char* data, std::size_t size);
  StreamError write(std::string_view text) { return write(text.data(), text.size()); }
  // Hands the buffered bytes on: a plain sink writes them to its file, a
  // compressing sink gives them to its compressor (which emits when it has
  // enough).
  StreamError flush();
  // Flushes, ends the compressed member, and closes the file. Call once; the
  // sink takes no writes afterwards.
  StreamError finish();

 protected:
  static constexpr std::size_t BUFFER_SIZE = 1 << 16;
  ByteSink() : buffer_(BUFFER_SIZE) {}
  // Takes a block of bytes on (writes or compresses them).
  virtual StreamError consume(const char* data, std::size_t size) = 0;
  // Ends the output after the last block: the compressor's trailer, the close.
  virtual StreamError complete() = 0;

 private:
  StreamError keep(StreamError error);
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  StreamError error_;
  bool finished_ = false;
};

// Asks the system to start writing `count` bytes of the file `fd` from
// `offset` to the disk, without waiting for them. Only a hint, for a file
// that is flushed later: it cannot fail, and the flush reports any error.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t count);

// Writes to the open file descriptor `fd`; finish closes it when `owned`.
// With `write_behind` (for a new regular file, written from its start, that
// the caller flushes to the disk when it is complete) the written bytes are
// handed to the disk as the writing goes on.
std::unique_ptr<ByteSink> make_fd_sink(int fd, bool owned, const std::atomic<bool>* stop = nullptr,
                                       bool write_behind = false);

// Compresses at the library's default level (gzip 6, bzip2 blocks of 900 kB,
// xz preset 6, zstd 3, the command-line tools' defaults) into `plain`, which
// it finishes in turn. COMPRESSION_NONE returns `plain`.
std::unique_ptr<ByteSink> make_compressor(Compression compression, std::unique_ptr<ByteSink> plain);

struct OpenedSink {
  std::unique_ptr<ByteSink> sink;  // null when error is set
  Compression compression = COMPRESSION_NONE;
  StreamError error;  // STREAM_OPEN_FAILED
};

// Creates or truncates the file `name` (appends to it when `append`), or
// takes standard output for "-" (which finish leaves open), compressing as
// compression_for_name says.
OpenedSink open_text_sink(const std::string& name, bool append, const std::atomic<bool>* stop = nullptr);

}  // namespace orvane
