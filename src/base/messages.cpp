/*
 * Sends each formatted message straight to a stdio stream, flushed at once, or, while a log is
 * attached, appends it to the log's shared text with an entry marking its place. replay_text later
 * writes such an entry to the stream it would have gone to. The allocation helper reports
 * exhaustion through the same error channel.
 */
#include "base/messages.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace orvane {

namespace {

// Formats into the log's text store; the number of characters, as printf
// counts them.
int log_message(MessageLog& log, MessageLog::Kind kind, const char* format, std::va_list args) {
  std::va_list again;
  // The first vsnprintf uses up `args`; a second pass needs its own list.
  va_copy(again, args);
  char local[256];
  const int length = std::vsnprintf(local, sizeof local, format, args);
  if (length < 0) {
    va_end(again);
    return 0;
  }
  const std::size_t begin = log.texts.size();
  // The length excludes the terminator: 255 characters fit in `local`, 256 do not.
  if (static_cast<std::size_t>(length) < sizeof local) {
    log.texts.append(local, static_cast<std::size_t>(length));
  } else {
    // One extra byte takes vsnprintf's terminator and is then cut off: with begin 10 and length
    // 300, the store grows to 311, then shrinks to 310.
    log.texts.resize(begin + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(log.texts.data() + begin, static_cast<std::size_t>(length) + 1, format, again);
    log.texts.resize(begin + static_cast<std::size_t>(length));
  }
  va_end(again);
  log.entries.push_back(
      MessageLog::Entry{kind, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(length)});
  return length;
}

}  // namespace

int error_message(Messages& messages, const char* format, ...) {
  // Tested before the log is chosen, so a suppressed error leaves no entry either.
  if (messages.messages_suppressed) return 0;
  std::va_list args;
  va_start(args, format);
  int written;
  if (messages.log != nullptr) {
    written = log_message(*messages.log, MessageLog::ERROR_TEXT, format, args);
  } else {
    written = std::vfprintf(messages.error_file, format, args);
    std::fputc('\n', messages.error_file);
    std::fflush(messages.error_file);
  }
  va_end(args);
  return written < 0 ? 0 : written;
}

int info_message(Messages& messages, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  int written;
  if (messages.log != nullptr) {
    written = log_message(*messages.log, MessageLog::INFO_TEXT, format, args);
  } else {
    written = std::vfprintf(messages.info_file, format, args);
    std::fflush(messages.info_file);
  }
  va_end(args);
  return written < 0 ? 0 : written;
}

void replay_text(Messages& messages, const MessageLog& log, const MessageLog::Entry& entry) {
  std::FILE* file = entry.kind == MessageLog::ERROR_TEXT ? messages.error_file : messages.info_file;
  // Written by length, since no terminator separates the stored texts.
  std::fwrite(log.texts.data() + entry.begin, 1, entry.length, file);
  if (entry.kind == MessageLog::ERROR_TEXT) std::fputc('\n', file);
  std::fflush(file);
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
  // The terminator comes from the zero-filled block.
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

}  // namespace orvane
