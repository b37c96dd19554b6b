// FEN reading and writing (see fen.h).

#include "chess/fen.h"

#include <array>

#include "base/text.h"

namespace orvane {

namespace {

inline constexpr int FEN_FIELD_COUNT = 6;

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A field read character by character; past its end every read gives NUL,
// as it would from the end of a C string.
class FieldReader {
 public:
  explicit FieldReader(std::string_view field) : field_(field) {}
  char peek() const { return position_ < field_.size() ? field_[position_] : '\0'; }
  void skip() {
    if (position_ < field_.size()) ++position_;
  }
  bool at_end() const { return position_ >= field_.size(); }

 private:
  std::string_view field_;
  std::size_t position_ = 0;
};

// The first FEN_FIELD_COUNT words of `text`; false when it has fewer.
bool split_fields(std::string_view text, std::array<std::string_view, FEN_FIELD_COUNT>& fields) {
  std::size_t at = 0;
  for (std::string_view& field : fields) {
    while (at < text.size() && is_space(text[at])) ++at;
    if (at == text.size()) return false;
    const std::size_t begin = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    field = text.substr(begin, at - begin);
  }
  return true;
}

// Piece placement, rank 8 first. The standard: "within each rank, the
// contents of each square are described from file a through file h"; digits
// count empty squares and "/" separates the ranks.
bool read_placement(std::string_view field, FenRead& read) {
  FieldReader placement(field);
  for (int rank = 7; rank >= 0; --rank) {
    int file = 0;
    while (file < 8) {
      const char c = placement.peek();
      if (c == '\0' || c == '/') break;
      if (is_digit(c)) {
        file += c - '0';
      } else {
        const std::uint8_t piece = is_ascii_letter(c) ? piece_from_letter(c) : NO_PIECE;
        if (piece == NO_PIECE || piece == EMPTY || (piece & 7) == 7) {
          read.error = FenError::BAD_PIECE;
          read.character = c;
          return false;
        }
        read.position.board[make_square(file, rank)] = piece;
        ++file;
      }
      placement.skip();
    }
    // Step over the separator, or whatever stands in its place, but never over
    // the end of the field.
    placement.skip();
  }
  return true;
}

bool fail(FenRead& read, FenError error, char character) {
  read.error = error;
  read.character = character;
  return false;
}

bool read_castling(std::string_view field, FenRead& read) {
  if (field[0] == '-') return true;
  for (const char c : field) {
    std::uint8_t bit;
    switch (c) {
      case 'K': bit = CASTLE_WHITE_KINGSIDE; break;
      case 'Q': bit = CASTLE_WHITE_QUEENSIDE; break;
      case 'k': bit = CASTLE_BLACK_KINGSIDE; break;
      case 'q': bit = CASTLE_BLACK_QUEENSIDE; break;
      default: return fail(read, FenError::BAD_CASTLING, c);
    }
    read.position.castling |= bit;
  }
  return true;
}

// The en-passant target square: its file is kept before its rank is checked.
bool read_en_passant(std::string_view field, FenRead& read) {
  if (field[0] == '-') return true;
  const char file = field[0];
  if (file < 'a' || file > 'h') return fail(read, FenError::BAD_EP_FILE, file);
  read.position.ep_file = file - 'a' + 1;
  const char rank = field.size() > 1 ? field[1] : '\0';
  if (rank != (read.position.black_to_move ? '3' : '6')) return fail(read, FenError::BAD_EP_RANK, rank);
  return true;
}

bool read_halfmove_clock(std::string_view field, FenRead& read) {
  for (const char c : field) {
    if (!is_digit(c)) return fail(read, FenError::BAD_HALFMOVE_CLOCK, c);
  }
  return true;
}

// An optional sign and the digits after it; a negative number, like 0, is no
// move number.
bool read_move_number(std::string_view field, FenRead& read) {
  std::size_t at = 0;
  bool negative = false;
  if (field[0] == '+' || field[0] == '-') {
    negative = field[0] == '-';
    ++at;
  }
  std::uint32_t value = 0;
  for (; at < field.size() && is_digit(field[at]); ++at) {
    if (value <= FULLMOVE_NUMBER_MAX) value = value * 10 + static_cast<std::uint32_t>(field[at] - '0');
  }
  if (negative || value == 0) return fail(read, FenError::BAD_FULLMOVE_NUMBER, '\0');
  read.position.move_number = value > FULLMOVE_NUMBER_MAX ? FULLMOVE_NUMBER_MAX : value;
  return true;
}

char placement_letter(std::uint8_t code) {
  char letter = PIECE_LETTERS[code & 7];
  if ((code & BLACK_BIT) != 0 && letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  return letter;
}

}  // namespace

FenRead read_fen_text(std::string_view text) {
  FenRead read;
  std::array<std::string_view, FEN_FIELD_COUNT> fields;
  if (!split_fields(text, fields)) {
    read.error = FenError::TOO_FEW_FIELDS;
    return read;
  }
  if (!read_placement(fields[0], read)) return read;
  const char colour = fields[1][0];
  if (colour != 'w' && colour != 'b') {
    fail(read, FenError::BAD_COLOUR, colour);
    return read;
  }
  read.position.black_to_move = colour == 'b';
  if (read_castling(fields[2], read) && read_en_passant(fields[3], read) && read_halfmove_clock(fields[4], read)) {
    read_move_number(fields[5], read);
  }
  return read;
}

std::string fen_text(const FenPosition& position) {
  std::string text;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const std::uint8_t code = position.board[make_square(file, rank)];
      if ((code & 7) == EMPTY) {
        ++empty;
        continue;
      }
      if (empty != 0) text += static_cast<char>('0' + empty);
      empty = 0;
      text += placement_letter(code);
    }
    if (empty != 0) text += static_cast<char>('0' + empty);
    if (rank != 0) text += '/';
  }
  text += position.black_to_move ? " b " : " w ";
  const std::size_t castling_start = text.size();
  if ((position.castling & CASTLE_WHITE_KINGSIDE) != 0) text += 'K';
  if ((position.castling & CASTLE_WHITE_QUEENSIDE) != 0) text += 'Q';
  if ((position.castling & CASTLE_BLACK_KINGSIDE) != 0) text += 'k';
  if ((position.castling & CASTLE_BLACK_QUEENSIDE) != 0) text += 'q';
  if (text.size() == castling_start) text += '-';
  text += ' ';
  if (position.ep_file >= 1 && position.ep_file <= 8) {
    text += static_cast<char>('a' + position.ep_file - 1);
    text += position.black_to_move ? '3' : '6';
  } else {
    text += '-';
  }
  text += " 0 ";
  text += std::to_string(position.move_number);
  return text;
}

}  // namespace orvane
