/*
 * Writes and reads the text of the U seat status and the Q listing, with no I/O. ParseSeatStatus
 * fills its output only when both numbers read whole. ParseListing splits at every ";", assigns
 * fields to records in turns of five, and marks the listing not whole when the last record is
 * short.
 */
#include "seat_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "log_values.h"

namespace quorin {

std::string CodeText(RequestCode code) { return std::string(1, static_cast<char>(code)); }

// Any letter that is not one of the five administrative codes, including letters outside the enum,
// falls to the default and gives false.
bool IsAdministrativeCode(char code) {
  switch (static_cast<RequestCode>(code)) {
    case RequestCode::Status:
    case RequestCode::Listing:
    case RequestCode::Terminate:
    case RequestCode::EndAll:
    case RequestCode::Json:
      return true;
    default:
      return false;
  }
}

std::string FormatSeatStatus(int32_t free, int32_t capacity) {
  return std::to_string(free) + "|" + std::to_string(capacity);
}

namespace {

bool ParseWholeInt(std::string_view text, int32_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A nonempty text with trailing characters such as "7x" fails because the parse must end at the
  // text's end.
  return ec == std::errc() && ptr == end;
}

}  // namespace

bool ParseSeatStatus(std::string_view text, SeatStatusReply& status) {
  // Only the first "|" splits, so "7|1|0" fails because "1|0" is not a whole number.
  size_t bar = text.find('|');
  if (bar == std::string_view::npos) return false;
  SeatStatusReply parsed;
  if (!ParseWholeInt(text.substr(0, bar), parsed.free) ||
      !ParseWholeInt(text.substr(bar + 1), parsed.capacity)) {
    return false;
  }
  status = parsed;
  return true;
}

std::string FormatListingTime(const SystemTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d:%02d:%02d:%02d", t.year, t.month, t.day,
                t.dayOfWeek, t.hour, t.minute);
  return text;
}

std::string FormatListing(const std::vector<const SessionRecord*>& records) {
  std::string text;
  for (const SessionRecord* r : records) {
    if (!text.empty()) text += ';';
    std::string name = r->name;
    std::replace(name.begin(), name.end(), ';', ',');
    text += r->address + ';' + name + ';' + std::to_string(r->count) + ';' +
            std::to_string(r->status) + ';' + FormatListingTime(r->startTime);
  }
  return text;
}

int32_t ListedRecord::CountValue() const { return ParseLeadingInt(count); }
int32_t ListedRecord::StatusValue() const { return ParseLeadingInt(status); }
std::time_t ListedRecord::StartTime() const {
  return HasStart() ? ParseSessionTime(startText) : 0;
}

ParsedListing ParseListing(std::string_view text) {
  ParsedListing listing;
  if (text.empty()) return listing;
  size_t index = 0;
  size_t from = 0;
  for (;; ++index) {
    size_t semi = text.find(';', from);
    // For the last field, npos as the length takes the rest of the text.
    std::string field(text.substr(from, semi == std::string_view::npos ? semi : semi - from));
    // Field index 7 gives k = 2, the count slot of the second record.
    size_t k = index % kListingFieldsPerRecord;
    if (k == 0) listing.records.emplace_back();
    ListedRecord& r = listing.records.back();
    std::string* slots[] = {&r.address, &r.name, &r.count, &r.status, &r.startText};
    *slots[k] = std::move(field);
    r.fields = k + 1;
    if (semi == std::string_view::npos) break;
    from = semi + 1;
  }
  // For "a;b;1;2;t;c;d", the second record ends with two fields, so whole is false; records is
  // never empty here since index 0 always starts one.
  listing.whole = listing.records.back().fields == kListingFieldsPerRecord;
  return listing;
}

}  // namespace quorin
