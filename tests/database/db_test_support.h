// Helpers shared by the database tests: a database name in a directory of the
// test's own, captured error lines, and the bytes of index and header words.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/messages.h"
#include "database/game_record.h"
#include "test_support.h"

namespace orvane::test {

using testing_support::read_bytes;
using testing_support::set_text;
using testing_support::write_bytes;

inline void append_be32(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

// An index file for games at the given offsets; the last offset is the end.
inline std::vector<std::uint8_t> index_bytes(const std::vector<std::uint32_t>& offsets) {
  std::vector<std::uint8_t> bytes;
  append_be32(bytes, static_cast<std::uint32_t>(offsets.size()));  // games + 1
  for (std::size_t n = 1; n <= offsets.size(); ++n) {
    append_be32(bytes, static_cast<std::uint32_t>(offsets[n - 1] + n + 1));
  }
  return bytes;
}

// The header keys of the format, byte 0 to byte 13, written out rather than computed.
inline constexpr std::uint8_t HEADER_KEYS[14] = {63, 21, 7, 173, 143, 133, 215, 157, 223, 245, 167, 141, 47, 101};

// Plain header bytes (byte 11 as in memory) to their stored form.
inline std::vector<std::uint8_t> stored_header(std::vector<std::uint8_t> plain) {
  plain[11] ^= static_cast<std::uint8_t>((plain[4] & 63) + (plain[5] & 63) + 14);
  for (int i = 0; i < 14; ++i) plain[i] ^= HEADER_KEYS[i];
  return plain;
}

// A fresh database base name in the test's own directory and a Messages whose
// error and information lines are captured in one temporary file.
class DbTest : public ::testing::Test {
 protected:
  // The lines written so far; reading them clears the capture.
  std::string take_errors() { return captured_.take_errors(); }

  std::string cbf() const { return base_ + ".cbf"; }
  std::string cbi() const { return base_ + ".cbi"; }

  testing_support::TestDirectory directory_{"db"};
  const std::filesystem::path dir_ = directory_.path();
  const std::string base_ = directory_.file("games");
  testing_support::CapturedMessages captured_{testing_support::CapturedMessages::ONE_FILE};
  Messages& messages_ = captured_.messages;
};

// Appends a record the way the import does; returns write_game's result.
inline int append_game(Database& database, GameRecord& record) {
  dbfile_seek(*database.game_file, db_game_offset(database, database.game_count + 1), SEEK_SET);
  record.game_number = database.game_count + 1;
  int result = write_game(database, record);
  if (result == 0) {
    database.game_count++;
    result = db_commit(database);
  }
  return result;
}

}  // namespace orvane::test
