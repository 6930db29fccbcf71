// The idle-time-out setting in the Windows registry: the REG_DWORD values
// "IdleTimeout" and "EnableTimeout" of HKEY_USERS\.DEFAULT\Software\security,
// one key for every user and for the service account. The key is opened and
// closed around each read and write; nothing is cached.
#include "idle_timeout.h"

#include <windows.h>

#include <climits>

#include "win32_errno_win.h"

namespace quorin {

namespace {
constexpr uint32_t kDefaultMinutes = 60;
constexpr uint32_t kDefaultEnabled = 1;
const char kSubkey[] = ".DEFAULT\\Software\\security";

// The value's first four bytes as an unsigned number, whatever its stored
// type; the fallback when it is missing or longer than four bytes.
uint32_t ReadValue(HKEY key, const char* name, uint32_t fallback) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      size == 0)
    return fallback;
  return value;
}

}  // namespace

std::string GetIdleTimeoutFile() { return std::string("HKEY_USERS\\") + kSubkey; }

bool GetIdleTimeoutStamp(FileStamp& stamp) {
  stamp = FileStamp{};
  return false;
}

int32_t ReadIdleTimeout(uint32_t* minutes) {
  uint32_t stored = kDefaultMinutes;
  uint32_t enabled = kDefaultEnabled;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_USERS, kSubkey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    stored = ReadValue(key, "IdleTimeout", kDefaultMinutes);
    enabled = ReadValue(key, "EnableTimeout", kDefaultEnabled);
    RegCloseKey(key);
  }
  if (minutes) *minutes = stored;
  if (enabled == 0) return -1;
  // A stored minute count above the signed range would otherwise turn into a
  // negative value, which workstations read as "switched off".
  return stored > INT32_MAX ? INT32_MAX : static_cast<int32_t>(stored);
}

Status WriteIdleTimeout(uint32_t minutes, uint32_t enabled) {
  HKEY key = nullptr;
  // The key is never created here.
  LONG opened = RegOpenKeyExA(HKEY_USERS, kSubkey, 0, KEY_ALL_ACCESS, &key);
  if (opened != ERROR_SUCCESS)
    return Win32Failure("Cannot open the registry key " + GetIdleTimeoutFile(),
                        static_cast<DWORD>(opened));
  const DWORD m = minutes, e = enabled;
  LONG written =
      RegSetValueExA(key, "IdleTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m), sizeof m);
  const char* value = "IdleTimeout";
  if (written == ERROR_SUCCESS) {
    value = "EnableTimeout";
    written = RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&e), sizeof e);
  }
  RegCloseKey(key);
  if (written != ERROR_SUCCESS)
    return Win32Failure("Cannot write " + GetIdleTimeoutFile() + "\\" + value,
                        static_cast<DWORD>(written));
  return Status::Ok();
}

}  // namespace quorin
