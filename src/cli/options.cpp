/*
 * Copies the parsed options into the settings that the import and export drivers read, with one
 * shared rule for the thread count. run_driver takes the copy just before it starts a driver, so a
 * change to the options must come earlier to have an effect. An export's game range, for instance,
 * has been clamped by then.
 */
#include "cli/options.h"

#include <algorithm>

#include "base/worker_pool.h"

namespace orvane {

namespace {

int thread_count(const Options& options) {
  // An explicit -j count is used as given, without the cap below.
  if (options.threads != 0) return options.threads;
  // Without -j, 8 usable CPUs give 8 threads and 100 give 64.
  return std::min(usable_cpu_count(), MAX_THREADS);
}

}  // namespace

ImportSettings import_settings(const Options& options) {
  ImportSettings settings;
  settings.quiet = options.quiet;
  settings.strip_comments = options.strip_comments;
  settings.strip_variations = options.strip_variations;
  settings.no_move_limit = options.no_move_limit;
  settings.ignore_errors = options.ignore_errors;
  settings.long_comments = options.long_comments;
  settings.test_mode = options.test_mode;
  settings.start_line = options.start_line;
  settings.first_game = options.first_game;
  settings.last_game = options.last_game;
  settings.text_file_name = options.text_file_name;
  settings.threads = thread_count(options);
  return settings;
}

ExportSettings export_settings(const Options& options) {
  ExportSettings settings;
  settings.export_format = options.export_format;
  settings.no_nags = options.no_nags;
  settings.comment_start = options.comment_start;
  settings.comment_end = options.comment_end;
  settings.variation_start = options.variation_start;
  settings.variation_end = options.variation_end;
  settings.diagram = options.diagram;
  settings.ignore_checksum = options.ignore_checksum;
  settings.utf8_text = options.utf8_text;
  settings.strip_comments = options.strip_comments;
  settings.strip_variations = options.strip_variations;
  settings.quiet = options.quiet;
  // An empty database's range, game 0, never gets here: run_driver returns first.
  settings.first_game = options.first_game;
  settings.last_game = options.last_game;
  settings.text_file_name = options.text_file_name;
  settings.threads = thread_count(options);
  return settings;
}

}  // namespace orvane
