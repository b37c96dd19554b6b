// The database file pair: unbuffered file primitives, file names, opening,
// creating and closing a database, the index words and the checks that a
// damaged index is refused before it can do harm.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/byte_stream.h"
#include "base/messages.h"
#include "database/game_record.h"

namespace orvane {

// ---- Big-endian helpers ----------------------------------------------------

std::uint16_t get_be16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t get_be32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void put_be16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 8);
  bytes[1] = static_cast<std::uint8_t>(value);
}

void put_be32(std::uint8_t* bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 24);
  bytes[1] = static_cast<std::uint8_t>(value >> 16);
  bytes[2] = static_cast<std::uint8_t>(value >> 8);
  bytes[3] = static_cast<std::uint8_t>(value);
}

// ---- File primitives -------------------------------------------------------

std::unique_ptr<DbFile> dbfile_open(Messages& messages, const std::string& name, const char* mode) {
  // The first letter decides the access, '+' adds the other direction; 'b' is
  // meaningless here (POSIX files are never translated). An 'x' after the
  // letters refuses an existing file, so that creation can never truncate one.
  int flags = 0;
  bool update = std::strchr(mode, '+') != nullptr;
  bool exclusive = std::strchr(mode, 'x') != nullptr;
  if (mode[0] == 'w') {
    flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
  } else {
    // "rb" opens for reading only: an export needs no write permission.
    flags = update ? O_RDWR : O_RDONLY;
  }
  auto file = std::unique_ptr<DbFile>(new (std::nothrow) DbFile);
  if (!file) {
    error_message(messages, "memory exhausted");
    return nullptr;
  }
  file->name = name;
  // A new file is readable and writable by its owner; the umask decides the rest.
  int handle;
  do {
    handle = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    error_message(messages, "error opening file \"%s\"", name.c_str());
    return nullptr;
  }
  file->handle = handle;
  file->position = 0;
  return file;
}

int dbfile_close(Messages& messages, std::unique_ptr<DbFile>& file) {
  if (!file) return -1;
  int result = 0;
  if (file->handle >= 0 && ::close(file->handle) != 0) {
    error_message(messages, "error closing file \"%s\"", file->name.c_str());
    result = -1;
  }
  file.reset();
  return result;
}

namespace {

// Reads up to `count` bytes, at `offset` when it is not negative (a positioned
// read that leaves the file position alone), else at the current position.
// `done` bytes of the request have already arrived (a request being continued).
// Nothing read at all is reported: "(EOF)" at the end of the file, an empty
// second text for an error. A partial read is silent; the caller sees the count.
long read_fully(Messages& messages, const DbFile& file, void* buffer, std::size_t count, std::int64_t offset,
                std::size_t done = 0) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  if (offset >= 0 && !file.ahead.empty() && done < count) {
    // The part of the request that the read-ahead holds comes from there.
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::int64_t ahead_end = file.ahead_offset + static_cast<std::int64_t>(file.ahead.size());
    if (at >= file.ahead_offset && at < ahead_end) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(
          static_cast<std::int64_t>(count - done), ahead_end - at));
      std::memcpy(bytes + done, file.ahead.data() + (at - file.ahead_offset), take);
      done += take;
    }
  }
  while (done < count) {
    ssize_t got = offset < 0 ? ::read(file.handle, bytes + done, count - done)
                             : ::pread(file.handle, bytes + done, count - done,
                                       static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;  // what was read counts; the caller sees the shortfall
      error_message(messages, "error reading file \"%s\" %s", file.name.c_str(), "");
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done == 0 && count > 0) {
    error_message(messages, "error reading file \"%s\" %s", file.name.c_str(), "(EOF)");
  }
  return static_cast<long>(done);
}

}  // namespace

long dbfile_read(Messages& messages, DbFile& file, void* buffer, std::size_t count) {
  long got = read_fully(messages, file, buffer, count, -1);
  // A failed read leaves the position for the system to tell.
  if (got < 0 || file.position < 0) {
    file.position = -1;
  } else {
    file.position += got;
  }
  return got;
}

long dbfile_read_at(Messages& messages, const DbFile& file, void* buffer, std::size_t count, std::int64_t offset,
                    std::size_t done) {
  return read_fully(messages, file, buffer, count, offset, done);
}

long dbfile_peek_at(const DbFile& file, void* buffer, std::size_t count, std::int64_t offset) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(file.handle, bytes + done, count - done,
                          static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

void dbfile_read_ahead(DbFile& file, std::int64_t offset, std::size_t count) {
  file.ahead.resize(count);
  file.ahead_offset = offset;
  const long got = count > 0 ? dbfile_peek_at(file, file.ahead.data(), count, offset) : 0;
  file.ahead.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
}

int dbfile_read_byte(Messages& messages, DbFile& file) {
  std::uint8_t byte = 0;
  if (dbfile_read(messages, file, &byte, 1) != 1) return -1;
  return byte;
}

long dbfile_write(Messages& messages, DbFile& file, const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = ::write(file.handle, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  if (done < count) {
    // After a failure the system tells where the file stands.
    file.position = -1;
    error_message(messages, "error writing file \"%s\"", file.name.c_str());
  } else if (file.position >= 0) {
    file.position += static_cast<std::int64_t>(done);
  }
  return static_cast<long>(done);
}

namespace {

// Writes `count` bytes at `offset` without moving the file position, with the
// same report as dbfile_write when the write fails or stops short.
long write_at(Messages& messages, const DbFile& file, const void* buffer, std::size_t count, std::int64_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t put = ::pwrite(file.handle, bytes + done, count - done,
                           static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  if (done < count) error_message(messages, "error writing file \"%s\"", file.name.c_str());
  return static_cast<long>(done);
}

int write_be32_at(Messages& messages, const DbFile& file, std::uint32_t value, std::int64_t offset) {
  std::uint8_t bytes[4];
  put_be32(bytes, value);
  return write_at(messages, file, bytes, 4, offset) == 4 ? 0 : -1;
}

}  // namespace

int dbfile_write_byte(Messages& messages, DbFile& file, int byte) {
  std::uint8_t value = static_cast<std::uint8_t>(byte);
  return static_cast<int>(dbfile_write(messages, file, &value, 1));
}

std::uint32_t dbfile_read_be32(Messages& messages, DbFile& file) {
  std::uint8_t bytes[4];
  if (dbfile_read(messages, file, bytes, 4) != 4) return 0;
  return get_be32(bytes);
}

int dbfile_write_be32(Messages& messages, DbFile& file, std::uint32_t value) {
  std::uint8_t bytes[4];
  put_be32(bytes, value);
  return dbfile_write(messages, file, bytes, 4) == 4 ? 0 : -1;
}

std::int64_t dbfile_seek(DbFile& file, std::int64_t offset, int whence) {
  if (whence != SEEK_SET && whence != SEEK_CUR) return -1;
  off_t position = ::lseek(file.handle, static_cast<off_t>(offset), whence == SEEK_SET ? SEEK_SET : SEEK_CUR);
  file.position = position < 0 ? -1 : static_cast<std::int64_t>(position);
  return file.position;
}

std::int64_t dbfile_tell(DbFile& file) {
  // Every primitive that moves the position keeps it, so the system is asked
  // only when it is not known (after a failure).
  if (file.position >= 0) return file.position;
  off_t position = ::lseek(file.handle, 0, SEEK_CUR);
  file.position = position < 0 ? -1 : static_cast<std::int64_t>(position);
  return file.position;
}

std::int64_t dbfile_size(DbFile& file) {
  struct stat status;
  if (::fstat(file.handle, &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

int dbfile_truncate(DbFile& file, std::int64_t length) {
  return ::ftruncate(file.handle, static_cast<off_t>(length)) == 0 ? 0 : -1;
}

// ---- File names ------------------------------------------------------------

std::string make_file_name(const std::string& name, const char* extension) {
  // The extension of the name given on the command line is cut off there, once;
  // cutting here again would turn "my.games" into "my".
  return name + extension;
}

// ---- Database --------------------------------------------------------------

namespace {

std::unique_ptr<Database> open_pair(Messages& messages, const std::string& name, const char* mode) {
  auto database = std::unique_ptr<Database>(new (std::nothrow) Database);
  if (!database) {
    error_message(messages, "memory exhausted");
    return nullptr;
  }
  database->messages = &messages;
  database->game_file = dbfile_open(messages, make_file_name(name, ".cbf"), mode);
  if (!database->game_file) {
    db_close(database);
    return nullptr;
  }
  database->index_file = dbfile_open(messages, make_file_name(name, ".cbi"), mode);
  if (!database->index_file) {
    db_close(database);
    return nullptr;
  }
  return database;
}

}  // namespace

std::unique_ptr<Database> db_open(Messages& messages, const std::string& name, DbAccess access) {
  auto database = open_pair(messages, name, access == DbAccess::READ_ONLY ? "rb" : "r+b");
  if (database) {
    db_read_count(*database);
    database->indexed_count = database->game_count;
  }
  return database;
}

std::unique_ptr<Database> db_create(Messages& messages, const std::string& name) {
  // Creation never replaces an existing file: a lone .cbf or .cbi may be all
  // that is left of somebody's games.
  std::string game_name = make_file_name(name, ".cbf");
  std::string index_name = make_file_name(name, ".cbi");
  for (const std::string* file_name : {&game_name, &index_name}) {
    struct stat status;
    if (::stat(file_name->c_str(), &status) == 0) {
      error_message(messages, "file \"%s\" already exists; not creating a database over it", file_name->c_str());
      return nullptr;
    }
  }
  auto database = std::unique_ptr<Database>(new (std::nothrow) Database);
  if (!database) {
    error_message(messages, "memory exhausted");
    return nullptr;
  }
  database->messages = &messages;
  database->game_file = dbfile_open(messages, game_name, "w+bx");
  if (!database->game_file) {
    db_close(database);
    return nullptr;
  }
  database->index_file = dbfile_open(messages, index_name, "w+bx");
  if (!database->index_file) {
    // The game file was made a moment ago and is empty: remove it so that a
    // later attempt does not find half a database in its way.
    db_close(database);
    ::unlink(game_name.c_str());
    return nullptr;
  }
  database->game_count = 0;
  if (db_write_count(*database) != 0 || db_set_game_offset(*database, 1, 0) != 0) {
    db_close(database);
    return nullptr;
  }
  return database;
}

int db_close(std::unique_ptr<Database>& database) {
  if (!database) return -1;
  Messages& messages = *database->messages;
  int result = 0;
  if (database->game_file && dbfile_close(messages, database->game_file) != 0) result = -1;
  if (database->index_file && dbfile_close(messages, database->index_file) != 0) result = -1;
  database.reset();
  return result;
}

namespace {

std::unique_ptr<DbFile> second_handle(Messages& messages, const DbFile& file) {
  auto copy = std::unique_ptr<DbFile>(new (std::nothrow) DbFile);
  if (!copy) {
    error_message(messages, "memory exhausted");
    return nullptr;
  }
  copy->name = file.name;
  copy->handle = ::fcntl(file.handle, F_DUPFD_CLOEXEC, 0);
  if (copy->handle < 0) {
    error_message(messages, "error opening file \"%s\"", file.name.c_str());
    return nullptr;
  }
  copy->position = -1;
  return copy;
}

}  // namespace

std::unique_ptr<Database> db_open_reader(const Database& database, Messages& messages) {
  auto reader = std::unique_ptr<Database>(new (std::nothrow) Database);
  if (!reader) {
    error_message(messages, "memory exhausted");
    return nullptr;
  }
  reader->messages = &messages;
  reader->game_count = database.game_count;
  reader->indexed_count = database.indexed_count;
  reader->game_file = second_handle(messages, *database.game_file);
  if (!reader->game_file) return nullptr;
  reader->index_file = second_handle(messages, *database.index_file);
  if (!reader->index_file) {
    db_close(reader);
    return nullptr;
  }
  return reader;
}

LockResult db_lock(Database& database, DbLock kind) {
  const int operation = (kind == DbLock::EXCLUSIVE ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    if (::flock(database.index_file->handle, operation) == 0) return LockResult::TAKEN;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? LockResult::BUSY : LockResult::FAILED;
  }
}

int db_read_count(Database& database) {
  DbFile& index = *database.index_file;
  dbfile_seek(index, 0, SEEK_SET);
  std::uint8_t bytes[4];
  bool ok = dbfile_read(*database.messages, index, bytes, 4) == 4;
  std::uint32_t word = ok ? get_be32(bytes) : 0;
  database.game_count = word - 1;
  return ok ? 0 : -1;
}

int db_write_count(Database& database) {
  return write_be32_at(*database.messages, *database.index_file, database.game_count + 1, 0);
}

std::int64_t db_game_offset(Database& database, std::uint32_t game_number) {
  // Words of games written since the last checkpoint are still in memory.
  const std::uint64_t first_pending = std::uint64_t{database.indexed_count} + 2;
  const std::uint64_t pending = database.pending_words.size() / 4;
  if (game_number >= first_pending && game_number < first_pending + pending) {
    const std::uint32_t word = get_be32(&database.pending_words[4 * (game_number - first_pending)]);
    return std::int64_t{word} - game_number - 1;
  }
  DbFile& index = *database.index_file;
  std::uint8_t bytes[4];
  const bool ok = read_fully(*database.messages, index, bytes, 4, std::int64_t{4} * game_number) == 4;
  std::uint32_t word = ok ? get_be32(bytes) : 0;
  return std::int64_t{word} - game_number - 1;
}

int db_set_game_offset(Database& database, std::uint32_t game_number, std::int64_t offset) {
  DbFile& index = *database.index_file;
  std::int64_t word = offset + game_number + 1;
  if (offset < 0 || word > std::int64_t{0xFFFFFFFF}) {
    // The index cannot describe a game file this large.
    error_message(*database.messages, "error writing file \"%s\"", index.name.c_str());
    return -1;
  }
  return write_be32_at(*database.messages, index, static_cast<std::uint32_t>(word), std::int64_t{4} * game_number);
}

int db_seek_game(Database& database, const GameRecord& record) {
  std::int64_t offset = db_game_offset(database, record.game_number);
  if (offset < 0 || dbfile_seek(*database.game_file, offset, SEEK_SET) < 0) {
    error_message(*database.messages, "game %lu: index file \"%s\" gives no valid offset",
                  static_cast<unsigned long>(record.game_number), database.index_file->name.c_str());
    return -1;
  }
  return 0;
}

// ---- Index checks ----------------------------------------------------------

namespace {

// Reads word 0 after checking that the index holds the count and one offset.
// Returns false (after reporting) for an index that cannot be used at all.
bool read_count_word(Database& database, std::int64_t index_size) {
  const DbFile& index = *database.index_file;
  if (index_size < 8) {
    error_message(*database.messages, "index file \"%s\" is damaged: %lld bytes are too few for an index",
                  index.name.c_str(), static_cast<long long>(index_size < 0 ? 0 : index_size));
    return false;
  }
  if (db_read_count(database) != 0) return false;
  if (database.game_count == 0xFFFFFFFF) {
    error_message(*database.messages, "index file \"%s\" is damaged: its first word is 0", index.name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int db_check_for_append(Database& database) {
  Messages& messages = *database.messages;
  DbFile& index = *database.index_file;
  std::int64_t index_size = dbfile_size(index);
  if (!read_count_word(database, index_size)) return -1;

  // Words 0 .. count + 1 must all be there: the offsets of every game and the end.
  std::uint64_t words_needed = std::uint64_t{database.game_count} + 2;
  std::uint64_t words_present = static_cast<std::uint64_t>(index_size) / 4;
  if (words_present < words_needed) {
    error_message(messages, "index file \"%s\" is damaged: %lu games need %llu bytes, the file has %lld",
                  index.name.c_str(), static_cast<unsigned long>(database.game_count),
                  static_cast<unsigned long long>(words_needed * 4), static_cast<long long>(index_size));
    return -1;
  }

  // Offsets never decrease, and the end of the last game lies within the game file.
  // The words are read in blocks: one seek and read per word would be slow on a large index.
  std::int64_t previous = 0;
  std::vector<std::uint8_t> block;
  constexpr std::uint64_t BLOCK_WORDS = 4096;
  for (std::uint64_t first = 1; first < words_needed; first += BLOCK_WORDS) {
    std::uint64_t count = words_needed - first < BLOCK_WORDS ? words_needed - first : BLOCK_WORDS;
    block.resize(count * 4);
    dbfile_seek(index, static_cast<std::int64_t>(first * 4), SEEK_SET);
    if (dbfile_read(messages, index, block.data(), block.size()) != static_cast<long>(block.size())) return -1;
    for (std::uint64_t k = 0; k < count; ++k) {
      std::uint64_t n = first + k;
      std::int64_t offset = std::int64_t{get_be32(&block[k * 4])} - static_cast<std::int64_t>(n) - 1;
      if (offset < previous) {
        if (n == 1) {
          error_message(messages, "index file \"%s\" is damaged: game 1 starts before the game file",
                        index.name.c_str());
        } else {
          error_message(messages, "index file \"%s\" is damaged: game %llu starts before game %llu",
                        index.name.c_str(), static_cast<unsigned long long>(n),
                        static_cast<unsigned long long>(n - 1));
        }
        return -1;
      }
      previous = offset;
    }
  }
  std::int64_t game_size = dbfile_size(*database.game_file);
  if (previous > game_size) {
    error_message(messages, "index file \"%s\" is damaged: its games end at byte %lld, beyond the end of \"%s\" (%lld bytes)",
                  index.name.c_str(), static_cast<long long>(previous), database.game_file->name.c_str(),
                  static_cast<long long>(game_size));
    return -1;
  }
  return 0;
}

int db_check_for_export(Database& database) {
  DbFile& index = *database.index_file;
  std::int64_t index_size = dbfile_size(index);
  if (!read_count_word(database, index_size)) return -1;
  // Game n needs word n, its offset; the record itself tells its length.
  std::uint64_t games_described = static_cast<std::uint64_t>(index_size) / 4 - 1;
  if (games_described < database.game_count) {
    error_message(*database.messages, "index file \"%s\" is damaged: it describes %llu of %lu games",
                  index.name.c_str(), static_cast<unsigned long long>(games_described),
                  static_cast<unsigned long>(database.game_count));
    database.game_count = static_cast<std::uint32_t>(games_described);
  }
  return 0;
}

// ---- The end of the games ----------------------------------------------------

namespace {

// The records that follow each other from `offset` and are complete: their
// header decodes, they fit in the file and their checksum passes.
struct CompleteRun {
  std::uint32_t games = 0;
  std::int64_t end = 0;  // where the last of them ends (offset when there are none)
  std::vector<std::int64_t> ends;  // the end of each, when asked for
};

CompleteRun complete_records_from(Database& database, std::int64_t offset, std::int64_t file_size, bool keep_ends) {
  CompleteRun run;
  run.end = offset;
  RecordExtent extent;
  while (run.end < file_size && read_record_extent(database, run.end, extent) && extent.checksum_ok &&
         run.end + extent.length <= file_size) {
    run.end += extent.length;
    ++run.games;
    if (keep_ends) run.ends.push_back(run.end);
  }
  return run;
}

const char* plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

int db_check_end(Database& database, bool recover, bool quiet) {
  Messages& messages = *database.messages;
  const DbFile& index = *database.index_file;
  DbFile& games = *database.game_file;
  const std::int64_t end = db_game_offset(database, database.game_count + 1);
  const std::int64_t file_size = dbfile_size(games);
  if (end < 0 || file_size < 0) {
    error_message(messages, "index file \"%s\" gives no valid offset for the end of its games", index.name.c_str());
    return -1;
  }

  // The last indexed record must end exactly where the index says the games end.
  if (database.game_count == 0) {
    if (end != 0) {
      error_message(messages, "index file \"%s\" is damaged: it holds no games, but says they end at byte %lld",
                    index.name.c_str(), static_cast<long long>(end));
      return -1;
    }
  } else {
    const std::int64_t last = db_game_offset(database, database.game_count);
    RecordExtent extent;
    if (last < 0 || !read_record_extent(database, last, extent)) {
      error_message(messages, "index file \"%s\" is damaged: game %lu has no complete header in \"%s\"",
                    index.name.c_str(), static_cast<unsigned long>(database.game_count), games.name.c_str());
      return -1;
    }
    if (last + extent.length != end) {
      error_message(messages,
                    "index file \"%s\" is damaged: game %lu ends at byte %lld of \"%s\", but the index says the "
                    "games end at byte %lld",
                    index.name.c_str(), static_cast<unsigned long>(database.game_count),
                    static_cast<long long>(last + extent.length), games.name.c_str(), static_cast<long long>(end));
      return -1;
    }
  }
  if (end >= file_size) return 0;

  // Bytes after the end: games an index restored from an older copy no longer
  // names, or what an interrupted import left of a game.
  CompleteRun found = complete_records_from(database, end, file_size, recover);
  if (found.games > 0 && !recover) {
    error_message(messages,
                  "game file \"%s\" holds %lld bytes after the end of its index, with %lu complete game%s; "
                  "nothing written (-R adds them to the database)",
                  games.name.c_str(), static_cast<long long>(file_size - end),
                  static_cast<unsigned long>(found.games), plural(found.games));
    return -1;
  }
  for (std::int64_t game_end : found.ends) {
    ++database.game_count;
    if (db_note_game_end(database, database.game_count, game_end) != 0) return -1;
  }
  if (found.games > 0) {
    if (db_commit(database) != 0) return -1;
    if (!quiet)
      info_message(messages, "recovered %lu game%s written past the end of the index\n",
                   static_cast<unsigned long>(found.games), plural(found.games));
  }
  if (found.end < file_size) {
    if (dbfile_truncate(games, found.end) != 0) {
      error_message(messages, "error writing file \"%s\"", games.name.c_str());
      return -1;
    }
    error_message(messages,
                  "warning: cut away %lld bytes after the last complete game of \"%s\" (the remains of an "
                  "interrupted import)",
                  static_cast<long long>(file_size - found.end), games.name.c_str());
  }
  return 0;
}

// ---- Appending -------------------------------------------------------------------

namespace {

// A checkpoint costs a flush of the game file to the disk; it is taken once
// this many bytes have been written, and at the end of the run.
constexpr std::int64_t COMMIT_BYTES = std::int64_t{1} << 20;

// The game file's new bytes are handed to the disk in steps of this many, so
// that most of them are there before a checkpoint waits for them.
constexpr std::int64_t WRITEBACK_BYTES = std::int64_t{1} << 18;

int sync_file(Messages& messages, const DbFile& file, bool data_only) {
  int result;
  do {
    result = data_only ? ::fdatasync(file.handle) : ::fsync(file.handle);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    error_message(messages, "error writing file \"%s\"", file.name.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

int db_note_game_end(Database& database, std::uint32_t game_number, std::int64_t end_offset) {
  // The end of game n is where game n + 1 starts: index word n + 1.
  const std::int64_t word = end_offset + game_number + 2;
  const std::uint64_t expected = std::uint64_t{database.indexed_count} + 2 + database.pending_words.size() / 4;
  if (end_offset < 0 || word > std::int64_t{0xFFFFFFFF} || game_number + std::uint64_t{1} != expected) {
    // The index cannot describe a game file this large.
    error_message(*database.messages, "error writing file \"%s\"", database.index_file->name.c_str());
    return -1;
  }
  std::uint8_t bytes[4];
  put_be32(bytes, static_cast<std::uint32_t>(word));
  database.pending_words.insert(database.pending_words.end(), bytes, bytes + 4);
  return 0;
}

bool db_commit_due(const Database& database) { return database.unsynced_bytes >= COMMIT_BYTES; }

void db_start_writeback(Database& database) {
  const DbFile& file = *database.game_file;
  const std::int64_t end = file.position;
  if (end < 0) return;
  if (end < database.writeback_from) database.writeback_from = 0;  // the file was cut back
  if (end - database.writeback_from < WRITEBACK_BYTES) return;
  start_writeback(file.handle, static_cast<std::uint64_t>(database.writeback_from),
                  static_cast<std::uint64_t>(end - database.writeback_from));
  database.writeback_from = end;
}

int db_commit(Database& database) {
  Messages& messages = *database.messages;
  if (database.pending_words.empty() && database.indexed_count == database.game_count) return 0;
  // The games' bytes reach the disk before any index word names them.
  if (sync_file(messages, *database.game_file, true) != 0) return -1;
  database.unsynced_bytes = 0;
  const DbFile& index = *database.index_file;
  if (!database.pending_words.empty()) {
    const std::int64_t at = 4 * (std::int64_t{database.indexed_count} + 2);
    if (write_at(messages, index, database.pending_words.data(), database.pending_words.size(), at) !=
        static_cast<long>(database.pending_words.size()))
      return -1;
  }
  // The count comes last: until it is written, the words after it name nothing.
  if (write_be32_at(messages, index, database.game_count + 1, 0) != 0) return -1;
  database.pending_words.clear();
  database.indexed_count = database.game_count;
  return 0;
}

int db_finish_append(Database& database) {
  if (db_commit(database) != 0) return -1;
  if (sync_file(*database.messages, *database.game_file, false) != 0) return -1;
  return sync_file(*database.messages, *database.index_file, false);
}

}  // namespace orvane
