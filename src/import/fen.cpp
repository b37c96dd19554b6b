// The FEN tag: the start position of a game that does not begin from the
// initial array. The PGN standard: "a FEN string has six fields ... piece
// placement, active color, castling availability, en passant target square,
// halfmove clock, fullmove number", separated by a single space. The fields are
// checked for their form only; whether the position could arise is not judged.

#include <cstring>

#include "import/parse_state.h"

namespace orvane {

namespace {

// first_ply is a 16-bit field; larger numbers cannot be stored anyway (the
// record keeps the move number in one byte, see the warning after writing).
constexpr int FULLMOVE_NUMBER_MAX = 32767;

bool is_ascii_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int read_fen(ImportRun& run, char* value) {
  GameRecord& record = run.record;

  char* fields[6];
  char* position = value;
  for (int i = 0; i < 6; ++i) {
    std::size_t length = 0;
    char* word = position == nullptr ? nullptr : next_word(position, &length);
    if (word == nullptr) {
      report(run, true, "not enough arguments in FEN string");
      return -1;
    }
    fields[i] = word;
    position = word + length;
    if (*position != '\0') {
      *position = '\0';
      ++position;
    } else {
      position = nullptr;  // the value ends here
    }
  }

  // Piece placement, rank 8 first. The standard: "within each rank, the
  // contents of each square are described from file a through file h"; digits
  // count empty squares and "/" separates the ranks. A field that ends before
  // its eighth rank leaves the ranks it does not reach empty.
  std::memset(record.start_board, 0, sizeof record.start_board);
  const char* placement = fields[0];
  for (int rank = 7; rank >= 0; --rank) {
    int file = 0;
    while (file < 8) {
      char c = *placement;
      if (c == '\0' || c == '/') break;
      if (is_digit(static_cast<unsigned char>(c))) {
        file += c - '0';
      } else {
        std::uint8_t piece = is_ascii_letter(static_cast<unsigned char>(c)) ? piece_from_letter(c) : NO_PIECE;
        if (piece == NO_PIECE || piece == EMPTY || (piece & 7) == 7) {
          report(run, true, "invalid piece list character ('%c') in FEN string", c);
          return -1;
        }
        record.start_board[make_square(file, rank)] = piece;
        ++file;
      }
      ++placement;
    }
    // Step over the separator, or whatever stands in its place, but never over
    // the end of the field.
    if (*placement != '\0') ++placement;
  }
  copy_board(record.start_board, run.position.board);

  const char colour = fields[1][0];
  if (colour != 'w' && colour != 'b') {
    report(run, true, "invalid active colour ('%c') in FEN string", colour);
    return -1;
  }
  const bool black_to_move = colour == 'b';

  if (fields[2][0] != '-') {
    for (const char* c = fields[2]; *c != '\0'; ++c) {
      std::uint8_t bit;
      switch (*c) {
        case 'K': bit = 8; break;
        case 'Q': bit = 4; break;
        case 'k': bit = 32; break;
        case 'q': bit = 16; break;
        default:
          report(run, true, "invalid castling availability ('%c') in FEN string", *c);
          return -1;
      }
      record.flags() |= bit;
    }
  }

  if (fields[3][0] != '-') {
    const char file = fields[3][0];
    if (file < 'a' || file > 'h') {
      report(run, true, "invalid en-passant file ('%c') in FEN string", file);
      return -1;
    }
    record.ep_file = static_cast<std::uint8_t>(file - 'a' + 1);
    run.position.ep_file = file - 'a' + 1;
    const char rank = fields[3][1];
    if (rank != (black_to_move ? '3' : '6')) {
      // A one-letter field has no rank character at all: show nothing rather
      // than a NUL byte.
      const char shown[2] = {rank, '\0'};
      report(run, true, "invalid en-passant rank ('%s') in FEN string", shown);
      return -1;
    }
  }

  for (const char* c = fields[4]; *c != '\0'; ++c) {
    if (!is_digit(static_cast<unsigned char>(*c))) {
      report(run, true, "invalid halfmove clock number ('%c') if FEN string", *c);
      return -1;
    }
  }

  const int fullmove = read_int(fields[5]);
  // A negative number is no more a move number than 0 is.
  if (fullmove <= 0) {
    report(run, true, "invalid fullmove number in FEN string");
    return -1;
  }
  const std::uint32_t move_number = fullmove > FULLMOVE_NUMBER_MAX ? FULLMOVE_NUMBER_MAX : fullmove;
  const std::uint32_t first_ply = black_to_move ? 2u * move_number : 2u * move_number - 1;
  record.first_ply = static_cast<std::uint16_t>(first_ply);
  run.state.fen_start_ply = first_ply;
  record.flags() |= FLAG_START_POSITION;
  return 0;
}

}  // namespace orvane
