#include "insert_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "checksum.h"
#include "diag_log.h"
#include "durable_file.h"

namespace quorin {

// Journal layout, integers as 8 bytes little-endian:
//   "QSWINSJ1"  device  inode  sizeBefore  offset
//   guard length, guard bytes   new-bytes length, new bytes
//   FNV-1a 64 checksum of everything before it
// A torn write leaves a journal that is too short or whose checksum differs.

namespace {

constexpr char kMagic[] = "QSWINSJ1";
constexpr size_t kMagicSize = 8;

void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool GetU64(const std::string& in, size_t& at, uint64_t& v) {
  if (in.size() - at < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += 8;
  return true;
}

bool GetBytes(const std::string& in, size_t& at, uint64_t size, std::string& out) {
  if (in.size() - at < size) return false;
  out.assign(in, at, static_cast<size_t>(size));
  at += static_cast<size_t>(size);
  return true;
}

// Drops a journal that must not be replayed; false when it stays.
bool DropJournal(LogFiles& files, const std::string& logPath, const std::string& why) {
  if (!RemoveInsertJournal(files, logPath).ok()) {
    WriteLog("Cannot remove " + InsertJournalPath(logPath) + " (" + why + "); " + logPath +
             " is not written until it is gone");
    return false;
  }
  WriteLog("Dropped " + InsertJournalPath(logPath) + ": " + why);
  return true;
}

// Whether `insert` can only have come from the file open as `fd`: the same
// file, a size between the one before and the one after the insert, and the
// untouched bytes before the offset as they were. The device is not compared:
// the journal lies beside the file, so it is on the same one, whose number
// may differ after a restart of the machine.
bool FitsFile(LogFiles& files, int fd, const PendingInsert& insert) {
  FileStamp stamp;
  if (!files.Stamp(fd, stamp).ok()) return false;
  uint64_t size = static_cast<uint64_t>(stamp.size);
  if (stamp.inode != insert.inode) return false;
  if (insert.offset > insert.sizeBefore || insert.sizeBefore > insert.SizeAfter()) return false;
  if (size < insert.sizeBefore || size > insert.SizeAfter()) return false;
  if (insert.guard.size() > insert.offset) return false;
  std::string before;
  off_t at = static_cast<off_t>(insert.offset - insert.guard.size());
  return files.ReadAt(fd, before, insert.guard.size(), at).ok() && before == insert.guard;
}

}  // namespace

std::string InsertJournalPath(const std::string& logPath) { return logPath + ".journal"; }

bool InsertJournalExists(LogFiles& files, const std::string& logPath) {
  return files.Exists(InsertJournalPath(logPath));
}

std::string EncodeInsertJournal(const PendingInsert& insert) {
  std::string out;
  out.reserve(kMagicSize + 8 * 7 + insert.guard.size() + insert.bytes.size());
  out.append(kMagic, kMagicSize);
  PutU64(out, insert.device);
  PutU64(out, insert.inode);
  PutU64(out, insert.sizeBefore);
  PutU64(out, insert.offset);
  PutU64(out, insert.guard.size());
  out += insert.guard;
  PutU64(out, insert.bytes.size());
  out += insert.bytes;
  PutU64(out, Fnv1a64(out.data(), out.size()));
  return out;
}

bool DecodeInsertJournal(const std::string& data, PendingInsert& insert) {
  if (data.size() < kMagicSize + 8 || data.compare(0, kMagicSize, kMagic) != 0) return false;
  size_t body = data.size() - 8;
  size_t at = body;
  uint64_t sum;
  if (!GetU64(data, at, sum) || sum != Fnv1a64(data.data(), body)) return false;
  PendingInsert p;
  uint64_t guardSize, bytesSize;
  at = kMagicSize;
  if (!GetU64(data, at, p.device) || !GetU64(data, at, p.inode) ||
      !GetU64(data, at, p.sizeBefore) || !GetU64(data, at, p.offset) ||
      !GetU64(data, at, guardSize) || guardSize > kInsertGuardBytes ||
      !GetBytes(data, at, guardSize, p.guard) || !GetU64(data, at, bytesSize) ||
      !GetBytes(data, at, bytesSize, p.bytes) || at != body)
    return false;
  insert = std::move(p);
  return true;
}

Status WriteInsertJournal(LogFiles& files, const std::string& logPath,
                          const PendingInsert& insert) {
  std::string path = InsertJournalPath(logPath);
  std::string data = EncodeInsertJournal(insert);
  int fd = -1;
  if (Status s = files.Open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, fd); !s.ok())
    return Status::FromErrno(s.code(), "Cannot create " + path);
  Status status = files.WriteAt(fd, data.data(), data.size(), 0);
  if (status.ok()) status = files.Sync(fd);
  Status closed = files.Close(fd);
  if (status.ok()) status = closed;
  if (!status.ok()) {
    // Whatever reached the disk must not be replayed later.
    files.Remove(path);
    files.SyncFolderOf(path);
    return Status::FromErrno(status.code(), "Cannot write " + path);
  }
  files.SyncFolderOf(path);
  return Status::Ok();
}

Status ApplyInsert(LogFiles& files, int fd, const PendingInsert& insert) {
  Status status =
      files.WriteAt(fd, insert.bytes.data(), insert.bytes.size(), static_cast<off_t>(insert.offset));
  if (status.ok()) status = files.Sync(fd);
  if (!status.ok())
    return Status::FromErrno(status.code(), "Cannot write an entry into the middle of a day file");
  return Status::Ok();
}

Status RemoveInsertJournal(LogFiles& files, const std::string& logPath) {
  std::string path = InsertJournalPath(logPath);
  if (Status s = files.Remove(path); !s.ok()) return s;
  files.SyncFolderOf(path);
  return Status::Ok();
}

InsertRecovery RecoverInsert(LogFiles& files, const std::string& logPath) {
  std::string journalPath = InsertJournalPath(logPath);
  std::string data;
  if (Status read = files.ReadWhole(journalPath, data); !read.ok()) {
    if (read.code() == ENOENT || read.code() == ENOTDIR) return InsertRecovery::NoJournal;
    std::string aside;
    const bool planted = read.code() == ELOOP || read.code() == EINVAL || read.code() == EFBIG;
    if (planted && KeepFileAside(journalPath, aside).ok()) {
      // A link, a FIFO, a folder or a file far larger than any journal is
      // nothing this program writes: someone planted it. The name is freed
      // (a regular file kept aside by a second link loses its first).
      if (files.Exists(journalPath)) files.Remove(journalPath);
      WriteLog(journalPath + " is not a journal of this program (" + read.message() +
               "); it is kept as " + aside + " and " + logPath + " is written on without it");
      return InsertRecovery::Dropped;
    }
    WriteLog(read.message() + "; " + logPath + " is not written until it can be read");
    return InsertRecovery::Failed;
  }
  PendingInsert insert;
  if (!DecodeInsertJournal(data, insert)) {
    return DropJournal(files, logPath, "torn before the log was changed") ? InsertRecovery::Dropped
                                                                   : InsertRecovery::Failed;
  }
  int fd = -1;
  Status opened = files.Open(logPath, O_RDWR, 0, fd);
  if (!opened.ok() && opened.code() != ENOENT) {
    WriteLog(opened.message() + ", to complete its interrupted write");
    return InsertRecovery::Failed;
  }
  if (!opened.ok() || !FitsFile(files, fd, insert)) {
    if (opened.ok()) files.Close(fd);
    return DropJournal(files, logPath, "it does not belong to the present file")
               ? InsertRecovery::Dropped
               : InsertRecovery::Failed;
  }
  Status status =
      files.WriteAt(fd, insert.bytes.data(), insert.bytes.size(), static_cast<off_t>(insert.offset));
  if (status.ok()) status = files.Truncate(fd, static_cast<off_t>(insert.SizeAfter()));
  if (status.ok()) status = files.Sync(fd);
  files.Close(fd);
  if (!status.ok()) {
    WriteLog("Cannot complete the interrupted write of " + logPath + " from " + journalPath +
             ": " + std::strerror(status.code()));
    return InsertRecovery::Failed;
  }
  if (!RemoveInsertJournal(files, logPath).ok()) {
    WriteLog("Completed the interrupted write of " + logPath + " but cannot remove " +
             journalPath);
    return InsertRecovery::Failed;
  }
  WriteLog("Completed the interrupted write of " + logPath + " from " + journalPath);
  return InsertRecovery::Replayed;
}

}  // namespace quorin
