// Imports arbitrary bytes as a PGN file into a fresh database, as "-i -I -q"
// does, and exports that database again.
//
// The first input byte chooses the variant of the run (the rest is the PGN
// text): bit 0 strips comments, bit 1 strips variations, bit 2 keeps long
// comments, bit 3 lifts the move limit, bits 4-5 choose the export format
// ("pgn", "pgn_no_nag", "cb"), bit 6 the diagram type (8x8 or piece list) and
// bit 7 reading with two threads in tiny pieces, and exporting with two.
//
// Whatever the text holds, the import must end with status 0 (errors are
// counted under -I) unless the text itself cannot be read on (compressed data
// that is damaged or cut short), every game it wrote must read back, and the
// export of the database must end with status 0. The temporary files are
// removed each run.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/messages.h"
#include "database/game_record.h"
#include "export/export.h"
#include "fuzz_support.h"
#include "import/import.h"

namespace {

using namespace orvane;

const std::string& work_dir() { return fuzz::work_dir("fuzz_import"); }

std::FILE* null_stream() {
  static std::FILE* stream = [] {
    std::FILE* file = std::fopen("/dev/null", "w");
    if (file == nullptr) abort();
    return file;
  }();
  return stream;
}

void remove_files(const std::string& text_name, const std::string& database_name, const std::string& export_name) {
  unlink(text_name.c_str());
  unlink((database_name + ".cbf").c_str());
  unlink((database_name + ".cbi").c_str());
  unlink(export_name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t variant = data[0];
  const std::string text_name = work_dir() + "/input.pgn";
  const std::string database_name = work_dir() + "/games";
  const std::string export_name = work_dir() + "/export.txt";
  remove_files(text_name, database_name, export_name);

  fuzz::write_whole(text_name, data + 1, size - 1);

  Messages messages;
  messages.error_file = null_stream();
  messages.info_file = null_stream();

  // Import, with -I and -q.
  std::uint32_t imported = 0;
  {
    ImportSettings options;
    options.quiet = true;
    options.ignore_errors = true;
    options.strip_comments = (variant & 1) != 0;
    options.strip_variations = (variant & 2) != 0;
    options.long_comments = (variant & 4) != 0;
    options.no_move_limit = (variant & 8) != 0;
    if ((variant & 128) != 0) {
      options.threads = 2;
      options.piece_bytes = 64;
    }
    options.text_file_name = text_name;
    std::unique_ptr<Database> database = db_create(messages, database_name);
    if (!database) abort();
    OpenedSource text = open_text_source(text_name);
    if (text.error.kind == STREAM_NOT_TEXT) {
      remove_files(text_name, database_name, export_name);
      return 0;  // binary data is refused before any game is read
    }
    if (text.error.failed()) abort();
    const ImportResult result = import_games(options, database.get(), *text.source, messages);
    // With -I every game error is counted, not fatal.
    if (result.status != 0 && result.failure == SCAN_OK) abort();
    imported = database->game_count;
    db_close(database);
  }

  // Every game written reads back with its checksum.
  {
    auto database = db_open(messages, database_name);
    if (!database) abort();
    if (database->game_count != imported) abort();
    for (std::uint32_t n = 1; n <= imported; ++n) {
      GameRecord record;
      record.game_number = n;
      if (read_game(*database, record, false) != 0) abort();
    }
    db_close(database);
  }

  // Export the whole database.
  {
    ExportSettings options;
    fuzz::choose_export_format(options, (variant >> 4) & 3);
    if ((variant & 0x40) != 0) options.diagram.diagram_type = DIAGRAM_PIECE_LIST;
    options.quiet = true;
    options.strip_comments = (variant & 1) != 0;
    options.strip_variations = (variant & 2) != 0;
    if ((variant & 128) != 0) options.threads = 2;
    options.text_file_name = export_name;
    std::unique_ptr<Database> database = db_open(messages, database_name);
    if (!database) abort();
    options.first_game = 1;
    options.last_game = database->game_count;
    if (options.last_game != 0) {
      OpenedSink text = open_text_sink(export_name, false);
      if (text.error.failed()) abort();
      if (export_games(options, *database, *text.sink, messages).status != 0) abort();
      if (text.sink->finish().failed()) abort();
    }
    db_close(database);
  }

  remove_files(text_name, database_name, export_name);
  return 0;
}
