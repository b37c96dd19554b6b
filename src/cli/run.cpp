#include "cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "cli/command_line.h"
#include "base/messages.h"
#include "cli/options.h"
#include "database/game_record.h"
#include "export/export.h"
#include "cli/text_files.h"
#include "import/import.h"

namespace orvane {

namespace {

constexpr const char* VERSION_TEXT = "version 0.1.0";

// Everything one run owns, released by finish() whichever way the run ends:
// the parsed options, the message channels, the open database with its lock,
// and the text file.
struct Run {
  Options options;
  Messages messages;  // error_file is the file -F opened, if any
  StopFlag stop{false};
  std::unique_ptr<Database> database;
  std::unique_ptr<ByteSource> input;  // import
  TextOutput output;                  // export
  bool broken_pipe = false;           // the reader of the exported text went away
};

namespace fs = std::filesystem;

// ---- Interruption ------------------------------------------------------------
//
// Ctrl-C and SIGTERM raise the run's stop flag; the drivers finish the game at
// hand and end cleanly. A second signal ends the process at once (the handler
// resets itself). The handler can only reach the flag through this pointer: it
// is set while a driver runs and cleared afterwards.
std::atomic<StopFlag*> signal_target{nullptr};

extern "C" void on_stop_signal(int) {
  StopFlag* flag = signal_target.load();
  if (flag != nullptr) flag->store(true);
}

void install_stop_handlers(StopFlag& flag) {
  signal_target.store(&flag);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Not restarted: a read that waits on a silent pipe returns, and the run
  // sees the flag.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void remove_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal_target.store(nullptr);
}

// ---- Files -------------------------------------------------------------------

bool same_file(const std::string& a, const std::string& b) {
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  std::error_code error;
  bool equivalent = fs::equivalent(a, b, error);
  return !error && equivalent;
}

// The text file is read or written as text; letting it be one of the database
// files would truncate the index on export or append text to it on import.
int check_text_file_is_not_database(Run& run) {
  const std::string& text_name = run.options.text_file_name;
  for (const char* extension : {".cbf", ".cbi"}) {
    std::string database_file = make_file_name(run.options.database_name, extension);
    if (same_file(text_name, database_file)) {
      error_message(run.messages, "text file \"%s\" is a file of database %s", text_name.c_str(),
                    run.options.database_name.c_str());
      return -1;
    }
  }
  return 0;
}

// -F: messages go to the end of the named file from here on. Messages are
// appended to it, so it may be none of the files the run reads or writes: the
// check comes before the file is opened, and what it says goes to standard output.
int open_error_file(Run& run) {
  const Options& options = run.options;
  const std::string& name = options.error_file_name;
  if (name.empty()) return 0;
  if (same_file(name, options.text_file_name)) {
    error_message(run.messages, "error file \"%s\" is the text file", name.c_str());
    return -1;
  }
  for (const char* extension : {".cbf", ".cbi"}) {
    if (same_file(name, make_file_name(run.options.database_name, extension))) {
      error_message(run.messages, "error file \"%s\" is a file of database %s", name.c_str(),
                    run.options.database_name.c_str());
      return -1;
    }
  }
  std::FILE* file = std::fopen(name.c_str(), "at");
  if (file == nullptr) {
    error_message(run.messages, "Couldn't open error file \"%s\"; using standard output", name.c_str());
    return 0;
  }
  run.messages.error_file = file;
  return 0;
}

void print_banner(Run& run) {
  info_message(run.messages, "Orvane/32 - converts chess games between ChessBase databases and PGN\n");
  info_message(run.messages, "%s [%s %s]\n", VERSION_TEXT, __DATE__, __TIME__);
}

// Import into a database that cannot be opened. It is created only when
// neither of its files exists: a lone game file or index file (or one that
// cannot be opened for another reason) holds data that creation would truncate.
int create_database(Run& run) {
  Options& options = run.options;
  const std::string game_file = make_file_name(run.options.database_name, ".cbf");
  const std::string index_file = make_file_name(run.options.database_name, ".cbi");
  const bool game_file_present = file_is_present(game_file);
  const bool index_file_present = file_is_present(index_file);
  if (game_file_present || index_file_present) {
    // Open again with messages shown, so that the reason is on the screen.
    run.database = db_open(run.messages, run.options.database_name);
    if (run.database) return 1;  // opened after all: the caller checks it
    for (const std::string* name : {&game_file, &index_file}) {
      if (file_is_present(*name)) {
        error_message(run.messages, "not creating database %s: \"%s\" already exists",
                      run.options.database_name.c_str(), name->c_str());
      }
    }
    return -1;
  }

  if (!options.quiet) info_message(run.messages, "creating database %s\n", run.options.database_name.c_str());
  run.database = db_create(run.messages, run.options.database_name);
  return run.database ? 0 : -1;
}

int lock_database(Run& run, DbLock kind) {
  switch (db_lock(*run.database, kind)) {
    case LockResult::TAKEN:
      return 0;
    case LockResult::BUSY:
      error_message(run.messages, "database %s is in use by another run", run.options.database_name.c_str());
      return -1;
    case LockResult::FAILED:
      break;
  }
  error_message(run.messages, "cannot lock database %s", run.options.database_name.c_str());
  return -1;
}

int open_database(Run& run) {
  Options& options = run.options;
  const bool exporting = options.mode == MODE_EXPORT;
  run.messages.messages_suppressed = true;
  run.database =
      db_open(run.messages, run.options.database_name, exporting ? DbAccess::READ_ONLY : DbAccess::READ_WRITE);
  run.messages.messages_suppressed = false;

  if (!run.database) {
    if (exporting) {
      error_message(run.messages, "error opening database %s", run.options.database_name.c_str());
      return -1;
    }
    const int created = create_database(run);
    if (created < 0) return -1;
    // A database created here is sound by construction; it needs no check.
    if (created == 0) return lock_database(run, DbLock::EXCLUSIVE);
  }

  // An export only reads; an import must be the one writer. The checks come
  // after the lock, so that nobody changes the files between them and the run.
  if (lock_database(run, exporting ? DbLock::SHARED : DbLock::EXCLUSIVE) < 0) return -1;
  if (exporting) return db_check_for_export(*run.database);
  // An index that does not describe the game file would let an import write
  // over existing games.
  if (db_check_for_append(*run.database) < 0) return -1;
  return db_check_end(*run.database, options.recover, options.quiet);
}

// The scanner's fatal errors go to the standard error stream, whatever -F says.
void report_fatal(const char* text) {
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Opens the text: the stream an import reads, or the one an export writes.
int open_text_file(Run& run) {
  Options& options = run.options;
  const std::string& name = options.text_file_name;
  StreamError error;
  if (options.mode == MODE_IMPORT) {
    OpenedSource opened = open_import_text(name, &run.stop);
    error = opened.error;
    run.input = std::move(opened.source);
  } else {
    error = open_export_text(name, options.append_output, &run.stop, run.output);
  }
  if (!error.failed()) return 0;
  if (error.kind == STREAM_NOT_TEXT) {
    error_message(run.messages, "\"%s\" is not a text file (%s)", name.c_str(), error.detail);
  } else {
    error_message(run.messages, "error opening \"%s\"", name.c_str());
  }
  return -1;
}

// A text read to its end, or broken off by a failure of its input.
int report_input_failure(Run& run, const ImportResult& result) {
  switch (result.failure) {
    case SCAN_OK:
    case SCAN_INTERRUPTED:
      return result.status;
    case SCAN_NO_MEMORY:
      report_fatal("fatal error - out of memory for the scanner input buffer");
      return 1;
    case SCAN_READ_FAILED:
      break;
  }
  const StreamErrorKind kind = result.stream_error.kind;
  if (kind == STREAM_CORRUPT || kind == STREAM_TRUNCATED || kind == STREAM_COMPRESSION_FAILED) {
    error_message(run.messages, "%s(%lu): %s", run.options.text_file_name.c_str(),
                  static_cast<unsigned long>(result.line), describe_stream_error(result.stream_error).c_str());
  } else {
    report_fatal("fatal error - reading the scanner input failed");
  }
  return 1;
}

// ---- The run -----------------------------------------------------------------------

int run_driver(Run& run, bool& output_complete) {
  Options& options = run.options;
  output_complete = true;
  if (options.mode == MODE_IMPORT) {
    const ImportResult result =
        import_games(import_settings(options), run.database.get(), *run.input, run.messages, &run.stop);
    return report_input_failure(run, result);
  }
  if (options.last_game == 0) {
    // An empty database leaves the range at game 0, which does not exist: the
    // export writes nothing, and that is not an error.
    return 0;
  }
  const ExportResult result =
      export_games(export_settings(options), *run.database, *run.output.sink, run.messages, &run.stop);
  output_complete = result.output_complete;
  run.broken_pipe = result.broken_pipe;
  return result.status;
}

// Teardown in this order: the database, the text file, the error file. Also
// used by the early exits, which have nothing to report about the files.
int finish(Run& run, int status, bool output_complete) {
  if (run.database && db_close(run.database) != 0) status = 1;
  run.input.reset();
  if (run.output.sink) {
    const StreamError error = finish_export_text(run.output, output_complete);
    if (error.kind == STREAM_BROKEN_PIPE) {
      run.broken_pipe = true;
    } else if (error.failed() && output_complete && !run.broken_pipe) {
      // Output was lost after all: never end with status 0.
      error_message(run.messages, "error writing \"%s\"", run.options.text_file_name.c_str());
      status = 1;
    }
  }
  if (run.messages.error_file != stdout && run.messages.error_file != stderr && run.messages.error_file != nullptr) {
    std::fclose(run.messages.error_file);
    run.messages.error_file = stdout;
  }
  return status;
}

int run_steps(Run& run, int argc, char** argv, bool& output_complete) {
  Options& options = run.options;
  if (argc > 0) options.program_dir = program_dir(argv[0]);

  OptionScanner scanner;
  if (scan_options(options, run.messages, scanner, argc, argv) < 0) return 1;

  if (options.mode == MODE_NONE) {
    error_message(run.messages, "you must specify \"-e\" to export or \"-i\" to import");
    return 1;
  }
  if (argc - scanner.option_index != 2) {
    usage(run.messages);
    return 1;
  }
  set_default_format(options);
  options.text_file_name = argv[scanner.option_index];
  options.database_name = argv[scanner.option_index + 1];
  strip_extension(options.database_name);  // games.cbf and games name one database
  if (options.mode == MODE_EXPORT && options.text_file_name == "-") {
    // The text goes to standard output: everything else goes to standard error.
    run.messages.error_file = stderr;
    run.messages.info_file = stderr;
  }
  if (open_error_file(run) < 0) return 1;

  if (!options.quiet) print_banner(run);
  if (check_text_file_is_not_database(run) < 0) return 1;
  // Test mode reads the text only: it opens, creates and locks no database.
  const bool needs_database = !(options.mode == MODE_IMPORT && options.test_mode);
  if (needs_database && open_database(run) < 0) return 1;
  if (options.mode == MODE_EXPORT) clamp_range(options, run.database->game_count);
  if (open_text_file(run) < 0) return 1;
  output_complete = false;
  return run_driver(run, output_complete);
}

}  // namespace

void clamp_range(Options& options, std::uint32_t game_count) {
  if (options.last_game > game_count) options.last_game = game_count;
  if (options.last_game < options.first_game) options.first_game = options.last_game;
}

int run_main(int argc, char** argv) {
  Run run;
  int status = 1;
  bool output_complete = true;
  // From the start, so that an interruption at any point ends the run through
  // its teardown rather than in the middle of a write.
  install_stop_handlers(run.stop);
  // A closed pipe is seen as a failed write (EPIPE), so that the run can end
  // through its teardown.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    status = run_steps(run, argc, argv, output_complete);
  } catch (const std::bad_alloc&) {
    error_message(run.messages, "memory exhausted");
    status = 1;
    output_complete = false;
  }
  status = finish(run, status, output_complete);
  remove_stop_handlers();
  if (run.broken_pipe) {
    // As a console tool that writes into a closed pipe: ended by SIGPIPE.
    std::fflush(nullptr);
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  return status;
}

}  // namespace orvane
