#include "cli/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace orvane {

namespace {

namespace fs = std::filesystem;

StreamError open_failure(int error_number) { return StreamError{STREAM_OPEN_FAILED, error_number, ""}; }

// A temporary file beside `final_name` (in its directory, so that the rename
// stays within one file system), with the permissions `mode` and, where the
// system allows it (only root may give a file away), the old file's owner.
StreamError open_beside(const std::string& final_name, Compression compression, mode_t mode, const struct stat* old,
                        const StopFlag* stop, TextOutput& output) {
  const fs::path target(final_name);
  std::string hidden_name(1, '.');
  hidden_name.append(target.filename().string());
  hidden_name.append(".orvane-XXXXXX");
  std::string temp = (target.parent_path() / hidden_name).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return open_failure(errno);
  if (::fchmod(fd, mode) != 0) {
    const int error_number = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return open_failure(error_number);
  }
  if (old != nullptr && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
    // Not the owner: the file becomes the writer's, as any new file would.
  }
  output.sink = make_compressor(compression, make_fd_sink(fd, true, stop, true));
  output.temp_name = temp;
  output.final_name = final_name;
  return {};
}

// Makes the bytes of a file that has just been closed durable.
bool sync_by_name(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  ::close(fd);
  return result == 0;
}

}  // namespace

bool file_is_present(const std::string& name) {
  std::error_code error;
  return fs::symlink_status(name, error).type() != fs::file_type::not_found;
}

OpenedSource open_import_text(const std::string& name, const StopFlag* stop) { return open_text_source(name, stop); }

StreamError open_export_text(const std::string& name, bool append, const StopFlag* stop, TextOutput& output) {
  output = TextOutput{};
  output.standard_output = name == "-";
  // The name as given decides the compression, also when it is a link to a
  // file under another name.
  const Compression compression = compression_for_name(name);
  if (!append && !output.standard_output) {
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0) {
      if (S_ISREG(status.st_mode)) {
        // Through a symbolic link the file it points to is replaced, not the link.
        std::error_code error;
        const fs::path real = fs::canonical(name, error);
        if (error) return open_failure(error.value());
        return open_beside(real.string(), compression, status.st_mode & 07777, &status, stop, output);
      }
      // A device or a pipe is written directly.
    } else if (errno == ENOENT && !file_is_present(name)) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      return open_beside(name, compression, 0666 & ~mask, nullptr, stop, output);
    }
  }
  OpenedSink opened = open_text_sink(name, append, stop);
  if (opened.error.failed()) return opened.error;
  output.sink = std::move(opened.sink);
  return {};
}

StreamError finish_export_text(TextOutput& output, bool complete) {
  if (!output.sink) return {};
  StreamError error = output.sink->finish();
  output.sink.reset();
  if (output.temp_name.empty()) return error;
  if (complete && !error.failed()) {
    // The new text is on the disk before it takes the old one's place.
    if (!sync_by_name(output.temp_name)) {
      error = StreamError{STREAM_WRITE_FAILED, errno, ""};
    } else if (std::rename(output.temp_name.c_str(), output.final_name.c_str()) != 0) {
      error = StreamError{STREAM_WRITE_FAILED, errno, ""};
    } else {
      output.temp_name.clear();
      return {};
    }
  }
  ::unlink(output.temp_name.c_str());
  output.temp_name.clear();
  return error;
}

}  // namespace orvane
