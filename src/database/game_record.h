// The ChessBase database: the .cbf/.cbi file pair and its index, the game
// record with its header encodings, scramblings and checksum, the move byte
// stream and its walker, and the annotation bytes with their symbol tables
// (their codec is database/game_codec.h). Builds on the chess core, which
// numbers the moves; knows nothing of PGN or other text, and nothing of the
// command line. Errors are reported through the run's Messages and returned
// as values; nothing here ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chess/move_index.h"
#include "chess/move_memo.h"
#include "chess/position.h"

namespace orvane {

struct Messages;

// ---- Database files and index ----------------------------------------------
//
// Index file (.cbi): big-endian 32-bit words, nothing before or between them.
//   word 0          number of games + 1
//   word n (n >= 1) byte offset of game n in the game file + n + 1
// Word (number of games + 1) marks the end of the last game. An empty database
// is a 0-byte .cbf and an 8-byte .cbi: 00 00 00 01 00 00 00 02.

struct DbFile {
  std::string name;  // full file name with extension, for messages
  int handle = -1;   // operating-system handle; negative when not open
  // The file position as last set by these primitives, so that asking for it
  // costs no system call; negative when not known (the system is asked then).
  std::int64_t position = -1;
  // Bytes of the file read ahead in one request (dbfile_read_ahead): positioned
  // reads within them are answered from memory. Only for files nobody writes
  // while they are read.
  std::vector<std::uint8_t> ahead;
  std::int64_t ahead_offset = 0;
};

struct Database {
  Messages* messages = nullptr;
  std::uint32_t game_count = 0;
  std::unique_ptr<DbFile> game_file;   // .cbf
  std::unique_ptr<DbFile> index_file;  // .cbi

  // Appending. The index words of newly written games are kept here and
  // written at a checkpoint (db_commit), after the game file's bytes have
  // reached the disk: so the index never names bytes that a crash could lose.
  // indexed_count is the game count the index file holds.
  std::uint32_t indexed_count = 0;
  std::vector<std::uint8_t> pending_words;  // words indexed_count + 2 .. game_count + 1
  std::int64_t unsynced_bytes = 0;           // game bytes written since the last checkpoint
  std::int64_t writeback_from = 0;           // game file bytes before this were handed to the disk
};

std::uint16_t get_be16(const std::uint8_t* bytes);
std::uint32_t get_be32(const std::uint8_t* bytes);
void put_be16(std::uint8_t* bytes, std::uint16_t value);
void put_be32(std::uint8_t* bytes, std::uint32_t value);

// mode is "rb" (existing file, read only), "r+b" (existing file, read and
// write) or "w+b" (create or truncate); "w+bx" creates a new file only and
// fails when the name exists.
std::unique_ptr<DbFile> dbfile_open(Messages& messages, const std::string& name, const char* mode);
int dbfile_close(Messages& messages, std::unique_ptr<DbFile>& file);
// Count read; 0 at end of file ("(EOF)" message), -1 on error. A partial read is silent.
long dbfile_read(Messages& messages, DbFile& file, void* buffer, std::size_t count);
// The same at byte `offset` of the file, leaving the file position alone. `done`
// bytes of the request have already arrived: continuing a request reports nothing
// when no more come.
long dbfile_read_at(Messages& messages, const DbFile& file, void* buffer, std::size_t count, std::int64_t offset,
                    std::size_t done = 0);
// The same without any report, for probing: the count read, or -1 on an error.
long dbfile_peek_at(const DbFile& file, void* buffer, std::size_t count, std::int64_t offset);
int dbfile_read_byte(Messages& messages, DbFile& file);  // 0..255, or -1
// Reads up to `count` bytes at `offset` into the file's read-ahead, replacing
// what it held; later positioned reads of those bytes cost no system call.
// Silent: a failed or short read keeps what arrived, and reads beyond it go to
// the file as before, with its messages.
void dbfile_read_ahead(DbFile& file, std::int64_t offset, std::size_t count);
long dbfile_write(Messages& messages, DbFile& file, const void* buffer, std::size_t count);
int dbfile_write_byte(Messages& messages, DbFile& file, int byte);
std::uint32_t dbfile_read_be32(Messages& messages, DbFile& file);  // 0 after a failed read
int dbfile_write_be32(Messages& messages, DbFile& file, std::uint32_t value);  // 0, or -1 when short
// Seek from the start (whence SEEK_SET) or the current position (SEEK_CUR); returns the new position or -1.
std::int64_t dbfile_seek(DbFile& file, std::int64_t offset, int whence);
std::int64_t dbfile_tell(DbFile& file);
std::int64_t dbfile_size(DbFile& file);
int dbfile_truncate(DbFile& file, std::int64_t length);

// The file name of one of the database's files: the database name, whose own
// extension the command line has already cut off once, and the extension. So
// the database "my.games" is "my.games.cbf" and "my.games.cbi".
std::string make_file_name(const std::string& name, const char* extension);

enum class DbAccess { READ_ONLY, READ_WRITE };
std::unique_ptr<Database> db_open(Messages& messages, const std::string& name,
                                  DbAccess access = DbAccess::READ_WRITE);
// Creates an empty database; refuses (error naming the file) when either file
// already exists, so that creation never truncates somebody's data.
std::unique_ptr<Database> db_create(Messages& messages, const std::string& name);
// Closes both files; 0, or -1 when a close failed (reported).
int db_close(std::unique_ptr<Database>& database);
// A second reader of an open database, for another thread: the same files
// through handles of its own, its own read-ahead and its own messages. Reads
// through it are positioned reads only. nullptr (reported) when the handles
// cannot be had.
std::unique_ptr<Database> db_open_reader(const Database& database, Messages& messages);

// One run at a time may append to a database, and nobody reads it while that
// happens: a lock on the index file (flock, which stays with the open file for
// the whole run) is taken exclusively by an import and shared by an export.
enum class DbLock { SHARED, EXCLUSIVE };
enum class LockResult { TAKEN, BUSY, FAILED };
LockResult db_lock(Database& database, DbLock kind);
int db_read_count(Database& database);  // -1 when word 0 cannot be read (the count is then 0 - 1)
int db_write_count(Database& database);
std::int64_t db_game_offset(Database& database, std::uint32_t game_number);
int db_set_game_offset(Database& database, std::uint32_t game_number, std::int64_t offset);

// Checks that the index can describe the game file before anything is appended:
// at least 8 bytes, word 0 not 0, a word for every game and the end, offsets
// that never decrease, and an end that lies within the game file. Reports a
// clear error naming the file and returns -1 otherwise.
int db_check_for_append(Database& database);
// Checks that the index describes the end of the game file: the last indexed
// record ends exactly where the index says the games end, and no complete
// record lies beyond. Complete records beyond the end are refused (-1, both
// files unchanged) unless `recover` is set, which indexes them as games of the
// database; bytes beyond that hold no complete record (the remains of an
// interrupted import) are cut away with a warning. 0 when appending is safe.
int db_check_end(Database& database, bool recover, bool quiet);

// Appending games: db_note_game_end keeps the index word of a game just
// written; db_commit makes the game file's bytes durable and then writes the
// kept words and the count; db_commit_due tells when enough has been written
// that a checkpoint is worth its cost. db_finish_append commits and flushes
// both files to the disk. Each returns 0, or -1 after reporting.
int db_note_game_end(Database& database, std::uint32_t game_number, std::int64_t end_offset);
bool db_commit_due(const Database& database);
// Asks the system to start writing the game file's newest bytes to the disk
// (without waiting), so that a checkpoint finds them there; a hint that can
// neither fail nor change the files.
void db_start_writeback(Database& database);
int db_commit(Database& database);
int db_finish_append(Database& database);
// Checks that the index can be read at all (8 bytes, word 0 not 0). When the
// count needs more words than the file has, reports it and lowers game_count to
// the games the index does describe. Returns -1 only for an unreadable index.
int db_check_for_export(Database& database);

struct GameRecord;
int db_seek_game(Database& database, const GameRecord& record);

// ---- Game record ---------------------------------------------------------

inline constexpr std::uint8_t FLAG_START_POSITION = 1;
inline constexpr std::size_t TEXT_FIELD_MAX = 47;
inline constexpr int HEADER_BYTES = 14;
inline constexpr int HEADER_RESULT = 1;  // header byte holding the result code
inline constexpr int HEADER_FLAGS = 10;  // header byte holding the flags
inline constexpr std::uint8_t RESULT_BLACK_WINS = 0;
inline constexpr std::uint8_t RESULT_DRAW = 1;
inline constexpr std::uint8_t RESULT_WHITE_WINS = 2;
inline constexpr std::uint8_t RESULT_OTHER = 19;

// Values write_game could not encode and stored as "none" instead.
inline constexpr std::uint8_t UNCODED_YEAR = 1;
inline constexpr std::uint8_t UNCODED_WHITE_ELO = 2;
inline constexpr std::uint8_t UNCODED_BLACK_ELO = 4;
inline constexpr std::uint8_t UNCODED_ECO = 8;           // letter not A..E or number above 99
inline constexpr std::uint8_t UNCODED_MOVE_NUMBER = 16;  // start position's full-move number above 256
// Encodable ranges: years 1772..2026 (0 = none), ratings 1605..2875 (0 = none).
inline constexpr int YEAR_CODED_MIN = 1772;
inline constexpr int YEAR_CODED_MAX = 2026;
inline constexpr int ELO_CODED_MIN = 1605;
inline constexpr int ELO_CODED_MAX = 2875;

struct GameRecord {
  std::uint32_t game_number = 0;
  std::uint16_t players_length = 0;
  std::uint16_t source_length = 0;
  std::uint16_t moves_length = 0;
  std::uint16_t annotations_length = 0;
  std::uint8_t header[HEADER_BYTES] = {};  // plain form; byte 1 result, byte 10 flags
  char players[65] = {};
  char source[65] = {};
  // Plain move bytes and annotation bytes; only the first moves_length and
  // annotations_length bytes belong to the game (the vectors may be larger).
  std::vector<std::uint8_t> moves;
  std::vector<std::uint8_t> annotations;
  std::uint8_t start_board[64] = {};
  // Wide enough for any number a tag may hold, so that a value the header
  // cannot code is recognised as such rather than cut to its low bits.
  std::int32_t year = 0;
  std::int32_t white_elo = 0;
  std::int32_t black_elo = 0;
  std::uint16_t full_moves = 0;
  std::uint16_t first_ply = 0;
  std::uint8_t ep_file = 0;
  char eco_letter = 0;
  std::uint8_t eco_number = 0;
  std::uint8_t eco_subcode = 0;
  std::uint8_t uncoded = 0;  // UNCODED_* bits set by write_game

  std::uint8_t& result() { return header[HEADER_RESULT]; }
  std::uint8_t result() const { return header[HEADER_RESULT]; }
  std::uint8_t& flags() { return header[HEADER_FLAGS]; }
  std::uint8_t flags() const { return header[HEADER_FLAGS]; }
};

inline constexpr int READ_CHECKSUM_ERROR = -2;

// Reads game record.game_number: 0, -1 (read or memory failure), or -2 (checksum).
int read_game(Database& database, GameRecord& record, bool ignore_checksum);
// Appends the record at the game file's current position and stores the new end
// as index word game_number + 1. Does not change game_count. 0 or -1.
int write_game(Database& database, GameRecord& record);

// The bytes write_game writes, appended to `out`, without a database: the
// header fields are encoded (record.uncoded tells what could not be), and the
// texts, moves, annotations and position block follow. A record never depends
// on where in the file it goes.
enum class EncodeResult { OK, SHORT_RECORD, NO_MEMORY };
EncodeResult encode_game(GameRecord& record, std::vector<std::uint8_t>& out);
// Words a failed encode_game as write_game would; 0 for OK, else -1.
int report_encode_failure(Messages& messages, std::uint32_t game_number, EncodeResult result);
void clear_game(GameRecord& record);  // releases the buffers, zeroes every field

// What the header at a game file offset says of the record there.
struct RecordExtent {
  std::int64_t length = 0;    // header, texts, moves, annotations and position block
  bool checksum_ok = false;   // the header passes one of the two checksum forms
};
// Reads and decodes the header at `offset`; false when fewer than 14 bytes are
// there. Reports nothing.
bool read_record_extent(Database& database, std::int64_t offset, RecordExtent& extent);

// ---- Move stream and walker -------------------------------------------------
//
// Move bytes: 0xFF opens a variation, 0x80 closes it; any other byte b is a move:
// index (b & 0x7F) - 1 into the list generated for the side to move; bit 7 set
// means the move owns the next annotation entry.

inline constexpr std::uint8_t VARIATION_START_BYTE = 0xFF;
inline constexpr std::uint8_t VARIATION_END_BYTE = 0x80;
inline constexpr int WALK_VARIATION_START = -1;
inline constexpr int WALK_VARIATION_END = -2;

// Called after each move with its ply, and with WALK_VARIATION_START/END at the
// boundaries. A nonzero result stops the walk.
using MoveCallback = std::function<int(int ply)>;

// One open line of the walk: the ply of its next move, the position before its
// last move (where a variation replays from) and, for a variation, the position
// of the enclosing line to go back to at its end. `before` is taken only when
// a variation asks for it: right after the line's last move the walk's view
// still shows the position before that move, so copying it at every move would
// be wasted on the many moves that no variation follows.
struct WalkFrame {
  int ply = 0;
  bool before_known = true;  // false: `before` is the walk's view (one move behind)
  Position before{};
  Position resume{};
};

struct Walker {
  explicit Walker(Messages& messages_) : messages(&messages_) {}

  Messages* messages;  // the walk's reports: bad move data, the list's overflow
  // The move just made, its index in the list of the position before it, and
  // the view of that position (what a SAN writer needs).
  MoveEntry move{};
  int move_index = 0;
  BoardView before_view{};
  // The walk keeps one view, played move by move (play_entry) rather than
  // made anew for each: between moves it is before_view, one move behind the
  // walk's position, and the next move first brings it up to date. The
  // position itself (walk_position) is worked out only when asked for.
  bool view_behind = false;
  // The list of the position before the move, when the board needed the list to find the move
  // (move_listed); otherwise the move was counted and `list` is stale.
  MoveList list{};
  bool move_listed = false;
  // A memo of the first moves of games, when the walk's owner keeps one: a
  // move found there needs no decoding, and its SAN comes with it
  // (san_known, known). A move decoded the usual way that the memo may keep
  // leaves its key in memo_key (memo_keep) for the owner to keep it with its
  // SAN.
  MoveMemo<KnownMove>* memo = nullptr;
  MemoKey memo_key{};
  bool memo_keep = false;
  bool san_known = false;
  KnownMove known{};

  const GameRecord* record = nullptr;
  MoveCallback callback;
  std::uint32_t read_position = 0;  // shared by all nesting levels
  int variation_depth = 0;
  bool current_move_annotated = false;
  int last_result = 0;
  // The open lines, innermost last. The walk keeps them here rather than on the
  // call stack, so that damaged data with thousands of nested variation starts
  // cannot exhaust the stack; the storage is reused from walk to walk.
  std::vector<WalkFrame> frames;
};

// 0 when the whole stream was replayed, -1 for a faulty stream, or the
// callback's nonzero result.
int walk_game(Walker& walker, const GameRecord& record, MoveCallback callback);

// The position a record's game starts from: its start board and ep_file.
Position start_position(const GameRecord& record);
// The position of the walk: after the move just made, or at a variation
// boundary as walk_game describes.
Position walk_position(const Walker& walker);
// Sets the walk's position, with no move just made (a diagram before the
// first move shows it).
void set_walk_position(Walker& walker, const Position& position);

// ---- Annotation bytes -------------------------------------------------------
//
// Block: ANNOT_MARK, then entries each ended by ANNOT_MARK. Entry: move_eval,
// position_eval, prefix_symbol, a reserved byte, comment text; it may end early.

inline constexpr std::uint8_t ANNOT_MARK = 0xFF;
inline constexpr std::uint8_t ANNOT_FLAG = 0x80;
inline constexpr std::uint8_t DIAGRAM_MARK = 0x04;
inline constexpr std::uint8_t COMMENT_LINE_BREAK = 0xFE;

extern const char* const MOVE_EVAL_SYMBOLS[10];      // codes 0..9, 0 is ""
extern const char* const POSITION_EVAL_SYMBOLS[16];  // codes 0..15
extern const char* const PREFIX_SYMBOLS[8];          // codes 0..7
extern const char* const COMMENT_SYMBOLS[128];       // text bytes 0x80..0xFF

enum NagKind : std::uint8_t { NAG_NONE = 0, NAG_MOVE_EVAL = 1, NAG_POSITION_EVAL = 2, NAG_PREFIX = 3 };
struct NagMapEntry {
  NagKind kind;
  std::uint8_t code;
};
inline constexpr int NAG_COUNT = 140;
extern const NagMapEntry NAG_MAP[NAG_COUNT];

// The smallest NAG number whose entry is (kind, code), or -1 when there is none.
int nag_for_code(NagKind kind, std::uint8_t code);

}  // namespace orvane
