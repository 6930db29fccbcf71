// PosixLogFiles: the log files' operations as Linux system calls.
#include "log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorin {

Status PosixLogFiles::Close(int fd) {
  if (close(fd) != 0) return Status::FromErrno(errno, "Cannot close a log file");
  return Status::Ok();
}

Status PosixLogFiles::Stamp(int fd, FileStamp& stamp) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Status::FromErrno(errno, "Cannot inspect a log file");
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeSec = st.st_mtim.tv_sec;
  stamp.mtimeNsec = st.st_mtim.tv_nsec;
  return Status::Ok();
}

// Exactly `size` bytes at `at`, retried after interruptions; the end of the
// file first is a failure (EIO).
Status PosixLogFiles::ReadAt(int fd, std::string& data, size_t size, off_t at) {
  data.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t r = pread(fd, data.data() + done, size - done, at + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      const int err = r < 0 ? errno : EIO;
      return Status::FromErrno(err, "Cannot read " + std::to_string(size) + " bytes at " +
                                        std::to_string(at) + " of a log file");
    }
    done += static_cast<size_t>(r);
  }
  return Status::Ok();
}

// All of `data` at `at`, retried after interruptions.
Status PosixLogFiles::WriteAt(int fd, const char* data, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    ssize_t w = pwrite(fd, data + done, size - done, at + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      const int err = errno;
      return Status::FromErrno(err, "Cannot write " + std::to_string(size) + " bytes at " +
                                        std::to_string(at) + " of a log file");
    }
    done += static_cast<size_t>(w);
  }
  return Status::Ok();
}

Status PosixLogFiles::Truncate(int fd, off_t size) {
  if (ftruncate(fd, size) != 0) return Status::FromErrno(errno, "Cannot cut a log file short");
  return Status::Ok();
}

Status PosixLogFiles::Sync(int fd) {
  if (fdatasync(fd) != 0) return Status::FromErrno(errno, "Cannot flush a log file");
  return Status::Ok();
}

Status PosixLogFiles::MatchAccess(int fd, int like) {
  struct stat want {}, have {};
  if (fstat(like, &want) != 0 || fstat(fd, &have) != 0)
    return Status::FromErrno(errno, "Cannot inspect a log file");
  // Only root may give a file away; anyone may pass it to a group of their
  // own. Otherwise the file stays the process's own.
  if ((have.st_uid != want.st_uid || have.st_gid != want.st_gid) &&
      fchown(fd, want.st_uid, want.st_gid) != 0 && have.st_gid != want.st_gid)
    (void)fchown(fd, static_cast<uid_t>(-1), want.st_gid);
  // After the owner, since a change of owner clears some of the bits.
  if (fchmod(fd, want.st_mode & 0777) != 0)
    return Status::FromErrno(errno, "Cannot set the permissions of a log file");
  return Status::Ok();
}

bool PosixLogFiles::Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

Status PosixLogFiles::Remove(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    return Status::FromErrno(errno, "Cannot remove " + path);
  return Status::Ok();
}

Status PosixLogFiles::Rename(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0)
    return Status::FromErrno(errno, "Cannot rename " + from + " to " + to);
  return Status::Ok();
}

Status PosixLogFiles::ListFolder(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return Status::FromErrno(errno, "Cannot list " + folder);
  names.clear();
  while (const dirent* e = readdir(dir)) {
    std::string name(e->d_name);
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  return Status::Ok();
}

}  // namespace quorin
