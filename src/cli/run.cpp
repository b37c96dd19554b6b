#include "cli/run.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "database/game_record.h"
#include "export/export.h"
#include "import/import.h"

namespace orvane {

namespace {

constexpr const char* VERSION_TEXT = "version 0.1.0";

// Everything one run owns, released by finish() whichever way the run ends.
struct Run {
  Options options;
  Messages messages;  // error_file is the file -F opened, if any
};

namespace fs = std::filesystem;

// True when something (a file, a directory, even a dangling link) stands under
// this name, or when that cannot be told: creating a database must never
// truncate a file that is there.
bool file_is_present(const std::string& name) {
  std::error_code error;
  return fs::symlink_status(name, error).type() != fs::file_type::not_found;
}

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

void print_banner(Run& run) {
  info_message(run.messages, "Orvane/32 - converts chess games between ChessBase databases and PGN\n");
  info_message(run.messages, "%s [%s %s]\n", VERSION_TEXT, __DATE__, __TIME__);
}

// Import into a database that cannot be opened. It is created only when
// neither of its files exists: a lone game file or index file (or one that
// cannot be opened for another reason) holds data that creation would truncate.
int create_database(Run& run) {
  Options& options = run.options;
  const std::string game_file = make_file_name(options.database_name, ".cbf");
  const std::string index_file = make_file_name(options.database_name, ".cbi");
  const bool game_file_present = file_is_present(game_file);
  const bool index_file_present = file_is_present(index_file);
  if (game_file_present || index_file_present) {
    // Open again with messages shown, so that the reason is on the screen.
    options.database = db_open(run.messages, options.database_name);
    if (options.database) return db_check_for_append(*options.database);
    for (const std::string* name : {&game_file, &index_file}) {
      if (file_is_present(*name)) {
        error_message(run.messages, "not creating database %s: \"%s\" already exists",
                      options.database_name.c_str(), name->c_str());
      }
    }
    return -1;
  }

  if (!options.quiet) info_message(run.messages, "creating database %s\n", options.database_name.c_str());
  options.database = db_create(run.messages, options.database_name);
  return options.database ? 0 : -1;
}

int open_database(Run& run) {
  Options& options = run.options;
  run.messages.messages_suppressed = true;
  options.database = db_open(run.messages, options.database_name);
  run.messages.messages_suppressed = false;

  if (!options.database) {
    if (options.mode == MODE_EXPORT) {
      error_message(run.messages, "error opening database %s", options.database_name.c_str());
      return -1;
    }
    // A database created here is sound by construction; it needs no check.
    return create_database(run);
  }

  // An index that does not describe the game file would let an import write
  // over existing games, or an export read past them.
  if (options.mode == MODE_IMPORT) return db_check_for_append(*options.database);
  return db_check_for_export(*options.database);
}

int open_text_file(Run& run) {
  Options& options = run.options;
  const char* mode = options.mode == MODE_IMPORT ? "rt" : options.append_output ? "at" : "wt";
  options.text_file = std::fopen(options.text_file_name.c_str(), mode);
  if (options.text_file == nullptr) {
    error_message(run.messages, "error opening \"%s\"", options.text_file_name.c_str());
    return -1;
  }
  return 0;
}

int run_driver(Run& run) {
  Options& options = run.options;
  if (options.mode == MODE_IMPORT) return import_games(options, run.messages);
  // An empty database leaves the range at game 0, which does not exist: the
  // export writes nothing, and that is not an error.
  if (options.last_game == 0) return 0;
  return export_games(options, run.messages);
}

// Teardown in this order: the database, the text file, the error file. Also
// used by the early exits, which have nothing to report about the files.
int finish(Run& run, int status) {
  if (run.options.database) db_close(run.options.database);
  if (run.options.text_file != nullptr) {
    if (status != 0) {
      // The run has failed and said why; the export driver reports a write
      // that failed under way itself, so it is not reported twice here.
      std::fclose(run.options.text_file);
      run.options.text_file = nullptr;
    } else if (close_text_file(run.options, run.messages) < 0) {
      status = 1;  // output was lost after all: never end with status 0
    }
  }
  if (run.messages.error_file != stdout && run.messages.error_file != nullptr) {
    std::fclose(run.messages.error_file);
    run.messages.error_file = stdout;
  }
  return status;
}

int run_steps(Run& run, int argc, char** argv) {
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

  if (!options.quiet) print_banner(run);
  if (check_text_file_is_not_database(run) < 0) return 1;
  if (open_database(run) < 0) return 1;
  if (options.mode == MODE_EXPORT) clamp_range(options);
  if (open_text_file(run) < 0) return 1;
  return run_driver(run);
}

}  // namespace

void clamp_range(Options& options) {
  const std::uint32_t game_count = options.database->game_count;
  if (options.last_game > game_count) options.last_game = game_count;
  if (options.last_game < options.first_game) options.first_game = options.last_game;
}

int close_text_file(Options& options, Messages& messages) {
  std::FILE* file = options.text_file;
  options.text_file = nullptr;
  if (file == nullptr) return 0;
  if (options.mode != MODE_EXPORT) {
    std::fclose(file);
    return 0;
  }
  bool failed = std::ferror(file) != 0;
  if (std::fflush(file) != 0) failed = true;
  if (std::fclose(file) != 0) failed = true;
  if (failed) {
    error_message(messages, "error writing \"%s\"", options.text_file_name.c_str());
    return -1;
  }
  return 0;
}

int run_main(int argc, char** argv) {
  Run run;
  int status = 1;
  try {
    status = run_steps(run, argc, argv);
  } catch (const std::bad_alloc&) {
    error_message(run.messages, "memory exhausted");
    status = 1;
  }
  return finish(run, status);
}

}  // namespace orvane
