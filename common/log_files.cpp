#include "log_files.h"

#include <fcntl.h>

#include <cerrno>

namespace quorin {

// What both platforms do alike, over durable_file.h; the rest is in
// log_files_posix.cpp and log_files_win.cpp.
Status PosixLogFiles::Open(const std::string& path, int flags, mode_t mode, int& fd) {
  return OpenRegularFile(path, flags, fd, mode);
}

void PosixLogFiles::SyncFolderOf(const std::string& path) { SyncParentFolder(path); }

Status PosixLogFiles::ReadWhole(const std::string& path, std::string& bytes) {
  return ReadWholeFile(path, bytes);
}

Status WriteFileAtomically(LogFiles& files, const std::string& path, const std::string& bytes,
                           FileStamp* stamp, mode_t mode) {
  const std::string tmp = path + ".tmp";
  // Always a new file: whatever holds the name (a leftover, or a link a
  // stranger planted) is unlinked, never opened.
  const int fresh = O_WRONLY | O_CREAT | O_EXCL;
  int fd = -1;
  Status status = files.Open(tmp, fresh, mode, fd);
  if (status.code() == EEXIST && files.Remove(tmp).ok()) status = files.Open(tmp, fresh, mode, fd);
  if (!status.ok()) return Status::FromErrno(status.code(), "Cannot create " + tmp);
  const char* step = "write";
  status = files.WriteAt(fd, bytes.data(), bytes.size(), 0);
  if (status.ok() && !(status = files.Sync(fd)).ok()) step = "flush";
  if (status.ok() && stamp && !(status = files.Stamp(fd, *stamp)).ok()) step = "inspect";
  Status closed = files.Close(fd);
  if (status.ok() && !closed.ok()) {
    status = closed;
    step = "close";
  }
  if (!status.ok()) {
    status = Status::FromErrno(status.code(), std::string("Cannot ") + step + " " + tmp);
  } else if (!(status = files.Rename(tmp, path)).ok()) {
    status = Status::FromErrno(status.code(), "Cannot rename " + tmp + " to " + path);
  }
  if (!status.ok()) {
    files.Remove(tmp);
    return status;
  }
  files.SyncFolderOf(path);
  return Status::Ok();
}

}  // namespace quorin
