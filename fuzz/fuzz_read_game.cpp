// Feeds arbitrary bytes to the record reader and the walker as a database.
//
// Input: a big-endian 16-bit length L, then L bytes of index file, then the
// game file. Every game the index names (up to a limit) is read with the
// checksum ignored, so that damaged bodies are reached, walked with a callback
// that decodes the annotation entry of each flagged move, and then written to a
// scratch database and read back: the move and annotation bytes and the start
// position must survive unchanged.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "database/game_codec.h"
#include "database/game_record.h"
#include "fuzz_support.h"

namespace {

using namespace orvane;
using fuzz::write_whole;

constexpr std::uint32_t MAX_GAMES = 16;

const std::string& work_dir() { return fuzz::work_dir("fuzz_read_game"); }

std::unique_ptr<Database> create_scratch(Messages& messages) {
  const std::string scratch = work_dir() + "/copy";
  unlink((scratch + ".cbf").c_str());
  unlink((scratch + ".cbi").c_str());
  auto database = db_create(messages, scratch);
  if (!database) abort();
  return database;
}

// Appends the record to the scratch database and reads it back.
void check_round_trip(Database& database, const GameRecord& original) {
  GameRecord copy = original;
  copy.game_number = database.game_count + 1;
  if (write_game(database, copy) != 0) abort();
  database.game_count++;
  if (db_commit(database) != 0) abort();
  GameRecord back;
  back.game_number = copy.game_number;
  if (read_game(database, back, false) != 0) abort();
  // Reading moved the file position; the next record goes after this one.
  dbfile_seek(*database.game_file, db_game_offset(database, database.game_count + 1), SEEK_SET);
  if (back.moves_length != original.moves_length || back.annotations_length != original.annotations_length) abort();
  if (!std::equal(back.moves.begin(), back.moves.begin() + back.moves_length, original.moves.begin())) abort();
  if (!std::equal(back.annotations.begin(), back.annotations.begin() + back.annotations_length,
                  original.annotations.begin())) {
    abort();
  }
  if (back.first_ply != original.first_ply || back.ep_file != original.ep_file ||
      std::memcmp(back.start_board, original.start_board, 64) != 0 || back.result() != original.result()) {
    abort();
  }
  if (back.eco_letter != original.eco_letter || back.eco_number != original.eco_number) abort();
  if (back.year != original.year || back.white_elo != original.white_elo || back.black_elo != original.black_elo ||
      back.full_moves != original.full_moves || copy.uncoded != 0) {
    abort();
  }
  std::uint8_t kept = (original.flags() & FLAG_START_POSITION) ? 0xFF : 0xC1;
  if ((back.flags() & kept) != (original.flags() & kept)) abort();
  if (std::strncmp(back.players, original.players, TEXT_FIELD_MAX) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* null_file = std::fopen("/dev/null", "w");
  if (size < 2) return 0;
  std::size_t index_size = get_be16(data);
  if (index_size > size - 2) index_size = size - 2;
  const std::string base = work_dir() + "/games";
  write_whole(base + ".cbi", data + 2, index_size);
  write_whole(base + ".cbf", data + 2 + index_size, size - 2 - index_size);

  Messages messages;
  messages.error_file = null_file;
  messages.info_file = null_file;
  auto walker_storage = std::make_unique<Walker>(messages);
  Walker& walker = *walker_storage;

  auto database = db_open(messages, base);
  if (!database) abort();  // both files exist
  db_check_for_append(*database);
  if (db_check_for_export(*database) == 0) {
    std::uint32_t games = database->game_count < MAX_GAMES ? database->game_count : MAX_GAMES;
    GameRecord record;
    std::unique_ptr<Database> scratch;
    for (std::uint32_t n = 1; n <= games; ++n) {
      clear_game(record);
      record.game_number = n;
      if (read_game(*database, record, true) != 0) continue;
      AnnotationReader annotations(record);
      const std::uint8_t* block_end = record.annotations.data() + record.annotations.size();
      walk_game(walker, record, [&](int ply) {
        EntryView entry;
        if (ply != WALK_VARIATION_START && ply != WALK_VARIATION_END && walker.current_move_annotated &&
            annotations.next(entry) && entry.text + entry.text_length > block_end) {
          abort();
        }
        return 0;
      });
      EntryView opening;
      if (opening_comment(record, opening) && opening.text + opening.text_length > block_end) abort();
      if (!scratch) scratch = create_scratch(messages);
      check_round_trip(*scratch, record);
    }
    if (scratch) db_close(scratch);
  }
  db_close(database);
  return 0;
}
