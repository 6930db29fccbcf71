#include "idle_timeout.h"

#include <sys/stat.h>

#include <climits>

#include "paths.h"

namespace quorin {

namespace {
constexpr uint32_t kDefaultMinutes = 60;
constexpr uint32_t kDefaultEnabled = 1;

// A value that is missing or not a whole number in the unsigned 32-bit range
// counts as missing.
uint32_t ReadValue(const std::string& file, const char* key, uint32_t fallback) {
  std::string text;
  long long value = 0;
  if (!ReadSettingValue(file, key, text) || !ParseWholeNumber(text, 0, UINT32_MAX, value))
    return fallback;
  return static_cast<uint32_t>(value);
}
}  // namespace

std::string GetIdleTimeoutFile() { return GetAdminSettingsDir() + "/security.conf"; }

bool GetIdleTimeoutStamp(FileStamp& stamp) {
  stamp = FileStamp{};
  struct stat st {};
  if (stat(GetIdleTimeoutFile().c_str(), &st) == 0) {
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
  }
  return true;
}

int32_t ReadIdleTimeout(uint32_t* minutes) {
  std::string file = GetIdleTimeoutFile();
  uint32_t stored = ReadValue(file, "IdleTimeout", kDefaultMinutes);
  uint32_t enabled = ReadValue(file, "EnableTimeout", kDefaultEnabled);
  if (minutes) *minutes = stored;
  if (enabled == 0) return -1;
  // A stored minute count above the signed range would otherwise turn into a
  // negative value, which workstations read as "switched off".
  return stored > INT32_MAX ? INT32_MAX : static_cast<int32_t>(stored);
}

Status WriteIdleTimeout(uint32_t minutes, uint32_t enabled) {
  return WriteSettingValues(GetIdleTimeoutFile(), {{"IdleTimeout", std::to_string(minutes)},
                                                   {"EnableTimeout", std::to_string(enabled)}});
}

}  // namespace quorin
