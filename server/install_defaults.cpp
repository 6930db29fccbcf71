#include "install_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diag_log.h"
#include "idle_timeout.h"
#include "log_names.h"
#include "paths.h"
#include "seat_capacity.h"

namespace {
std::string DirectoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Creates `file` with `text` unless it exists already.
bool CreateIfMissing(const std::string& file, const std::string& text, std::string& path,
                     int& code) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return true;
    path = file;
    code = errno;
    return false;
  }
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlink(file.c_str());
    path = file;
    code = e;
  }
  return ok;
}
}  // namespace

bool MakeDirectories(const std::string& dir, int& code) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    code = ENOTDIR;
    return false;
  }
  std::string parent = DirectoryOf(dir);
  if (parent != dir && !MakeDirectories(parent, code)) return false;
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    code = errno;
    return false;
  }
  return true;
}

bool CreateDefaultSettings(std::string& path, int& code) {
  std::string dir = GetSettingsDir();
  if (!MakeDirectories(dir, code)) {
    path = dir;
    return false;
  }
  return CreateIfMissing(GetIdleTimeoutFile(), "IdleTimeout=60\nEnableTimeout=1\n", path, code) &&
         CreateIfMissing(GetSeatConfigFile(), "Seats=" + std::to_string(kDefaultSeats) + "\n",
                         path, code);
}

bool CreateLogFolders(std::string& path, int& code) {
  for (const std::string& dir : {GetLogFolder(false), DirectoryOf(GetDiagLogPath())}) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (!MakeDirectories(d, code)) {
      path = d;
      return false;
    }
  }
  return true;
}
