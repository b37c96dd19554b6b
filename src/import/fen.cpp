// The FEN tag: the start position of a game that does not begin from the
// initial array. The chess core reads the text (chess/fen.h); here its
// verdict becomes the record's start position, flags and first ply, or a
// message naming the field at fault.

#include <cstring>

#include "chess/fen.h"
#include "import/parse_state.h"

namespace orvane {

namespace {

// The message for a text that is no FEN; its wording is part of the output.
void report_fen_error(ImportRun& run, const FenRead& read) {
  const char c = read.character;
  switch (read.error) {
    case FenError::NONE:
      break;
    case FenError::TOO_FEW_FIELDS:
      report(run, true, "not enough arguments in FEN string");
      break;
    case FenError::BAD_PIECE:
      report(run, true, "invalid piece list character ('%c') in FEN string", c);
      break;
    case FenError::BAD_COLOUR:
      report(run, true, "invalid active colour ('%c') in FEN string", c);
      break;
    case FenError::BAD_CASTLING:
      report(run, true, "invalid castling availability ('%c') in FEN string", c);
      break;
    case FenError::BAD_EP_FILE:
      report(run, true, "invalid en-passant file ('%c') in FEN string", c);
      break;
    case FenError::BAD_EP_RANK: {
      // A one-letter field has no rank character at all: show nothing rather
      // than a NUL byte.
      const char shown[2] = {c, '\0'};
      report(run, true, "invalid en-passant rank ('%s') in FEN string", shown);
      break;
    }
    case FenError::BAD_HALFMOVE_CLOCK:
      report(run, true, "invalid halfmove clock number ('%c') if FEN string", c);
      break;
    case FenError::BAD_FULLMOVE_NUMBER:
      report(run, true, "invalid fullmove number in FEN string");
      break;
  }
}

// Whether reading got past the field that `error` stands for.
bool read_past(FenError error, FenError field) { return error == FenError::NONE || error > field; }

}  // namespace

// The record takes each field as far as it was read, even when a later one
// fails (the game is dropped then, and the next one starts from a cleared
// record): the placement, the castling bits, the en-passant file.
int read_fen(ImportRun& run, const char* value) {
  GameRecord& record = run.record;
  const FenRead read = read_fen_text(value);
  if (read.error == FenError::TOO_FEW_FIELDS) {
    report_fen_error(run, read);
    return -1;
  }
  const FenPosition& fen = read.position;
  std::memcpy(record.start_board, fen.board, sizeof record.start_board);
  Position position = position_of(run.view);
  if (read_past(read.error, FenError::BAD_PIECE)) copy_board(record.start_board, position.board);
  if (read_past(read.error, FenError::BAD_COLOUR)) record.flags() |= fen.castling;
  if (read_past(read.error, FenError::BAD_EP_FILE) && fen.ep_file != 0) {
    record.ep_file = static_cast<std::uint8_t>(fen.ep_file);
    position.ep_file = fen.ep_file;
  }
  run.view = make_board_view(position);
  if (read.error != FenError::NONE) {
    report_fen_error(run, read);
    return -1;
  }
  record.first_ply = static_cast<std::uint16_t>(fen.first_ply());
  run.state.fen_start_ply = fen.first_ply();
  record.flags() |= FLAG_START_POSITION;
  return 0;
}

}  // namespace orvane
