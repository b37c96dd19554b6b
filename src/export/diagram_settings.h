// The diagram kind chosen with -d and the 36 characters of the 8 by 8 board,
// which a definition file may change. Kept apart from the export code so that
// the command line can hold them in its settings.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

struct Messages;

inline constexpr int DIAGRAM_PIECE_LIST = 1;
inline constexpr int DIAGRAM_8X8 = 2;

// Indexes into DiagramSettings::chars, in the order of the definition file's
// keyword table (the order decides what an abbreviation means).
enum DiagramChar : int {
  TOP_LEFT_CORNER,
  TOP_RIGHT_CORNER,
  BOTTOM_LEFT_CORNER,
  BOTTOM_RIGHT_CORNER,
  TOP_BORDER,
  LEFT_BORDER,
  RIGHT_BORDER,
  BOTTOM_BORDER,
  WHITE_SQUARE,
  BLACK_SQUARE,
  WHITE_KING_WHITE_SQUARE,  // then queen, knight, bishop, rook, pawn
  WHITE_KING_BLACK_SQUARE = WHITE_KING_WHITE_SQUARE + 6,
  BLACK_KING_WHITE_SQUARE = WHITE_KING_BLACK_SQUARE + 6,
  BLACK_KING_BLACK_SQUARE = BLACK_KING_WHITE_SQUARE + 6,
  SPACE_BETWEEN_SQUARES = BLACK_KING_BLACK_SQUARE + 6,
  BORDERS,
  DIAGRAM_CHAR_COUNT
};
static_assert(DIAGRAM_CHAR_COUNT == 36);

struct DiagramSettings {
  int diagram_type = DIAGRAM_8X8;
  std::uint8_t chars[DIAGRAM_CHAR_COUNT] = {
      '+', '+', '+', '+', '-', '|', '|', '-', '-', '+',   //
      'K', 'Q', 'N', 'B', 'R', 'P', 'K', 'Q', 'N', 'B', 'R', 'P',  //
      'k', 'q', 'n', 'b', 'r', 'p', 'k', 'q', 'n', 'b', 'r', 'p',  //
      0, 1};
};

// Handles the -d argument: "cb", "8x8" or "8x8=file". Returns 0, or -1 after
// printing its error lines (the caller ends the run with status 1).
// program_dir may be empty; it is tried for a definition file not found as named.
int set_diagram_type(DiagramSettings& settings, Messages& messages, const char* argument,
                     const std::string& program_dir);

}  // namespace orvane
