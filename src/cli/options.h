// The command line as parsed: every option's value and the two operands. The
// run turns it into the settings of the import or the export; the open files,
// the database and its lock belong to the run, not to the options.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "export/diagram_settings.h"
#include "export/export.h"
#include "import/import.h"

namespace orvane {

inline constexpr int MODE_NONE = 0;
inline constexpr int MODE_EXPORT = 1;
inline constexpr int MODE_IMPORT = 2;

// -j accepts 1 to this many threads.
inline constexpr int MAX_THREADS = 64;

struct Options {
  int mode = MODE_NONE;
  int export_format = 0;  // 0 until chosen; becomes FORMAT_PGN after option scanning
  bool no_nags = false;
  std::uint8_t comment_start = 0;  // 0: no delimiter
  std::uint8_t comment_end = 0;
  std::uint8_t variation_start = 0;
  std::uint8_t variation_end = 0;
  DiagramSettings diagram;
  bool append_output = false;
  bool ignore_checksum = false;
  bool utf8_text = false;  // -u
  bool strip_comments = false;
  bool strip_variations = false;
  bool quiet = false;
  bool no_move_limit = false;
  bool ignore_errors = false;
  bool long_comments = false;
  bool test_mode = false;
  bool recover = false;  // -R: index complete games found past the end of the index
  std::uint32_t start_line = 0;  // 0: read from the first line
  int threads = 0;               // -j; 0: one for every CPU the run may use
  std::uint32_t first_game = 1;
  std::uint32_t last_game = 0xFFFFFFFFu;
  std::string error_file_name;  // -F: opened once the operands are known
  std::string text_file_name;
  std::string database_name;
  std::string program_dir;  // empty when the program's path has no directory part
};

// The settings each driver reads, taken from the parsed options.
ImportSettings import_settings(const Options& options);
ExportSettings export_settings(const Options& options);

}  // namespace orvane
