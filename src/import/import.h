#pragma once

#include <atomic>

namespace orvane {

struct Options;
struct Messages;

// Reads PGN from options.text_file and appends the games to options.database
// (none in test mode). Returns the exit status of the run. When `stop` is
// raised the run ends after the game being read, keeping every complete game.
int import_games(Options& options, Messages& messages, const std::atomic<bool>* stop = nullptr);

}  // namespace orvane
