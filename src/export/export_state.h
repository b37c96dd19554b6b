// The export side's own interface: the state that the tag, movetext, annotation
// and diagram writers share while one game is turned into text, and the writers
// themselves. Only src/export and its tests include this header; the rest of the
// system sees export_games (export.h) and set_diagram_type (diagram_settings.h).
//
// Every writer appends to ExportState::out, the text of the game being exported;
// the driver writes that text to the text file once the game is complete. The
// line filling works on output_column, which counts the characters of the current
// line that the movetext, comment and result writers have put there. Variation
// delimiters are deliberately not counted (stored games have always been laid out
// that way), so output_column is not simply the length of the last line of out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chess/position.h"
#include "export/export.h"
#include "database/game_codec.h"
#include "database/game_record.h"
#include "export/diagram_settings.h"

namespace orvane {

struct Messages;

// The column at which the movetext, comment and result writers break lines.
inline constexpr int LINE_LIMIT = 72;

struct ExportState {
  ExportState(const ExportSettings& settings_, Messages& messages_, Walker& walker_, GameRecord& record_)
      : options(settings_), messages(messages_), walker(walker_), record(record_) {}

  const ExportSettings& options;
  Messages& messages;
  Walker& walker;
  GameRecord& record;

  std::string out;  // text of the game being exported

  int output_column = 0;
  bool need_move_number = true;  // write the next move's number even when it is Black's
  int previous_item = 0;         // last walker callback argument (ply or WALK_VARIATION_*)
  bool skipping = false;         // inside a variation while variations are stripped
  // The game's entries, handed to its flagged moves in stream order.
  AnnotationReader annotations{record};
  // The entry of the move being written (all zero when it has none).
  EntryView entry;

  std::string comment_text;  // reused buffer for the expanded comment
  // Reused buffers of the tag writer: the players and source texts, and the
  // room their expansion is written to.
  std::string players_text;
  std::string source_text;
  std::string spare_text;

  void write(std::string_view text) { out.append(text); }
  void put(char c) { out.push_back(c); }
  // Appends text and counts it in output_column.
  void write_counted(std::string_view text) {
    out.append(text);
    output_column += static_cast<int>(text.size());
  }
  // The same for a text of `width` characters (UTF-8 spends two bytes on a letter).
  void write_counted(std::string_view text, int width) {
    out.append(text);
    output_column += width;
  }
};

// ---- Driver --------------------------------------------------------------------

// Ends the current line when anything has been written on it.
void break_line(ExportState& state);
// Resets the per-game state and appends the complete text of the record already
// read (tags, opening comment, movetext, result line) to state.out. -1 when the
// move data broke off (reported; the text holds the moves up to there).
int export_game(ExportState& state);

// ---- Text helpers ----------------------------------------------------------------

// Appends the decimal digits of `value` (with a '-' when it is negative).
void append_number(std::string& out, long value);

// ---- Tag section ----------------------------------------------------------------

const char* pgn_result_text(int code);
const char* cb_result_text(int code);

// Cuts the first round group, "(5)", "[12.3]" or "(m/2)", out of `text` (its
// characters become blanks) and returns what stood between its brackets.
std::optional<std::string> extract_round(std::string& text);
// Cuts the first non-empty "[...]" group out of `text` and returns its content.
std::optional<std::string> extract_annotator(std::string& text);
// Turns the brackets of the first round group into braces; false when there is none.
bool brace_numbers(std::string& text);

// The white and black names of a players text, each squeezed. The names are
// views into `text`, which is cut at the separating dash.
struct PlayerNames {
  std::optional<std::string_view> white;
  std::optional<std::string_view> black;
};
PlayerNames split_players(std::string& text);

// Appends prefix, the value (quotes and backslashes escaped; with `tidy`, '_'
// as '-', later commas dropped and a lone initial after the comma given its '.'),
// and suffix. Returns the number of characters appended.
int write_tag_value(std::string& out, std::string_view prefix, std::string_view value, std::string_view suffix,
                    bool tidy);

// Tag pairs (PGN) or the two header lines ("cb"), the set-up position lines and,
// in PGN, the blank line after the tags.
void write_game_tags(ExportState& state);

// ---- Annotations ------------------------------------------------------------------

const char* move_eval_text(int code);
const char* position_eval_text(int code);
const char* prefix_symbol_text(int code);

int write_nags(ExportState& state);
int write_symbols_after_move(ExportState& state);
// Writes the comment text of `entry` (with the diagram it may ask for);
// `opening` for the comment before the first move.
void write_comment(ExportState& state, const EntryView& entry, bool opening);

// The stored bytes that are letters: the accented letters of code page 437,
// 0x80..0x9A, 0xA0..0xA5 and 0xE1 (sharp s).
bool is_letter_byte(std::uint8_t byte);

// Printable text of stored text bytes: bytes below 0x7F as they are, 0x7F and
// bytes from 0x80 up through the comment symbol table. With `utf8` the letter
// bytes are written as those letters in UTF-8 instead.
void expand_comment_text(std::string& result, const std::uint8_t* bytes, long count, bool utf8 = false);
std::string expand_comment_text(const std::uint8_t* bytes, long count, bool utf8 = false);
std::string expand_text(std::string_view text, bool utf8 = false);
// The same for `text` itself: a text with no byte from 0x7F up stays as it is;
// any other is expanded into `spare`, which then trades buffers with it.
void expand_in_place(std::string& text, std::string& spare, bool utf8);

// ---- Diagrams and set-up positions --------------------------------------------------

// Reads a definition file into settings; errors name the file and the line.
int load_diagram_definitions(DiagramSettings& settings, Messages& messages, const std::string& name,
                             const std::string& program_dir);
std::string build_board_diagram(const DiagramSettings& settings, const std::uint8_t* board, int export_format);
std::string build_piece_list(const std::uint8_t* board);
std::string build_fen(const GameRecord& record);
void write_diagram(ExportState& state, bool opening);
void write_setup(ExportState& state);

// ---- Movetext -------------------------------------------------------------------------

// The walker's callback: writes one move, or a variation boundary. Always 0.
int export_move(ExportState& state, int ply);

}  // namespace orvane
