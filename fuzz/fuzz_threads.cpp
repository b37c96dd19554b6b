// Reading and writing with several threads gives, byte for byte, what one
// thread gives, whatever the text holds.
//
// The input is written once as a PGN file and imported twice from that file,
// each time into a fresh database of the same name: with one thread, and with
// several that read it in small pieces, so that the cuts between pieces land
// everywhere. The two runs must agree on the status, everything ImportResult
// says, the number of games, the .cbf and .cbi bytes, and the messages of both
// channels. When the import wrote games, the database is exported with one
// thread and with several, and the two must agree on the text, the messages
// and the status. Any difference ends the process with abort(), after a line
// on standard error saying what differed and where.
//
// The first two input bytes choose the variant; the rest is the PGN text.
//   byte 0: bit 0 -s (strip comments), bit 1 -S (strip variations), bit 2 -l
//           (long comments), bit 3 -E (no move limit), bit 4 -I (errors are
//           counted; without it the first bad game ends the run), bit 5 -q
//           (without it warnings and progress lines are compared too),
//           bits 6-7: nothing more, -t (test mode), -r 2-6, or -L 4.
//   byte 1: bits 0-1 the reading threads (2, 3, 4, 2), bits 2-3 the piece
//           size (16, 64, 200, 4096 bytes), bits 4-5 the export format (pgn,
//           pgn_no_nag, cb, pgn with -u and piece-list diagrams), bit 6 three
//           export threads instead of two, bit 7 both message channels into
//           one file, so that their order is compared as well.
//
// Text that is refused before reading (binary data) is skipped. The temporary
// files are removed each run.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/messages.h"
#include "database/game_record.h"
#include "export/export.h"
#include "fuzz_support.h"
#include "import/import.h"

namespace {

using namespace orvane;

const std::string& work_dir() { return fuzz::work_dir("fuzz_threads"); }

struct Paths {
  std::string text = work_dir() + "/input.pgn";
  std::string database = work_dir() + "/games";
  std::string game_file = database + ".cbf";
  std::string index_file = database + ".cbi";
  std::string output = work_dir() + "/output.txt";

  void remove_database() const {
    unlink(game_file.c_str());
    unlink(index_file.c_str());
  }
  void remove_all() const {
    unlink(text.c_str());
    remove_database();
    unlink(output.c_str());
  }
};

std::string read_file(const std::string& name) {
  std::string bytes;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return "<missing>";
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, count);
  std::fclose(file);
  return bytes;
}

// A stream kept in memory, read back once the run is over.
class Capture {
 public:
  Capture() {
    file_ = open_memstream(&data_, &size_);
    if (file_ == nullptr) abort();
  }
  ~Capture() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::FILE* file() const { return file_; }
  std::string take() {
    std::fclose(file_);
    file_ = nullptr;
    return std::string(data_, size_);
  }

 private:
  std::FILE* file_ = nullptr;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// What a run said on its two message channels.
struct MessageTexts {
  std::string errors;
  std::string info;
};

// The message channels of one run, captured; with `one_file` both go to the
// error capture, in the order they were written.
struct CapturedMessages {
  explicit CapturedMessages(bool one_file) {
    messages.error_file = errors.file();
    messages.info_file = one_file ? errors.file() : info.file();
  }
  MessageTexts take() { return MessageTexts{errors.take(), info.take()}; }

  Capture errors;
  Capture info;
  Messages messages;
};

struct Variant {
  ImportSettings import;
  ExportSettings output;
  int threads = 2;
  std::size_t piece_bytes = 0;
  int export_threads = 2;
  bool one_file = false;
};

Variant decode_variant(std::uint8_t first, std::uint8_t second) {
  Variant variant;
  ImportSettings& in = variant.import;
  in.strip_comments = (first & 0x01) != 0;
  in.strip_variations = (first & 0x02) != 0;
  in.long_comments = (first & 0x04) != 0;
  in.no_move_limit = (first & 0x08) != 0;
  in.ignore_errors = (first & 0x10) != 0;
  in.quiet = (first & 0x20) != 0;
  switch (first >> 6) {
    case 1:
      in.test_mode = true;
      break;
    case 2:
      in.first_game = 2;
      in.last_game = 6;
      break;
    case 3:
      in.start_line = 4;
      break;
    default:
      break;
  }
  static constexpr int THREADS[] = {2, 3, 4, 2};
  static constexpr std::size_t PIECES[] = {16, 64, 200, 4096};
  variant.threads = THREADS[second & 3];
  variant.piece_bytes = PIECES[(second >> 2) & 3];
  variant.export_threads = (second & 0x40) != 0 ? 3 : 2;
  variant.one_file = (second & 0x80) != 0;

  ExportSettings& out = variant.output;
  const int format = (second >> 4) & 3;
  fuzz::choose_export_format(out, format == 3 ? 0 : format);
  if (format == 3) {
    out.utf8_text = true;
    out.diagram.diagram_type = DIAGRAM_PIECE_LIST;
  }
  out.strip_comments = in.strip_comments;
  out.strip_variations = in.strip_variations;
  out.quiet = in.quiet;
  return variant;
}

// Says what differs and where, then ends the process.
[[noreturn]] void report_difference(const char* what, const std::string& one, const std::string& many) {
  const std::size_t common = std::min(one.size(), many.size());
  std::size_t at = 0;
  while (at < common && one[at] == many[at]) ++at;
  std::fprintf(stderr, "fuzz_threads: %s differs at byte %zu (one thread: %zu bytes, several: %zu bytes)\n", what, at,
               one.size(), many.size());
  const std::size_t from = at > 60 ? at - 60 : 0;
  std::fprintf(stderr, "  one thread: \"%s\"\n", one.substr(from, 160).c_str());
  std::fprintf(stderr, "  several:    \"%s\"\n", many.substr(from, 160).c_str());
  abort();
}

void expect_same(const char* what, const std::string& one, const std::string& many) {
  if (one != many) report_difference(what, one, many);
}

void expect_same(const char* what, long long one, long long many) {
  if (one != many) report_difference(what, std::to_string(one), std::to_string(many));
}

// Both message channels of a run; `run` names it ("import", "export").
void expect_same_messages(const std::string& run, const MessageTexts& one, const MessageTexts& many) {
  expect_same((run + " errors").c_str(), one.errors, many.errors);
  expect_same((run + " information").c_str(), one.info, many.info);
}

struct ImportRun {
  bool refused = false;  // the text is not text: nothing was read
  ImportResult result;
  std::uint32_t game_count = 0;
  int close_status = 0;
  std::string game_file;
  std::string index_file;
  MessageTexts said;
};

ImportRun run_import(const Paths& paths, const ImportSettings& settings, bool one_file) {
  paths.remove_database();
  CapturedMessages captured(one_file);
  ImportRun run;
  std::unique_ptr<Database> database = db_create(captured.messages, paths.database);
  if (!database) abort();
  OpenedSource text = open_text_source(paths.text);
  if (text.error.kind == STREAM_NOT_TEXT) {
    db_close(database);
    run.refused = true;
    return run;
  }
  if (text.error.failed()) abort();
  run.result = import_games(settings, database.get(), *text.source, captured.messages);
  run.game_count = database->game_count;
  run.close_status = db_close(database);
  text.source.reset();
  run.game_file = read_file(paths.game_file);
  run.index_file = read_file(paths.index_file);
  run.said = captured.take();
  return run;
}

void expect_same_import(const ImportRun& one, const ImportRun& many) {
  expect_same("import status", one.result.status, many.result.status);
  expect_same("import failure", one.result.failure, many.result.failure);
  expect_same("import stream error", one.result.stream_error.kind, many.result.stream_error.kind);
  expect_same("import stream errno", one.result.stream_error.error_number, many.result.stream_error.error_number);
  expect_same("import stream error detail", one.result.stream_error.detail, many.result.stream_error.detail);
  expect_same("import line", one.result.line, many.result.line);
  expect_same("game count", one.game_count, many.game_count);
  expect_same("database close status", one.close_status, many.close_status);
  expect_same_messages("import", one.said, many.said);
  expect_same(".cbf bytes", one.game_file, many.game_file);
  expect_same(".cbi bytes", one.index_file, many.index_file);
}

struct ExportRun {
  ExportResult result;
  int finish_failed = 0;
  std::string text;
  MessageTexts said;
};

// Exports every game of the database to the output file, as the command line
// does for a database that has games.
ExportRun run_export(const Paths& paths, ExportSettings settings, bool one_file) {
  unlink(paths.output.c_str());
  CapturedMessages captured(one_file);
  ExportRun run;
  std::unique_ptr<Database> database = db_open(captured.messages, paths.database);
  if (!database) abort();
  settings.text_file_name = paths.output;
  settings.first_game = 1;
  settings.last_game = database->game_count;
  {
    OpenedSink text = open_text_sink(paths.output, false);
    if (text.error.failed()) abort();
    run.result = export_games(settings, *database, *text.sink, captured.messages);
    run.finish_failed = text.sink->finish().failed() ? 1 : 0;
  }
  db_close(database);
  run.text = read_file(paths.output);
  run.said = captured.take();
  return run;
}

void expect_same_export(const ExportRun& one, const ExportRun& many) {
  expect_same("export status", one.result.status, many.result.status);
  expect_same("export completeness", one.result.output_complete, many.result.output_complete);
  expect_same("export broken pipe", one.result.broken_pipe, many.result.broken_pipe);
  expect_same("export finish", one.finish_failed, many.finish_failed);
  expect_same_messages("export", one.said, many.said);
  expect_same("export text", one.text, many.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Variant variant = decode_variant(data[0], data[1]);
  const Paths paths;
  paths.remove_all();
  fuzz::write_whole(paths.text, data + 2, size - 2);
  variant.import.text_file_name = paths.text;

  ImportSettings serial = variant.import;
  serial.threads = 1;
  const ImportRun one = run_import(paths, serial, variant.one_file);
  if (one.refused) {
    paths.remove_all();
    return 0;
  }
  ImportSettings parallel = variant.import;
  parallel.threads = variant.threads;
  parallel.piece_bytes = variant.piece_bytes;
  const ImportRun many = run_import(paths, parallel, variant.one_file);
  if (many.refused) abort();
  expect_same_import(one, many);

  // The database on disk is now the one both runs wrote, byte for byte.
  if (one.game_count > 0) {
    ExportSettings serial_export = variant.output;
    serial_export.threads = 1;
    const ExportRun written_once = run_export(paths, serial_export, variant.one_file);
    ExportSettings parallel_export = variant.output;
    parallel_export.threads = variant.export_threads;
    expect_same_export(written_once, run_export(paths, parallel_export, variant.one_file));
  }

  paths.remove_all();
  return 0;
}
