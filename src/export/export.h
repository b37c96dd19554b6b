#pragma once

#include <atomic>

namespace orvane {

struct Options;
struct Messages;

struct ExportResult {
  int status = 0;  // the exit status of the run
  // Every game that could be read was written and no write failed: the text
  // may replace an older file of the same name. Games skipped because of
  // errors (status 1) do not make it incomplete.
  bool output_complete = true;
};

// Writes games first_game..last_game of options.database to options.text_file.
// When `stop` is raised the run ends after the game being written.
ExportResult export_games(Options& options, Messages& messages, const std::atomic<bool>* stop = nullptr);

}  // namespace orvane
