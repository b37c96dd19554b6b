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
  // Whether the line is due depends on the games before this one, which the
  // one who prints the kept messages knows: the game's messages get a mark.
  ImportCounters& counters = run.counters;
  if (counters.progress_marked || run.messages.log == nullptr || run.options.quiet) return;
  run.messages.log->add_mark();
  counters.progress_marked = true;
}

// The number at the start of a move number token ("12.", "12...", "3 . ..").
// Digits stop counting once the number passes every ply a game can reach, so
// that a long run of them cannot overflow.
constexpr std::uint64_t MOVE_NUMBER_CAP = 0xFFFFFFFFull;

std::uint64_t move_number_value(const char* text) {
  std::uint64_t n = 0;
  while (is_digit(static_cast<unsigned char>(*text)) && n < MOVE_NUMBER_CAP) {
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

// The index of the entry that a move token (NUL-terminated `text` of `length`
// bytes) names for the side of `ply`, with the entry in `entry`; -1 when it
// names none, `error` saying why. `dropped`: what the side's list lost, still
// to be reported. Nothing is reported here.
//
// The match is handed on field by field, never as a whole record: a record
// put together from its fields and then read back whole keeps the processor
// waiting for the stores of the fields.
int match_move(ImportRun& run, int kind, std::uint32_t ply, const char* text, std::size_t length, MoveEntry& entry,
               SanError& error, int& dropped) {
  const int side = (ply & 1) != 0 ? 0 : 1;
  dropped = 0;
  // The first moves of games are looked up before they are resolved: a
  // collection plays the same openings again and again.
  MemoKey key;
  const bool memo =
      ply <= static_cast<std::uint32_t>(MEMO_PLIES) && make_token_key(run.view, side, kind, {text, length}, key);
  if (memo) {
    if (const SanMatch* known = run.san_memo.recall(key)) {
      error = SanError::NONE;
      entry = known->entry;
      return known->index;
    }
  }
  const SanMatch match = find_move(run.view, side, kind, text, run.list, dropped);
  error = match.error;
  if (error != SanError::NONE) return -1;
  // A move whose list lost entries is resolved again each time, so that the
  // losses are reported each time.
  if (memo && dropped == 0) run.san_memo.remember(key, match);
  entry = match.entry;
  return match.index;
}

// Resolves the move token just read for the side of `ply`: its index in the
// side's list, with the move's entry in `entry` (not yet played), or -1 after
// reporting why it names no move.
int resolve_move(ImportRun& run, int kind, std::uint32_t ply, MoveEntry& entry) {
  const Scanner& scanner = run.scanner;
  int dropped = 0;
  SanError error = SanError::NONE;
  const int index = match_move(run, kind, ply, scanner.token_text, scanner.token_length, entry, error, dropped);
  for (int i = 0; i < dropped; ++i) error_message(run.messages, "%s", MOVELIST_OVERFLOW);
  if (error == SanError::NONE) return index;
  const char* what = nullptr;
  switch (error) {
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
  info_message(run.messages, "%s", board_text(run.view.board).c_str());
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

// One line being read: the main line, or a variation in the activation of
// parse_game that reads it.
struct LineState {
  std::uint32_t expected_ply;
  bool stripped;  // a variation that -S drops: its moves are counted, not stored
  bool truncating = false;  // past the ply limit: tokens are skipped to the line's end
  int truncated_depth = 0;  // variations opened in the part being skipped
  bool move_read = false;
  // The line's latest move is played on the view only when the line goes on
  // with another move: until then the view holds the position before it,
  // which is where a variation that replaces it starts. Saves keeping a copy
  // of the position before every move.
  bool move_unplayed = false;
  MoveEntry unplayed{};
};

void play_unplayed(ImportRun& run, LineState& line) {
  if (!line.move_unplayed) return;
  play_entry(run.view, line.unplayed);
  line.move_unplayed = false;
}

// What reading goes on with after a token.
enum class Next {
  READ_ON,
  LINE_ENDS,        // the token ends the line (or the input ended)
  FAILED,           // the game fails; reported already, or the driver reports
  NEXT_GAME_BEGINS, // a tag pair after moves: the game ends before it
};

// Past the ply limit, parentheses are still counted, so that the ")" of a
// skipped variation does not end the line.
Next skip_truncated(LineState& line, int code) {
  if (code == TOK_VARIATION_START) {
    ++line.truncated_depth;
  } else if (code == TOK_VARIATION_END) {
    if (line.truncated_depth == 0) return Next::LINE_ENDS;
    --line.truncated_depth;
  } else if (is_termination_token(code)) {
    return Next::LINE_ENDS;
  }
  return Next::READ_ON;
}

Next read_tag(ImportRun& run, LineState& line, int code) {
  GameParseState& state = run.state;
  if (state.parse_depth > 0) {
    report(run, false, "header in middle of game!");
    return Next::FAILED;
  }
  play_unplayed(run, line);  // a FEN tag reads the position
  if (parse_tag(run, code, run.scanner.token_text) != 0) return Next::FAILED;
  if (state.game_start_line == 0) state.game_start_line = run.scanner.line_number;
  if (state.fen_start_ply != 0) line.expected_ply = state.fen_start_ply;
  state.tag_seen = true;
  return Next::READ_ON;
}

// A move number must announce the ply that comes next; past the ply limit the
// rest of the line is skipped (unless -E).
// What a move number token (its text starting with the digits) says of the
// line: read_move_number reports all but the first.
enum class MoveNumberVerdict { GOOD, INVALID, UNEXPECTED, PAST_THE_LIMIT };

MoveNumberVerdict judge_move_number(const ImportRun& run, const LineState& line, int code, const char* text) {
  const std::uint64_t n = move_number_value(text);
  if (n == 0) return MoveNumberVerdict::INVALID;
  const std::uint64_t announced = code == TOK_MOVE_NUMBER ? 2 * n - 1 : 2 * n;
  if (announced != line.expected_ply) return MoveNumberVerdict::UNEXPECTED;
  if (run.options.no_move_limit) return MoveNumberVerdict::GOOD;
  const std::int64_t limit = run.state.parse_depth == 0 ? MAIN_LINE_PLY_LIMIT : VARIATION_PLY_LIMIT;
  return static_cast<std::int64_t>(line.expected_ply) - static_cast<std::int64_t>(run.state.fen_start_ply) > limit
             ? MoveNumberVerdict::PAST_THE_LIMIT
             : MoveNumberVerdict::GOOD;
}

Next read_move_number(ImportRun& run, LineState& line, int code) {
  const char* text = run.scanner.token_text;
  switch (judge_move_number(run, line, code, text)) {
    case MoveNumberVerdict::GOOD:
      return Next::READ_ON;
    case MoveNumberVerdict::INVALID:
      report(run, true, "invalid move number \"%s\"", text);
      return Next::FAILED;
    case MoveNumberVerdict::UNEXPECTED:
      report(run, true, "expected \"%s\" rather than \"%s\"", move_number_text(line.expected_ply).c_str(), text);
      return Next::FAILED;
    case MoveNumberVerdict::PAST_THE_LIMIT:
      break;
  }
  if (!run.options.quiet)
    report(run, false, "warning: %s exceeds %u moves; truncating",
           run.state.parse_depth == 0 ? "main-line" : "variation", MOVE_LIMIT);
  line.truncating = true;
  return Next::READ_ON;
}

// Stores the move resolved as list entry `index`, the latest of its line.
Next store_move(ImportRun& run, const LineState& line, int index) {
  GameParseState& state = run.state;
  const char* text = run.scanner.token_text;
  if (index >= UNSTORABLE_INDEX) {
    report(run, true, "move \"%s%s\" cannot be stored (list index %d would read as a variation end)",
           move_number_text(line.expected_ply).c_str(), text, index);
    return Next::FAILED;
  }
  if (append_move_byte(run, static_cast<std::uint8_t>(index + 1)) != 0) return Next::FAILED;
  state.line_last_move = static_cast<std::int32_t>(run.builder.move_byte_count() - 1);
  if (index == NO_ANNOTATION_INDEX) {
    Index126Move noted;
    noted.position = run.builder.move_byte_count() - 1;
    noted.ply = static_cast<long>(line.expected_ply);
    copy_move_text(text, noted.text);
    state.index126_moves.push_back(noted);
  }
  return Next::READ_ON;
}

Next read_move(ImportRun& run, LineState& line, int code) {
  GameParseState& state = run.state;
  // The symbols read since the previous move are that move's.
  if (flush_symbols(run) == ANNOTATION_GAME_ERROR) return Next::FAILED;
  line.move_read = true;
  if (line.stripped) {
    ++line.expected_ply;
    return Next::READ_ON;
  }
  play_unplayed(run, line);
  const int index = resolve_move(run, move_kind_of(code), line.expected_ply, line.unplayed);
  if (index < 0) return Next::FAILED;
  line.move_unplayed = true;
  if (store_move(run, line, index) != Next::READ_ON) return Next::FAILED;
  if (state.parse_depth == 0) ++state.main_line_plies;
  ++line.expected_ply;
  if (state.held_comment.present && release_held_comment(run) != 0) return Next::FAILED;
  return Next::READ_ON;
}

Next read_comment(ImportRun& run, const LineState& line) {
  GameParseState& state = run.state;
  if (run.options.strip_comments || line.stripped) {
    state.pending_symbols.clear();  // dropped together with the comment
    return Next::READ_ON;
  }
  const std::string_view text(run.scanner.token_text, run.scanner.token_length);
  int r;
  if (state.parse_depth == 0 && run.builder.move_byte_count() == 0) {
    r = keep_opening_comment(run, text);
  } else if (state.line_last_move < 0) {
    r = hold_comment(run, text);
  } else {
    r = store_comment(run, text) == ANNOTATION_GAME_ERROR ? -1 : 0;
  }
  return r != 0 ? Next::FAILED : Next::READ_ON;
}

// "(": the variation replaces the line's latest move, so it is read from the
// position before that move, by a nested parse_game.
Next read_variation(ImportRun& run, const LineState& line) {
  GameParseState& state = run.state;
  if (!line.move_read) {
    report(run, true, "no move for variation!");
    return Next::FAILED;
  }
  if (flush_symbols(run) == ANNOTATION_GAME_ERROR) return Next::FAILED;
  if (state.parse_depth >= VARIATION_DEPTH_LIMIT) {
    report(run, true, "variations nested too deeply (more than %d levels)", VARIATION_DEPTH_LIMIT);
    return Next::FAILED;
  }
  // The view holds the position before the line's latest move, which is
  // still unplayed; the variation's moves are played on it and then undone.
  const BoardView before_move = run.view;
  const std::int32_t line_last_move = state.line_last_move;
  state.line_last_move = -1;
  ++state.parse_depth;
  if (parse_game(run, line.expected_ply - 1) < 0) return Next::FAILED;
  --state.parse_depth;
  state.line_last_move = line_last_move;
  run.view = before_move;
  // A comment of a variation that ended without a move stays with this line.
  if (state.held_comment.present && release_held_comment(run) != 0) return Next::FAILED;
  return Next::READ_ON;
}

// ---- Plain movetext -----------------------------------------------------------
//
// Most of a game's text is move numbers and moves that name a move of a list
// that fits, with now and then a check sign. Those are read here straight from
// the scanner's buffer, each with exactly what read_token does for it; any
// other token, and any of these that would make read_token report, change its
// course or ask more of the scanner, is left where it stands for read_token.
// Nothing done before such a token is left is anything read_token would not
// do again the same way.

// A move number that read_move_number would pass without a word. Its digits
// end within the token, on a byte the scanner has looked at, so they read as
// those of the token's own text.
bool read_plain_move_number(const ImportRun& run, const LineState& line, const PlainToken& token) {
  return judge_move_number(run, line, token.code, token.text) == MoveNumberVerdict::GOOD;
}

// A move that read_move would store without a word and without an
// annotation to give it.
bool read_plain_move(ImportRun& run, LineState& line, const PlainToken& token) {
  GameParseState& state = run.state;
  line.move_read = true;
  play_unplayed(run, line);
  char text[PLAIN_TOKEN_BYTES + 1];
  std::memcpy(text, token.text, PLAIN_TOKEN_BYTES);
  text[token.length] = '\0';
  int dropped = 0;
  SanError error = SanError::NONE;
  MoveEntry entry{};
  const int index =
      match_move(run, move_kind_of(token.code), line.expected_ply, text, token.length, entry, error, dropped);
  // The list's losses, an index that needs a note or cannot be stored, and
  // a full move buffer are read_move's to report.
  if (error != SanError::NONE || dropped != 0 || index >= NO_ANNOTATION_INDEX) return false;
  if (!run.builder.add_move(index)) return false;
  state.line_last_move = static_cast<std::int32_t>(run.builder.move_byte_count() - 1);
  line.unplayed = entry;
  line.move_unplayed = true;
  if (state.parse_depth == 0) ++state.main_line_plies;
  ++line.expected_ply;
  return true;
}

// Reads the plain tokens that come next, until one that is not.
void read_plain_tokens(ImportRun& run, LineState& line) {
  const GameParseState& state = run.state;
  // What read_token and read_move do first, or would do for a move, is
  // nothing here: the game has begun (so its progress mark is made), the
  // line is read and stored, and no symbol or comment waits for a move.
  if (!state.tag_seen || line.truncating || line.stripped || state.pending_symbols.any() ||
      state.held_comment.present) {
    return;
  }
  Scanner& scanner = run.scanner;
  PlainToken token;
  while (peek_plain_token(scanner, token) && !stop_requested(run.stop)) {
    if (is_move_token(token.code)) {
      if (!read_plain_move(run, line, token)) return;
    } else if (is_move_number_token(token.code)) {
      if (!read_plain_move_number(run, line, token)) return;
    }  // else a check or mate sign, which is dropped
    take_plain_token(scanner, token);
  }
}

// A token of the game's text, once the game has begun and the line is not
// being skipped.
Next read_game_token(ImportRun& run, LineState& line, int code) {
  if (is_move_token(code)) return read_move(run, line, code);
  if (is_move_number_token(code)) return read_move_number(run, line, code);
  if (is_ignored_mark_token(code)) return Next::READ_ON;
  if (is_move_eval_token(code)) {
    if (!line.stripped) run.state.pending_symbols.move_eval = static_cast<std::uint8_t>(move_eval_of(code));
    return Next::READ_ON;
  }
  if (code == TOK_NAG) {
    if (!line.stripped) read_nag(run, run.scanner.token_text);
    return Next::READ_ON;
  }
  if (code == TOK_COMMENT) return read_comment(run, line);
  if (code == TOK_VARIATION_START) return read_variation(run, line);
  if (code == TOK_VARIATION_END || is_termination_token(code)) return Next::LINE_ENDS;
  if (is_tag_token(code)) return read_tag(run, line, code);
  if (is_too_long_token(code)) {
    report_at(run, run.scanner.token_line, true, "token too long (over %zu bytes)", TOKEN_LIMIT);
  } else if (code == TOK_END) {
    report(run, true, "spurious character '\\0'");
  } else if (code == '{') {
    report(run, true, "broken comment (unmatched braces ?)");
  } else {
    report(run, true, "spurious character '%c'", code);
  }
  return Next::FAILED;
}

Next read_token(ImportRun& run, LineState& line, int code) {
  const GameParseState& state = run.state;
  // A NUL byte in the text comes back as code 0 with one character; only a
  // code 0 without text is the end of the input.
  if (code == TOK_END && run.scanner.token_length == 0) return Next::LINE_ENDS;
  // Interrupted, or the input failed: the game is dropped; the driver reports.
  if (stop_requested(run.stop) || code == TOK_INPUT_FAILED) return Next::FAILED;
  // An over-long tag line is still the start of a game, whose error it is.
  const bool tag_line = is_tag_line_token(code);
  if (!state.tag_seen && !tag_line) return Next::READ_ON;
  // The game before had no termination: its movetext runs into the next
  // game's tag pairs.
  if (tag_line && state.parse_depth == 0 && state.main_line_plies > 0) return Next::NEXT_GAME_BEGINS;
  if (line.truncating) return skip_truncated(line, code);
  progress_check(run);
  return read_game_token(run, line, code);
}

// The line has ended with `code`.
int end_line(ImportRun& run, int code) {
  GameParseState& state = run.state;
  if (state.parse_depth > 0) {
    if (code != TOK_VARIATION_END) {
      report(run, true, "end of game in middle of variation");
      return -1;
    }
    if (run.options.strip_variations) {
      state.pending_symbols.clear();
      return 0;
    }
    if (flush_symbols(run) == ANNOTATION_GAME_ERROR) return -1;
    return append_move_byte(run, VARIATION_END_BYTE) != 0 ? -1 : 0;
  }
  if (code == TOK_END && state.tag_seen) {
    // The input ends inside a game: it is kept as if "*" stood at the end.
    warn_unterminated(run);
    return complete_game(run, TOK_UNFINISHED);
  }
  return complete_game(run, code);
}

}  // namespace

int parse_game(ImportRun& run, std::uint32_t first_ply) {
  const bool in_variation = run.state.parse_depth > 0;
  if (in_variation && !run.options.strip_variations) {
    if (append_move_byte(run, VARIATION_START_BYTE) != 0) return -1;
  }
  LineState line{first_ply, in_variation && run.options.strip_variations};
  int code;
  Next next;
  do {
    read_plain_tokens(run, line);
    code = next_token(run.scanner);
    next = read_token(run, line, code);
  } while (next == Next::READ_ON);
  switch (next) {
    case Next::FAILED:
      return -1;
    case Next::NEXT_GAME_BEGINS:
      // It ends here as if "*" had stood before the tag pair, which begins
      // the next game.
      push_back_token(run.scanner, code);
      warn_unterminated(run);
      return complete_game(run, TOK_UNFINISHED);
    default:
      return end_line(run, code);
  }
}

}  // namespace orvane
