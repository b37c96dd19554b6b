// Test helpers shared by every suite: the message channels pointed at temporary
// files, and reading such a file back.
#pragma once

#include <cstdio>
#include <string>

#include "base/messages.h"

namespace orvane::testing_support {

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

// Messages whose error and information channels are temporary files.
class CapturedMessages {
 public:
  CapturedMessages() {
    messages.error_file = std::tmpfile();
    messages.info_file = std::tmpfile();
  }
  ~CapturedMessages() {
    std::fclose(messages.error_file);
    std::fclose(messages.info_file);
  }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;

  std::string errors() const { return read_stream(messages.error_file); }
  std::string info() const { return read_stream(messages.info_file); }

  Messages messages;
};

}  // namespace orvane::testing_support
