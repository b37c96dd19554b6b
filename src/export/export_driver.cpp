// The export loop: reads the games of the chosen range one after another and
// writes each as one complete text (head, opening comment, movetext, result line
// and a blank line), showing the progress in percent on the console.
//
// A game's text is built in memory and written with one fwrite, so nothing limits
// its length and a failed write (a full disk) is seen at the game where it
// happens; the run then stops with an error naming the text file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/messages.h"
#include "export/export.h"
#include "export/export_state.h"

namespace orvane {

namespace {

}  // namespace

void break_line(ExportState& state) {
  if (state.output_column > 0) {
    state.put('\n');
    state.output_column = 0;
  }
}

int export_game(ExportState& state) {
  GameRecord& record = state.record;
  const ExportSettings& options = state.options;
  state.annotations = AnnotationReader(record);

  write_game_tags(state);

  state.output_column = 0;
  state.need_move_number = true;
  state.skipping = false;
  state.previous_item = 0;
  state.entry = EntryView{};

  EntryView opening;
  if (!options.strip_comments && opening_comment(record, opening)) {
    // A diagram in the opening comment shows the start position.
    std::memcpy(state.walker.position.board, record.start_board, sizeof record.start_board);
    state.walker.position.ep_file = record.ep_file;
    write_comment(state, opening, true);
  }

  // A faulty move stream has been reported by the walker; the game still gets
  // what was written so far and its result line.
  const int walked = walk_game(state.walker, record, [&state](int ply) { return export_move(state, ply); });

  const char* result =
      options.export_format == FORMAT_CB ? cb_result_text(record.result()) : pgn_result_text(record.result());
  const int length = static_cast<int>(std::strlen(result));
  if (state.output_column + 1 + length < LINE_LIMIT) {
    state.put(' ');
  } else {
    break_line(state);
  }
  state.write(result);
  state.write("\n\n");
  state.output_column = 0;
  return walked < 0 ? -1 : 0;
}

ExportResult export_games(const ExportSettings& options, Database& database, ByteSink& text, Messages& messages,
                          const std::atomic<bool>* stop) {
  ExportResult result;
  std::unique_ptr<GameRecord> record(new (std::nothrow) GameRecord());
  if (record == nullptr) {
    error_message(messages, "memory exhausted");
    return ExportResult{1, false};
  }

  // Game numbers start at 1. An empty database leaves the range at 0-0 after the
  // command line has clamped it: there is nothing to export and nothing to report.
  const std::uint64_t first = std::max<std::uint32_t>(options.first_game, 1);
  const std::uint64_t last = options.last_game;
  if (last < first) return result;

  auto walker = std::make_unique<Walker>(messages);
  ExportState state(options, messages, *walker, *record);
  state.out.reserve(1 << 16);
  state.comment_text.reserve(1 << 12);

  std::uint64_t shown = 0;  // percentage shown last; 0 is never shown
  std::uint64_t skipped = 0;  // games that could not be read, or whose moves broke off
  StreamError write_error;
  bool interrupted = false;
  for (std::uint64_t n = first; n <= last; ++n) {
    if (stop_requested(stop)) {
      interrupted = true;
      break;
    }
    record->game_number = static_cast<std::uint32_t>(n);
    if (read_game(database, *record, options.ignore_checksum) == 0) {
      state.out.clear();
      if (export_game(state) != 0) ++skipped;
      write_error = text.write(state.out);
      if (write_error.failed()) {
        clear_game(*record);
        break;
      }
      if (!options.quiet) {
        // 64-bit so that ranges of more than 42 million games cannot wrap.
        const std::uint64_t percent = (n - first + 1) * 100 / (last - first + 1);
        if (percent != shown) {
          info_message(messages, "%d%%\r", static_cast<int>(percent));
          shown = percent;
        }
      }
    } else {
      ++skipped;
    }
    clear_game(*record);
  }
  if (!write_error.failed()) write_error = text.flush();
  if (write_error.failed()) return write_failure(options, messages, write_error);
  if (interrupted) {
    error_message(messages, "interrupted: export of \"%s\" not completed", options.text_file_name.c_str());
    return ExportResult{1, false};
  }
  if (skipped > 0) {
    // The messages above name each game; the run must not look like a success.
    error_message(messages, "%llu game%s skipped or cut short because of errors",
                  static_cast<unsigned long long>(skipped), skipped == 1 ? "" : "s");
    result.status = 1;
  }
  return result;
}

ExportResult write_failure(const ExportSettings& settings, Messages& messages, const StreamError& error) {
  ExportResult result{1, false};
  // Nobody reads the pipe any more: the run ends without a word, as other
  // console tools do.
  if (error.kind == STREAM_BROKEN_PIPE) {
    result.broken_pipe = true;
    return result;
  }
  if (error.kind == STREAM_INTERRUPTED) {
    error_message(messages, "interrupted: export of \"%s\" not completed", settings.text_file_name.c_str());
    return result;
  }
  error_message(messages, "error writing \"%s\"", settings.text_file_name.c_str());
  return result;
}

}  // namespace orvane
