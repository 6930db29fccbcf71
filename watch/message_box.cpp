/*
 * Routes every message box through one process-wide hook, created on first use. When a hook is set
 * it alone answers the request; otherwise a modal QMessageBox runs and its result is returned.
 * ShowAppMessage only fills in a request, with the application's name as the caption.
 */
#include "message_box.h"

#include <utility>

#include "resource_ids.h"
#include "string_table.h"

namespace quorin {

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request) {
  // A non-empty hook replaces the modal loop completely, so no widget is created.
  if (Hook()) return Hook()(request);
  QMessageBox box(request.icon, request.caption, request.text, request.buttons, request.parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton ShowAppMessage(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::Icon icon) {
  MessageBoxRequest box;
  box.parent = parent;
  box.text = text;
  box.caption = LoadText(ids::kAppName, QStringLiteral("Quorin Watch"));
  box.buttons = buttons;
  box.icon = icon;
  return ShowMessageBox(box);
}

// std::exchange stores the new hook and returns the old one, so a caller can put it back later.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) { return std::exchange(Hook(), std::move(hook)); }

}  // namespace quorin
