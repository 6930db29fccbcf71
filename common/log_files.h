// LogFiles: the file operations the day-log writer performs, behind one
// narrow interface, so that tests can stand in for the disk (a test double
// that stops the process at a chosen write, as a crash would, or one that
// fails a chosen call). PosixLogFiles is the real thing.
//
// Every call reports failure by a false result (or -1) with errno set, as
// the system calls they stand for. Implementations are stateless or keep
// their own state; the writer owns none of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "durable_file.h"

namespace quorin {

class LogFiles {
 public:
  virtual ~LogFiles() = default;

  // open(2); -1 with errno on failure.
  virtual int Open(const std::string& path, int flags, mode_t mode) = 0;
  // close(2).
  virtual bool Close(int fd) = 0;
  virtual bool Stamp(int fd, FileStamp& stamp) = 0;
  // Exactly `size` bytes at `at`; fails at the end of the file.
  virtual bool ReadAt(int fd, std::string& data, size_t size, off_t at) = 0;
  // All `size` bytes at `at`.
  virtual bool WriteAt(int fd, const char* data, size_t size, off_t at) = 0;
  virtual bool Truncate(int fd, off_t size) = 0;
  // Flushes the file's data to the disk.
  virtual bool Sync(int fd) = 0;
  // True when `path` names anything, or when that cannot be told.
  virtual bool Exists(const std::string& path) = 0;
  // unlink(2); a name that is already gone counts as removed.
  virtual bool Remove(const std::string& path) = 0;
  // Flushes the folder holding `path`, so that a name made or removed there
  // survives a power loss; failures only weaken durability.
  virtual void SyncFolderOf(const std::string& path) = 0;
  virtual bool ReadWhole(const std::string& path, std::string& bytes) = 0;
  // Names in `folder` (not "." or "..").
  virtual bool ListFolder(const std::string& folder, std::vector<std::string>& names) = 0;
};

class PosixLogFiles : public LogFiles {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override;
  bool Close(int fd) override;
  bool Stamp(int fd, FileStamp& stamp) override;
  bool ReadAt(int fd, std::string& data, size_t size, off_t at) override;
  bool WriteAt(int fd, const char* data, size_t size, off_t at) override;
  bool Truncate(int fd, off_t size) override;
  bool Sync(int fd) override;
  bool Exists(const std::string& path) override;
  bool Remove(const std::string& path) override;
  void SyncFolderOf(const std::string& path) override;
  bool ReadWhole(const std::string& path, std::string& bytes) override;
  bool ListFolder(const std::string& folder, std::vector<std::string>& names) override;
};

}  // namespace quorin
