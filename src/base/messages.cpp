#include "base/messages.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace orvane {

int error_message(Messages& messages, const char* format, ...) {
  if (messages.messages_suppressed) return 0;
  std::va_list args;
  va_start(args, format);
  int written = std::vfprintf(messages.error_file, format, args);
  va_end(args);
  std::fputc('\n', messages.error_file);
  std::fflush(messages.error_file);
  return written < 0 ? 0 : written;
}

int info_message(Messages& messages, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int written = std::vfprintf(messages.info_file, format, args);
  va_end(args);
  std::fflush(messages.info_file);
  return written < 0 ? 0 : written;
}

void* zalloc(Messages& messages, std::size_t size) {
  // calloc(0) may return nullptr on some platforms; ask for one byte so that a
  // successful empty allocation is never mistaken for exhaustion.
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) error_message(messages, "memory exhausted");
  return block;
}

char* str_dup(Messages& messages, const char* text) {
  std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(zalloc(messages, length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

}  // namespace orvane
