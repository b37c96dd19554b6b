// The game record: its byte layout in the game file, the header encodings,
// the three scramblings and the header checksum.
//
// Record, one after another in the game file, no gaps:
//   14 bytes   header, scrambled, checksum in byte 13
//   P + S      players then source text, no terminators, scrambled as one block
//   M          move bytes, scrambled except byte 0
//   A          annotation bytes, plain
//   32         position block, plain, only with FLAG_START_POSITION
//   1          full-move number of the start position - 1, only with the block
//
// Header, plain form:
//   0      year code: 127 none, else signed v, year = 1900 + v
//   1      result
//   2-3    M + 1, big-endian
//   4      bits 0-5 P, bits 6-7 ECO index bits 5-6
//   5      bits 0-5 S, bits 6-7 ECO index bits 7-8
//   6-7    A, big-endian
//   8, 9   white, black rating code: 0 none, else 1600 + 5 * code
//   10     flags: bit 0 start position; with it bits 1-5 black to move and the
//          castling bits, without it the ECO index bits 0-4; bits 6-7 passed on
//   11     with a start position bits 0-3 the en-passant file, else the ECO
//          sub-code (bits 0-5 and bit 7 = sub-code bit 6); bit 6 always set on
//          writing; on disk XORed with (P + S + 14)
//   12     full moves, low 8 bits
//   13     checksum
//
// Scrambling: each byte in turn is XORed with an 8-bit key, and the key is then
// multiplied by the block's multiplier; the same steps scramble and descramble.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/messages.h"
#include "database/game_record.h"

namespace orvane {

namespace {

constexpr int POSITION_BLOCK_BYTES = 32;
constexpr int ECO_INDEX_MAX = 500;  // E99
static_assert(HEADER_BYTES == 14, "the header is fourteen bytes on disk");
static_assert(sizeof(GameRecord::players) == 65 && sizeof(GameRecord::source) == 65,
              "a text of up to 63 bytes and its NUL fit");

// Processes bytes last..first, from the end towards the start.
void scramble(std::uint8_t* bytes, int first, int last, std::uint8_t key, std::uint8_t multiplier) {
  for (int i = last; i >= first; --i) {
    bytes[i] ^= key;
    key = static_cast<std::uint8_t>(key * multiplier);
  }
}

void scramble_header(std::uint8_t* header) { scramble(header, 0, HEADER_BYTES - 1, 101, 3); }

void scramble_texts(std::uint8_t* texts, int length) {
  scramble(texts, 0, length - 1, static_cast<std::uint8_t>(3 * length), 3);
}

// Byte 0 stays plain.
void scramble_moves(std::uint8_t* moves, int length) {
  scramble(moves, 1, length - 1, static_cast<std::uint8_t>(49 * (length + 1)), 7);
}

std::uint8_t text_length_key(const std::uint8_t* header) {
  return static_cast<std::uint8_t>((header[4] & 63) + (header[5] & 63) + 14);
}

std::uint8_t checksum_a(const std::uint8_t* h) { return static_cast<std::uint8_t>(h[9] + h[5] + 37 * h[0]); }

std::uint8_t checksum_b(const std::uint8_t* h) {
  return static_cast<std::uint8_t>((255u - h[8]) * h[3] * h[0] * 63u);
}

// Position block: four bytes a rank, rank 1 first; each byte holds two squares
// of the rank, the lower file in the high nibble.
void pack_board(const std::uint8_t* board, std::uint8_t* block) {
  for (int rank = 0; rank < 8; ++rank) {
    for (int j = 0; j < 4; ++j) {
      std::uint8_t high = board[make_square(2 * j, rank)] & 15;
      std::uint8_t low = board[make_square(2 * j + 1, rank)] & 15;
      block[4 * rank + j] = static_cast<std::uint8_t>((high << 4) | low);
    }
  }
}

void unpack_board(const std::uint8_t* block, std::uint8_t* board) {
  for (int rank = 0; rank < 8; ++rank) {
    for (int j = 0; j < 4; ++j) {
      board[make_square(2 * j, rank)] = block[4 * rank + j] >> 4;
      board[make_square(2 * j + 1, rank)] = block[4 * rank + j] & 15;
    }
  }
}

// Reads exactly `count` bytes at `offset`, which then moves past them. A read
// that stops short has reached the end of the file: the record claims more
// bytes than the file holds, which is reported here (the primitive itself
// stays silent about a partial read).
bool read_exact(Database& database, void* buffer, std::size_t count, std::int64_t& offset) {
  DbFile& file = *database.game_file;
  long got = dbfile_read_at(*database.messages, file, buffer, count, offset, 0);
  if (got > 0) offset += got;
  if (got == static_cast<long>(count)) return true;
  if (got > 0) error_message(*database.messages, "error reading file \"%s\" %s", file.name.c_str(), "(EOF)");
  return false;
}

bool write_exact(Database& database, const void* buffer, std::size_t count) {
  return dbfile_write(*database.messages, *database.game_file, buffer, count) == static_cast<long>(count);
}

// Reads the header of the record into record.header with one positioned read
// of `wanted` bytes (at least the header) into `bytes`: the bytes after the
// header are the start of the record's body, read on the chance that they are
// needed, so that most records take a single read. `offset` is where the record
// starts and `arrived` how many bytes came.
int read_header_bytes(Database& database, GameRecord& record, bool ignore_checksum, std::uint8_t* bytes,
                      std::size_t wanted, std::int64_t& offset, std::size_t& arrived) {
  offset = db_game_offset(database, record.game_number);
  if (offset < 0) {
    error_message(*database.messages, "game %lu: index file \"%s\" gives no valid offset",
                  static_cast<unsigned long>(record.game_number), database.index_file->name.c_str());
    return -1;
  }
  const long got = dbfile_read_at(*database.messages, *database.game_file, bytes, wanted, offset, 0);
  if (got < HEADER_BYTES) {
    if (got > 0) {
      error_message(*database.messages, "error reading file \"%s\" %s", database.game_file->name.c_str(),
                    "(EOF)");
    }
    return -1;
  }
  arrived = static_cast<std::size_t>(got);
  std::uint8_t* header = record.header;
  std::memcpy(header, bytes, HEADER_BYTES);
  scramble_header(header);
  header[11] ^= text_length_key(header);
  if (header[13] != checksum_a(header) && header[13] != checksum_b(header) && !ignore_checksum) {
    error_message(*database.messages, "game %lu: checksum error", static_cast<unsigned long>(record.game_number));
    return READ_CHECKSUM_ERROR;
  }
  return 0;
}

void decode_header(GameRecord& record) {
  const std::uint8_t* header = record.header;
  record.year = header[0] == 127 ? 0 : 1900 + static_cast<std::int8_t>(header[0]);
  record.white_elo = header[8] == 0 ? 0 : (header[8] + 320) * 5;
  record.black_elo = header[9] == 0 ? 0 : (header[9] + 320) * 5;

  record.eco_letter = 0;
  record.eco_number = 0;
  record.eco_subcode = 0;
  if ((header[HEADER_FLAGS] & FLAG_START_POSITION) == 0) {
    int index = ((header[HEADER_FLAGS] >> 1) & 31) | ((header[4] >> 6) << 5) | ((header[5] >> 6) << 7);
    // Indexes above E99 occur only in damaged records; they name no code.
    if (index != 0 && index <= ECO_INDEX_MAX) {
      record.eco_letter = static_cast<char>('A' + (index - 1) / 100);
      record.eco_number = static_cast<std::uint8_t>((index - 1) % 100);
      record.eco_subcode = static_cast<std::uint8_t>((header[11] & 63) + 64 * (header[11] >> 7));
    }
  }

  record.players_length = header[4] & 63;
  record.source_length = header[5] & 63;
  record.moves_length = static_cast<std::uint16_t>(get_be16(header + 2) - 1);
  record.annotations_length = get_be16(header + 6);
  record.full_moves = header[12];
  record.players[0] = 0;
  record.source[0] = 0;
}

// Sizes a record buffer; vectors report exhaustion by throwing.
bool size_buffer(Messages& messages, std::vector<std::uint8_t>& buffer, std::size_t size) {
  try {
    buffer.assign(size, 0);
  } catch (const std::bad_alloc&) {
    error_message(messages, "memory exhausted");
    return false;
  }
  return true;
}

int encode_year(GameRecord& record) {
  if (record.year == 0) return 127;
  if (record.year < YEAR_CODED_MIN || record.year > YEAR_CODED_MAX) {
    record.uncoded |= UNCODED_YEAR;
    return 127;
  }
  return static_cast<std::uint8_t>(record.year - 1900);
}

std::uint8_t encode_rating(GameRecord& record, std::int32_t rating, std::uint8_t uncoded_bit) {
  if (rating == 0) return 0;
  if (rating < ELO_CODED_MIN || rating > ELO_CODED_MAX) {
    record.uncoded |= uncoded_bit;
    return 0;
  }
  return static_cast<std::uint8_t>((rating - 1600) / 5);
}

void write_game_header_fields(GameRecord& record) {
  std::uint8_t* header = record.header;
  record.uncoded = 0;
  header[0] = static_cast<std::uint8_t>(encode_year(record));
  header[8] = encode_rating(record, record.white_elo, UNCODED_WHITE_ELO);
  header[9] = encode_rating(record, record.black_elo, UNCODED_BLACK_ELO);

  bool start_position = (header[HEADER_FLAGS] & FLAG_START_POSITION) != 0;
  if (!start_position) {
    int index = 0;
    if (record.eco_letter != 0) {
      if (record.eco_letter >= 'A' && record.eco_letter <= 'E' && record.eco_number <= 99) {
        index = (record.eco_letter - 'A') * 100 + record.eco_number + 1;
      } else {
        record.uncoded |= UNCODED_ECO;
      }
    }
    std::uint8_t subcode = index == 0 ? 0 : record.eco_subcode;
    header[HEADER_FLAGS] = static_cast<std::uint8_t>((header[HEADER_FLAGS] & ~0x3E) | ((index & 31) << 1));
    header[4] = static_cast<std::uint8_t>((header[4] & 63) | (((index >> 5) & 3) << 6));
    header[5] = static_cast<std::uint8_t>((header[5] & 63) | (((index >> 7) & 3) << 6));
    header[11] = static_cast<std::uint8_t>((header[11] & 0x40) | (subcode & 63) | (((subcode >> 6) & 1) << 7));
  }

  if (record.players_length > TEXT_FIELD_MAX) record.players_length = TEXT_FIELD_MAX;
  if (record.source_length > TEXT_FIELD_MAX) record.source_length = TEXT_FIELD_MAX;
  header[4] = static_cast<std::uint8_t>((header[4] & 0xC0) | record.players_length);
  header[5] = static_cast<std::uint8_t>((header[5] & 0xC0) | record.source_length);

  put_be16(header + 2, static_cast<std::uint16_t>(record.moves_length + 1));
  put_be16(header + 6, record.annotations_length);
  header[12] = static_cast<std::uint8_t>(record.full_moves);

  if (start_position) {
    header[HEADER_FLAGS] = static_cast<std::uint8_t>((header[HEADER_FLAGS] & ~2) | ((record.first_ply % 2 == 0) ? 2 : 0));
    header[11] = static_cast<std::uint8_t>((header[11] & 0xF0) | (record.ep_file & 15));
  }
}

// The header as it goes to disk, into bytes[0..HEADER_BYTES).
void encode_header_bytes(const GameRecord& record, std::uint8_t* bytes) {
  std::memcpy(bytes, record.header, HEADER_BYTES);
  bytes[11] |= 0x40;
  bytes[13] = checksum_b(bytes);
  bytes[11] ^= text_length_key(bytes);
  scramble_header(bytes);
}

}  // namespace

namespace {

// Unpacks the position block and the move number that follows it.
void store_start_position(GameRecord& record, const std::uint8_t* block) {
  unpack_board(block, record.start_board);
  record.ep_file = record.header[11] & 15;
  int move_number = block[POSITION_BLOCK_BYTES] + 1;
  record.first_ply = static_cast<std::uint16_t>((record.flags() & 2) ? 2 * move_number : 2 * move_number - 1);
}

// A record without a block starts from the initial array.
void finish_start_position(GameRecord& record) {
  if ((record.flags() & FLAG_START_POSITION) == 0) {
    record.ep_file = 0;
    record.first_ply = 1;
    set_start_position(record.start_board);
  }
}

// The rest of a record after the header, read piece by piece from `offset`:
// the path for a record whose body is too large for a scratch buffer. The
// header is already read and decoded.
int read_body_staged(Database& database, GameRecord& record, std::int64_t offset) {
  Messages& messages = *database.messages;
  int text_length = record.players_length + record.source_length;
  if (text_length > 0) {
    std::uint8_t texts[128];
    if (!read_exact(database, texts, static_cast<std::size_t>(text_length), offset)) return -1;
    scramble_texts(texts, text_length);
    std::memcpy(record.players, texts, record.players_length);
    record.players[record.players_length] = 0;
    std::memcpy(record.source, texts + record.players_length, record.source_length);
    record.source[record.source_length] = 0;
  }
  if (record.moves_length > 0) {
    if (!size_buffer(messages, record.moves, record.moves_length)) return -1;
    if (!read_exact(database, record.moves.data(), record.moves_length, offset)) return -1;
    scramble_moves(record.moves.data(), record.moves_length);
  } else {
    record.moves.clear();
  }

  if (record.annotations_length > 0) {
    if (!size_buffer(messages, record.annotations, record.annotations_length)) return -1;
    if (!read_exact(database, record.annotations.data(), record.annotations_length, offset)) return -1;
  } else {
    record.annotations.clear();
  }

  if ((record.flags() & FLAG_START_POSITION) != 0) {
    std::uint8_t block[POSITION_BLOCK_BYTES + 1];
    if (!read_exact(database, block, sizeof block, offset)) return -1;
    store_start_position(record, block);
  }
  return 0;
}

}  // namespace

// The header is read first, since it gives the lengths; everything else of the
// record (texts, moves, annotations, position block) then comes in one read.
// A record that claims more bytes than the file holds gives the same single
// "(EOF)" report, the same -1 and the same partly filled record as reading the
// parts one after another would: the parts are taken in file order from what
// arrived, and the first one that is incomplete ends the read.
int read_game(Database& database, GameRecord& record, bool ignore_checksum) {
  Messages& messages = *database.messages;
  // The first read takes the header and the start of the body; the stack buffer
  // holds the header in front of the body.
  constexpr std::size_t FIRST_READ = 512;
  std::uint8_t local[HEADER_BYTES + 4096];
  std::int64_t offset = 0;
  std::size_t first_arrived = 0;
  int result = read_header_bytes(database, record, ignore_checksum, local, FIRST_READ, offset, first_arrived);
  if (result != 0) return result;
  decode_header(record);

  const bool has_block = (record.flags() & FLAG_START_POSITION) != 0;
  const std::size_t text_length = static_cast<std::size_t>(record.players_length) + record.source_length;
  const std::size_t moves_end = text_length + record.moves_length;
  const std::size_t annotations_end = moves_end + record.annotations_length;
  const std::size_t total = annotations_end + (has_block ? POSITION_BLOCK_BYTES + 1 : 0);

  // Most records fit the stack buffer; the largest possible one (two 64 KiB
  // parts) goes through a vector, and when even that cannot be had, through the
  // part-by-part reads.
  // Body bytes the first read brought; the rest of the body is read behind them
  // as one request, which reports as a single read of the whole body would.
  const std::size_t body_start = static_cast<std::size_t>(HEADER_BYTES);
  const std::size_t body_arrived = std::min(first_arrived - body_start, total);
  std::vector<std::uint8_t> large;
  std::uint8_t* bytes = local + body_start;
  if (total > sizeof local - body_start) {
    try {
      large.resize(total);
    } catch (const std::bad_alloc&) {
      if (read_body_staged(database, record, offset + HEADER_BYTES) != 0) return -1;
      finish_start_position(record);
      return 0;
    }
    std::memcpy(large.data(), bytes, body_arrived);
    bytes = large.data();
  }

  // `arrived` counts the bytes read; a part reaching beyond it is where the
  // record ends early. A failed read has been reported by the reader; a short
  // one is reported once, here, as the part-by-part reads did.
  std::size_t arrived = 0;
  bool reported = false;
  if (total > 0) {
    const long got = body_arrived == total
                         ? static_cast<long>(total)
                         : dbfile_read_at(*database.messages, *database.game_file, bytes, total,
                                          offset + HEADER_BYTES, body_arrived);
    if (got > 0) arrived = static_cast<std::size_t>(got);
    reported = got <= 0;
  }
  auto incomplete = [&](std::size_t end) {
    if (end <= arrived) return false;
    if (!reported) {
      error_message(messages, "error reading file \"%s\" %s", database.game_file->name.c_str(), "(EOF)");
      reported = true;
    }
    return true;
  };
  // A part cut short keeps the bytes that arrived, unscrambled, and zeros after.
  auto take = [&](std::vector<std::uint8_t>& part, std::size_t begin, std::size_t length) {
    if (!size_buffer(messages, part, length)) return false;
    if (arrived > begin) std::memcpy(part.data(), bytes + begin, std::min(length, arrived - begin));
    return true;
  };

  if (text_length > 0) {
    if (incomplete(text_length)) return -1;
    scramble_texts(bytes, static_cast<int>(text_length));
    std::memcpy(record.players, bytes, record.players_length);
    record.players[record.players_length] = 0;
    std::memcpy(record.source, bytes + record.players_length, record.source_length);
    record.source[record.source_length] = 0;
  }

  if (record.moves_length > 0) {
    if (!take(record.moves, text_length, record.moves_length)) return -1;
    if (incomplete(moves_end)) return -1;
    scramble_moves(record.moves.data(), record.moves_length);
  } else {
    record.moves.clear();
  }

  if (record.annotations_length > 0) {
    if (!take(record.annotations, moves_end, record.annotations_length)) return -1;
    if (incomplete(annotations_end)) return -1;
  } else {
    record.annotations.clear();
  }

  if (has_block) {
    if (incomplete(total)) return -1;
    store_start_position(record, bytes + annotations_end);
  }
  finish_start_position(record);
  return 0;
}

EncodeResult encode_game(GameRecord& record, std::vector<std::uint8_t>& out) {
  // Only bytes the record really holds are written.
  if (record.moves.size() < record.moves_length || record.annotations.size() < record.annotations_length) {
    return EncodeResult::SHORT_RECORD;
  }
  write_game_header_fields(record);

  const bool has_block = (record.flags() & FLAG_START_POSITION) != 0;
  const std::size_t text_length = static_cast<std::size_t>(record.players_length) + record.source_length;
  const std::size_t moves_at = HEADER_BYTES + text_length;
  const std::size_t annotations_at = moves_at + record.moves_length;
  const std::size_t block_at = annotations_at + record.annotations_length;
  const std::size_t total = block_at + (has_block ? POSITION_BLOCK_BYTES + 1 : 0);

  const std::size_t begin = out.size();
  try {
    out.resize(begin + total);
  } catch (const std::bad_alloc&) {
    return EncodeResult::NO_MEMORY;
  }
  std::uint8_t* bytes = out.data() + begin;
  encode_header_bytes(record, bytes);
  if (text_length > 0) {
    std::memcpy(bytes + HEADER_BYTES, record.players, record.players_length);
    std::memcpy(bytes + HEADER_BYTES + record.players_length, record.source, record.source_length);
    scramble_texts(bytes + HEADER_BYTES, static_cast<int>(text_length));
  }
  if (record.moves_length > 0) {
    std::memcpy(bytes + moves_at, record.moves.data(), record.moves_length);
    scramble_moves(bytes + moves_at, record.moves_length);
  }
  if (record.annotations_length > 0) {
    std::memcpy(bytes + annotations_at, record.annotations.data(), record.annotations_length);
  }
  if (has_block) {
    std::uint8_t* block = bytes + block_at;
    pack_board(record.start_board, block);
    // The byte holds full-move numbers 1..256; a larger one has no code and is
    // stored as move 1 (the side to move is kept in the flags).
    int move_byte = (record.first_ply + 1) / 2 - 1;
    if (move_byte < 0 || move_byte > 255) {
      record.uncoded |= UNCODED_MOVE_NUMBER;
      move_byte = 0;
    }
    block[POSITION_BLOCK_BYTES] = static_cast<std::uint8_t>(move_byte);
  }
  return EncodeResult::OK;
}

int report_encode_failure(Messages& messages, std::uint32_t game_number, EncodeResult result) {
  if (result == EncodeResult::SHORT_RECORD) {
    error_message(messages, "game %lu: the record holds fewer move or annotation bytes than its lengths say",
                  static_cast<unsigned long>(game_number));
  } else if (result == EncodeResult::NO_MEMORY) {
    error_message(messages, "memory exhausted");
  }
  return result == EncodeResult::OK ? 0 : -1;
}

int write_game(Database& database, GameRecord& record) {
  Messages& messages = *database.messages;
  // The whole record is put together in memory and written with one call; a
  // write that fails or stops short has been reported by dbfile_write, and the
  // caller cuts the game file back to where the record began.
  std::vector<std::uint8_t> bytes;
  if (report_encode_failure(messages, record.game_number, encode_game(record, bytes)) != 0) return -1;
  if (!write_exact(database, bytes.data(), bytes.size())) return -1;

  std::int64_t end = dbfile_tell(*database.game_file);
  if (end < 0) {
    error_message(messages, "error writing file \"%s\"", database.game_file->name.c_str());
    return -1;
  }
  database.unsynced_bytes += static_cast<std::int64_t>(bytes.size());
  return db_note_game_end(database, record.game_number, end);
}

bool read_record_extent(Database& database, std::int64_t offset, RecordExtent& extent) {
  std::uint8_t header[HEADER_BYTES];
  if (offset < 0 || dbfile_peek_at(*database.game_file, header, HEADER_BYTES, offset) != HEADER_BYTES) return false;
  scramble_header(header);
  header[11] ^= text_length_key(header);
  extent.checksum_ok = header[13] == checksum_a(header) || header[13] == checksum_b(header);
  // The same reading as read_game's: a stored 0 wraps round to 65535 move bytes.
  const std::int64_t moves = static_cast<std::uint16_t>(get_be16(header + 2) - 1);
  extent.length = HEADER_BYTES + (header[4] & 63) + (header[5] & 63) + moves +
                  get_be16(header + 6) +
                  ((header[HEADER_FLAGS] & FLAG_START_POSITION) != 0 ? POSITION_BLOCK_BYTES + 1 : 0);
  return true;
}

void clear_game(GameRecord& record) {
  // Swapping with empty vectors releases their storage, unlike clear().
  std::vector<std::uint8_t>().swap(record.moves);
  std::vector<std::uint8_t>().swap(record.annotations);
  record = GameRecord{};
}

}  // namespace orvane
