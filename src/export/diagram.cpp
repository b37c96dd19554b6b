// Diagrams and set-up positions: the -d option and its definition file, the
// 8 by 8 board and the one-line piece list drawn for a comment that asks for a
// diagram, and the lines that give a game's start position (SetUp/FEN tags in
// PGN, a piece list in "cb").
//
// Definition file: one setting a line, "keyword value", where the keyword may be
// abbreviated to any prefix (the first keyword of the table below that starts
// with it wins) and the value is either a quoted character 'c' or a decimal byte
// value. Lines that are empty or start with '#' in the first column are skipped;
// anything after the value is ignored.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "chess/fen.h"
#include "export/diagram_settings.h"
#include "export/export_state.h"

namespace orvane {

namespace {

// In the order of DiagramChar: an abbreviation means the first keyword it fits.
constexpr const char* DIAGRAM_KEYWORDS[DIAGRAM_CHAR_COUNT] = {
    "top_left_corner",
    "top_right_corner",
    "bottom_left_corner",
    "bottom_right_corner",
    "top_border",
    "left_border",
    "right_border",
    "bottom_border",
    "white_square",
    "black_square",
    "white_king_white_square",
    "white_queen_white_square",
    "white_knight_white_square",
    "white_bishop_white_square",
    "white_rook_white_square",
    "white_pawn_white_square",
    "white_king_black_square",
    "white_queen_black_square",
    "white_knight_black_square",
    "white_bishop_black_square",
    "white_rook_black_square",
    "white_pawn_black_square",
    "black_king_white_square",
    "black_queen_white_square",
    "black_knight_white_square",
    "black_bishop_white_square",
    "black_rook_white_square",
    "black_pawn_white_square",
    "black_king_black_square",
    "black_queen_black_square",
    "black_knight_black_square",
    "black_bishop_black_square",
    "black_rook_black_square",
    "black_pawn_black_square",
    "space_between_squares",
    "borders",
};

// A definition line is read in pieces of at most 127 characters; each piece
// counts as a line of its own.
constexpr int DEFINITION_LINE_BUFFER = 128;

int find_keyword(const char* word, std::size_t length) {
  for (int k = 0; k < DIAGRAM_CHAR_COUNT; ++k) {
    if (std::strlen(DIAGRAM_KEYWORDS[k]) >= length && std::strncmp(DIAGRAM_KEYWORDS[k], word, length) == 0) {
      return k;
    }
  }
  return -1;
}

// Light squares are those whose file and rank numbers (0..7) add up to an odd
// number: a8 and h1 are light, a1 and h8 dark.
bool is_light_square(int square) { return ((square_file(square) + square_rank(square)) & 1) != 0; }

char square_char(const DiagramSettings& settings, int square, std::uint8_t code) {
  const int kind = code & 7;
  const bool light = is_light_square(square);
  if (kind == EMPTY) return static_cast<char>(settings.chars[light ? WHITE_SQUARE : BLACK_SQUARE]);
  if (kind > PAWN) return PIECE_LETTERS[kind];
  int base;
  if ((code & BLACK_BIT) != 0) {
    base = light ? BLACK_KING_WHITE_SQUARE : BLACK_KING_BLACK_SQUARE;
  } else {
    base = light ? WHITE_KING_WHITE_SQUARE : WHITE_KING_BLACK_SQUARE;
  }
  return static_cast<char>(settings.chars[base + kind - KING]);
}

void append_square_name(std::string& text, int square) {
  text += static_cast<char>('a' + square_file(square));
  text += static_cast<char>('1' + square_rank(square));
}

void append_side_pieces(std::string& text, const std::uint8_t* board, std::uint8_t colour) {
  bool first_of_side = true;
  for (int kind = KING; kind <= PAWN; ++kind) {
    bool first_of_kind = true;
    for (int square = 0; square < 64; ++square) {
      if (board[square] != colour + kind) continue;
      if (!first_of_side) text += ',';
      if (first_of_kind) text += PIECE_LETTERS[kind];
      append_square_name(text, square);
      first_of_side = false;
      first_of_kind = false;
    }
  }
}

}  // namespace

int set_diagram_type(DiagramSettings& settings, Messages& messages, const char* argument,
                     const std::string& program_dir) {
  if (std::strcmp(argument, "cb") == 0) {
    settings.diagram_type = DIAGRAM_PIECE_LIST;
    return 0;
  }
  if (std::strcmp(argument, "8x8") == 0) {
    settings.diagram_type = DIAGRAM_8X8;
    return 0;
  }
  if (std::strncmp(argument, "8x8=", 4) == 0) {
    settings.diagram_type = DIAGRAM_8X8;
    return load_diagram_definitions(settings, messages, argument + 4, program_dir);
  }
  error_message(messages, "invalid diagram-type specifier: valid specifiers are:");
  error_message(messages, "\"cb\"\t\tChessBase-format");
  error_message(messages, "\"8x8\"\t\t8x8 diagram");
  error_message(messages, "\"8x8=file\"\t8x8 diagram with definitions from file");
  return -1;
}

int load_diagram_definitions(DiagramSettings& settings, Messages& messages, const std::string& name,
                             const std::string& program_dir) {
  std::FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr && !program_dir.empty()) {
    const std::string beside_program = program_dir + "/" + name;
    file = std::fopen(beside_program.c_str(), "r");
  }
  if (file == nullptr) {
    error_message(messages, "couldn't open definition file \"%s\"", name.c_str());
    return -1;
  }

  char line[DEFINITION_LINE_BUFFER];
  int line_number = 0;
  int result = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    ++line_number;
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
      line[--length] = '\0';
      if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';  // a DOS line end
    }
    if (length == 0 || line[0] == '#') continue;

    std::size_t word_length = 0;
    const char* word = next_word(line, &word_length);
    if (word == nullptr) continue;
    const int keyword = find_keyword(word, word_length);
    if (keyword < 0) {
      error_message(messages, "%s(%d): invalid keyword \"%s\"", name.c_str(), line_number,
                    std::string(word, word_length).c_str());
      result = -1;
      break;
    }
    std::size_t value_length = 0;
    const char* value = next_word(word + word_length, &value_length);
    if (value == nullptr) {
      error_message(messages, "%s(%d): no value found!", name.c_str(), line_number);
      result = -1;
      break;
    }
    if (value_length == 3 && value[0] == '\'' && value[2] == '\'') {
      settings.chars[keyword] = static_cast<std::uint8_t>(value[1]);
      continue;
    }
    const DecimalParse parsed = parse_decimal(value);
    if (parsed.parse_error && !is_space(static_cast<unsigned char>(*parsed.parse_error_at))) {
      error_message(messages, "%s(%d): invalid value \"%s\"", name.c_str(), line_number,
                    std::string(value, value_length).c_str());
      result = -1;
      break;
    }
    if (parsed.value > 255) {
      error_message(messages, "%s(%d): decimal value out-of-range (%ld)", name.c_str(), line_number,
                    static_cast<long>(parsed.value));
      result = -1;
      break;
    }
    settings.chars[keyword] = static_cast<std::uint8_t>(parsed.value);
  }
  std::fclose(file);
  return result;
}

std::string build_board_diagram(const DiagramSettings& settings, const std::uint8_t* board, int export_format) {
  const std::uint8_t* chars = settings.chars;
  const bool borders = chars[BORDERS] != 0;
  const bool spaced = chars[SPACE_BETWEEN_SQUARES] != 0;
  const bool pgn = export_format != FORMAT_CB;
  const std::size_t width = spaced ? 16 : 8;
  std::string text;
  text.reserve(256);
  if (borders) {
    text += static_cast<char>(chars[TOP_LEFT_CORNER]);
    text.append(width, static_cast<char>(chars[TOP_BORDER]));
    text += static_cast<char>(chars[TOP_RIGHT_CORNER]);
    text += '\n';
  }
  for (int rank = 7; rank >= 0; --rank) {
    // In PGN every diagram line is an escape line ("% ..."), which readers skip;
    // the first line gets its "% " from write_diagram.
    if (pgn && (borders || rank != 7)) text += "% ";
    if (borders) text += static_cast<char>(chars[LEFT_BORDER]);
    for (int file = 0; file < 8; ++file) {
      const int square = make_square(file, rank);
      text += square_char(settings, square, board[square]);
      if (spaced) text += ' ';
    }
    if (borders) {
      text += static_cast<char>(chars[RIGHT_BORDER]);
      text += '\n';
    } else if (rank != 0) {
      text += '\n';
    }
  }
  if (borders) {
    if (pgn) text += "% ";
    text += static_cast<char>(chars[BOTTOM_LEFT_CORNER]);
    text.append(width, static_cast<char>(chars[BOTTOM_BORDER]));
    text += static_cast<char>(chars[BOTTOM_RIGHT_CORNER]);
  }
  return text;
}

std::string build_piece_list(const std::uint8_t* board) {
  std::string text = "(w";
  append_side_pieces(text, board, 0);
  text += "; b";
  append_side_pieces(text, board, BLACK_BIT);
  text += ')';
  return text;
}

std::string build_fen(const GameRecord& record) {
  FenPosition position;
  copy_board(record.start_board, position.board);
  position.black_to_move = record.first_ply % 2 == 0;
  position.castling = record.flags() & CASTLE_ALL;
  // Only files a..h can be stored sensibly; anything else in a damaged record
  // is read as "no en-passant capture" rather than written as a broken FEN.
  position.ep_file = record.ep_file >= 1 && record.ep_file <= 8 ? record.ep_file : 0;
  position.move_number = (record.first_ply + 1) / 2;
  return '"' + fen_text(position) + '"';
}

void write_diagram(ExportState& state, bool opening) {
  const ExportSettings& options = state.options;
  if (state.output_column > 0) state.put('\n');  // output_column keeps its value
  if (options.export_format != FORMAT_CB) state.write("% ");
  const Position position = walk_position(state.walker);
  if (options.diagram.diagram_type == DIAGRAM_PIECE_LIST) {
    state.write(build_piece_list(position.board));
  } else {
    state.write(build_board_diagram(options.diagram, position.board, options.export_format));
  }
  if (opening) state.put('\n');
  break_line(state);
}

void write_setup(ExportState& state) {
  if (state.options.export_format == FORMAT_CB) {
    state.write(build_piece_list(state.record.start_board));
    state.put('\n');
  } else {
    state.write("[SetUp \"1\"]\n[FEN ");
    state.write(build_fen(state.record));
    state.write("]\n");
  }
}

}  // namespace orvane
