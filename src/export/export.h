// Export: a database's games as text. Reads game records, replays their moves
// and writes PGN, PGN without NAGs, or the ChessBase-style text, with comments,
// symbols, variations, diagrams and set-up positions. Builds on the chess core
// and the database layer; knows nothing of the command line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/byte_stream.h"
#include "export/diagram_settings.h"

namespace orvane {

struct Messages;
struct Database;

inline constexpr int FORMAT_CB = 1;
inline constexpr int FORMAT_PGN = 2;

// What an export run is asked to do; filled from the command line.
struct ExportSettings {
  int export_format = FORMAT_PGN;
  bool no_nags = false;            // "pgn_no_nag"
  std::uint8_t comment_start = 0;  // 0: no delimiter written
  std::uint8_t comment_end = 0;
  std::uint8_t variation_start = 0;
  std::uint8_t variation_end = 0;
  DiagramSettings diagram;
  bool ignore_checksum = false;    // -k
  bool utf8_text = false;          // -u: the accented letters of stored texts in UTF-8
  bool strip_comments = false;     // -s
  bool strip_variations = false;   // -S
  bool quiet = false;
  std::uint32_t first_game = 1;    // already narrowed to the database's games
  std::uint32_t last_game = 0;
  std::string text_file_name;      // as messages name it
  int threads = 1;                 // formatters; more than one work side by side
};

struct ExportResult {
  int status = 0;  // the exit status of the run
  // Every game that could be read was written and no write failed: the text
  // may replace an older file of the same name. Games skipped because of
  // errors (status 1) do not make it incomplete.
  bool output_complete = true;
  bool broken_pipe = false;  // the reader of the text went away: end silently
};

// Writes games first_game..last_game of `database` to `text` and flushes it
// (the caller finishes it). When `stop` is raised the run ends after the game
// being written.
ExportResult export_games(const ExportSettings& settings, Database& database, ByteSink& text, Messages& messages,
                          const std::atomic<bool>* stop = nullptr);
// The result of a write that failed, after reporting it (a broken pipe is not
// reported: the run ends silently).
ExportResult write_failure(const ExportSettings& settings, Messages& messages, const StreamError& error);

}  // namespace orvane
