// The ground floor: the message channels every layer reports through, the
// allocation helpers and the run's stop flag. Nothing here knows about chess,
// databases, PGN or the command line; every other folder may include it.
//
// There are two message channels. Errors go to the error file (standard output
// unless -F named a file), one line each: the formats carry no newline of their
// own, error_message adds it and flushes. Information, progress and summary
// lines go to standard output with the "\n" or "\r" their callers put in.
//
// Formats are always literals checked by the compiler: text that comes from a
// file or the command line is only ever passed as an argument.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orvane {

// Messages kept back instead of printed: a game read ahead of the one being
// stored, or on another thread, records what it would have said, and the run
// prints it later in the order of the games. Besides the texts of the two
// channels, a log holds marks: places where the reader of the log decides
// something the writer could not know (whether a progress line is due).
struct MessageLog {
  enum Kind : std::uint8_t { ERROR_TEXT, INFO_TEXT, MARK };
  struct Entry {
    Kind kind;
    std::uint32_t begin;   // the text, in `texts`
    std::uint32_t length;
  };
  std::vector<Entry> entries;
  std::string texts;

  void clear() {
    entries.clear();
    texts.clear();
  }
  std::size_t size() const { return entries.size(); }
  void add_mark() { entries.push_back(Entry{MARK, 0, 0}); }
};

// A range of entries of a MessageLog: what one piece of work said.
struct LogRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// The message channels of one run. The run owns one and hands it to every
// subsystem; tests make their own and point the streams at temporary files.
struct Messages {
  std::FILE* error_file = stdout;  // -F replaces it
  std::FILE* info_file = stdout;   // information, progress and the board dumps
  bool messages_suppressed = false;  // set only while probing for an existing database
  // While set, messages go to the log instead of the streams.
  MessageLog* log = nullptr;
};

// Raised (from a signal handler) when the user asks a run to stop: Ctrl-C or
// SIGTERM. The drivers look at it between games and stop cleanly.
using StopFlag = std::atomic<bool>;
static_assert(StopFlag::is_always_lock_free, "a signal handler may set it");

inline bool stop_requested(const StopFlag* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

#if defined(__GNUC__)
#define ORVANE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define ORVANE_PRINTF(fmt_index, first_arg)
#endif

// Writes the formatted text and a newline to the error file and flushes it.
// Returns the number of characters of the formatted text (newline not counted),
// or 0 when messages are suppressed.
int error_message(Messages& messages, const char* format, ...) ORVANE_PRINTF(2, 3);

// Writes the formatted text to the information stream and flushes it. Never
// suppressed; callers test -q themselves.
int info_message(Messages& messages, const char* format, ...) ORVANE_PRINTF(2, 3);

// Prints entries [first, last) of `log` as error_message and info_message
// would have; for each mark, calls on_mark(messages) instead.
template <class OnMark>
void replay_messages(Messages& messages, const MessageLog& log, std::size_t first, std::size_t last,
                     OnMark&& on_mark);
void replay_text(Messages& messages, const MessageLog& log, const MessageLog::Entry& entry);

// A zero-filled block of `size` bytes, released with std::free; on exhaustion
// reports "memory exhausted" and returns nullptr.
void* zalloc(Messages& messages, std::size_t size);

// A copy of `text` in a block from zalloc, or nullptr.
char* str_dup(Messages& messages, const char* text);

template <class OnMark>
void replay_messages(Messages& messages, const MessageLog& log, std::size_t first, std::size_t last,
                     OnMark&& on_mark) {
  for (std::size_t i = first; i < last; ++i) {
    const MessageLog::Entry& entry = log.entries[i];
    if (entry.kind == MessageLog::MARK) {
      on_mark(messages);
    } else {
      replay_text(messages, log, entry);
    }
  }
}

}  // namespace orvane
