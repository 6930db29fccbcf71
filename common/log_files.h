// LogFiles: the file operations the day-log writer and the registry journal
// perform, behind one narrow interface, so that tests can stand in for the
// disk (a test double that stops the process at a chosen write, as a crash
// would, or one that fails a chosen call). PosixLogFiles is the real thing:
// the system calls of Linux (log_files_posix.cpp), or the same operations
// over the Win32 file API in the Windows build (log_files_win.cpp).
//
// Every call that can fail returns a Status whose code is the errno value of
// the system call it stands for (ENOENT for a missing file, and so on).
// Implementations are stateless or keep their own state; callers own none
// of it.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "durable_file.h"
#include "status.h"

// Flags the Windows C runtime does not know. There no handle of a log file
// is inherited by another program, and the Windows file layer refuses links
// planted under a name itself (log_files_win.cpp).
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

namespace quorin {

class LogFiles {
 public:
  virtual ~LogFiles() = default;

  // open(2) of a regular file, never through a symbolic link and never a
  // FIFO or device (EINVAL); the descriptor goes to `fd`.
  virtual Status Open(const std::string& path, int flags, mode_t mode, int& fd) = 0;
  // close(2).
  virtual Status Close(int fd) = 0;
  virtual Status Stamp(int fd, FileStamp& stamp) = 0;
  // Exactly `size` bytes at `at`; fails at the end of the file.
  virtual Status ReadAt(int fd, std::string& data, size_t size, off_t at) = 0;
  // All `size` bytes at `at`.
  virtual Status WriteAt(int fd, const char* data, size_t size, off_t at) = 0;
  virtual Status Truncate(int fd, off_t size) = 0;
  // Flushes the file's data to the disk.
  virtual Status Sync(int fd) = 0;
  // Gives the file at `fd` the permission bits of the file at `like` and,
  // as far as the process may, its owner and group (a file that replaces
  // another keeps who may read it). Fails only when the bits cannot be set.
  virtual Status MatchAccess(int fd, int like) = 0;
  // True when `path` names anything, or when that cannot be told.
  virtual bool Exists(const std::string& path) = 0;
  // unlink(2); a name that is already gone counts as removed.
  virtual Status Remove(const std::string& path) = 0;
  // rename(2).
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Flushes the folder holding `path`, so that a name made or removed there
  // survives a power loss; failures only weaken durability.
  virtual void SyncFolderOf(const std::string& path) = 0;
  // As ReadWholeFile.
  virtual Status ReadWhole(const std::string& path, std::string& bytes) = 0;
  // Names in `folder` (not "." or "..").
  virtual Status ListFolder(const std::string& folder, std::vector<std::string>& names) = 0;
};

class PosixLogFiles : public LogFiles {
 public:
  Status Open(const std::string& path, int flags, mode_t mode, int& fd) override;
  Status Close(int fd) override;
  Status Stamp(int fd, FileStamp& stamp) override;
  Status ReadAt(int fd, std::string& data, size_t size, off_t at) override;
  Status WriteAt(int fd, const char* data, size_t size, off_t at) override;
  Status Truncate(int fd, off_t size) override;
  Status Sync(int fd) override;
  Status MatchAccess(int fd, int like) override;
  bool Exists(const std::string& path) override;
  Status Remove(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  void SyncFolderOf(const std::string& path) override;
  Status ReadWhole(const std::string& path, std::string& bytes) override;
  Status ListFolder(const std::string& folder, std::vector<std::string>& names) override;
};

// WriteFileAtomically with every step taken through `files`: the temporary
// file made afresh, written, flushed and closed, renamed over `path`, the
// folder flushed.
Status WriteFileAtomically(LogFiles& files, const std::string& path, const std::string& bytes,
                           FileStamp* stamp = nullptr, mode_t mode = 0644);

}  // namespace quorin
