// How the request handler ended a request, for the monitoring figures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorin {

enum class RequestResult : uint8_t {
  Answered,    // served as asked
  Refused,     // an acquisition with no seat free
  Malformed,   // refused whole: too long, no NUL, no ";", address too long
  NotAllowed,  // an administrative code from a peer that may not administer
};
inline constexpr size_t kRequestResults = 4;

}  // namespace quorin
