#include "install_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

Status CannotCreate(const std::string& path, int code) {
  return Status::Error(code, "Unable to create " + path + " - " + std::strerror(code));
}

// Creates `file` with `text` unless it exists already.
Status CreateIfMissing(const std::string& file, const std::string& text) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? Status::Ok() : CannotCreate(file, errno);
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok) return Status::Ok();
  unlink(file.c_str());
  return CannotCreate(file, e);
}

// mkdir -p; ok when the directory exists afterwards.
Status MakeDirectories(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? Status::Ok() : CannotCreate(dir, ENOTDIR);
  std::string parent = DirectoryOf(dir);
  if (parent != dir) {
    Status status = MakeDirectories(parent);
    if (!status.ok()) return status;
  }
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return CannotCreate(dir, errno);
  return Status::Ok();
}
}  // namespace

Status CreateDefaultSettings() {
  Status status = MakeDirectories(GetSettingsDir());
  if (status.ok()) status = CreateIfMissing(GetIdleTimeoutFile(), "IdleTimeout=60\nEnableTimeout=1\n");
  if (status.ok())
    status = CreateIfMissing(GetSeatConfigFile(), "Seats=" + std::to_string(kDefaultSeats) + "\n");
  return status;
}

Status CreateLogFolders() {
  for (const std::string& dir : {GetLogFolder(false), DirectoryOf(GetDiagLogPath())}) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    Status status = MakeDirectories(d);
    if (!status.ok()) return status;
  }
  return Status::Ok();
}
