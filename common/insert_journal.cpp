#include "insert_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diag_log.h"
#include "durable_file.h"

// Journal layout, integers as 8 bytes little-endian:
//   "QSWINSJ1"  device  inode  sizeBefore  offset
//   guard length, guard bytes   new-bytes length, new bytes
//   FNV-1a 64 checksum of everything before it
// A torn write leaves a journal that is too short or whose checksum differs.

namespace {

constexpr char kMagic[] = "QSWINSJ1";
constexpr size_t kMagicSize = 8;

struct CrashPoint {
  InsertCrashPoint point = InsertCrashPoint::None;
  size_t bytes = 0;
};
CrashPoint g_crash;

uint64_t Fnv1a64(const char* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 1099511628211ull;
  }
  return h;
}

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
bool DropJournal(const std::string& logPath, const std::string& why) {
  if (!RemoveInsertJournal(logPath)) {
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
bool FitsFile(int fd, const PendingInsert& insert) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (static_cast<uint64_t>(st.st_ino) != insert.inode) return false;
  if (insert.offset > insert.sizeBefore || insert.sizeBefore > insert.SizeAfter()) return false;
  if (size < insert.sizeBefore || size > insert.SizeAfter()) return false;
  if (insert.guard.size() > insert.offset) return false;
  std::string before;
  off_t at = static_cast<off_t>(insert.offset - insert.guard.size());
  return ReadExactlyAt(fd, before, insert.guard.size(), at) && before == insert.guard;
}

}  // namespace

std::string InsertJournalPath(const std::string& logPath) { return logPath + ".journal"; }

bool InsertJournalExists(const std::string& logPath) {
  struct stat st {};
  return lstat(InsertJournalPath(logPath).c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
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

bool WriteInsertJournal(const std::string& logPath, const PendingInsert& insert) {
  std::string path = InsertJournalPath(logPath);
  std::string data = EncodeInsertJournal(insert);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t size = data.size();
  if (g_crash.point == InsertCrashPoint::JournalTorn) size = std::min(size, g_crash.bytes);
  bool ok = WriteAllAt(fd, data.data(), size, 0) && fdatasync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (g_crash.point == InsertCrashPoint::JournalTorn) {
    SyncParentFolder(path);
    _exit(kInsertCrashExitCode);
  }
  if (!ok) {
    // Whatever reached the disk must not be replayed later.
    unlink(path.c_str());
    SyncParentFolder(path);
    errno = saved;
    return false;
  }
  SyncParentFolder(path);
  if (g_crash.point == InsertCrashPoint::JournalWritten) _exit(kInsertCrashExitCode);
  return true;
}

bool ApplyInsert(int fd, const PendingInsert& insert) {
  size_t size = insert.bytes.size();
  if (g_crash.point == InsertCrashPoint::FileTorn) size = std::min(size, g_crash.bytes);
  bool ok = WriteAllAt(fd, insert.bytes.data(), size, static_cast<off_t>(insert.offset)) &&
            fdatasync(fd) == 0;
  if (g_crash.point == InsertCrashPoint::FileTorn ||
      (ok && g_crash.point == InsertCrashPoint::FileWritten))
    _exit(kInsertCrashExitCode);
  return ok;
}

bool RemoveInsertJournal(const std::string& logPath) {
  std::string path = InsertJournalPath(logPath);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  SyncParentFolder(path);
  return true;
}

InsertRecovery RecoverInsert(const std::string& logPath) {
  std::string journalPath = InsertJournalPath(logPath);
  std::string data;
  if (!ReadWholeFile(journalPath, data)) {
    if (errno == ENOENT || errno == ENOTDIR) return InsertRecovery::NoJournal;
    WriteLog("Cannot read " + journalPath + ": " + std::strerror(errno) + "; " + logPath +
             " is not written until it can be read");
    return InsertRecovery::Failed;
  }
  PendingInsert insert;
  if (!DecodeInsertJournal(data, insert)) {
    return DropJournal(logPath, "torn before the log was changed") ? InsertRecovery::Dropped
                                                                   : InsertRecovery::Failed;
  }
  int fd = open(logPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    WriteLog("Cannot open " + logPath + " to complete its interrupted write: " +
             std::strerror(errno));
    return InsertRecovery::Failed;
  }
  if (fd < 0 || !FitsFile(fd, insert)) {
    if (fd >= 0) close(fd);
    return DropJournal(logPath, "it does not belong to the present file")
               ? InsertRecovery::Dropped
               : InsertRecovery::Failed;
  }
  bool ok = WriteAllAt(fd, insert.bytes.data(), insert.bytes.size(),
                       static_cast<off_t>(insert.offset)) &&
            ftruncate(fd, static_cast<off_t>(insert.SizeAfter())) == 0 && fdatasync(fd) == 0;
  int saved = errno;
  close(fd);
  if (!ok) {
    WriteLog("Cannot complete the interrupted write of " + logPath + " from " + journalPath +
             ": " + std::strerror(saved));
    return InsertRecovery::Failed;
  }
  if (!RemoveInsertJournal(logPath)) {
    WriteLog("Completed the interrupted write of " + logPath + " but cannot remove " +
             journalPath);
    return InsertRecovery::Failed;
  }
  WriteLog("Completed the interrupted write of " + logPath + " from " + journalPath);
  return InsertRecovery::Replayed;
}

void SetInsertCrashPointForTesting(InsertCrashPoint point, size_t bytes) {
  g_crash.point = point;
  g_crash.bytes = bytes;
}
