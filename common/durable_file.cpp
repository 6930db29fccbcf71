#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "log_files.h"
#include "system_time.h"

namespace quorin {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncFolder(const std::string& path) { SyncParentFolder(path); }

}  // namespace

void SyncParentFolder(const std::string& path) {
  int dfd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  fsync(dfd);
  close(dfd);
}

Status OpenRegularFile(const std::string& path, int flags, int& fd, mode_t mode) {
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno(errno, "Cannot open " + path);
  struct stat st {};
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  // A file written in place has this one name: a second hard link may be
  // someone else's file planted under it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writes && st.st_nlink != 1)) {
    close(fd);
    fd = -1;
    return Status::FromErrno(EINVAL, "Cannot open " + path);
  }
  return Status::Ok();
}

Status ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  int fd = -1;
  if (Status opened = OpenRegularFile(path, O_RDONLY, fd); !opened.ok()) {
    if (opened.code() == EINVAL) return Status::Error(EINVAL, path + " is not a regular file");
    return opened;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    Status status = Status::FromErrno(errno, "Cannot inspect " + path);
    close(fd);
    return status;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  if (size > kMaxWholeFileBytes) {
    close(fd);
    return TooLargeToReadWhole(path, size);
  }
  bytes.reserve(size);
  char buf[65536];
  while (bytes.size() < size) {
    ssize_t r = read(fd, buf, std::min(sizeof buf, size - bytes.size()));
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

Status KeepFileAside(const std::string& path, std::string& asidePath) {
  struct stat original {};
  if (lstat(path.c_str(), &original) != 0) return Status::FromErrno(errno, "Cannot find " + path);
  // Folders, links, FIFOs and devices are renamed as they are (a rename
  // follows nothing): a second hard link is only for regular files, whose
  // name must stay until they are replaced.
  const bool regular = S_ISREG(original.st_mode);
  SystemTime now = GetLocalTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, ".unreadable-%04d%02d%02d-%02d%02d%02d", now.year, now.month,
                now.day, now.hour, now.minute, now.second);
  for (int n = 0; n < 1000; ++n) {
    std::string candidate = path + stamp;
    if (n > 0) candidate += "-" + std::to_string(n);
    // A second link leaves the original name in place until the new file
    // replaces it atomically; a rename is the fallback where links are not
    // supported.
    if (regular && link(path.c_str(), candidate.c_str()) == 0) {
      asidePath = candidate;
      SyncFolder(path);
      return Status::Ok();
    }
    if (regular && errno == EEXIST) continue;
    if (regular && errno != EPERM && errno != ENOTSUP && errno != EMLINK)
      return Status::FromErrno(errno, "Cannot link " + path + " to " + candidate);
    struct stat st {};
    if (lstat(candidate.c_str(), &st) == 0) continue;
    if (rename(path.c_str(), candidate.c_str()) != 0)
      return Status::FromErrno(errno, "Cannot rename " + path + " to " + candidate);
    asidePath = candidate;
    SyncFolder(path);
    return Status::Ok();
  }
  return Status::Error(EEXIST, "Every name to keep " + path + " aside under is taken");
}

void DropAsideName(const std::string& asidePath) {
  // Only valid for a link: after a fallback rename the original name is gone
  // and the aside file is the only copy.
  std::string original = asidePath.substr(0, asidePath.rfind(".unreadable-"));
  struct stat a {}, b {};
  if (lstat(asidePath.c_str(), &a) == 0 && lstat(original.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
      a.st_dev == b.st_dev)
    unlink(asidePath.c_str());
}

}  // namespace quorin
