/*
 * Sends each open request to the replaceable hook when one is set, else to QDesktopServices;
 * setting a hook returns the old one.
 */
#include "desktop_open.h"

#include <QDesktopServices>
#include <utility>

namespace quorin {

namespace {
DesktopOpenHook& Hook() {
  static DesktopOpenHook hook;
  return hook;
}
}  // namespace

bool OpenWithDesktop(const QUrl& url) {
  if (Hook()) return Hook()(url);
  return QDesktopServices::openUrl(url);
}

DesktopOpenHook SetDesktopOpenHook(DesktopOpenHook hook) { return std::exchange(Hook(), std::move(hook)); }

}  // namespace quorin
