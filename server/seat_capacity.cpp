/*
 * Turns the seat count from the command line or the stored setting into a checked capacity, and
 * applies a new capacity to a live pool without taking any held seat.
 */
#include "seat_capacity.h"

#include <cerrno>

#include "paths.h"

namespace quorin {

Status ObtainSeatCapacity(const char* argument, int32_t& capacity) {
  std::string text;
  std::string source;
  // A command-line value wins. No stored value means kDefaultSeats without error, while a stored
  // but invalid value is refused like a bad argument.
  if (argument) {
    text = argument;
    source = "the command line";
  } else if (!ReadStoredSeatCount(text, source)) {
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

std::string ResizeSeatPool(SeatPool& pool, int32_t capacity) {
  const int32_t inUse = pool.capacity - pool.free;
  const int32_t old = pool.capacity;
  pool.capacity = capacity;
  // Example: capacity 10 with 3 free means 7 in use; resizing to 5 gives free -2.
  pool.free = capacity - inUse;
  std::string line = "Seat capacity re-read: " + std::to_string(old) + " -> " +
                     std::to_string(capacity) + " seats, " + std::to_string(inUse) + " in use";
  if (pool.free < 0)
    line += "; every holder keeps its seat, and no seat is lent until fewer than " +
            std::to_string(capacity) + " are held.";
  else
    line += ", " + std::to_string(pool.free) + " free.";
  return line;
}

}  // namespace quorin
