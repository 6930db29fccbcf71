#include "seat_client.h"

#include "watch_request.h"

QString RequestSeatClient::Send(const QString& code, const QString& argument) {
  QString reply;
  SendRequest(code, argument, reply, true);
  return reply;
}
