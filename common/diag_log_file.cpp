// The diagnostic log's file on Linux: where it is, how a line is appended,
// rotation, and the version fixed at build time.
#include "diag_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "durable_file.h"
#include "paths.h"
#include "system_time.h"

#ifndef QUORIN_VERSION_TEXT
#define QUORIN_VERSION_TEXT "0.0.0.0"
#endif

namespace quorin {

namespace {
const char kLogName[] = "QuorinSeatWardenLog.txt";
const char kDefaultDir[] = QUORIN_DEFAULT_DIAG_DIR;
// The file is rotated once it passes this size: the current file becomes
// ".1", ".1" becomes ".2" and so on; the oldest generation goes.
const off_t kRotateBytes = off_t{8} << 20;
const int kGenerations = 3;

// Opens the log for appending: never through a symbolic link, never a FIFO
// or device (which could block every writer), only a regular file with no
// other name (a hard link could be anybody's file). -1 with `planted` set
// when something else holds the name.
int OpenLogFile(const std::string& path, bool& planted) {
  planted = false;
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0660);
  if (fd >= 0) {
    // The group (the console's users) appends too, whatever the umask took.
    fchmod(fd, 0660);
  } else {
    fd = open(path.c_str(), flags);
  }
  if (fd < 0) {
    planted = errno == ELOOP || errno == EISDIR || errno == ENXIO;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    planted = true;
    close(fd);
    return -1;
  }
  return fd;
}

// Something planted under the log's name is renamed aside, never opened or
// followed, and a fresh log takes the name; its first line says so. -1 when
// the name cannot be freed.
int OpenLogFileSettingAside(const std::string& path) {
  bool planted = false;
  int fd = OpenLogFile(path, planted);
  if (fd >= 0 || !planted) return fd;
  std::string aside;
  if (!KeepFileAside(path, aside).ok()) return -1;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) unlink(path.c_str());  // a second link of a regular file
  fd = OpenLogFile(path, planted);
  if (fd < 0) return -1;
  SystemTime now = GetLocalTime();
  std::string line = FormatLogLine(path + " was not a file of its own; it is kept as " + aside +
                                       " and a new log takes its name",
                                   now.year, now.month, now.day, now.hour, now.minute, now.second);
  ssize_t w = write(fd, line.data(), line.size());
  (void)w;
  return fd;
}

void Rotate(const std::string& path) {
  for (int g = kGenerations - 1; g >= 1; --g)
    rename((path + "." + std::to_string(g)).c_str(), (path + "." + std::to_string(g + 1)).c_str());
  rename(path.c_str(), (path + ".1").c_str());
}
}  // namespace

std::string GetDiagLogPath() {
  const char* drive = std::getenv("SystemDrive");
  if (drive && *drive) {
    std::string d = drive;
    if (d.back() == '/') d.pop_back();
    return d + "/" + kLogName;
  }
  // The service's LogsDirectory=, when systemd names one.
  const char* logs = std::getenv("LOGS_DIRECTORY");
  if (logs && *logs && !std::strchr(logs, ':')) return std::string(logs) + "/" + kLogName;
  return std::string(kDefaultDir) + "/" + kLogName;
}

void WriteLogUnrationed(const std::string& text) {
  int saved = errno;  // callers often log right after a failed call
  const char* drive = std::getenv("SystemDrive");
  const char* logs = std::getenv("LOGS_DIRECTORY");
  if (!(drive && *drive) && !(logs && *logs)) CreateFolderPath(kDefaultDir, 0775);
  std::string path = GetDiagLogPath();
  int fd = OpenLogFileSettingAside(path);
  struct stat info {};
  if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size >= kRotateBytes) {
    // Another writer may rotate at the same moment; renames are atomic, so
    // at worst one generation is shifted twice.
    close(fd);
    Rotate(path);
    fd = OpenLogFileSettingAside(path);
  }
  if (fd < 0) {
    // The name could not be freed (or the folder is gone): the line goes
    // to standard error instead.
    std::fprintf(stderr, "%s\n", text.substr(0, kMaxLogText).c_str());
  } else {
    SystemTime st = GetLocalTime();
    std::string line = FormatLogLine(text, st.year, st.month, st.day, st.hour, st.minute, st.second);
    ssize_t w;
    do {
      w = write(fd, line.data(), line.size());
    } while (w < 0 && errno == EINTR);
    close(fd);
  }
  errno = saved;
}

bool GetVersionText(const std::string& path, std::string& text) {
  std::string self = GetExecutablePath();
  if (self.empty() || path != self) return false;
  text = QUORIN_VERSION_TEXT;
  return true;
}

}  // namespace quorin
