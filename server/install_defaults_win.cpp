// What -install leaves on a Windows machine besides the service: the
// registry key of the idle time-out with its two values (the console can
// only write into an existing key), the key of the seat capacity, and the
// log folder beside the program. Values already there are never touched,
// so a reinstall keeps the administrator's settings.
#include "install_defaults.h"

#include <windows.h>

#include <cerrno>
#include <initializer_list>
#include <utility>

#include "error_text.h"
#include "log_names.h"
#include "paths.h"
#include "seat_capacity.h"
#include "win32_errno_win.h"

namespace quorin {

namespace {

Status CannotCreate(const std::string& what, LONG code) {
  return Status::Error(ErrnoFromWin32(static_cast<DWORD>(code)),
                       "Unable to create " + what + " - " + ErrorCodeText(code));
}

// Creates `subkey` under `root` and sets each value that is missing.
Status CreateKeyWithDefaults(HKEY root, const char* rootName, const char* subkey,
                             std::initializer_list<std::pair<const char*, DWORD>> values) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr);
  const std::string name = std::string(rootName) + "\\" + subkey;
  if (rc != ERROR_SUCCESS) return CannotCreate(name, rc);
  for (const auto& [value, data] : values) {
    if (RegQueryValueExA(key, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) continue;
    rc = RegSetValueExA(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    if (rc != ERROR_SUCCESS) {
      RegCloseKey(key);
      return CannotCreate(name + "\\" + value, rc);
    }
  }
  RegCloseKey(key);
  return Status::Ok();
}

}  // namespace

Status CreateDefaultSettings() {
  Status status = CreateKeyWithDefaults(HKEY_USERS, "HKEY_USERS", ".DEFAULT\\Software\\security",
                                        {{"IdleTimeout", 60}, {"EnableTimeout", 1}});
  if (!status.ok()) return status;
  return CreateKeyWithDefaults(HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE",
                               "SOFTWARE\\Quorin\\SeatWarden",
                               {{"Seats", static_cast<DWORD>(kDefaultSeats)}});
}

Status CreateLogFolders() {
  const std::string folder = GetLogFolder(false);
  if (Status made = CreateFolderPath(folder, 0); !made.ok())
    return Status::Error(made.code(), "Unable to create " + folder + " - " + made.message());
  return Status::Ok();
}

}  // namespace quorin
