#pragma once

namespace orvane {

struct Options;
struct Messages;

// Writes games first_game..last_game of options.database to options.text_file.
// Returns the exit status of the run.
int export_games(Options& options, Messages& messages);

}  // namespace orvane
