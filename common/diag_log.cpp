#include "diag_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "paths.h"
#include "system_time.h"

#ifndef QUORIN_VERSION_TEXT
#define QUORIN_VERSION_TEXT "0.0.0.0"
#endif

namespace {
const char kLogName[] = "QuorinSeatWardenLog.txt";
const char kDefaultDir[] = "/var/log/quorin";
// Bounds a line so that a hostile text (a command-line option, say) cannot
// grow the file without limit in one call.
const size_t kMaxText = 16384;
}  // namespace

std::string GetDiagLogPath() {
  const char* drive = std::getenv("SystemDrive");
  if (drive && *drive) {
    std::string d = drive;
    if (d.back() == '/') d.pop_back();
    return d + "/" + kLogName;
  }
  return std::string(kDefaultDir) + "/" + kLogName;
}

std::string FormatLogLine(const std::string& text, int year, int month, int day, int hour,
                          int minute, int second) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%02d-%02d-%02d %02d:%02d:%02d] ", year, month, day, hour,
                minute, second);
  std::string line = stamp;
  size_t n = text.size() < kMaxText ? text.size() : kMaxText;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '\r')
      line += "\\r";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  if (text.size() > kMaxText) line += "...";
  line += "\r\n";
  return line;
}

void WriteLog(const std::string& text) {
  int saved = errno;  // callers often log right after a failed call
  const char* drive = std::getenv("SystemDrive");
  if (!(drive && *drive)) mkdir(kDefaultDir, 0755);
  std::string path = GetDiagLogPath();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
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

bool GetProgramVersion(std::string& text) {
  std::string self = GetExecutablePath();
  if (self.empty()) return false;
  return GetVersionText(self, text);
}
