#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "system_time.h"

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t w = write(fd, data, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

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

bool WriteAllAt(int fd, const char* data, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    ssize_t w = pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool ReadExactlyAt(int fd, std::string& data, size_t size, off_t at) {
  data.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t r = pread(fd, data.data() + done, size - done, at + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool GetFileStamp(int fd, FileStamp& stamp) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeSec = st.st_mtim.tv_sec;
  stamp.mtimeNsec = st.st_mtim.tv_nsec;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (r == 0) break;
    bytes.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return true;
}

Status WriteFileAtomically(const std::string& path, const std::string& bytes, FileStamp* stamp,
                           mode_t mode) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Status::FromErrno(errno, "Cannot create " + tmp);
  const char* step = "write";
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  if (ok && !(ok = fsync(fd) == 0)) step = "flush";
  if (ok && stamp && !(ok = GetFileStamp(fd, *stamp))) step = "inspect";
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    step = "close";
    saved = errno;
  }
  Status status;
  if (!ok) {
    status = Status::FromErrno(saved, std::string("Cannot ") + step + " " + tmp);
  } else if (rename(tmp.c_str(), path.c_str()) != 0) {
    status = Status::FromErrno(errno, "Cannot rename " + tmp + " to " + path);
  }
  if (!status.ok()) {
    unlink(tmp.c_str());
    return status;
  }
  SyncFolder(path);
  return status;
}

bool KeepFileAside(const std::string& path, std::string& asidePath) {
  struct stat original {};
  if (stat(path.c_str(), &original) != 0) return false;
  if (!S_ISREG(original.st_mode)) {
    errno = EISDIR;  // only files are moved out of the way, never folders
    return false;
  }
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
    if (link(path.c_str(), candidate.c_str()) == 0) {
      asidePath = candidate;
      SyncFolder(path);
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return false;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0) continue;
    if (rename(path.c_str(), candidate.c_str()) != 0) return false;
    asidePath = candidate;
    SyncFolder(path);
    return true;
  }
  errno = EEXIST;
  return false;
}

void DropAsideName(const std::string& asidePath) {
  // Only valid for a link: after a fallback rename the original name is gone
  // and the aside file is the only copy.
  std::string original = asidePath.substr(0, asidePath.rfind(".unreadable-"));
  struct stat a {}, b {};
  if (stat(asidePath.c_str(), &a) == 0 && stat(original.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
      a.st_dev == b.st_dev)
    unlink(asidePath.c_str());
}
