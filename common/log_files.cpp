#include "log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorin {

int PosixLogFiles::Open(const std::string& path, int flags, mode_t mode) {
  return OpenRegularFile(path, flags, mode);
}

bool PosixLogFiles::Close(int fd) { return close(fd) == 0; }

bool PosixLogFiles::Stamp(int fd, FileStamp& stamp) { return GetFileStamp(fd, stamp); }

bool PosixLogFiles::ReadAt(int fd, std::string& data, size_t size, off_t at) {
  return ReadExactlyAt(fd, data, size, at);
}

bool PosixLogFiles::WriteAt(int fd, const char* data, size_t size, off_t at) {
  return WriteAllAt(fd, data, size, at);
}

bool PosixLogFiles::Truncate(int fd, off_t size) { return ftruncate(fd, size) == 0; }

bool PosixLogFiles::Sync(int fd) { return fdatasync(fd) == 0; }

bool PosixLogFiles::Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool PosixLogFiles::Remove(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

void PosixLogFiles::SyncFolderOf(const std::string& path) { SyncParentFolder(path); }

bool PosixLogFiles::ReadWhole(const std::string& path, std::string& bytes) {
  return ReadWholeFile(path, bytes);
}

bool PosixLogFiles::ListFolder(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  names.clear();
  while (const dirent* e = readdir(dir)) {
    std::string name(e->d_name);
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  return true;
}

}  // namespace quorin
