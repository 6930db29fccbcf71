/*
 * Wraps PosixLogFiles so that an insert can be made to die at a chosen InsertCrashPoint: every
 * call is forwarded, while the wrapper remembers the newly created ".journal" and ".tmp"
 * descriptors and the rename target of a temporary file. It uses them to recognise each phase:
 * journal writing, the save file, or the target file once the journal is closed.
 */
#include "crashing_log_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace quorin {

namespace {

bool IsJournal(const std::string& path) { return path.ends_with(".journal"); }
bool IsTemporary(const std::string& path) { return path.ends_with(".tmp"); }

}  // namespace

// _exit skips destructors and stdio flushing, so nothing buffered reaches the files after the
// chosen point.
void CrashingLogFiles::Crash() { _exit(kInsertCrashExitCode); }

Status CrashingLogFiles::Open(const std::string& path, int flags, mode_t mode, int& fd) {
  Status s = PosixLogFiles::Open(path, flags, mode, fd);
  if (s.ok() && (flags & O_CREAT) && IsJournal(path)) {
    journalFd_ = fd;
    journal_ = path;
    journalClosed_ = false;
  }
  if (s.ok() && (flags & O_CREAT) && IsTemporary(path)) saveFd_ = fd;
  return s;
}

Status CrashingLogFiles::Close(int fd) {
  if (fd == journalFd_) {
    journalFd_ = -1;
    journalClosed_ = true;
  }
  if (fd == saveFd_) {
    saveFd_ = -1;
    if (point_ == InsertCrashPoint::SaveWritten) {
      // The save file is complete and closed but never renamed into place.
      PosixLogFiles::Close(fd);
      Crash();
    }
  }
  return PosixLogFiles::Close(fd);
}

Status CrashingLogFiles::WriteAt(int fd, const char* data, size_t size, off_t at) {
  if (fd == journalFd_ && point_ == InsertCrashPoint::JournalTorn) {
    // Only the first min(size, bytes_) bytes land, e.g. 50 of a 200-byte write, and they are
    // synced so the torn journal survives the exit.
    PosixLogFiles::WriteAt(fd, data, std::min(size, bytes_), at);
    PosixLogFiles::Sync(fd);
    PosixLogFiles::SyncFolderOf(journal_);
    Crash();
  }
  if (fd == saveFd_ && point_ == InsertCrashPoint::SaveTorn) {
    PosixLogFiles::WriteAt(fd, data, std::min(size, bytes_), at);
    PosixLogFiles::Sync(fd);
    Crash();
  }
  // Once the journal is closed, any write to another descriptor is taken to be the target file.
  if (fd != journalFd_ && journalClosed_ && point_ == InsertCrashPoint::FileTorn) {
    PosixLogFiles::WriteAt(fd, data, std::min(size, bytes_), at);
    PosixLogFiles::Sync(fd);
    Crash();
  }
  return PosixLogFiles::WriteAt(fd, data, size, at);
}

Status CrashingLogFiles::Sync(int fd) {
  Status s = PosixLogFiles::Sync(fd);
  if (s.ok() && fd != journalFd_ && journalClosed_ && point_ == InsertCrashPoint::FileWritten)
    Crash();
  return s;
}

Status CrashingLogFiles::Remove(const std::string& path) {
  if (path == journal_) {
    journal_.clear();
    journalClosed_ = false;
  }
  return PosixLogFiles::Remove(path);
}

Status CrashingLogFiles::Rename(const std::string& from, const std::string& to) {
  Status s = PosixLogFiles::Rename(from, to);
  if (s.ok() && IsTemporary(from)) saved_ = to;
  return s;
}

void CrashingLogFiles::SyncFolderOf(const std::string& path) {
  // SaveRenamed dies before the rename reaches the folder; JournalWritten dies just after the
  // closed journal's folder is synced.
  if (path == saved_ && point_ == InsertCrashPoint::SaveRenamed) Crash();
  PosixLogFiles::SyncFolderOf(path);
  if (path == journal_ && journalClosed_ && point_ == InsertCrashPoint::JournalWritten) Crash();
}

}  // namespace quorin
