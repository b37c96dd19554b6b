// Import: PGN text into a database. Reads a text stream game by game, checks
// every move against the rules, and appends the games to a database. Builds on
// the chess core and the database layer; knows nothing of the command line.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvane {

struct Messages;
struct Database;

// What an import run is asked to do; filled from the command line.
struct ImportSettings {
  bool quiet = false;
  bool strip_comments = false;    // -s
  bool strip_variations = false;  // -S
  bool no_move_limit = false;     // -E
  bool ignore_errors = false;     // -I
  bool long_comments = false;     // -l
  bool test_mode = false;         // -t
  std::uint32_t start_line = 0;   // -L; 0: read from the first line
  std::uint32_t first_game = 1;   // -r
  std::uint32_t last_game = 0xFFFFFFFFu;
  std::string text_file_name;     // as messages name it
};

// Reads PGN from `text` and appends the games to `database` (none in test
// mode). Returns the exit status of the run. When `stop` is raised the run ends
// after the game being read, keeping every complete game.
int import_games(const ImportSettings& settings, Database* database, std::FILE* text, Messages& messages,
                 const std::atomic<bool>* stop = nullptr);

}  // namespace orvane
