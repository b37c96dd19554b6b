// The run settings, filled by the command line before a conversion starts and
// only read by the export and import drivers afterwards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "database/game_record.h"
#include "export/diagram_settings.h"

namespace orvane {

inline constexpr int MODE_NONE = 0;
inline constexpr int MODE_EXPORT = 1;
inline constexpr int MODE_IMPORT = 2;

inline constexpr int FORMAT_CB = 1;
inline constexpr int FORMAT_PGN = 2;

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
  bool strip_comments = false;
  bool strip_variations = false;
  bool quiet = false;
  bool no_move_limit = false;
  bool ignore_errors = false;
  bool long_comments = false;
  bool test_mode = false;
  bool recover = false;  // -R: index complete games found past the end of the index
  std::uint32_t start_line = 0;  // 0: read from the first line
  std::uint32_t first_game = 1;
  std::uint32_t last_game = 0xFFFFFFFFu;
  std::string error_file_name;  // -F: opened once the operands are known
  std::string text_file_name;
  std::FILE* text_file = nullptr;
  std::string database_name;
  std::unique_ptr<Database> database;
  std::string program_dir;  // empty when the program's path has no directory part
};

}  // namespace orvane
