#include "crashing_log_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace quorin {

namespace {

bool IsJournal(const std::string& path) { return path.ends_with(".journal"); }

}  // namespace

void CrashingLogFiles::Crash() { _exit(kInsertCrashExitCode); }

int CrashingLogFiles::Open(const std::string& path, int flags, mode_t mode) {
  int fd = PosixLogFiles::Open(path, flags, mode);
  if (fd >= 0 && IsJournal(path) && (flags & O_CREAT)) {
    journalFd_ = fd;
    journal_ = path;
    journalClosed_ = false;
  }
  return fd;
}

bool CrashingLogFiles::Close(int fd) {
  if (fd == journalFd_) {
    journalFd_ = -1;
    journalClosed_ = true;
  }
  return PosixLogFiles::Close(fd);
}

bool CrashingLogFiles::WriteAt(int fd, const char* data, size_t size, off_t at) {
  if (fd == journalFd_ && point_ == InsertCrashPoint::JournalTorn) {
    PosixLogFiles::WriteAt(fd, data, std::min(size, bytes_), at);
    PosixLogFiles::Sync(fd);
    PosixLogFiles::SyncFolderOf(journal_);
    Crash();
  }
  if (fd != journalFd_ && journalClosed_ && point_ == InsertCrashPoint::FileTorn) {
    PosixLogFiles::WriteAt(fd, data, std::min(size, bytes_), at);
    PosixLogFiles::Sync(fd);
    Crash();
  }
  return PosixLogFiles::WriteAt(fd, data, size, at);
}

bool CrashingLogFiles::Sync(int fd) {
  bool ok = PosixLogFiles::Sync(fd);
  if (ok && fd != journalFd_ && journalClosed_ && point_ == InsertCrashPoint::FileWritten) Crash();
  return ok;
}

bool CrashingLogFiles::Remove(const std::string& path) {
  if (path == journal_) {
    journal_.clear();
    journalClosed_ = false;
  }
  return PosixLogFiles::Remove(path);
}

void CrashingLogFiles::SyncFolderOf(const std::string& path) {
  PosixLogFiles::SyncFolderOf(path);
  if (path == journal_ && journalClosed_ && point_ == InsertCrashPoint::JournalWritten) Crash();
}

}  // namespace quorin
