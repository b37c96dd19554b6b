#pragma once

namespace orvane {

struct Options;
struct Messages;

// Reads PGN from options.text_file and appends the games to options.database.
// Returns the exit status of the run.
int import_games(Options& options, Messages& messages);

}  // namespace orvane
