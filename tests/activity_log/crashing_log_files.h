// CrashingLogFiles: the real disk, except that it can end the process at a
// chosen step of an entry inserted mid-file, or of a whole day file saved
// anew, as a crash would there. Tests fork, tell the child's copy where to
// stop, and let it write.
#pragma once

#include <cstddef>
#include <string>

#include "log_files.h"

namespace quorin {

enum class InsertCrashPoint {
  None,
  JournalTorn,     // after only the first `bytes` bytes of the journal reached the disk
  JournalWritten,  // after the journal is written and its name flushed
  FileTorn,        // after only the first `bytes` new bytes reached the file
  FileWritten,     // after the file is written, before the journal is removed
  // A whole-file save:
  SaveTorn,        // after only the first `bytes` bytes of the temporary file reached the disk
  SaveWritten,     // after the temporary file is written and flushed, before the rename
  SaveRenamed,     // after the rename, before the folder is flushed
};

// The exit code of a process stopped at its crash point.
inline constexpr int kInsertCrashExitCode = 86;

class CrashingLogFiles : public PosixLogFiles {
 public:
  void CrashAt(InsertCrashPoint point, size_t bytes = 0) {
    point_ = point;
    bytes_ = bytes;
  }

  Status Open(const std::string& path, int flags, mode_t mode, int& fd) override;
  Status Close(int fd) override;
  Status WriteAt(int fd, const char* data, size_t size, off_t at) override;
  Status Sync(int fd) override;
  Status Remove(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  void SyncFolderOf(const std::string& path) override;

 private:
  [[noreturn]] static void Crash();

  InsertCrashPoint point_ = InsertCrashPoint::None;
  size_t bytes_ = 0;
  int journalFd_ = -1;          // the journal being written
  std::string journal_;         // path of the journal written and not yet removed
  bool journalClosed_ = false;  // it was written whole and closed
  int saveFd_ = -1;             // the temporary file of a save being written
  std::string saved_;           // the file a save has just renamed into place
};

}  // namespace quorin
