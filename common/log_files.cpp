/*
 * Reads whole files and replaces files atomically. New content goes to a fresh sibling named path
 * plus ".tmp", which is written, flushed and closed, then renamed over the target, and the folder
 * is flushed. The PosixLogFiles methods here pass through to durable_file.h. The path-only
 * WriteFileAtomically runs through a PosixLogFiles, so every step goes through the LogFiles
 * interface. AsideName and AsideOriginal build and undo the name of a file set aside.
 */
#include "log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "system_time.h"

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

Status ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = -1;
  if (Status opened = OpenRegularFile(path, O_RDONLY, fd); !opened.ok()) {
    // EINVAL from the opener means the path exists but is not a regular file, so the message says
    // so instead of reporting a generic open failure.
    if (opened.code() == EINVAL) return Status::Error(EINVAL, path + " is not a regular file");
    return opened;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    Status status = Status::FromErrno(errno, "Cannot inspect " + path);
    close(fd);
    return status;
  }
  // The size is fixed once from fstat. A file that grows meanwhile is read only up to this size;
  // one that shrinks ends the loop at end of file (r == 0) with fewer bytes and still succeeds.
  const size_t size = static_cast<size_t>(st.st_size);
  if (size > kMaxWholeFileBytes) {
    close(fd);
    return TooLargeToReadWhole(path, size);
  }
  bytes.reserve(size);
  char buf[65536];
  while (bytes.size() < size) {
    const auto r = read(fd, buf, static_cast<unsigned>(std::min(sizeof buf, size - bytes.size())));
    if (r < 0) {
      if (errno == EINTR) continue;
      Status status = Status::FromErrno(errno, "Cannot read " + path);
      close(fd);
      return status;
    }
    if (r == 0) break;
    bytes.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return Status::Ok();
}

Status WriteFileAtomically(const std::string& path, const std::string& bytes, FileStamp* stamp,
                           mode_t mode) {
  PosixLogFiles files;
  return WriteFileAtomically(files, path, bytes, stamp, mode);
}

// The stamp is the caller's time to the second. An n above zero adds "-n", so two files set aside
// in the same second get distinct names.
std::string AsideName(const std::string& path, const SystemTime& when, int n) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, ".unreadable-%04d%02d%02d-%02d%02d%02d", when.year,
                when.month, when.day, when.hour, when.minute, when.second);
  std::string name = path + stamp;
  if (n > 0) name += "-" + std::to_string(n);
  return name;
}

std::string AsideOriginal(const std::string& asidePath) {
  // Cuts at the last ".unreadable-" marker. A name without the marker comes back whole, since
  // substr(0, npos) takes everything.
  return asidePath.substr(0, asidePath.rfind(".unreadable-"));
}

Status WriteFileAtomically(LogFiles& files, const std::string& path, const std::string& bytes,
                           FileStamp* stamp, mode_t mode) {
  const std::string tmp = path + ".tmp";
  // Always a new file: whatever holds the name (a leftover, or a link a
  // stranger planted) is unlinked, never opened.
  const int fresh = O_WRONLY | O_CREAT | O_EXCL;
  int fd = -1;
  Status status = files.Open(tmp, fresh, mode, fd);
  // Only one retry: the leftover name is removed and the exclusive create is tried again, so a
  // second EEXIST fails.
  if (status.code() == EEXIST && files.Remove(tmp).ok()) status = files.Open(tmp, fresh, mode, fd);
  if (!status.ok()) return Status::FromErrno(status.code(), "Cannot create " + tmp);
  // step names the first call that failed, for the message; once status has failed, the later
  // write-side calls are skipped.
  const char* step = "write";
  status = files.WriteAt(fd, bytes.data(), bytes.size(), 0);
  if (status.ok() && !(status = files.Sync(fd)).ok()) step = "flush";
  // The stamp is taken through the open descriptor after the flush, so it describes the written
  // file that the rename then puts at path.
  if (status.ok() && stamp && !(status = files.Stamp(fd, *stamp)).ok()) step = "inspect";
  // Close runs even after a failure, so the descriptor is never left open; its error counts only
  // when every earlier step succeeded.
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
  // Any failure, the rename's included, removes the temporary file, so no partial file stays
  // behind.
  if (!status.ok()) {
    files.Remove(tmp);
    return status;
  }
  // This comes only after a successful rename, making the new name durable; a failure here is not
  // reported.
  files.SyncFolderOf(path);
  return Status::Ok();
}

}  // namespace quorin
