// Game records: the header encodings, the scramblings, the checksum forms, the
// position block, round trips and damaged records.

#include <algorithm>
#include <cstring>

#include "db_test_support.h"

namespace orvane::test {
namespace {

// Pins down the stored form of a game record, both by comparing written bytes with values worked
// out by hand and by reading records that were built byte by byte. A fresh database is made for
// each test; records are appended through append_game, or put on disk by write_raw when the writer
// itself would not produce them. Header bytes pass through stored_header to reach their disk form,
// which must come last, after the checksum has been computed from the plain bytes. The round trip
// test then ties both directions together over many kinds of game.
const std::vector<std::uint8_t> WORKED_PLAIN = {0x60, 0x02, 0x00, 0x0B, 0xCC, 0x14, 0x00,
                                                0x00, 0xB4, 0xA0, 0x22, 0x40, 0x05, 0xA0};
// Byte 11 is changed twice. The text lengths 12 and 20 plus 14 give 46, so 0x40 becomes 0x6E, and
// the header key 141 then makes it 0xE3. The other bytes take only their header key, as in 0x60 ^
// 63 = 0x5F.
const std::vector<std::uint8_t> WORKED_STORED = {0x5F, 0x17, 0x07, 0xA6, 0x43, 0x91, 0xD7,
                                                 0x9D, 0x6B, 0x55, 0x85, 0xE3, 0x2A, 0xC5};

// Two squares share a byte, one in each hex digit, so 64 squares take 32 bytes. The digits 5 3 4 2
// 1 4 3 5 are the white pieces and 6 is a pawn; black has the same digits plus 8, which turns 5
// into D and 6 into E.
const std::vector<std::uint8_t> INITIAL_BLOCK = {
    0x53, 0x42, 0x14, 0x35, 0x66, 0x66, 0x66, 0x66, 0, 0, 0, 0, 0, 0, 0, 0,
    0,    0,    0,    0,    0,    0,    0,    0,    0xEE, 0xEE, 0xEE, 0xEE, 0xDB, 0xCA, 0x9C, 0xBD};

// Keeps one open database per test. The helpers may close it and open another over the same two
// files, so tests must go through database_ and not keep a reference to the old one.
class GameRecordTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    database_ = db_create(messages_, base_);
    // A fatal failure in SetUp makes the framework skip the test body, so the tests may use
    // database_ without checking it.
    ASSERT_NE(database_, nullptr);
  }
  void TearDown() override {
    db_close(database_);
    DbTest::TearDown();
  }

  // Closes and reopens the database, so that reads see only what is on disk.
  void reopen() {
    db_close(database_);
    database_ = db_open(messages_, base_);
    ASSERT_NE(database_, nullptr);
  }

  // Replaces the database by one holding the given raw records.
  void write_raw(const std::vector<std::vector<std::uint8_t>>& records) {
    // The database is closed before its files are overwritten, then opened again so that the count
    // comes from the new index.
    db_close(database_);
    std::vector<std::uint8_t> games;
    std::vector<std::uint32_t> offsets;
    for (const auto& record : records) {
      offsets.push_back(static_cast<std::uint32_t>(games.size()));
      games.insert(games.end(), record.begin(), record.end());
    }
    // The last entry is the end of the last game and not a game. Records of 56 and 29 bytes give
    // the offsets 0, 56 and 85, stored after the count word as 2, 59 and 89.
    offsets.push_back(static_cast<std::uint32_t>(games.size()));
    write_bytes(cbf(), games);
    write_bytes(cbi(), index_bytes(offsets));
    database_ = db_open(messages_, base_);
    ASSERT_NE(database_, nullptr);
  }

  int read(std::uint32_t game_number, GameRecord& record, bool ignore_checksum = false) {
    // read_game finds the game by the number held in the record, so it has to be set first.
    record.game_number = game_number;
    return read_game(*database_, record, ignore_checksum);
  }

  // The values behind WORKED_PLAIN. 1996 is stored as 96, the ratings as 2500 / 5 - 320 = 180 and
  // 2400 / 5 - 320 = 160, and ten moves as 11. B12 is code 100 + 12 + 1 = 113, which is spread
  // over bytes 4, 5 and 10.
  GameRecord worked_record() {
    GameRecord record;
    record.year = 1996;
    record.result() = RESULT_WHITE_WINS;
    set_text(record.players, record.players_length, "Anand,Kaspar");
    set_text(record.source, record.source_length, "PCA World Ch, NY 199");
    record.moves_length = 10;
    record.moves = {11, 11, 15, 3, 4, 5, 6, 7, 8, 9};
    record.white_elo = 2500;
    record.black_elo = 2400;
    record.eco_letter = 'B';
    record.eco_number = 12;
    record.full_moves = 5;
    return record;
  }

  // Owned by the fixture. Closing empties it, and each helper that closes it opens a new database
  // before the test goes on.
  std::unique_ptr<Database> database_;
};

TEST_F(GameRecordTest, WorkedHeaderIsWrittenByteForByte) {
  GameRecord record = worked_record();
  ASSERT_EQ(append_game(*database_, record), 0);
  std::vector<std::uint8_t> file = read_bytes(cbf());
  // Stops the test before the range constructor below could run past the end of a file that came
  // out too short.
  ASSERT_GE(file.size(), 14u + 32u + 10u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 14), WORKED_STORED);
  EXPECT_EQ(file.size(), 14u + 32u + 10u);
  // The record keeps its plain header; bit 6 of byte 11 and the checksum live in the written copy.
  std::vector<std::uint8_t> plain(WORKED_PLAIN);
  plain[11] = 0;
  plain[13] = 0;
  EXPECT_EQ(std::vector<std::uint8_t>(record.header, record.header + 14), plain);
  EXPECT_EQ(stored_header(WORKED_PLAIN), WORKED_STORED);  // the test's own scrambling agrees
  EXPECT_EQ(take_errors(), "");
}

TEST_F(GameRecordTest, WorkedHeaderIsReadBack) {
  std::vector<std::uint8_t> record_bytes = WORKED_STORED;
  // The 42 added bytes stand in for 32 text bytes and 10 move bytes. They decode to nothing
  // meaningful, so this part checks only what comes from the header.
  record_bytes.resize(14 + 32 + 10, 0x41);
  write_raw({record_bytes});
  GameRecord record;
  ASSERT_EQ(read(1, record), 0);
  // A record that was read keeps bit 6 of byte 11 and the checksum in its header, unlike one that
  // was written.
  EXPECT_EQ(std::vector<std::uint8_t>(record.header, record.header + 14), WORKED_PLAIN);
  EXPECT_EQ(record.year, 1996);
  EXPECT_EQ(record.result(), 2);
  EXPECT_EQ(record.moves_length, 10);
  EXPECT_EQ(record.players_length, 12);
  EXPECT_EQ(record.source_length, 20);
  EXPECT_EQ(record.annotations_length, 0);
  EXPECT_EQ(record.white_elo, 2500);
  EXPECT_EQ(record.black_elo, 2400);
  EXPECT_EQ(record.eco_letter, 'B');
  EXPECT_EQ(record.eco_number, 12);
  EXPECT_EQ(record.eco_subcode, 0);
  EXPECT_EQ(record.full_moves, 5);
  EXPECT_EQ(record.first_ply, 1);
  EXPECT_EQ(record.ep_file, 0);
  std::uint8_t initial[64];
  set_start_position(initial);
  EXPECT_EQ(std::memcmp(record.start_board, initial, 64), 0);

  // Written again, the record gives the same bytes.
  GameRecord original = worked_record();
  reopen();
  ASSERT_EQ(append_game(*database_, original), 0);
  // The appended game is number 2, because the raw record is already in the database.
  ASSERT_EQ(read(2, record), 0);
  EXPECT_STREQ(record.players, "Anand,Kaspar");
  EXPECT_STREQ(record.source, "PCA World Ch, NY 199");
  EXPECT_EQ(record.moves, original.moves);
  EXPECT_EQ(take_errors(), "");
}

TEST_F(GameRecordTest, TextsAndMovesUseTheirKeySequences) {
  GameRecord record;
  set_text(record.players, record.players_length, "abc");
  set_text(record.source, record.source_length, "de");
  record.moves = {0x05, 0x06, 0x07};
  record.moves_length = 3;
  ASSERT_EQ(append_game(*database_, record), 0);
  std::vector<std::uint8_t> file = read_bytes(cbf());
  ASSERT_EQ(file.size(), 14u + 5u + 3u);
  // The keys are built from the end: the last byte gets 3 * T = 15, and each byte before it three
  // times the next key, cut to a byte. That gives 15, 45, 135, 405 - 256 = 149 and 447 - 256 =
  // 191. Both texts share one run of keys.
  const std::uint8_t text_keys[5] = {191, 149, 135, 45, 15};  // bytes 0..4 for T = 5
  const char* plain_text = "abcde";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(file[14 + i], plain_text[i] ^ text_keys[i]) << i;
  EXPECT_EQ(file[19], 0x05);  // move byte 0 is stored plain
  EXPECT_EQ(file[20], 0x06 ^ 92);
  EXPECT_EQ(file[21], 0x07 ^ 196);

  GameRecord single;
  single.moves = {0x0B, 0x55};  // the vector may hold more than the game
  single.moves_length = 1;
  ASSERT_EQ(append_game(*database_, single), 0);
  file = read_bytes(cbf());
  // The first record took 14 + 5 + 3 = 22 bytes. The second takes 15, so only moves_length bytes
  // of its vector were written.
  ASSERT_EQ(file.size(), 22u + 15u);
  EXPECT_EQ(file.back(), 0x0B);
}

TEST_F(GameRecordTest, StartPositionBlockAndMoveNumber) {
  GameRecord record;
  // Bit 2 is left out on purpose. The writer sets it from the even first_ply, also in the record's
  // own flags, which is checked further down.
  record.flags() = FLAG_START_POSITION | 4 | 8 | 16 | 32;
  set_start_position(record.start_board);
  record.first_ply = 2;  // black to move, full move 1
  record.ep_file = 5;
  // Bits 1 to 5 of byte 10 hold part of the ECO code in other games. With a start position they
  // hold the side to move and further flags, so there is no room for the code.
  record.eco_letter = 'C';  // not stored with a start position
  record.eco_number = 42;
  ASSERT_EQ(append_game(*database_, record), 0);
  std::vector<std::uint8_t> file = read_bytes(cbf());
  // Header, 32 bytes of squares and one byte for the move number; the record has no texts and no
  // moves.
  ASSERT_EQ(file.size(), 14u + 32u + 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 14, file.begin() + 46), INITIAL_BLOCK);
  EXPECT_EQ(file[46], 0);
  EXPECT_EQ(record.flags(), FLAG_START_POSITION | 2 | 4 | 8 | 16 | 32);

  GameRecord back;
  ASSERT_EQ(read(1, back), 0);
  EXPECT_EQ(back.first_ply, 2);
  EXPECT_EQ(back.ep_file, 5);
  EXPECT_EQ(back.eco_letter, 0);
  EXPECT_EQ(back.flags(), FLAG_START_POSITION | 2 | 4 | 8 | 16 | 32);
  EXPECT_EQ(std::memcmp(back.start_board, record.start_board, 64), 0);

  // Full move 200 is the byte 199, for either side; the side comes from the flags.
  for (std::uint16_t first_ply : {399, 400}) {
    // Odd plies are White's and even ones Black's, so 399 and 400 both belong to full move 200.
    // Reading back gives 2 * 199 + 1 = 399, and one more when the flags say Black.
    record.first_ply = first_ply;
    ASSERT_EQ(append_game(*database_, record), 0);
    file = read_bytes(cbf());
    EXPECT_EQ(file.back(), 199);
    // Each pass appends another game, so the newest is the one numbered game_count.
    ASSERT_EQ(read(database_->game_count, back), 0);
    EXPECT_EQ(back.first_ply, first_ply);
  }
  EXPECT_EQ(record.uncoded, 0);

  // Full move 300 has no code: move 1 is stored, the side kept, and the caller told.
  record.first_ply = 600;
  ASSERT_EQ(append_game(*database_, record), 0);
  EXPECT_EQ(record.uncoded, UNCODED_MOVE_NUMBER);
  // Ply 600 is Black's move 300. With move 1 stored and Black kept, it comes back as ply 2.
  ASSERT_EQ(read(database_->game_count, back), 0);
  EXPECT_EQ(back.first_ply, 2);
}

struct RoundTripCase {
  const char* what;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  void (*fill)(GameRecord&);
};

// Compares a record read back with the one that was written, as the writer left it: the writer may
// have cut the text lengths and set flag bits. Fields that the format drops are compared with the
// value that reading gives in their place.
void expect_same_game(const GameRecord& written, const GameRecord& read) {
  EXPECT_EQ(read.players_length, written.players_length);
  EXPECT_EQ(read.source_length, written.source_length);
  EXPECT_EQ(std::string(read.players), std::string(written.players, written.players_length));
  EXPECT_EQ(std::string(read.source), std::string(written.source, written.source_length));
  EXPECT_EQ(read.moves_length, written.moves_length);
  EXPECT_EQ(read.annotations_length, written.annotations_length);
  // Only the first moves_length bytes count, because a vector may hold more than the game.
  EXPECT_TRUE(std::equal(read.moves.begin(), read.moves.begin() + read.moves_length, written.moves.begin()));
  EXPECT_TRUE(std::equal(read.annotations.begin(), read.annotations.begin() + read.annotations_length,
                         written.annotations.begin()));
  EXPECT_EQ(read.result(), written.result());
  EXPECT_EQ(read.year, written.year);
  EXPECT_EQ(read.white_elo, written.white_elo);
  EXPECT_EQ(read.black_elo, written.black_elo);
  // The number of full moves is stored in one byte, so only its low eight bits can come back.
  EXPECT_EQ(read.full_moves, written.full_moves & 255);
  // 0x3E covers bits 1 to 5, which carry the low part of the ECO code when there is no start
  // position. They are left out here and compared below only for games with a start position.
  EXPECT_EQ(read.flags() & ~0x3E & 0xFF, written.flags() & ~0x3E & 0xFF);
  if (written.flags() & FLAG_START_POSITION) {
    EXPECT_EQ(read.flags(), written.flags());
    EXPECT_EQ(read.first_ply, written.first_ply);
    EXPECT_EQ(read.ep_file, written.ep_file);
    EXPECT_EQ(std::memcmp(read.start_board, written.start_board, 64), 0);
    EXPECT_EQ(read.eco_letter, 0);
  } else {
    EXPECT_EQ(read.first_ply, 1);
    EXPECT_EQ(read.eco_letter, written.eco_letter);
    EXPECT_EQ(read.eco_number, written.eco_number);
    // A sub-code has no meaning without a letter, so it reads back as 0 in that case.
    EXPECT_EQ(read.eco_subcode, written.eco_letter ? written.eco_subcode : 0);
  }
}

TEST_F(GameRecordTest, RecordsSurviveWritingAndReading) {
  const RoundTripCase cases[] = {
      {"empty", [](GameRecord&) {}},
      {"one move", [](GameRecord& r) {
         r.moves = {0x8B};
         r.moves_length = 1;
       }},
      {"texts and moves", [](GameRecord& r) {
         set_text(r.players, r.players_length, "Carlsen,M--Nepomniachtchi,I");
         set_text(r.source, r.source_length, "World Championship, Dubai");
         r.moves = {11, 11, 0xFF, 7, 0x80, 15, 0x86};
         r.moves_length = 7;
         r.annotations = {0xFF, 0x01, 0xFF};
         r.annotations_length = 3;
         r.year = 2021;
         r.white_elo = 2855;
         r.black_elo = 2780;
         r.result() = RESULT_DRAW;
         r.full_moves = 136;
       }},
      {"ECO with sub-code", [](GameRecord& r) {
         // E99 is 500, the highest ECO code, and 127 is the largest sub-code that fits in seven
         // bits.
         r.eco_letter = 'E';
         r.eco_number = 99;
         r.eco_subcode = 127;
         r.result() = RESULT_OTHER;
       }},
      {"ECO A00", [](GameRecord& r) {
         // A00 has the code 1, not 0, which keeps it apart from a game without an ECO code.
         r.eco_letter = 'A';
         r.eco_subcode = 65;
       }},
      {"sub-code without ECO", [](GameRecord& r) { r.eco_subcode = 12; }},
      {"black to move from a set-up", [](GameRecord& r) {
         r.flags() = FLAG_START_POSITION | 8;
         std::memset(r.start_board, 0, 64);
         r.start_board[32] = KING;
         r.start_board[56] = ROOK;
         r.start_board[39] = KING | BLACK_BIT;
         r.start_board[4] = PAWN | BLACK_BIT;
         r.start_board[11] = QUEEN | BLACK_BIT;
         // An even ply, so Black is to move. It belongs to full move 42.
         r.first_ply = 84;
         r.ep_file = 1;
         r.moves = {2, 3};
         r.moves_length = 2;
       }},
      {"white to move from a set-up, 63-byte players text cut", [](GameRecord& r) {
         r.flags() = FLAG_START_POSITION | 0xC0;
         set_text(r.players, r.players_length, std::string(63, 'w'));
         set_start_position(r.start_board);
         r.first_ply = 1;
       }},
      {"years and ratings at the ends of their codes", [](GameRecord& r) {
         // The year 1772 is 128 below 1900, the lowest that fits in a signed byte. The ratings
         // give the codes 1605 / 5 - 320 = 1 and 2875 / 5 - 320 = 255, since 0 means no rating.
         r.year = 1772;
         r.white_elo = 1605;
         r.black_elo = 2875;
       }},
      {"year 1899", [](GameRecord& r) { r.year = 1899; }},
      {"empty texts, long annotations", [](GameRecord& r) {
         r.annotations.assign(3000, 0x20);
         r.annotations.front() = 0xFF;
         r.annotations.back() = 0xFF;
         r.annotations_length = 3000;
       }},
  };
  std::vector<GameRecord> written;
  for (const auto& c : cases) {
    GameRecord record;
    c.fill(record);
    ASSERT_EQ(append_game(*database_, record), 0) << c.what;
    EXPECT_EQ(record.uncoded, 0) << c.what;
    // The copy is taken after the write, so that it includes the changes the writer made to the
    // record.
    written.push_back(record);
  }
  reopen();
  ASSERT_EQ(database_->game_count, std::size(cases));
  EXPECT_EQ(db_check_for_append(*database_), 0);
  // Read in reverse order: every game is found through the index alone.
  for (std::size_t i = std::size(cases); i-- > 0;) {
    SCOPED_TRACE(cases[i].what);
    GameRecord record;
    ASSERT_EQ(read(static_cast<std::uint32_t>(i + 1), record), 0);
    expect_same_game(written[i], record);
    // The distance to the next index word must equal the size of the record; for the last game
    // that word is the end. The set-up with Black to move has two moves and no texts, so it takes
    // 14 + 2 + 33 = 49 bytes, 33 being the squares and the move number.
    EXPECT_EQ(db_game_offset(*database_, static_cast<std::uint32_t>(i + 2)) -
                  db_game_offset(*database_, static_cast<std::uint32_t>(i + 1)),
              14 + record.players_length + record.source_length + record.moves_length +
                  record.annotations_length + ((record.flags() & FLAG_START_POSITION) ? 33 : 0));
  }
  EXPECT_EQ(take_errors(), "");
}

TEST_F(GameRecordTest, LongTextsAreCutTo47) {
  GameRecord record;
  std::string players(60, 'p');
  std::string source(64, 's');
  set_text(record.players, record.players_length, players);
  set_text(record.source, record.source_length, source);
  ASSERT_EQ(append_game(*database_, record), 0);
  // The writer also shortens the lengths in the record it was given, so the caller sees what was
  // stored.
  EXPECT_EQ(record.players_length, 47);
  EXPECT_EQ(record.source_length, 47);
  GameRecord back;
  ASSERT_EQ(read(1, back), 0);
  EXPECT_EQ(std::string(back.players), players.substr(0, 47));
  EXPECT_EQ(std::string(back.source), source.substr(0, 47));

  // Reading accepts the full 63 of the format.
  std::vector<std::uint8_t> plain(14, 0);
  plain[0] = 127;
  plain[3] = 1;  // no moves
  // 63 is the most that the six length bits can hold. The upper two bits of both bytes belong to
  // the ECO code and stay 0.
  plain[4] = 63;
  plain[5] = 63;
  plain[13] = static_cast<std::uint8_t>(plain[9] + plain[5] + 37 * plain[0]);  // form A
  std::vector<std::uint8_t> raw = stored_header(plain);
  std::vector<std::uint8_t> texts(126, 'x');
  // The two texts form one run of 126 bytes, so the last key is 378 cut to a byte, which is 122.
  // The loop goes backwards because each key is three times the key of the byte after it.
  std::uint8_t key = static_cast<std::uint8_t>(3 * 126);
  for (int i = 125; i >= 0; --i) {
    texts[i] ^= key;
    key = static_cast<std::uint8_t>(key * 3);
  }
  raw.insert(raw.end(), texts.begin(), texts.end());
  write_raw({raw});
  ASSERT_EQ(read(1, back), 0);
  EXPECT_EQ(std::string(back.players), std::string(63, 'x'));
  EXPECT_EQ(std::string(back.source), std::string(63, 'x'));
}

TEST_F(GameRecordTest, ValuesWithoutACodeAreStoredAsNone) {
  // Years from 1772 to 2026 are stored as their distance from 1900, and 127 means none. Ratings
  // from 1605 to 2875 are rounded down to a multiple of five, so 2453 gives code 170 and reads as
  // 2450. A rating of 2879 is refused and not rounded to 2875. An absent value of 0 sets no
  // uncoded bit.
  const struct {
    std::uint16_t year, white, black;
    std::uint8_t header0, header8, header9, uncoded;
    std::uint16_t read_year, read_white, read_black;
  } cases[] = {
      {0, 0, 0, 127, 0, 0, 0, 0, 0, 0},
      {1996, 2453, 1605, 96, 170, 1, 0, 1996, 2450, 1605},
      {1899, 2875, 2879, 255, 255, 0, UNCODED_BLACK_ELO, 1899, 2875, 0},
      {1772, 1604, 1600, 0x80, 0, 0, UNCODED_WHITE_ELO | UNCODED_BLACK_ELO, 1772, 0, 0},
      {2026, 1, 3000, 126, 0, 0, UNCODED_WHITE_ELO | UNCODED_BLACK_ELO, 2026, 0, 0},
      {1771, 2876, 2000, 127, 0, 80, UNCODED_YEAR | UNCODED_WHITE_ELO, 0, 0, 2000},
      {2027, 0, 0, 127, 0, 0, UNCODED_YEAR, 0, 0, 0},
      {65535, 65535, 0, 127, 0, 0, UNCODED_YEAR | UNCODED_WHITE_ELO, 0, 0, 0},
  };
  std::uint32_t game = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    GameRecord record;
    record.year = c.year;
    record.white_elo = c.white;
    record.black_elo = c.black;
    record.uncoded = 0xFF;  // reset by every write
    ASSERT_EQ(append_game(*database_, record), 0);
    EXPECT_EQ(record.uncoded, c.uncoded);
    EXPECT_EQ(record.header[0], c.header0);
    EXPECT_EQ(record.header[8], c.header8);
    EXPECT_EQ(record.header[9], c.header9);
    EXPECT_EQ(record.year, c.year);  // the record itself keeps the value
    GameRecord back;
    ASSERT_EQ(read(++game, back), 0);
    EXPECT_EQ(back.year, c.read_year);
    EXPECT_EQ(back.white_elo, c.read_white);
    EXPECT_EQ(back.black_elo, c.read_black);
  }

  GameRecord record;
  // ECO letters end at E. The sub-code is dropped together with the letter it belongs to.
  record.eco_letter = 'F';
  record.eco_subcode = 3;
  ASSERT_EQ(append_game(*database_, record), 0);
  EXPECT_EQ(record.uncoded, UNCODED_ECO);
  GameRecord back;
  ASSERT_EQ(read(++game, back), 0);
  EXPECT_EQ(back.eco_letter, 0);
  EXPECT_EQ(back.eco_subcode, 0);
}

// A header that the writer would not make: byte 13 is given, not computed.
std::vector<std::uint8_t> header_with_checksum(std::uint8_t checksum) {
  std::vector<std::uint8_t> plain = {0x50, 0x02, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x10, 0x20, 0x00, 0x40, 0x00, checksum};
  return plain;
}

TEST_F(GameRecordTest, EitherChecksumFormIsAccepted) {
  std::vector<std::uint8_t> plain = header_with_checksum(0);
  // Form A adds bytes 9 and 5 and 37 times byte 0: 32 + 3 + 2960 = 2995, which is 179 as a byte.
  std::uint8_t form_a = static_cast<std::uint8_t>(0x20 + 0x03 + 37 * 0x50);
  // Form B multiplies 255 less byte 8 by bytes 3 and 0 and by 63: 239 * 1 * 80 * 63 is 80 as a
  // byte. The worked header at the top carries this form: 75 * 11 * 96 * 63 gives 0xA0.
  std::uint8_t form_b = static_cast<std::uint8_t>((255 - 0x10) * 0x01 * 0x50 * 63);
  ASSERT_NE(form_a, form_b);
  // One above form A, or two above it if the first would happen to equal form B.
  std::uint8_t neither = static_cast<std::uint8_t>(form_a + 1) == form_b ? form_a + 2 : form_a + 1;
  std::vector<std::vector<std::uint8_t>> records;
  for (std::uint8_t checksum : {form_a, form_b, neither}) {
    std::vector<std::uint8_t> raw = stored_header(header_with_checksum(checksum));
    // The text is stored without its keys, because the checksum covers header bytes only and the
    // test looks at no more than the text's length.
    for (char c : std::string("Tal")) raw.push_back(static_cast<std::uint8_t>(c));
    records.push_back(raw);
  }
  write_raw(records);

  GameRecord record;
  EXPECT_EQ(read(1, record), 0);
  EXPECT_EQ(record.year, 1980);
  EXPECT_EQ(read(2, record), 0);
  EXPECT_EQ(take_errors(), "");
  EXPECT_EQ(read(3, record), READ_CHECKSUM_ERROR);
  EXPECT_EQ(take_errors(), "game 3: checksum error\n");
  // With the checksum ignored, the same record reads normally and reports nothing.
  EXPECT_EQ(read(3, record, true), 0);
  EXPECT_EQ(take_errors(), "");
  EXPECT_EQ(record.year, 1980);
  EXPECT_EQ(record.source_length, 3);
  EXPECT_EQ(record.white_elo, (0x10 + 320) * 5);
}

TEST_F(GameRecordTest, DamagedRecordsFailAndLeaveTheNextGameReadable) {
  GameRecord good = worked_record();
  ASSERT_EQ(append_game(*database_, good), 0);
  const std::vector<std::uint8_t> good_bytes = read_bytes(cbf());

  auto with_lengths = [](std::uint16_t moves_plus_one, std::uint16_t annotations, std::uint8_t flags,
                         std::size_t size) {
    std::vector<std::uint8_t> plain(14, 0);
    plain[0] = 127;
    put_be16(&plain[2], moves_plus_one);
    put_be16(&plain[6], annotations);
    plain[10] = flags;
    // A valid checksum makes sure that the read fails because of the lengths and not because of
    // the header.
    plain[13] = static_cast<std::uint8_t>(plain[9] + plain[5] + 37 * plain[0]);
    const std::vector<std::uint8_t> header = stored_header(plain);
    std::vector<std::uint8_t> raw(size, 1);
    // Copies at most size bytes, so a record shorter than its header would be cut and not overrun
    // the vector.
    std::copy_n(header.begin(), std::min(header.size(), size), raw.begin());
    return raw;
  };
  // Lengths that run past the end of the file: the record fails, and the game
  // after it (found through the index) is read as usual. Records that are cut
  // short can only be the last one in the file.
  const struct {
    const char* what;
    std::vector<std::uint8_t> damaged;
    bool last;
  } cases[] = {
      {"moves past the end", with_lengths(60000, 0, 0, 14 + 20), false},
      {"annotations past the end", with_lengths(3, 40000, 0, 14 + 2 + 5), false},
      {"move word 0 claims 65535 bytes", with_lengths(0, 0, 0, 14), false},
      {"position block without its move number", with_lengths(1, 0, FLAG_START_POSITION, 14 + 32), true},
      {"position block cut", with_lengths(1, 0, FLAG_START_POSITION, 14 + 3), true},
      {"moves cut", with_lengths(11, 0, 0, 14 + 9), true},
      {"header cut", std::vector<std::uint8_t>(good_bytes.begin(), good_bytes.begin() + 9), true},
  };
  const std::string eof = "error reading file \"" + cbf() + "\" (EOF)\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.last) {
      write_raw({good_bytes, c.damaged});
    } else {
      // The lengths claimed here exceed what both records hold together, so the read runs through
      // the good game and still meets the end of the file.
      write_raw({c.damaged, good_bytes});
    }
    // The two games are numbered 1 and 2, so 3 - damaged below is always the good one.
    std::uint32_t damaged = c.last ? 2 : 1;
    GameRecord record;
    EXPECT_EQ(read(damaged, record), -1);
    EXPECT_EQ(take_errors(), eof);
    // Empties what the failed read may have left, so that the checks below see only the good game.
    clear_game(record);
    ASSERT_EQ(read(3 - damaged, record), 0);
    EXPECT_EQ(record.year, 1996);
    EXPECT_STREQ(record.players, "Anand,Kaspar");
    EXPECT_EQ(record.moves, good.moves);
    EXPECT_EQ(take_errors(), "");
  }

  // An index word that points before the game file.
  std::vector<std::uint8_t> index = read_bytes(cbi());
  // This is the low byte of word 2, which belongs to game 2. It was 56 + 3 = 59 and becomes 0,
  // which gives the offset -3. The database stays open, so the read must take the word from the
  // file.
  index[4 * 2 + 3] = 0;
  write_bytes(cbi(), index);
  GameRecord record;
  EXPECT_EQ(read(2, record), -1);
  EXPECT_EQ(take_errors(), "game 2: index file \"" + cbi() + "\" gives no valid offset\n");
  // A game number past the index.
  EXPECT_EQ(read(20, record), -1);
  EXPECT_EQ(take_errors(), "error reading file \"" + cbi() + "\" (EOF)\ngame 20: index file \"" + cbi() +
                               "\" gives no valid offset\n");
}

TEST_F(GameRecordTest, EcoIndexAbove500MeansNoCode) {
  const struct {
    int index;
    char letter;
    int number;
  } cases[] = {{0, 0, 0}, {1, 'A', 0}, {113, 'B', 12}, {500, 'E', 99}, {501, 0, 0}, {511, 0, 0}};
  std::vector<std::vector<std::uint8_t>> records;
  for (const auto& c : cases) {
    std::vector<std::uint8_t> plain(14, 0);
    plain[0] = 127;
    plain[3] = 1;
    // The nine bits of the code lie in three places: the low five in byte 10, the next two at the
    // top of byte 4 and the last two at the top of byte 5. For 113 that is 17 << 1 = 34, 3 << 6 =
    // 0xC0 and 0.
    plain[10] = static_cast<std::uint8_t>((c.index & 31) << 1);
    plain[4] = static_cast<std::uint8_t>(((c.index >> 5) & 3) << 6);
    plain[5] = static_cast<std::uint8_t>(((c.index >> 7) & 3) << 6);
    // Bit 7 stands for 64 in the sub-code, so 64 + 5 = 69. Bit 6 is the fixed bit of the written
    // form and no part of it.
    plain[11] = 0x40 | 0x80 | 5;  // sub-code 69
    // Has to follow the ECO bits, since form A includes byte 5.
    plain[13] = static_cast<std::uint8_t>(plain[9] + plain[5] + 37 * plain[0]);
    records.push_back(stored_header(plain));
  }
  write_raw(records);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].index);
    GameRecord record;
    ASSERT_EQ(read(static_cast<std::uint32_t>(i + 1), record), 0);
    EXPECT_EQ(record.eco_letter, cases[i].letter);
    EXPECT_EQ(record.eco_number, cases[i].number);
    EXPECT_EQ(record.eco_subcode, cases[i].letter ? 69 : 0);
  }
}

TEST_F(GameRecordTest, WritingRefusesVectorsShorterThanTheirLengths) {
  GameRecord record;
  record.moves = {11, 11};
  record.moves_length = 3;
  EXPECT_EQ(append_game(*database_, record), -1);
  EXPECT_EQ(take_errors(), "game 1: the record holds fewer move or annotation bytes than its lengths say\n");
  record.moves_length = 2;
  record.annotations_length = 1;
  // Still game 1, because the refused write did not raise the count. Now the moves are complete
  // and only the annotations are short.
  EXPECT_EQ(append_game(*database_, record), -1);
  take_errors();
  // The refusal comes before the first byte is written, so both files are as creation left them.
  EXPECT_TRUE(read_bytes(cbf()).empty());
  EXPECT_EQ(read_bytes(cbi()), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 2}));
}

TEST_F(GameRecordTest, ClearGameEmptiesTheRecord) {
  GameRecord record = worked_record();
  record.annotations = {0xFF};
  record.annotations_length = 1;
  record.flags() = FLAG_START_POSITION;
  clear_game(record);
  EXPECT_TRUE(record.moves.empty());
  // Clearing also gives back the memory of the vector, which a plain clear() would keep.
  EXPECT_EQ(record.moves.capacity(), 0u);
  EXPECT_TRUE(record.annotations.empty());
  const GameRecord empty;
  // The result and the flags set above live in the header, so comparing it with a new record shows
  // that they are gone too.
  EXPECT_EQ(std::memcmp(record.header, empty.header, 14), 0);
  EXPECT_EQ(record.year, 0);
  EXPECT_EQ(record.moves_length, 0);
  EXPECT_EQ(record.players[0], 0);
  EXPECT_EQ(record.eco_letter, 0);
}

}  // namespace
}  // namespace orvane::test
