// Where the seat capacity comes from: the "-debug N" argument when given,
// else the line "Seats=N" of seatwarden.conf in the settings directory (on
// Windows the REG_DWORD value "Seats" of the key SeatWarden in
// HKEY_LOCAL_MACHINE\SOFTWARE\Quorin), else kDefaultSeats. Any count that is
// not a whole number from 0 to kMaxSeats is refused with a message for the
// administrator.
#pragma once

#include <cstdint>
#include <string>

#include "session_registry.h"
#include "status.h"

namespace quorin {

constexpr int32_t kDefaultSeats = 10;
constexpr int32_t kMaxSeats = 100000;

std::string GetSeatConfigFile();

// The stored seat count as text and where it was found (for messages);
// false when none is stored (seat_store.cpp, seat_store_win.cpp).
bool ReadStoredSeatCount(std::string& text, std::string& source);

// `argument` is the seat text from the command line, or nullptr when none was
// given. A refused count is an EINVAL status whose message is the text for
// the administrator; `capacity` is then untouched.
Status ObtainSeatCapacity(const char* argument, int32_t& capacity);

// Gives the pool a new capacity while every holder keeps its seat: `free`
// becomes the new capacity less the seats in use, negative when more seats
// are held than the capacity allows (no seat is then lent until enough come
// back). Returns the diagnostic line that tells what changed.
std::string ResizeSeatPool(SeatPool& pool, int32_t capacity);

}  // namespace quorin
