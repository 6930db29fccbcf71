// The seat capacity's stored value on Windows: the REG_DWORD value "Seats"
// of HKEY_LOCAL_MACHINE\SOFTWARE\Quorin\SeatWarden, which only
// administrators may change.
#include <windows.h>

#include "seat_capacity.h"

namespace quorin {

namespace {
const char kSeatKey[] = "SOFTWARE\\Quorin\\SeatWarden";
}  // namespace

std::string GetSeatConfigFile() { return std::string("HKEY_LOCAL_MACHINE\\") + kSeatKey; }

bool ReadStoredSeatCount(std::string& text, std::string& source) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kSeatKey, "Seats", RRF_RT_ANY, &type, &value, &size) !=
      ERROR_SUCCESS)
    return false;
  source = GetSeatConfigFile() + "\\Seats";
  // Only a REG_DWORD holds a count; anything else is shown as it is refused.
  text = type == REG_DWORD && size == sizeof value ? std::to_string(value) : "(not a REG_DWORD)";
  return true;
}

}  // namespace quorin
