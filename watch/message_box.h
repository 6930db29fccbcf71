// Every message box of the console goes through ShowMessageBox, so that the
// platform layer is in one place and tests can answer boxes without a modal
// loop (SetMessageBoxHook).
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace quorin {

struct MessageBoxRequest {
  QWidget* parent = nullptr;
  QString text;
  QString caption;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Returns the button chosen.
using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request);

// Shows `text` over `parent` under the application's name (string 57344)
// and returns the button chosen.
QMessageBox::StandardButton ShowAppMessage(QWidget* parent, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::Icon icon = QMessageBox::NoIcon);

// Replaces the box-showing (an empty hook restores the real boxes); returns
// the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace quorin
