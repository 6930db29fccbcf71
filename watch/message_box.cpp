#include "message_box.h"

#include <utility>

namespace quorin {

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request) {
  if (Hook()) return Hook()(request);
  QMessageBox box(request.icon, request.caption, request.text, request.buttons, request.parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return std::exchange(Hook(), std::move(hook)); }

}  // namespace quorin
