// The state of one import run and the functions that read a PGN game into the
// working game record. Private to the import subsystem (and its tests).
//
// One run owns one ImportRun: the scanner, the position, the working record
// with its two byte buffers, the per-game parse state and the run counters.
// Every function here takes the run by reference; nothing is global.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "base/text.h"
#include "chess/notation.h"
#include "chess/position.h"
#include "chess/move_memo.h"
#include "import/import.h"
#include "database/game_codec.h"
#include "database/game_record.h"
#include "import/scanner.h"

namespace orvane {

// ---- Limits ------------------------------------------------------------------

inline constexpr std::uint32_t PROGRESS_STEP = 10;
// Longer lines are cut off with a warning unless -E is given. A variation gets
// one ply less than the main line.
inline constexpr std::uint32_t MOVE_LIMIT = 180;
inline constexpr std::uint32_t MAIN_LINE_PLY_LIMIT = 2 * MOVE_LIMIT;
inline constexpr std::uint32_t VARIATION_PLY_LIMIT = MAIN_LINE_PLY_LIMIT - 1;
// Nested variations are read recursively. Stored variations are bounded by the
// move buffer already, stripped ones (-S) store nothing, so the recursion gets
// an explicit bound of its own.
inline constexpr int VARIATION_DEPTH_LIMIT = 500;
// A re-flowed comment: at most three lines of at most 78 characters.
inline constexpr int COMMENT_LINE_WIDTH = 78;
inline constexpr int COMMENT_MAX_LINES = 3;

// Target texts of append_text_field.
inline constexpr int FIELD_SOURCE = 1;
inline constexpr int FIELD_PLAYERS = 2;

// ---- Parse state ---------------------------------------------------------------

// A text that a game may or may not have. The string keeps its capacity from
// game to game, so that reading a game allocates nothing once the run is warm.
struct KeptText {
  std::string text;
  bool present = false;

  void clear() {
    text.clear();
    present = false;
  }
  void set(std::string_view value) {
    text.assign(value.data(), value.size());
    present = true;
  }
};

// The kept values of the tags that become the record's players and source texts.
struct TagTexts {
  KeptText white;
  KeptText black;
  KeptText event;
  KeptText site;
  KeptText round;
  KeptText annotator;
};

// Symbol codes waiting for the annotation entry of their move.
using PendingSymbols = EntryCodes;

// A stored move whose list index is 126: its byte 0x7F cannot take the
// annotation flag (0xFF means "variation start"). Kept so that a later
// annotation for it can name the move in its message.
struct Index126Move {
  std::uint32_t position = 0;  // in the move buffer
  long ply = 0;
  char text[24] = {};
};

struct GameParseState {
  int parse_depth = 0;           // 0 on the main line, n inside n variations
  bool tag_seen = false;         // until a tag pair is read, every other token is skipped
  std::uint32_t game_start_line = 0;  // line of the first good tag pair; 0 = none yet
  std::uint32_t fen_start_ply = 0;    // first ply from a FEN tag; 0 = no FEN tag
  std::uint32_t main_line_plies = 0;
  PendingSymbols pending_symbols;
  KeptText opening_comment;  // the comment text before the first move, as read
  TagTexts tag_texts;
  bool result_tag_seen = false;  // a Result tag decided the result

  // Position in the move buffer of the most recent move of the line being
  // read, -1 while that line has no stored move. Annotation entries belong to
  // this move; the recursion saves and restores it around each variation.
  std::int32_t line_last_move = -1;
  // A comment that stood right after "(", before the variation's first move:
  // it goes with that move once it is stored.
  KeptText held_comment;
  std::vector<Index126Move> index126_moves;
};

// Counters of the whole run.
struct ImportCounters {
  std::uint32_t next_game_number = 1;
  std::uint32_t games_counted = 0;
  std::uint32_t next_progress = PROGRESS_STEP;
  int error_count = 0;
  int empty_comment_count = 0;  // whitespace-only comments, never reset between games
  // A reader that keeps its messages marks where the progress line may be due
  // (the first token it handles of a game) instead of deciding it.
  bool progress_marked = false;
};

struct ImportRun {
  ImportRun(const ImportSettings& settings_, Messages& messages_, const StopFlag* stop_ = nullptr)
      : options(settings_), messages(messages_), stop(stop_) {}

  const ImportSettings& options;
  Messages& messages;
  const StopFlag* stop;
  Database* database = nullptr;   // none in test mode
  Scanner scanner;
  // The position the moves of the line being read are played on, kept as the
  // chess core's view so that each move is played on it, not rebuilt.
  BoardView view{};
  MoveList list{};      // the side's list, when the board needs one to resolve a move
  MoveMemo<SanMatch> san_memo;  // the opening moves resolved so far
  GameRecord record;    // the header fields and texts of the game being read
  GameBuilder builder;  // its moves and annotations
  GameParseState state;
  ImportCounters counters;

  // Work space reused from game to game.
  std::string tag_text;      // the tag token being taken apart
  std::string comment_text;  // a comment after encoding and cleaning
  std::string merge_text;    // the text of an entry being merged
  std::string entry_text;    // the stored bytes of a comment
};

// Result of store_comment / flush_symbols when the game must fail.
inline constexpr int ANNOTATION_GAME_ERROR = -2;

// ---- Import driver -------------------------------------------------------------

// Sizes the record's buffers; false (after "memory exhausted") when that fails.
bool prepare_record(ImportRun& run);
void reset_game(ImportRun& run);

// ---- Game text parser ----------------------------------------------------------

// -1 error (reported), 0 the line ended with a token, 1 end of input.
int parse_game(ImportRun& run, std::uint32_t first_ply);
int append_move_byte(ImportRun& run, std::uint8_t byte);
// Reports "<file>(<line>): <text>", then "game started on line <n>" when asked
// and the game has a start line.
void report(ImportRun& run, bool with_start_line, const char* format, ...) ORVANE_PRINTF(3, 4);
// The same, naming `line` rather than the line the scanner has reached.
void report_at(ImportRun& run, unsigned long line, bool with_start_line, const char* format, ...)
    ORVANE_PRINTF(4, 5);

// ---- Tag pairs -------------------------------------------------------------------

int parse_tag(ImportRun& run, int code, const char* text);
int build_record_texts(ImportRun& run);
int append_text_field(ImportRun& run, int field, const char* text, const char* separator, char opening,
                      char closing);
// Tidies a player's or annotator's name in place; returns its new length.
std::size_t tidy_name(char* text);
int brace_numbers(char* text);
// The C library's atoi, without its undefined overflow: the value saturates.
int read_int(const char* text);

// ---- FEN ---------------------------------------------------------------------------

int read_fen(ImportRun& run, const char* value);

// ---- NAGs and comments ---------------------------------------------------------------

void read_nag(ImportRun& run, const char* text);
int flush_symbols(ImportRun& run);
// Stores a comment for the current line's last move (0 written, 1 empty and
// dropped, -1 nothing written after an overflow, ANNOTATION_GAME_ERROR).
int store_comment(ImportRun& run, std::string_view text);
// Stores the opening comment as the block's last entry, owned by no move.
int store_opening_comment(ImportRun& run, std::string_view text);

}  // namespace orvane
