// What several fuzz targets share: a private directory for the process's
// temporary files, writing the bytes of an input to a file, and the export
// formats a variant byte chooses among.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "export/export.h"

namespace orvane::fuzz {

// /tmp/<name>.XXXXXX, made on the first call; each target passes its own name.
// The directory is removed when the process exits, if it is empty by then (a
// run that crashed leaves its files there).
inline const std::string& work_dir(const char* name) {
  static const std::string dir = [name] {
    std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return pattern;
  }();
  // Registered after `dir` is made, so it runs before `dir` is destroyed.
  static const int registered = std::atexit([] { rmdir(dir.c_str()); });
  (void)registered;
  return dir;
}

inline void write_whole(const std::string& file_name, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(file_name.c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
  std::fclose(file);
}

// 0 "pgn", 1 "pgn_no_nag", 2 "cb", with the delimiters the command line gives
// each: braces and parentheses for PGN, square brackets for variations in cb.
inline void choose_export_format(ExportSettings& settings, int format) {
  settings.export_format = format == 2 ? FORMAT_CB : FORMAT_PGN;
  settings.no_nags = format == 1;
  if (settings.export_format == FORMAT_CB) {
    settings.variation_start = '[';
    settings.variation_end = ']';
  } else {
    settings.comment_start = '{';
    settings.comment_end = '}';
    settings.variation_start = '(';
    settings.variation_end = ')';
  }
}

}  // namespace orvane::fuzz
