// The game text parser: a recursive descent over the tokens of one game. The
// main line is one activation and every variation a nested one on the same
// record. Each move is resolved against the current position, played, and
// stored as its move-list index + 1; a variation is stored between the bytes
// 0xFF and 0x80 right after the move it replaces.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "import/parse_state.h"

namespace orvane {

namespace {

void report_va(ImportRun& run, unsigned long line, bool with_start_line, const char* format, std::va_list args) {
  char buffer[512];
  std::va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  std::string long_text;
  const char* text = buffer;
  if (length >= static_cast<int>(sizeof buffer)) {
    long_text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(long_text.data(), long_text.size(), format, copy);
    text = long_text.c_str();
  }
  va_end(copy);
  error_message(run.messages, "%s(%lu): %s", run.options.text_file_name.c_str(), line, text);
  if (with_start_line && run.state.game_start_line != 0)
    error_message(run.messages, "game started on line %lu", static_cast<unsigned long>(run.state.game_start_line));
}

}  // namespace

void report(ImportRun& run, bool with_start_line, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  report_va(run, run.scanner.line_number, with_start_line, format, args);
  va_end(args);
}

void report_at(ImportRun& run, unsigned long line, bool with_start_line, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  report_va(run, line, with_start_line, format, args);
  va_end(args);
}

int append_move_byte(ImportRun& run, std::uint8_t byte) {
  GameBuilder& builder = run.builder;
  bool added;
  if (byte == VARIATION_START_BYTE) {
    added = builder.add_variation_start();
  } else if (byte == VARIATION_END_BYTE) {
    added = builder.add_variation_end();
  } else {
    added = builder.add_move(byte - 1);
  }
  if (!added) {
    report(run, true, "move buffer full!");
    return -1;
  }
  return 0;
}

namespace {

void progress_check(ImportRun& run) {
  ImportCounters& counters = run.counters;
  if (run.options.quiet || counters.games_counted < counters.next_progress) return;
  const ImportSettings& options = run.options;
  if (options.first_game <= counters.games_counted && counters.games_counted <= options.last_game)
    info_message(run.messages, "game: %u   \r", counters.games_counted);
  else
    info_message(run.messages, "skipped: %u\r", counters.games_counted);
  counters.next_progress += PROGRESS_STEP;
}

// The number at the start of a move number token ("12.", "12...", "3 . ..").
std::uint64_t move_number_value(const char* text) {
  std::uint64_t n = 0;
  while (is_digit(static_cast<unsigned char>(*text)) && n < 0xFFFFFFFFull) {
    n = n * 10 + static_cast<std::uint64_t>(*text - '0');
    ++text;
  }
  return n;
}

// Without a Result tag the game's result is the one its movetext ends with.
void result_from_termination(ImportRun& run, int code) {
  if (run.state.result_tag_seen) return;
  std::uint8_t result = RESULT_OTHER;  // "*", or a game ended by a stray ")"
  if (code == TOK_WHITE_WINS)
    result = RESULT_WHITE_WINS;
  else if (code == TOK_BLACK_WINS)
    result = RESULT_BLACK_WINS;
  else if (code == TOK_DRAWN)
    result = RESULT_DRAW;
  run.record.result() = result;
}

// Comments kept for later are joined; together they may not grow past what
// one token may hold. 0, or -1 after reporting.
int check_kept_size(ImportRun& run, const KeptText& kept, std::string_view more) {
  if (kept.text.size() + more.size() <= TOKEN_LIMIT) return 0;
  report(run, true, "comments too long (over %zu bytes together)", TOKEN_LIMIT);
  return -1;
}

// The comment of a variation that has no move yet: kept until its first move.
int hold_comment(ImportRun& run, std::string_view text) {
  KeptText& held = run.state.held_comment;
  if (!held.present) {
    held.set(text);
    return 0;
  }
  if (check_kept_size(run, held, text) != 0) return -1;
  held.text.append(text.data(), text.size());  // the brace blanks separate the two
  return 0;
}

// Gives a held comment to the current line's last move.
int release_held_comment(ImportRun& run) {
  KeptText& held = run.state.held_comment;
  if (!held.present) return 0;
  int r = store_comment(run, held.text);
  held.clear();
  return r == ANNOTATION_GAME_ERROR ? -1 : 0;
}

// A comment that stands before the game's first move.
int keep_opening_comment(ImportRun& run, std::string_view text) {
  KeptText& opening = run.state.opening_comment;
  bool blank = true;
  for (char c : text) {
    if (!is_space(static_cast<unsigned char>(c))) {
      blank = false;
      break;
    }
  }
  if (!opening.present) {
    opening.set(text);
    return 0;
  }
  // A further comment before the first move is added to the first one rather
  // than lost; a blank one adds nothing.
  if (blank) return 0;
  if (check_kept_size(run, opening, text) != 0) return -1;
  bool opening_blank = true;
  for (char c : opening.text) {
    if (!is_space(static_cast<unsigned char>(c))) {
      opening_blank = false;
      break;
    }
  }
  if (opening_blank && !opening.text.empty()) {
    ++run.counters.empty_comment_count;
    opening.set(text);
  } else {
    opening.text.append(text.data(), text.size());
  }
  return 0;
}

// Completes the record when the main line has ended.
int complete_game(ImportRun& run, int code) {
  GameParseState& state = run.state;
  GameRecord& record = run.record;
  if (flush_symbols(run) == ANNOTATION_GAME_ERROR) return -1;
  build_record_texts(run);
  result_from_termination(run, code);
  if (state.fen_start_ply != 0 && state.fen_start_ply % 2 == 0) ++state.main_line_plies;
  record.full_moves = static_cast<std::uint16_t>((state.main_line_plies + 1) / 2);
  if (state.opening_comment.present) {
    store_opening_comment(run, state.opening_comment.text);
    state.opening_comment.clear();
  }
  return code == TOK_END ? 1 : 0;
}

// Resolves the move token just read for the side of `ply`, and plays it: its
// index in the side's list, or -1 after reporting why it names no move.
int resolve_move(ImportRun& run, int kind, std::uint32_t ply) {
  const Scanner& scanner = run.scanner;
  const int side = (ply & 1) != 0 ? 0 : 1;
  const BoardView view = make_board_view(run.position);
  int dropped = 0;
  const SanMatch match = find_move(view, side, kind, scanner.token_text, run.list, dropped);
  for (int i = 0; i < dropped; ++i) error_message(run.messages, "%s", MOVELIST_OVERFLOW);
  if (match.error == SanError::NONE) {
    play_move(run.position, match.entry);
    return match.index;
  }
  const char* what = nullptr;
  switch (match.error) {
    case SanError::INVALID_KIND:
      error_message(run.messages, "parse_move(): invalid token %d", kind);
      return -1;
    case SanError::RANK_UNKNOWN:
      error_message(run.messages, "%s(%lu): unable to determine rank of capture \"%s%s\";",
                    run.options.text_file_name.c_str(), static_cast<unsigned long>(scanner.line_number),
                    move_number_text(ply).c_str(), scanner.token_text);
      break;
    case SanError::ILLEGAL:
      what = "illegal";
      break;
    case SanError::AMBIGUOUS:
    case SanError::NONE:
      what = "ambiguous";
      break;
  }
  if (what != nullptr) {
    error_message(run.messages, "%s(%lu): %s %s \"%s%s\"", run.options.text_file_name.c_str(),
                  static_cast<unsigned long>(scanner.line_number), what, move_kind_name(kind),
                  move_number_text(ply).c_str(), scanner.token_text);
  }
  info_message(run.messages, "%s", board_text(run.position.board).c_str());
  return -1;
}

// A game without a termination token is stored as unfinished; the warning
// names the line where it began.
void warn_unterminated(ImportRun& run) {
  if (!run.options.quiet) report(run, true, "warning: game without a result; stored as unfinished (\"*\")");
}

void copy_move_text(const char* text, char (&out)[24]) {
  std::size_t n = std::strlen(text);
  if (n >= sizeof out) n = sizeof out - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

int parse_game(ImportRun& run, std::uint32_t first_ply) {
  GameParseState& state = run.state;
  const ImportSettings& options = run.options;
  Scanner& scanner = run.scanner;
  const bool stripped = state.parse_depth > 0 && options.strip_variations;

  if (state.parse_depth > 0 && !options.strip_variations) {
    if (append_move_byte(run, VARIATION_START_BYTE) != 0) return -1;
  }
  std::uint32_t expected_ply = first_ply;
  bool truncating = false;
  int truncated_depth = 0;  // variations opened in the part being skipped
  bool move_read = false;
  Position saved_board = run.position;

  int code;
  for (;;) {
    code = next_token(scanner);
    // A NUL byte in the text comes back as code 0 with one character; only a
    // code 0 without text is the end of the input.
    const bool nul_byte = code == TOK_END && scanner.token_length != 0;
    if (code == TOK_END && !nul_byte) break;
    // Interrupted, or the input failed: the game is dropped; the driver reports.
    if (stop_requested(run.stop) || code == TOK_INPUT_FAILED) return -1;
    // An over-long tag line is still the start of a game, whose error it is.
    const bool tag_line = is_tag_token(code) || code == TOK_TOO_LONG_TAG;
    if (!state.tag_seen && !tag_line) continue;
    if (tag_line && state.parse_depth == 0 && state.main_line_plies > 0) {
      // The game before had no termination: its movetext runs into the next
      // game's tag pairs. It ends here as if "*" had stood before them, and
      // the tag pair begins the next game.
      push_back_token(scanner, code);
      warn_unterminated(run);
      return complete_game(run, TOK_UNFINISHED);
    }
    if (truncating) {
      // Parentheses are still counted, so that the ")" of a skipped variation
      // does not end the line.
      if (code == TOK_VARIATION_START) {
        ++truncated_depth;
      } else if (code == TOK_VARIATION_END) {
        if (truncated_depth == 0) break;
        --truncated_depth;
      } else if (is_termination_token(code)) {
        break;
      }
      continue;
    }
    progress_check(run);

    if (nul_byte) {
      report(run, true, "spurious character '\\0'");
      return -1;
    }
    if (code == TOK_TOO_LONG || code == TOK_TOO_LONG_TAG) {
      report_at(run, scanner.token_line, true, "token too long (over %zu bytes)", TOKEN_LIMIT);
      return -1;
    }

    if (is_tag_token(code)) {
      if (state.parse_depth > 0) {
        report(run, false, "header in middle of game!");
        return -1;
      }
      if (parse_tag(run, code, scanner.token_text) != 0) return -1;
      if (state.game_start_line == 0) state.game_start_line = scanner.line_number;
      if (state.fen_start_ply != 0) expected_ply = state.fen_start_ply;
      state.tag_seen = true;
      continue;
    }

    if (code == TOK_MOVE_NUMBER || code == TOK_MOVE_NUMBER_BLACK) {
      std::uint64_t n = move_number_value(scanner.token_text);
      if (n == 0) {
        report(run, true, "invalid move number \"%s\"", scanner.token_text);
        return -1;
      }
      std::uint64_t announced = code == TOK_MOVE_NUMBER ? 2 * n - 1 : 2 * n;
      if (announced != expected_ply) {
        report(run, true, "expected \"%s\" rather than \"%s\"", move_number_text(expected_ply).c_str(),
               scanner.token_text);
        return -1;
      }
      if (!options.no_move_limit) {
        std::int64_t limit = state.parse_depth == 0 ? MAIN_LINE_PLY_LIMIT : VARIATION_PLY_LIMIT;
        if (static_cast<std::int64_t>(expected_ply) - static_cast<std::int64_t>(state.fen_start_ply) > limit) {
          if (!options.quiet)
            report(run, false, "warning: %s exceeds 180 moves; truncating",
                   state.parse_depth == 0 ? "main-line" : "variation");
          truncating = true;
        }
      }
      continue;
    }

    if (code >= TOK_PAWN_MOVE && code <= TOK_CASTLE_QUEENSIDE) {
      // The symbols read since the previous move are that move's.
      if (flush_symbols(run) == ANNOTATION_GAME_ERROR) return -1;
      saved_board = run.position;
      move_read = true;
      if (stripped) {
        ++expected_ply;
        continue;
      }
      const int index = resolve_move(run, code - MOVE_TOKEN_BASE, expected_ply);
      if (index < 0) return -1;
      if (index >= 127) {
        // Its byte would be 0x80, the variation end.
        report(run, true, "move \"%s%s\" cannot be stored (list index %d would read as a variation end)",
               move_number_text(expected_ply).c_str(), scanner.token_text, index);
        return -1;
      }
      if (append_move_byte(run, static_cast<std::uint8_t>(index + 1)) != 0) return -1;
      state.line_last_move = static_cast<std::int32_t>(run.builder.move_byte_count() - 1);
      if (index == 126) {
        Index126Move noted;
        noted.position = run.builder.move_byte_count() - 1;
        noted.ply = static_cast<long>(expected_ply);
        copy_move_text(scanner.token_text, noted.text);
        state.index126_moves.push_back(noted);
      }
      if (state.parse_depth == 0) ++state.main_line_plies;
      ++expected_ply;
      if (state.held_comment.present && release_held_comment(run) != 0) return -1;
      continue;
    }

    if (code >= TOK_GOOD_MOVE && code <= TOK_VERY_POOR_MOVE) {
      if (!stripped) state.pending_symbols.move_eval = static_cast<std::uint8_t>(code - TOK_GOOD_MOVE + 1);
      continue;
    }
    if (code == TOK_NAG) {
      if (!stripped) read_nag(run, scanner.token_text);
      continue;
    }
    if (code == TOK_CHECK || code == TOK_MATE || code == TOK_DOLLAR_HASH || code == TOK_DOLLAR_N) continue;

    if (is_termination_token(code)) break;

    if (code == TOK_COMMENT) {
      if (options.strip_comments || stripped) {
        state.pending_symbols.clear();  // dropped together with the comment
        continue;
      }
      std::string_view text(scanner.token_text, scanner.token_length);
      if (state.parse_depth == 0 && run.builder.move_byte_count() == 0) {
        if (keep_opening_comment(run, text) != 0) return -1;
      } else if (state.line_last_move < 0) {
        if (hold_comment(run, text) != 0) return -1;
      } else if (store_comment(run, text) == ANNOTATION_GAME_ERROR) {
        return -1;
      }
      continue;
    }

    if (code == TOK_VARIATION_START) {
      if (!move_read) {
        report(run, true, "no move for variation!");
        return -1;
      }
      if (flush_symbols(run) == ANNOTATION_GAME_ERROR) return -1;
      if (state.parse_depth >= VARIATION_DEPTH_LIMIT) {
        report(run, true, "variations nested too deeply (more than %d levels)", VARIATION_DEPTH_LIMIT);
        return -1;
      }
      const Position after_move = run.position;
      run.position = saved_board;
      const std::int32_t line_last_move = state.line_last_move;
      state.line_last_move = -1;
      ++state.parse_depth;
      int r = parse_game(run, expected_ply - 1);
      if (r < 0) return -1;
      --state.parse_depth;
      state.line_last_move = line_last_move;
      run.position = after_move;
      // A comment of a variation that ended without a move stays with this line.
      if (state.held_comment.present && release_held_comment(run) != 0) return -1;
      continue;
    }

    if (code == TOK_VARIATION_END) break;

    if (code == '{') {
      report(run, true, "broken comment (unmatched braces ?)");
      return -1;
    }
    report(run, true, "spurious character '%c'", code);
    return -1;
  }

  // The end of the line.
  if (state.parse_depth > 0) {
    if (code == TOK_VARIATION_END) {
      if (options.strip_variations) {
        state.pending_symbols.clear();
        return 0;
      }
      if (flush_symbols(run) == ANNOTATION_GAME_ERROR) return -1;
      if (append_move_byte(run, VARIATION_END_BYTE) != 0) return -1;
      return 0;
    }
    report(run, true, "end of game in middle of variation");
    return -1;
  }
  if (code == TOK_END && state.tag_seen) {
    // The input ends inside a game: it is kept as if "*" stood at the end.
    warn_unterminated(run);
    return complete_game(run, TOK_UNFINISHED);
  }
  return complete_game(run, code);
}

}  // namespace orvane
