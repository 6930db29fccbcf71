// The console's way to the seat server: one request, one reply text.
//
// CSplitDoc holds one SeatClient and makes every request of the console
// through it; tests give the document a fake. An implementation reports its
// own failures (RequestSeatClient, watch_request.h, in message boxes) and
// hands back whatever reply it got, the empty text when no connection was
// made.
#pragma once

#include <QString>

#include "seat_protocol.h"

namespace quorin {

class SeatClient {
 public:
  virtual ~SeatClient() = default;

  // Sends the request `code` with `argument`; the reply text.
  virtual QString Send(RequestCode code, const QString& argument) = 0;
};

}  // namespace quorin
