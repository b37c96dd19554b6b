// Exporting with several threads gives what one thread gives: the same text,
// the same messages in the same order (progress included) and the same
// status, also for a database with damaged records and a damaged index.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "export_test_support.h"

namespace orvane::test {
namespace {

class ParallelExport : public ExportFixture {
 protected:
  // Flips bits of the byte at `offset` of a database file.
  void damage(const std::filesystem::path& name, std::int64_t offset, char bits) {
    std::fstream file((dir_ / name).string(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(offset);
    char byte = 0;
    file.read(&byte, 1);
    byte = static_cast<char>(byte ^ bits);
    file.seekp(offset);
    file.write(&byte, 1);
  }

  struct Run {
    std::string text;
    std::string messages;
    int status = 0;
  };

  // Both message channels go to one file, so that their order is compared too.
  Run run(int threads) {
    messages_.info_file = messages_.error_file;
    captured_.take_errors();
    options_.threads = threads;
    Run result;
    result.text = export_range();
    result.status = status_;
    result.messages = captured_.take_errors();
    return result;
  }
};

TEST_F(ParallelExport, DamagedDatabaseGivesWhatOneThreadGives) {
  const char* const lines[] = {"e4 e5* Nf3 ( Nc3 ) Nc6", "d4 d5 c4", "e4 c5* Nf3 d6 d4"};
  for (int i = 0; i < 400; ++i) {
    std::string players = std::to_string(i);
    players += "-B";
    GameRecord game = make_game(players, "Event", lines[i % 3]);
    if (i % 3 != 1) {
      game.annotations = Annotations().comment("a comment").bytes;
      game.annotations_length = static_cast<std::uint16_t>(game.annotations.size());
    }
    if (i % 53 == 5) {
      game.moves.push_back(0x70);  // a move byte that names no move
      ++game.moves_length;
    }
    add_game(game);
  }
  // Checksum errors, an index word beyond the game file at the first game of a
  // batch and inside one, and a last record cut short.
  for (std::uint32_t n : {3u, 77u, 300u}) damage("games.cbf", db_game_offset(*database_, n) + 13, 0x5A);
  damage("games.cbi", 4 * 129, 0x40);
  damage("games.cbi", 4 * 200, 0x40);
  const std::int64_t last_start = db_game_offset(*database_, 400);
  std::filesystem::resize_file(dir_ / "games.cbf", static_cast<std::uintmax_t>(last_start + 20));

  const struct {
    const char* label;
    std::function<void()> setup;
  } variants[] = {
      {"pgn, progress", [this] { options_.quiet = false; }},
      {"pgn_no_nag", [this] { use_pgn(true); }},
      {"cb", [this] { use_cb(); }},
      {"-s -S", [this] { options_.strip_comments = options_.strip_variations = true; }},
      {"-k", [this] { options_.ignore_checksum = true; }},
  };
  for (const auto& variant : variants) {
    use_pgn();
    options_.quiet = true;
    options_.strip_comments = options_.strip_variations = options_.ignore_checksum = false;
    variant.setup();
    const Run one = run(1);
    EXPECT_EQ(one.status, 1) << variant.label;
    EXPECT_EQ(one.messages.find("game 3: checksum error") != std::string::npos, !options_.ignore_checksum)
        << variant.label;
    EXPECT_NE(one.messages.find("(EOF)"), std::string::npos) << variant.label;
    for (int threads : {2, 5}) {
      const Run many = run(threads);
      EXPECT_EQ(many.status, one.status) << variant.label << ", " << threads << " threads";
      EXPECT_EQ(many.messages, one.messages) << variant.label << ", " << threads << " threads";
      EXPECT_TRUE(many.text == one.text) << variant.label << ", " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace orvane::test
