// The database file pair: names, creation, the index words, the file
// primitives' messages and the refusal of damaged indexes.

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "db_test_support.h"

namespace orvane::test {
namespace {

// Exercises the pair of files behind a database, from name building through creation, appending
// and reopening to the checks on a damaged index. Tests on disk work in the directory that the
// DbTest fixture gives them, and compare return values, the raw bytes of both files and the
// captured error lines. Reading those lines clears them, so each step that reports something has
// to take its lines before the next expectation on messages. Index bytes follow one rule
// throughout: word 0 is the number of games plus one, and word n is the offset of game n plus n +
// 1, with one more such word for the end.
TEST(MakeFileName, AddsTheExtensionToTheName) {
  const struct {
    const char* name;
    const char* extension;
    const char* expected;
  } cases[] = {
      // The command line has cut the name's own extension off already, once:
      // whatever dots are left belong to the name.
      {"games", ".cbf", "games.cbf"},
      {"my.games", ".cbi", "my.games.cbi"},
      {"dir.d\\x", ".cbf", "dir.d\\x.cbf"},
      {"/tmp/a.b/games", ".cbi", "/tmp/a.b/games.cbi"},
      {"", ".cbf", ".cbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_file_name(c.name, c.extension), c.expected) << c.name;
  }
}

TEST(BigEndian, EncodesMostSignificantByteFirst) {
  std::uint8_t bytes[4];
  put_be32(bytes, 0x01020304);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(get_be32(bytes), 0x01020304u);
  put_be16(bytes, 0xFEDC);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(get_be16(bytes), 0xFEDC);
  // Each byte has its top bit set, so a decoder that sign-extended a byte while joining them would
  // give another value.
  const std::uint8_t high[4] = {0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(get_be32(high), 0xFFFFFFFEu);
}

using DbFileTest = DbTest;

TEST_F(DbFileTest, CreationWritesAnEmptyDatabase) {
  auto database = db_create(messages_, base_);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->game_count, 0u);
  EXPECT_EQ(database->game_file->name, cbf());
  EXPECT_EQ(database->index_file->name, cbi());
  EXPECT_EQ(db_close(database), 0);
  // Closing takes the owning pointer by reference and empties it, so the same variable can receive
  // the reopened database below.
  EXPECT_EQ(database, nullptr);

  EXPECT_TRUE(read_bytes(cbf()).empty());
  // Word 0 is 1, for no games plus one. Word 1 is the end offset 0 stored as 0 + 1 + 1 = 2, so
  // even an empty database has an eight-byte index.
  EXPECT_EQ(read_bytes(cbi()), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 2}));

  database = db_open(messages_, base_);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->game_count, 0u);
  // Game 1 does not exist yet. Its offset is the end of the game file, which is where the first
  // append has to write.
  EXPECT_EQ(db_game_offset(*database, 1), 0);
  EXPECT_EQ(db_check_for_append(*database), 0);
  EXPECT_EQ(db_check_for_export(*database), 0);
  db_close(database);
  EXPECT_EQ(take_errors(), "");
}

TEST_F(DbFileTest, CreationNeverReplacesAnExistingFile) {
  // A lone game file: creation would have truncated it.
  const std::vector<std::uint8_t> games = {1, 2, 3, 4, 5};
  write_bytes(cbf(), games);
  EXPECT_EQ(db_open(messages_, base_), nullptr);
  // The game file opened, so the message names the index. This shows that a database needs both
  // files.
  EXPECT_EQ(take_errors(), "error opening file \"" + cbi() + "\"\n");
  EXPECT_EQ(db_create(messages_, base_), nullptr);
  EXPECT_EQ(take_errors(), "file \"" + cbf() + "\" already exists; not creating a database over it\n");
  EXPECT_EQ(read_bytes(cbf()), games);
  EXPECT_FALSE(std::filesystem::exists(cbi()));

  // A lone index file alike.
  std::filesystem::remove(cbf());
  // These are the eight bytes of a valid empty index, so creation is refused because the file
  // exists and not because of what it holds.
  write_bytes(cbi(), {0, 0, 0, 1, 0, 0, 0, 2});
  EXPECT_EQ(db_create(messages_, base_), nullptr);
  EXPECT_EQ(take_errors(), "file \"" + cbi() + "\" already exists; not creating a database over it\n");
  EXPECT_FALSE(std::filesystem::exists(cbf()));
}

TEST_F(DbFileTest, FailedCreationLeavesNothingBehind) {
  std::string name = (dir_ / "missing" / "games").string();
  EXPECT_EQ(db_create(messages_, name), nullptr);
  EXPECT_EQ(take_errors(), "error opening file \"" + name + ".cbf\"\n");
  EXPECT_FALSE(std::filesystem::exists(name + ".cbf"));

  // The game file is made, then the index cannot be (a dangling link stands in
  // its way): the empty game file is taken away again.
  std::filesystem::create_symlink(dir_ / "nowhere" / "x", cbi());
  // Creating through the link would need the directory "nowhere", which does not exist. The error
  // is therefore an opening error and not the "already exists" refusal of the test above.
  EXPECT_EQ(db_create(messages_, base_), nullptr);
  EXPECT_EQ(take_errors(), "error opening file \"" + cbi() + "\"\n");
  EXPECT_FALSE(std::filesystem::exists(cbf()));
}

TEST_F(DbFileTest, OpeningAMissingDatabaseFails) {
  EXPECT_EQ(db_open(messages_, base_), nullptr);
  EXPECT_EQ(take_errors(), "error opening file \"" + cbf() + "\"\n");
  messages_.messages_suppressed = true;
  EXPECT_EQ(db_open(messages_, base_), nullptr);
  EXPECT_EQ(take_errors(), "");
  std::unique_ptr<Database> nothing;
  // Closing an empty pointer is reported as -1 and does not crash, so cleanup code may run after a
  // failed open.
  EXPECT_EQ(db_close(nothing), -1);
}

// Appending follows the order of the import: seek to the end of the last game,
// write the record, keep the new end, raise the count and commit.
TEST_F(DbFileTest, IndexWordsAfterAppendingTwoGames) {
  auto database = db_create(messages_, base_);
  ASSERT_NE(database, nullptr);
  // One seek is enough for both games: each write leaves the file position at the end of its
  // record, which is where the next one starts.
  dbfile_seek(*database->game_file, db_game_offset(*database, database->game_count + 1), SEEK_SET);
  for (std::uint16_t size : {100, 50}) {
    GameRecord record;
    record.game_number = database->game_count + 1;
    // The record then takes exactly size bytes in the game file. With the 14-byte header, 100
    // leaves 86 move bytes and 50 leaves 36.
    record.moves_length = static_cast<std::uint16_t>(size - HEADER_BYTES);  // no texts, no annotations
    record.moves.assign(record.moves_length, 1);
    ASSERT_EQ(write_game(*database, record), 0);
    // The count goes up only after the write succeeded and before the commit, because the commit
    // is what brings word 0 of the index up to date with it.
    database->game_count++;
    ASSERT_EQ(db_commit(*database), 0);
  }
  EXPECT_EQ(db_game_offset(*database, 1), 0);
  EXPECT_EQ(db_game_offset(*database, 2), 100);
  EXPECT_EQ(db_game_offset(*database, 3), 150);
  db_close(database);

  std::vector<std::uint8_t> expected;
  // Two games give 3 in word 0. The offsets 0, 100 and 150 become 0 + 2 = 2, 100 + 3 = 103 and 150
  // + 4 = 154, the last being the end of game 2.
  for (std::uint32_t word : {3u, 2u, 103u, 154u}) append_be32(expected, word);
  EXPECT_EQ(read_bytes(cbi()), expected);
  EXPECT_EQ(read_bytes(cbf()).size(), 150u);

  database = db_open(messages_, base_);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->game_count, 2u);
  EXPECT_EQ(db_check_for_append(*database), 0);
  db_close(database);
  EXPECT_EQ(take_errors(), "");
}

// The steps share one open file and depend on the position and content left by the step before, so
// their order matters.
TEST_F(DbFileTest, PrimitivesReportEndOfFileAndShortReads) {
  write_bytes(cbf(), {10, 20, 30});
  auto file = dbfile_open(messages_, cbf(), "r+b");
  ASSERT_NE(file, nullptr);
  std::uint8_t buffer[8] = {};
  // A partial read returns its count silently.
  EXPECT_EQ(dbfile_read(messages_, *file, buffer, 8), 3);
  EXPECT_EQ(take_errors(), "");
  EXPECT_EQ(dbfile_read(messages_, *file, buffer, 8), 0);
  EXPECT_EQ(take_errors(), "error reading file \"" + cbf() + "\" (EOF)\n");
  EXPECT_EQ(dbfile_read_byte(messages_, *file), -1);
  take_errors();
  EXPECT_EQ(dbfile_seek(*file, 1, SEEK_SET), 1);
  EXPECT_EQ(dbfile_read_byte(messages_, *file), 20);
  EXPECT_EQ(dbfile_tell(*file), 2);
  EXPECT_EQ(dbfile_seek(*file, -2, SEEK_CUR), 0);
  // A short read gives 0, the same value as a stored zero word, so the result alone does not tell
  // the two apart.
  EXPECT_EQ(dbfile_read_be32(messages_, *file), 0u);  // only 3 bytes
  EXPECT_EQ(dbfile_seek(*file, 0, SEEK_SET), 0);
  EXPECT_EQ(dbfile_write_be32(messages_, *file, 0xA1B2C3D4), 0);
  // The word write returns 0 for success, while the byte write returns the count of bytes written.
  // The word replaced the three old bytes and added a fourth, so this byte makes the size 5.
  EXPECT_EQ(dbfile_write_byte(messages_, *file, 0x1FF), 1);
  EXPECT_EQ(dbfile_size(*file), 5);
  EXPECT_EQ(dbfile_seek(*file, 0, SEEK_SET), 0);
  EXPECT_EQ(dbfile_read_be32(messages_, *file), 0xA1B2C3D4u);
  EXPECT_EQ(dbfile_truncate(*file, 2), 0);
  EXPECT_EQ(dbfile_size(*file), 2);
  EXPECT_EQ(dbfile_close(messages_, file), 0);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(read_bytes(cbf()), (std::vector<std::uint8_t>{0xA1, 0xB2}));
}

// Positioned reads answered from a read-ahead give exactly what the file
// gives: the same bytes, counts and messages, inside the read-ahead, across
// its ends, past the end of the file, and for a read-ahead that came short.
TEST_F(DbFileTest, ReadAheadAnswersAsTheFileWould) {
  std::vector<std::uint8_t> content(100);
  // 7 is odd, so the 100 values stay distinct after being cut to a byte. Bytes taken from a wrong
  // offset therefore cannot pass as the right ones.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  write_bytes(cbf(), content);
  auto plain = dbfile_open(messages_, cbf(), "rb");
  auto ahead = dbfile_open(messages_, cbf(), "rb");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(ahead, nullptr);
  // Against a file of 100 bytes, the first window holds bytes 20 to 49, the second gets only the
  // 10 bytes from 90 on, the third is empty and the fourth lies wholly past the end.
  const struct {
    std::int64_t offset;
    std::size_t count;
  } windows[] = {{20, 30}, {90, 50}, {0, 0}, {150, 10}};
  // For the first window, {25, 10} lies inside, {10, 20} crosses its start, {45, 20} crosses its
  // end and {10, 60} encloses it. {95, 10} finds only 5 bytes in the file, and {100, 4} none. Two
  // reads pass a non-zero last argument, which must have the same effect with and without a
  // read-ahead.
  const struct {
    std::int64_t offset;
    std::size_t count;
    std::size_t done;
  } reads[] = {{25, 10, 0}, {10, 20, 0}, {45, 20, 0}, {10, 60, 0}, {95, 10, 0}, {100, 4, 0},
               {30, 10, 4}, {0, 0, 0},  {99, 1, 0},  {48, 2, 1},  {120, 8, 0}};
  for (const auto& window : windows) {
    // The same open file takes all the windows in turn, so a later window also shows that nothing
    // of an earlier one is answered wrongly.
    dbfile_read_ahead(*ahead, window.offset, window.count);
    for (const auto& read : reads) {
      // Both buffers start as zeros and are compared over all 64 bytes, so bytes stored beyond the
      // count returned would show as well. The longest read, 60 bytes, fits.
      std::uint8_t expected[64] = {};
      std::uint8_t got[64] = {};
      const long expected_count = dbfile_read_at(messages_, *plain, expected, read.count, read.offset, read.done);
      // Both files report into the same capture. The lines of the plain read must be taken before
      // the second read, or they would be counted as its own.
      const std::string expected_errors = take_errors();
      const long got_count = dbfile_read_at(messages_, *ahead, got, read.count, read.offset, read.done);
      const std::string where = std::to_string(window.offset) + "+" + std::to_string(window.count) + ": " +
                                std::to_string(read.offset) + "+" + std::to_string(read.count);
      EXPECT_EQ(got_count, expected_count) << where;
      EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0) << where;
      EXPECT_EQ(take_errors(), expected_errors) << where;
    }
  }
  dbfile_close(messages_, plain);
  dbfile_close(messages_, ahead);
}

// The file position is kept by the primitives themselves, so that telling it
// costs no system call; it must always agree with the system's.
TEST_F(DbFileTest, KeptPositionAgreesWithTheSystem) {
  write_bytes(cbf(), {1, 2, 3, 4, 5, 6, 7, 8});
  auto file = dbfile_open(messages_, cbf(), "r+b");
  ASSERT_NE(file, nullptr);
  // A seek by 0 from the current position asks the system where it stands without moving it.
  auto system_position = [&] { return static_cast<std::int64_t>(::lseek(file->handle, 0, SEEK_CUR)); };
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(dbfile_tell(*file), 0);
  EXPECT_EQ(dbfile_read(messages_, *file, buffer, 3), 3);
  EXPECT_EQ(dbfile_tell(*file), system_position());
  EXPECT_EQ(dbfile_read_at(messages_, *file, buffer, 4, 4), 4);  // a positioned read moves nothing
  EXPECT_EQ(dbfile_tell(*file), 3);
  EXPECT_EQ(dbfile_read(messages_, *file, buffer, 16), 5);  // partial: up to the end
  EXPECT_EQ(dbfile_tell(*file), system_position());
  // The partial read ended at 8, so six back is 2. The ten bytes written next end at 12, four past
  // the old end of the file.
  EXPECT_EQ(dbfile_seek(*file, -6, SEEK_CUR), 2);
  EXPECT_EQ(dbfile_write(messages_, *file, buffer, 10), 10);  // past the old end
  EXPECT_EQ(dbfile_tell(*file), 12);
  EXPECT_EQ(dbfile_tell(*file), system_position());
  // The database needs another base name: the game file of the usual one exists already, and
  // creation refuses to replace it.
  std::unique_ptr<Database> database = db_create(messages_, base_ + "_x");
  ASSERT_NE(database, nullptr);
  DbFile& index = *database->index_file;
  // Setting an offset writes into the index at a place of its own choosing, so here the kept
  // position is checked after a move made inside the database code.
  EXPECT_EQ(db_set_game_offset(*database, 1, 0), 0);
  EXPECT_EQ(dbfile_tell(index), static_cast<std::int64_t>(::lseek(index.handle, 0, SEEK_CUR)));
  EXPECT_EQ(take_errors(), "");
}

TEST_F(DbFileTest, PrimitivesReportReadAndWriteErrors) {
  // A directory opens for reading but every read fails.
  auto directory = dbfile_open(messages_, dir_.string(), "r");
  ASSERT_NE(directory, nullptr);
  std::uint8_t buffer[4];
  EXPECT_EQ(dbfile_read(messages_, *directory, buffer, 4), -1);
  EXPECT_EQ(take_errors(), "error reading file \"" + dir_.string() + "\" \n");
  // A failed write returns 0, the count of bytes written, whereas a failed read returns -1. The
  // handle was opened for reading only.
  EXPECT_EQ(dbfile_write(messages_, *directory, buffer, 4), 0);
  EXPECT_EQ(take_errors(), "error writing file \"" + dir_.string() + "\"\n");
  dbfile_close(messages_, directory);

  // "w+b" truncates, "r+b" does not create.
  write_bytes(cbf(), {1, 2, 3});
  auto file = dbfile_open(messages_, cbf(), "w+b");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(dbfile_size(*file), 0);
  dbfile_close(messages_, file);
  EXPECT_EQ(dbfile_open(messages_, cbi(), "r+b"), nullptr);
  EXPECT_EQ(take_errors(), "error opening file \"" + cbi() + "\"\n");
  // The file emptied above still exists, and with x in the mode opening it fails instead of
  // truncating it again.
  EXPECT_EQ(dbfile_open(messages_, cbf(), "w+bx"), nullptr);
  EXPECT_EQ(take_errors(), "error opening file \"" + cbf() + "\"\n");
}

// Game file of three games at 0, 10 and 25, ending at 40.
class DamagedIndexTest : public DbTest {
 protected:
  // Writes both files directly, without creating a database, so that the index may hold words the
  // database code would not write. The game bytes are zeros, since these tests look at offsets and
  // sizes only.
  void make_database(const std::vector<std::uint8_t>& index, std::size_t game_file_size = 40) {
    write_bytes(cbf(), std::vector<std::uint8_t>(game_file_size, 0));
    write_bytes(cbi(), index);
  }
  std::unique_ptr<Database> open() {
    messages_.messages_suppressed = true;  // as the command line probes
    auto database = db_open(messages_, base_);
    // Messages come back on before the caller runs its check, since the tests compare the lines
    // that the check reports.
    messages_.messages_suppressed = false;
    return database;
  }
};

TEST_F(DamagedIndexTest, AppendRefusesAnIndexThatCannotDescribeTheGameFile) {
  // Encoded as the words 4, 2, 13, 29 and 45: three games plus one, then 0 + 2, 10 + 3, 25 + 4 and
  // 40 + 5.
  std::vector<std::uint8_t> good = index_bytes({0, 10, 25, 40});
  std::vector<std::uint8_t> decreasing = index_bytes({0, 25, 10, 40});
  // One game whose word is 1. Taking off n + 1 = 2 gives the offset -1, while the end word 3 gives
  // 0.
  std::vector<std::uint8_t> before_start = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3};
  std::vector<std::uint8_t> missing_end(good.begin(), good.end() - 4);
  std::vector<std::uint8_t> zero_count = good;
  // Byte 3 is the low byte of word 0. The word was 4, so its other bytes are 0 already and the
  // whole word becomes 0.
  zero_count[3] = 0;
  const std::string i = cbi();
  const struct {
    const char* what;
    std::vector<std::uint8_t> index;
    std::size_t game_file_size;
    std::string error;
  } cases[] = {
      {"good", good, 40, ""},
      {"game file longer than the index says", good, 45, ""},
      {"empty", {}, 40, "index file \"" + i + "\" is damaged: 0 bytes are too few for an index\n"},
      {"short", {0, 0, 0, 1, 0, 0}, 0, "index file \"" + i + "\" is damaged: 6 bytes are too few for an index\n"},
      {"word 0 is 0", zero_count, 40, "index file \"" + i + "\" is damaged: its first word is 0\n"},
      {"end word missing", missing_end, 40,
       "index file \"" + i + "\" is damaged: 3 games need 20 bytes, the file has 16\n"},
      {"decreasing", decreasing, 40, "index file \"" + i + "\" is damaged: game 3 starts before game 2\n"},
      {"before start", before_start, 40, "index file \"" + i + "\" is damaged: game 1 starts before the game file\n"},
      {"end past the game file", good, 39,
       "index file \"" + i + "\" is damaged: its games end at byte 40, beyond the end of \"" + cbf() + "\" (39 bytes)\n"},
  };
  for (const auto& c : cases) {
    make_database(c.index, c.game_file_size);
    auto database = open();
    // Opening succeeds even with an empty index; damage is found by the check that comes before an
    // append or an export.
    ASSERT_NE(database, nullptr) << c.what;
    EXPECT_EQ(db_check_for_append(*database), c.error.empty() ? 0 : -1) << c.what;
    EXPECT_EQ(take_errors(), c.error) << c.what;
    db_close(database);
    // Nothing was written.
    EXPECT_EQ(read_bytes(cbi()), c.index) << c.what;
    EXPECT_EQ(read_bytes(cbf()).size(), c.game_file_size) << c.what;
  }
}

// Export is more lenient than append: a missing end word is accepted, and missing offsets lower
// game_count to the games that can be found. Only an index without a usable first word fails.
TEST_F(DamagedIndexTest, ExportReadsWhatTheIndexDescribes) {
  std::vector<std::uint8_t> good = index_bytes({0, 10, 25, 40});
  // Word 0 still claims three games, but just two offset words follow, so the check reports it and
  // goes on with two.
  std::vector<std::uint8_t> two_offsets(good.begin(), good.begin() + 12);  // count 3, offsets of games 1 and 2
  std::vector<std::uint8_t> zero_count = good;
  zero_count[3] = 0;
  const std::string i = cbi();
  const struct {
    const char* what;
    std::vector<std::uint8_t> index;
    int result;
    std::uint32_t count;
    std::string error;
  } cases[] = {
      {"good", good, 0, 3, ""},
      {"end word missing", std::vector<std::uint8_t>(good.begin(), good.end() - 4), 0, 3, ""},
      {"offsets missing", two_offsets, 0, 2, "index file \"" + i + "\" is damaged: it describes 2 of 3 games\n"},
      {"short", {0, 0, 0}, -1, 0, "index file \"" + i + "\" is damaged: 3 bytes are too few for an index\n"},
      {"word 0 is 0", zero_count, -1, 0, "index file \"" + i + "\" is damaged: its first word is 0\n"},
  };
  for (const auto& c : cases) {
    make_database(c.index);
    auto database = open();
    ASSERT_NE(database, nullptr) << c.what;
    EXPECT_EQ(db_check_for_export(*database), c.result) << c.what;
    // The count is compared only after success; the 0 in the failing rows is a filler.
    if (c.result == 0) {
      EXPECT_EQ(database->game_count, c.count) << c.what;
    }
    EXPECT_EQ(take_errors(), c.error) << c.what;
    db_close(database);
  }
}

TEST_F(DamagedIndexTest, ReadingACountFromAShortIndexFails) {
  make_database({});
  auto database = open();
  ASSERT_NE(database, nullptr);
  // The file opens but has no first word to read, so the count fails with the end-of-file message
  // of the read primitive.
  EXPECT_EQ(db_read_count(*database), -1);
  EXPECT_EQ(take_errors(), "error reading file \"" + cbi() + "\" (EOF)\n");
  db_close(database);
}

}  // namespace
}  // namespace orvane::test
