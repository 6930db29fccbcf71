// The seat capacity's stored value on Linux: "Seats=N" in seatwarden.conf.
#include "paths.h"
#include "seat_capacity.h"

namespace quorin {

std::string GetSeatConfigFile() { return GetSettingsDir() + "/seatwarden.conf"; }

bool ReadStoredSeatCount(std::string& text, std::string& source) {
  if (!ReadSettingValue(GetSeatConfigFile(), "Seats", text)) return false;
  source = GetSeatConfigFile();
  return true;
}

}  // namespace quorin
