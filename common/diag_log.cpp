/*
 * Builds and rations diagnostic lines. FormatLogLine makes the stamped, escaped and length-capped
 * line. WriteLog counts lines in one-minute windows under a mutex, and only counts those past the
 * ration. The count held back is written as one unrationed line when a window closes, through
 * SetLogRation, FlushLogRation or the next WriteLog, always after the lock is released.
 */
#include "diag_log.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "health_counters.h"
#include "paths.h"
#include "system_time.h"

namespace quorin {

std::string FormatLogLine(const std::string& text, int year, int month, int day, int hour,
                          int minute, int second) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%02d-%02d-%02d %02d:%02d:%02d] ", year, month, day, hour,
                minute, second);
  std::string line = stamp;
  // Only the first kMaxLogText characters are kept; an escaped CR or LF takes two characters, so
  // the line can grow past that.
  size_t n = text.size() < kMaxLogText ? text.size() : kMaxLogText;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '\r')
      line += "\\r";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  if (text.size() > kMaxLogText) line += "...";
  line += "\r\n";
  return line;
}

namespace {

// The ration's state, read and changed only under g_rationMutex.
std::mutex g_rationMutex;
unsigned g_perMinute = 0;
long long g_windowStartMs = 0;
unsigned g_used = 0;
unsigned long long g_heldBack = 0;

// Ends the ration's window when a minute has passed; the number held back
// in it, which the caller writes outside the lock.
unsigned long long CloseWindowIfDue(long long now) {
  // A window started at 1000 ms closes at 61000 ms, since 60000 is not below 60000.
  if (now - g_windowStartMs < 60000) return 0;
  unsigned long long held = g_heldBack;
  g_windowStartMs = now;
  g_used = 0;
  g_heldBack = 0;
  return held;
}

void WriteHeldBack(unsigned long long held) {
  if (held > 0)
    WriteLogUnrationed(std::to_string(held) +
                       " more diagnostic lines were held back in the last minute.");
}

}  // namespace

void SetLogRation(unsigned perMinute) {
  unsigned long long held;
  {
    std::lock_guard<std::mutex> lock(g_rationMutex);
    held = g_heldBack;
    g_perMinute = perMinute;
    g_windowStartMs = MonotonicMs();
    g_used = 0;
    g_heldBack = 0;
  }
  WriteHeldBack(held);
}

void FlushLogRation() {
  unsigned long long held;
  {
    std::lock_guard<std::mutex> lock(g_rationMutex);
    // With no ration set, nothing is ever held back.
    if (g_perMinute == 0) return;
    held = CloseWindowIfDue(MonotonicMs());
  }
  WriteHeldBack(held);
}

void WriteLog(const std::string& text) {
  unsigned long long held = 0;
  {
    std::lock_guard<std::mutex> lock(g_rationMutex);
    if (g_perMinute > 0) {
      held = CloseWindowIfDue(MonotonicMs());
      // With a ration of 10, the eleventh line of a window is only counted.
      if (g_used >= g_perMinute) {
        ++g_heldBack;
        Health().diagnosticLinesHeldBack.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      ++g_used;
    }
  }
  // The held-back summary goes first, so it precedes the line that closed the window.
  WriteHeldBack(held);
  WriteLogUnrationed(text);
}

bool GetProgramVersion(std::string& text) {
  std::string self = GetExecutablePath();
  if (self.empty()) return false;
  return GetVersionText(self, text);
}

}  // namespace quorin
