// Hands a document or web address to the desktop's default application (the
// shell's "open" verb). Tests replace the opener with SetDesktopOpenHook.
#pragma once

#include <QUrl>
#include <functional>

namespace quorin {

using DesktopOpenHook = std::function<bool(const QUrl&)>;

// Failures are the caller's to ignore.
bool OpenWithDesktop(const QUrl& url);

DesktopOpenHook SetDesktopOpenHook(DesktopOpenHook hook);

}  // namespace quorin
