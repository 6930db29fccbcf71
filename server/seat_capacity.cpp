#include "seat_capacity.h"

#include <cerrno>

#include "paths.h"

namespace quorin {

std::string GetSeatConfigFile() { return GetSettingsDir() + "/seatwarden.conf"; }

Status ObtainSeatCapacity(const char* argument, int32_t& capacity) {
  std::string text;
  std::string source;
  if (argument) {
    text = argument;
    source = "the command line";
  } else if (ReadSettingValue(GetSeatConfigFile(), "Seats", text)) {
    source = GetSeatConfigFile();
  } else {
    capacity = kDefaultSeats;
    return Status::Ok();
  }
  long long value = 0;
  if (!ParseWholeNumber(text, 0, kMaxSeats, value)) {
    return Status::Error(EINVAL, "Invalid seat count \"" + text + "\" in " + source +
                                     ": expected a whole number from 0 to " +
                                     std::to_string(kMaxSeats) + ".");
  }
  capacity = static_cast<int32_t>(value);
  return Status::Ok();
}

}  // namespace quorin
