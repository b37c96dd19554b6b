// Import: PGN text into a database. Reads a text stream game by game, checks
// every move against the rules, and appends the games to a database. Builds on
// the chess core and the database layer; knows nothing of the command line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/byte_stream.h"
#include "import/scanner.h"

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
  int threads = 1;                // readers of the text; more than one reads it in pieces
  // The size a piece aims at when several threads read; 0 for the usual.
  // Tests use tiny pieces to put the cuts everywhere.
  std::size_t piece_bytes = 0;
};

// How an import run ended. When the text could not be read on (a failed read,
// damaged compressed data, no memory for the scanner), `failure` says so; the
// games before the one it cut off are stored, and the caller reports it.
struct ImportResult {
  int status = 0;  // the exit status of the run
  ScanFailure failure = SCAN_OK;
  StreamError stream_error;
  std::uint32_t line = 0;  // the line the text had reached
};

// Reads PGN from `text` and appends the games to `database` (ignored in test
// mode). When `stop` is raised the run ends after the game being read, keeping
// every complete game.
ImportResult import_games(const ImportSettings& settings, Database* database, ByteSource& text, Messages& messages,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace orvane
