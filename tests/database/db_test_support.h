// Helpers shared by the database tests: a temporary database name per test,
// captured error messages and raw file access.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/messages.h"
#include "database/game_record.h"

namespace orvane::test {

inline std::vector<std::uint8_t> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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
// error lines are captured in a temporary file.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : id) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::path(::testing::TempDir()) / ("orvane_db_" + id + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    base_ = (dir_ / "games").string();
    errors_ = std::tmpfile();
    ASSERT_NE(errors_, nullptr);
    messages_.error_file = errors_;
    messages_.info_file = errors_;
  }

  void TearDown() override {
    if (errors_ != nullptr) std::fclose(errors_);
    std::filesystem::remove_all(dir_);
  }

  // The error lines written so far; reading them clears the capture.
  std::string take_errors() {
    std::fflush(errors_);
    std::rewind(errors_);
    std::string text;
    int c;
    while ((c = std::fgetc(errors_)) != EOF) text.push_back(static_cast<char>(c));
    std::fclose(errors_);
    errors_ = std::tmpfile();
    messages_.error_file = errors_;
    messages_.info_file = errors_;
    return text;
  }

  std::string cbf() const { return base_ + ".cbf"; }
  std::string cbi() const { return base_ + ".cbi"; }

  std::filesystem::path dir_;
  std::string base_;
  std::FILE* errors_ = nullptr;
  Messages messages_;
};

}  // namespace orvane::test

namespace orvane::test {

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

inline void set_text(char* field, std::uint16_t& length, const std::string& text) {
  std::snprintf(field, 65, "%s", text.c_str());
  length = static_cast<std::uint16_t>(text.size() > 64 ? 64 : text.size());
}

}  // namespace orvane::test
