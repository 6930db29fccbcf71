#include "watch_request.h"

#include <string>

#include "message_box.h"
#include "send_request.h"

namespace quorin {

int SendRequest(const QString& code, const QString& argument, QString& reply, bool showErrors) {
  RequestErrorSink sink;
  if (showErrors) {
    sink = [](const std::string& caption, const std::string& text) {
      MessageBoxRequest box;
      box.caption = QString::fromStdString(caption);
      box.text = QString::fromStdString(text);
      box.buttons = QMessageBox::Ok;
      ShowMessageBox(box);
    };
  }
  // Wire text is the system's single-byte code page, UTF-8 here. The reply
  // goes in as it stands, so a failure before the connection leaves it as
  // the caller set it.
  std::string narrow = reply.toStdString();
  SendRequestTo(code.toStdString(), argument.toStdString(), narrow, sink);
  reply = QString::fromStdString(narrow);
  return 0;
}

QString RequestSeatClient::Send(RequestCode code, const QString& argument) {
  QString reply;
  SendRequest(QString::fromStdString(CodeText(code)), argument, reply, true);
  return reply;
}

}  // namespace quorin
