// The gzip, bzip2, xz and zstd readers and writers.
//
// Each library has its own streaming call; here each is wrapped in a "step"
// (take some input, give some output, say whether a member ended or failed),
// and one reader loop and one writer loop drive every format the same way.
//
// Members: gzip (zlib) and bzip2 stop at the end of a member, and the reader
// starts a new one while input remains, so `cat a.gz b.gz` reads as one text.
// liblzma does that itself with LZMA_CONCATENATED (it also skips the zero
// padding between xz streams), and zstd's streaming decoder goes on from frame
// to frame, stepping over skippable frames. Data after the last member that
// does not start a new one is an error, not silently dropped: the caller then
// knows that the text may not be all there.
//
// The sizes a header asks for are not trusted blindly: zstd refuses windows
// above 128 MiB (its default, which the zstd tool also keeps unless told
// --memory), and xz gets a limit of 256 MiB, four times what the largest
// preset (-9, a 64 MiB dictionary) needs to decode.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "base/byte_stream.h"

namespace orvane {
namespace {

constexpr std::size_t INPUT_BUFFER_SIZE = 1 << 16;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 16;
// zlib and libbz2 count in unsigned int; bigger requests are cut to this.
constexpr std::size_t MAX_STEP = 1u << 30;
constexpr std::uint64_t XZ_MEMORY_LIMIT = std::uint64_t{256} << 20;

StreamError corrupt(const char* detail) { return {STREAM_CORRUPT, 0, detail}; }
StreamError library_failure(const char* detail) { return {STREAM_COMPRESSION_FAILED, 0, detail}; }

// What one call of a library did.
struct Step {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool member_end = false;  // reading: a member ended; writing: the trailer is out
  StreamError error;
};

// ---- Reading ---------------------------------------------------------------

class Decompressor : public ByteSource {
 public:
  explicit Decompressor(std::unique_ptr<ByteSource> compressed)
      : compressed_(std::move(compressed)), input_(INPUT_BUFFER_SIZE) {}

  ReadResult read(char* buffer, std::size_t size) final {
    if (error_.failed()) return {0, error_};
    size = std::min(size, MAX_STEP);
    std::size_t produced = 0;
    while (produced == 0 && size > 0) {
      if (input_position_ == input_end_ && !input_done_) {
        const ReadResult got = compressed_->read(reinterpret_cast<char*>(input_.data()), input_.size());
        if (got.error.failed()) return fail(got.error);
        input_position_ = 0;
        input_end_ = got.count;
        input_done_ = got.count == 0;
      }
      const std::size_t available = input_end_ - input_position_;
      if (!in_member_) {
        if (available == 0 && input_done_) break;  // the end, after a whole member
        const StreamError started = start_member();
        if (started.failed()) return fail(started);
        in_member_ = true;
      }
      const Step step = decode(input_.data() + input_position_, available, buffer, size, input_done_);
      if (step.error.failed()) {
        // The text decoded before the damage is handed out first.
        error_ = step.error;
        if (step.produced > 0) return {step.produced, {}};
        return {0, error_};
      }
      input_position_ += step.consumed;
      produced += step.produced;
      if (step.member_end) {
        in_member_ = false;
      } else if (step.consumed == 0 && step.produced == 0) {
        if (input_done_ && input_position_ == input_end_) return fail({STREAM_TRUNCATED, 0, ""});
        if (available > 0) return fail(library_failure("the decoder made no progress"));
      }
    }
    return {produced, {}};
  }

 protected:
  // Readies the library for a member: the first, or one after a member end.
  virtual StreamError start_member() = 0;
  // Decodes from `input` into `output`; `input_ends` says no input follows.
  virtual Step decode(const std::uint8_t* input, std::size_t input_size, char* output, std::size_t output_size,
                      bool input_ends) = 0;

 private:
  ReadResult fail(StreamError error) {
    error_ = error;
    return {0, error_};
  }

  std::unique_ptr<ByteSource> compressed_;
  std::vector<std::uint8_t> input_;
  std::size_t input_position_ = 0;
  std::size_t input_end_ = 0;
  bool input_done_ = false;
  bool in_member_ = false;
  StreamError error_;
};

class GzipReader final : public Decompressor {
 public:
  using Decompressor::Decompressor;
  ~GzipReader() override {
    if (initialised_) inflateEnd(&stream_);
  }

 protected:
  StreamError start_member() override {
    if (initialised_) {
      if (inflateReset(&stream_) != Z_OK) return library_failure("inflateReset failed");
      return {};
    }
    // 15 + 16: a 32 KiB window, gzip header and trailer only.
    const int status = inflateInit2(&stream_, 15 + 16);
    if (status != Z_OK) return library_failure(status == Z_MEM_ERROR ? "out of memory" : "inflateInit2 failed");
    initialised_ = true;
    return {};
  }

  Step decode(const std::uint8_t* input, std::size_t input_size, char* output, std::size_t output_size,
              bool /*input_ends*/) override {
    stream_.next_in = const_cast<Bytef*>(input);
    stream_.avail_in = static_cast<uInt>(std::min(input_size, MAX_STEP));
    stream_.next_out = reinterpret_cast<Bytef*>(output);
    stream_.avail_out = static_cast<uInt>(output_size);
    const uInt in_before = stream_.avail_in;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    Step step;
    step.consumed = in_before - stream_.avail_in;
    step.produced = output_size - stream_.avail_out;
    switch (status) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible now: more input or more room is needed
        break;
      case Z_STREAM_END:
        step.member_end = true;
        break;
      case Z_NEED_DICT:
        step.error = corrupt("needs a preset dictionary");
        break;
      case Z_DATA_ERROR:
        step.error = corrupt(stream_.msg != nullptr ? stream_.msg : "invalid gzip data");
        break;
      case Z_MEM_ERROR:
        step.error = library_failure("out of memory");
        break;
      default:
        step.error = library_failure("inflate failed");
        break;
    }
    return step;
  }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

const char* bzip2_error_text(int status) {
  switch (status) {
    case BZ_DATA_ERROR:
      return "data integrity error";
    case BZ_DATA_ERROR_MAGIC:
      return "not bzip2 data";
    case BZ_MEM_ERROR:
      return "out of memory";
    default:
      return "libbz2 failed";
  }
}

class Bzip2Reader final : public Decompressor {
 public:
  using Decompressor::Decompressor;
  ~Bzip2Reader() override {
    if (initialised_) BZ2_bzDecompressEnd(&stream_);
  }

 protected:
  StreamError start_member() override {
    // libbz2 has no reset: each stream of a concatenation gets a new decoder.
    if (initialised_) BZ2_bzDecompressEnd(&stream_);
    stream_ = bz_stream{};
    initialised_ = false;
    const int status = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (status != BZ_OK) return library_failure(bzip2_error_text(status));
    initialised_ = true;
    return {};
  }

  Step decode(const std::uint8_t* input, std::size_t input_size, char* output, std::size_t output_size,
              bool /*input_ends*/) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(input));
    stream_.avail_in = static_cast<unsigned>(std::min(input_size, MAX_STEP));
    stream_.next_out = output;
    stream_.avail_out = static_cast<unsigned>(output_size);
    const unsigned in_before = stream_.avail_in;
    const int status = BZ2_bzDecompress(&stream_);
    Step step;
    step.consumed = in_before - stream_.avail_in;
    step.produced = output_size - stream_.avail_out;
    if (status == BZ_STREAM_END) {
      step.member_end = true;
    } else if (status == BZ_DATA_ERROR || status == BZ_DATA_ERROR_MAGIC) {
      step.error = corrupt(bzip2_error_text(status));
    } else if (status != BZ_OK) {
      step.error = library_failure(bzip2_error_text(status));
    }
    return step;
  }

 private:
  bz_stream stream_{};
  bool initialised_ = false;
};

const char* lzma_error_text(lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR:
      return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
      return "needs more than 256 MiB of memory";
    case LZMA_FORMAT_ERROR:
      return "not xz data";
    case LZMA_OPTIONS_ERROR:
      return "unsupported xz options";
    case LZMA_DATA_ERROR:
      return "xz data is corrupt";
    case LZMA_UNSUPPORTED_CHECK:
      return "unsupported integrity check";
    default:
      return "liblzma failed";
  }
}

class XzReader final : public Decompressor {
 public:
  using Decompressor::Decompressor;
  ~XzReader() override { lzma_end(&stream_); }

 protected:
  StreamError start_member() override {
    // LZMA_CONCATENATED reads every stream up to the end of the input, so
    // this runs once; the end of the input is told with LZMA_FINISH.
    lzma_end(&stream_);
    stream_ = LZMA_STREAM_INIT;
    const lzma_ret status = lzma_stream_decoder(&stream_, XZ_MEMORY_LIMIT, LZMA_CONCATENATED);
    if (status != LZMA_OK) return library_failure(lzma_error_text(status));
    return {};
  }

  Step decode(const std::uint8_t* input, std::size_t input_size, char* output, std::size_t output_size,
              bool input_ends) override {
    stream_.next_in = input;
    stream_.avail_in = input_size;
    stream_.next_out = reinterpret_cast<std::uint8_t*>(output);
    stream_.avail_out = output_size;
    const lzma_ret status = lzma_code(&stream_, input_ends ? LZMA_FINISH : LZMA_RUN);
    Step step;
    step.consumed = input_size - stream_.avail_in;
    step.produced = output_size - stream_.avail_out;
    switch (status) {
      case LZMA_OK:
        break;
      case LZMA_STREAM_END:
        step.member_end = true;
        break;
      case LZMA_BUF_ERROR:  // no progress twice: the input ended inside a stream
        if (input_ends) step.error = {STREAM_TRUNCATED, 0, ""};
        break;
      case LZMA_FORMAT_ERROR:
      case LZMA_OPTIONS_ERROR:
      case LZMA_DATA_ERROR:
        step.error = corrupt(lzma_error_text(status));
        break;
      default:
        step.error = library_failure(lzma_error_text(status));
        break;
    }
    return step;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

StreamError zstd_error(std::size_t code) {
  const ZSTD_ErrorCode error = ZSTD_getErrorCode(code);
  if (error == ZSTD_error_memory_allocation || error == ZSTD_error_frameParameter_windowTooLarge) {
    return library_failure(ZSTD_getErrorName(code));
  }
  return corrupt(ZSTD_getErrorName(code));
}

class ZstdReader final : public Decompressor {
 public:
  using Decompressor::Decompressor;
  ~ZstdReader() override { ZSTD_freeDCtx(context_); }

 protected:
  StreamError start_member() override {
    // The decoder goes on from frame to frame by itself; it is made once.
    if (context_ == nullptr) context_ = ZSTD_createDCtx();
    if (context_ == nullptr) return library_failure("out of memory");
    return {};
  }

  Step decode(const std::uint8_t* input, std::size_t input_size, char* output, std::size_t output_size,
              bool /*input_ends*/) override {
    ZSTD_inBuffer in{input, input_size, 0};
    ZSTD_outBuffer out{output, output_size, 0};
    const std::size_t status = ZSTD_decompressStream(context_, &out, &in);
    Step step;
    step.consumed = in.pos;
    step.produced = out.pos;
    if (ZSTD_isError(status)) {
      step.error = zstd_error(status);
    } else if (status == 0) {
      step.member_end = true;  // a frame is complete and flushed
    }
    return step;
  }

 private:
  ZSTD_DCtx* context_ = nullptr;
};

// ---- Writing ---------------------------------------------------------------

class Compressor : public ByteSink {
 public:
  explicit Compressor(std::unique_ptr<ByteSink> plain) : plain_(std::move(plain)), output_(OUTPUT_BUFFER_SIZE) {}

 protected:
  // Compresses from `input` into `output`; with `finish` (and no input) ends
  // the member and sets member_end once the trailer is out.
  virtual Step encode(const char* input, std::size_t input_size, char* output, std::size_t output_size,
                      bool finish) = 0;

  StreamError init_error_;  // set by a constructor whose library setup failed

 private:
  StreamError consume(const char* data, std::size_t size) final {
    if (init_error_.failed()) return init_error_;
    while (size > 0) {
      const Step step = run(data, std::min(size, MAX_STEP), false);
      if (step.error.failed()) return step.error;
      data += step.consumed;
      size -= step.consumed;
    }
    return {};
  }

  StreamError complete() final {
    StreamError result = init_error_;
    while (!result.failed()) {
      const Step step = run(nullptr, 0, true);
      result = step.error;
      if (step.member_end) break;
    }
    if (!result.failed() && output_used_ > 0) result = plain_->write(output_.data(), output_used_);
    const StreamError closed = plain_->finish();  // closes the file after a failure too
    return result.failed() ? result : closed;
  }

  // One library call, emptying the output buffer first when it is full.
  Step run(const char* input, std::size_t input_size, bool finish) {
    if (output_used_ == output_.size()) {
      const StreamError written = plain_->write(output_.data(), output_used_);
      output_used_ = 0;
      if (written.failed()) return {0, 0, false, written};
    }
    Step step = encode(input, input_size, output_.data() + output_used_, output_.size() - output_used_, finish);
    output_used_ += step.produced;
    if (!step.error.failed() && !step.member_end && step.consumed == 0 && step.produced == 0) {
      step.error = library_failure("the encoder made no progress");
    }
    return step;
  }

  std::unique_ptr<ByteSink> plain_;
  std::vector<char> output_;
  std::size_t output_used_ = 0;
};

class GzipWriter final : public Compressor {
 public:
  explicit GzipWriter(std::unique_ptr<ByteSink> plain) : Compressor(std::move(plain)) {
    // 15 + 16: a 32 KiB window with a gzip header and trailer.
    const int status = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (status == Z_OK) {
      initialised_ = true;
    } else {
      init_error_ = library_failure(status == Z_MEM_ERROR ? "out of memory" : "deflateInit2 failed");
    }
  }
  ~GzipWriter() override {
    if (initialised_) deflateEnd(&stream_);
  }

 protected:
  Step encode(const char* input, std::size_t input_size, char* output, std::size_t output_size,
              bool finish) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    stream_.avail_in = static_cast<uInt>(input_size);
    stream_.next_out = reinterpret_cast<Bytef*>(output);
    stream_.avail_out = static_cast<uInt>(output_size);
    const int status = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
    Step step;
    step.consumed = input_size - stream_.avail_in;
    step.produced = output_size - stream_.avail_out;
    if (status == Z_STREAM_END) {
      step.member_end = true;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      step.error = library_failure("deflate failed");
    }
    return step;
  }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

class Bzip2Writer final : public Compressor {
 public:
  explicit Bzip2Writer(std::unique_ptr<ByteSink> plain) : Compressor(std::move(plain)) {
    // Blocks of 900 kB (bzip2 -9, the tool's default); default work factor.
    const int status = BZ2_bzCompressInit(&stream_, 9, 0, 0);
    if (status == BZ_OK) {
      initialised_ = true;
    } else {
      init_error_ = library_failure(bzip2_error_text(status));
    }
  }
  ~Bzip2Writer() override {
    if (initialised_) BZ2_bzCompressEnd(&stream_);
  }

 protected:
  Step encode(const char* input, std::size_t input_size, char* output, std::size_t output_size,
              bool finish) override {
    stream_.next_in = const_cast<char*>(input);
    stream_.avail_in = static_cast<unsigned>(input_size);
    stream_.next_out = output;
    stream_.avail_out = static_cast<unsigned>(output_size);
    const int status = BZ2_bzCompress(&stream_, finish ? BZ_FINISH : BZ_RUN);
    Step step;
    step.consumed = input_size - stream_.avail_in;
    step.produced = output_size - stream_.avail_out;
    if (status == BZ_STREAM_END) {
      step.member_end = true;
    } else if (status != BZ_RUN_OK && status != BZ_FINISH_OK) {
      step.error = library_failure(bzip2_error_text(status));
    }
    return step;
  }

 private:
  bz_stream stream_{};
  bool initialised_ = false;
};

class XzWriter final : public Compressor {
 public:
  explicit XzWriter(std::unique_ptr<ByteSink> plain) : Compressor(std::move(plain)) {
    const lzma_ret status = lzma_easy_encoder(&stream_, LZMA_PRESET_DEFAULT, LZMA_CHECK_CRC64);
    if (status != LZMA_OK) init_error_ = library_failure(lzma_error_text(status));
  }
  ~XzWriter() override { lzma_end(&stream_); }

 protected:
  Step encode(const char* input, std::size_t input_size, char* output, std::size_t output_size,
              bool finish) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(input);
    stream_.avail_in = input_size;
    stream_.next_out = reinterpret_cast<std::uint8_t*>(output);
    stream_.avail_out = output_size;
    const lzma_ret status = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
    Step step;
    step.consumed = input_size - stream_.avail_in;
    step.produced = output_size - stream_.avail_out;
    if (status == LZMA_STREAM_END) {
      step.member_end = true;
    } else if (status != LZMA_OK && status != LZMA_BUF_ERROR) {
      step.error = library_failure(lzma_error_text(status));
    }
    return step;
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class ZstdWriter final : public Compressor {
 public:
  explicit ZstdWriter(std::unique_ptr<ByteSink> plain) : Compressor(std::move(plain)), context_(ZSTD_createCCtx()) {
    if (context_ == nullptr) {
      init_error_ = library_failure("out of memory");
      return;
    }
    // The zstd tool's defaults: level 3 and a checksum of the content, which
    // lets the reader tell damaged data from good.
    std::size_t status = ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, ZSTD_CLEVEL_DEFAULT);
    if (!ZSTD_isError(status)) status = ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1);
    if (ZSTD_isError(status)) init_error_ = library_failure(ZSTD_getErrorName(status));
  }
  ~ZstdWriter() override { ZSTD_freeCCtx(context_); }

 protected:
  Step encode(const char* input, std::size_t input_size, char* output, std::size_t output_size,
              bool finish) override {
    ZSTD_inBuffer in{input, input_size, 0};
    ZSTD_outBuffer out{output, output_size, 0};
    const std::size_t status = ZSTD_compressStream2(context_, &out, &in, finish ? ZSTD_e_end : ZSTD_e_continue);
    Step step;
    step.consumed = in.pos;
    step.produced = out.pos;
    if (ZSTD_isError(status)) {
      step.error = library_failure(ZSTD_getErrorName(status));
    } else if (finish && status == 0) {
      step.member_end = true;
    }
    return step;
  }

 private:
  ZSTD_CCtx* context_;
};

}  // namespace

std::unique_ptr<ByteSource> make_decompressor(Compression compression, std::unique_ptr<ByteSource> compressed) {
  switch (compression) {
    case COMPRESSION_GZIP:
      return std::make_unique<GzipReader>(std::move(compressed));
    case COMPRESSION_BZIP2:
      return std::make_unique<Bzip2Reader>(std::move(compressed));
    case COMPRESSION_XZ:
      return std::make_unique<XzReader>(std::move(compressed));
    case COMPRESSION_ZSTD:
      return std::make_unique<ZstdReader>(std::move(compressed));
    case COMPRESSION_NONE:
      break;
  }
  return compressed;
}

std::unique_ptr<ByteSink> make_compressor(Compression compression, std::unique_ptr<ByteSink> plain) {
  switch (compression) {
    case COMPRESSION_GZIP:
      return std::make_unique<GzipWriter>(std::move(plain));
    case COMPRESSION_BZIP2:
      return std::make_unique<Bzip2Writer>(std::move(plain));
    case COMPRESSION_XZ:
      return std::make_unique<XzWriter>(std::move(plain));
    case COMPRESSION_ZSTD:
      return std::make_unique<ZstdWriter>(std::move(plain));
    case COMPRESSION_NONE:
      break;
  }
  return plain;
}

}  // namespace orvane
