// The console's client routine: one request to the seat server on
// 127.0.0.1:41583 in wide text. Built on the shared SendRequestTo; with
// `showErrors` each failure is shown in a message box (caption "Error", or
// "Client" for a failed read). Always returns 0; `reply` is assigned only
// when a connection was made.
#pragma once

#include <QString>

#include "seat_client.h"

namespace quorin {

int SendRequest(const QString& code, const QString& argument, QString& reply, bool showErrors);

// The document's seat client: the seat server on 127.0.0.1:41583 through
// SendRequest, every failure shown in a message box.
class RequestSeatClient final : public SeatClient {
 public:
  QString Send(RequestCode code, const QString& argument) override;
};

}  // namespace quorin
