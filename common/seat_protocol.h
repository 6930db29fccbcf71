// The seat protocol's wire format, in one place for both programs and every
// tool: the port, the request codes and size limits, and the texts of the two
// structured replies, the U seat status "free|capacity" and the Q listing.
//
// The Q listing holds five fields per registered workstation, in registry
// order: address, name, acquisition count, status code and start time
// ("%04d:%02d:%02d:%02d:%02d:%02d", year to minute with the day of the week
// fourth). Every field and every record is separated by ";", with nothing
// after the last field, so an empty registry lists as the empty text. A ";"
// inside a name would shift every later field, so the listing shows it as ",".
//
// Formatting is exact; parsing never fails on odd input but says what it met,
// so the console can show a listing cut short and the tests can insist on a
// whole one. Pure functions, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "session_record.h"
#include "system_time.h"

namespace quorin {

constexpr unsigned short kSeatPort = 41583;
// The host the clients of this system send to, and the argument they send in
// place of an empty one.
constexpr const char* kServerHost = "127.0.0.1";

// Longest request the server reads, NUL included; longer ones are refused.
constexpr size_t kMaxRequestBytes = 100;
// Longest request text a client sends (its buffer holds 80 bytes with the NUL).
constexpr size_t kMaxClientRequest = 79;

// The letter that begins a request.
enum class RequestCode : char {
  Acquire = 'I',    // workstation: "address;name"
  KeepAlive = 'S',  // workstation: address
  Release = 'D',    // workstation: address
  Status = 'U',     // console: seat status
  Listing = 'Q',    // console: registered workstations
  Terminate = 'T',  // console: stop a holder (address)
  EndAll = 'E',     // the server to itself, at stop
  Json = 'J',       // administrator's scripts: "status" or "holders" as JSON
};

// The code as the one-letter text the client routine takes.
std::string CodeText(RequestCode code);

// True for the codes only the server machine itself may send (U, Q, T, E, J).
bool IsAdministrativeCode(char code);

// ---- U: seat status ------------------------------------------------------

struct SeatStatusReply {
  int32_t free = 0;
  int32_t capacity = 0;
};

// "free|capacity", e.g. "7|10".
std::string FormatSeatStatus(int32_t free, int32_t capacity);

// False unless `text` is two whole decimal numbers separated by one "|".
bool ParseSeatStatus(std::string_view text, SeatStatusReply& status);

// ---- Q: listing ----------------------------------------------------------

inline constexpr size_t kListingFieldsPerRecord = 5;

// The time field: "2024:03:05:02:14:07" for Tuesday 5 March 2024, 14:07.
std::string FormatListingTime(const SystemTime& t);

// The listing of `records`, in the order given.
std::string FormatListing(const std::vector<const SessionRecord*>& records);

// One record of a listing as it arrived. A record is started by its address
// field; `fields` tells how many of its five fields the text held (fewer
// only for the last record of a listing cut short).
struct ListedRecord {
  std::string address;
  std::string name;       // "host|user" as the workstation sent it
  std::string count;      // decimal, as sent
  std::string status;     // decimal status code, as sent
  std::string startText;  // the time field, as sent
  size_t fields = 0;

  bool HasStart() const { return fields == kListingFieldsPerRecord; }
  // Leniently read numbers (see ParseLeadingInt); 0 for a missing field.
  int32_t CountValue() const;
  int32_t StatusValue() const;
  // Local time of the start field (seconds since 1970); 0 when missing.
  std::time_t StartTime() const;
};

struct ParsedListing {
  std::vector<ListedRecord> records;
  // False when the last record lacks fields (the text was cut short).
  bool whole = true;
};

// Splits at every ";" and takes the fields five at a time. The empty text
// is the empty listing.
ParsedListing ParseListing(std::string_view text);

}  // namespace quorin
