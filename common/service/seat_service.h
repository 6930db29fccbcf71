// The names under which the seat server is registered with the platform's
// service manager; both programs address the service by them.
#pragma once

namespace quorin {

inline constexpr char kServiceName[] = "QuorinSeatWarden";
inline constexpr char kDisplayName[] = "Quorin Network Licence Server";

}  // namespace quorin
