#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

Status KeepFileAside(const std::string& path, std::string& asidePath) {
  struct stat original {};
  if (lstat(path.c_str(), &original) != 0) return Status::FromErrno(errno, "Cannot find " + path);
  // Folders, links, FIFOs and devices are renamed as they are (a rename
  // follows nothing): a second hard link is only for regular files, whose
  // name must stay until they are replaced.
  const bool regular = S_ISREG(original.st_mode);
  const SystemTime now = GetLocalTime();
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = AsideName(path, now, n);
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
  const std::string original = AsideOriginal(asidePath);
  struct stat a {}, b {};
  if (lstat(asidePath.c_str(), &a) == 0 && lstat(original.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
      a.st_dev == b.st_dev)
    unlink(asidePath.c_str());
}

}  // namespace quorin
