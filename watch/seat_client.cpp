/*
 * Forwards the request as its code's text through SendRequest and returns the reply text it
 * filled.
 */
#include "seat_client.h"

#include "watch_request.h"

QString RequestSeatClient::Send(RequestCode code, const QString& argument) {
  QString reply;
  SendRequest(QString::fromStdString(CodeText(code)), argument, reply, true);
  return reply;
}
