/*
 * Turns a service state into the short status texts and sd_notify messages the service sends, and
 * parses a start-pending text back into its check point and wait hint. ParseStatusText accepts
 * exactly the text FormatStatusText writes for StartPending, so the two must change together.
 */
#include "status_text.h"

#include <cstdio>

namespace quorin {

namespace {
const char kStartPendingFormat[] = "Start pending, check point %u, wait hint %u ms";
}

std::string FormatStatusText(ServiceState state, uint32_t checkPoint, uint32_t waitHint) {
  char text[96];
  switch (state) {
    case ServiceState::StartPending:
      std::snprintf(text, sizeof text, kStartPendingFormat, checkPoint, waitHint);
      return text;
    case ServiceState::Running:
      return "Running";
    case ServiceState::StopPending:
      return "Stop pending";
    case ServiceState::Stopped:
      return "Stopped";
  }
  return "";
}

bool ParseStatusText(const std::string& text, uint32_t& checkPoint, uint32_t& waitHint) {
  unsigned cp = 0, wh = 0;
  int used = 0;
  // %n is not counted in sscanf's return value. Requiring it to equal the length rejects trailing
  // text: "... wait hint 500 ms" parses, "... wait hint 500 ms!" does not.
  if (std::sscanf(text.c_str(), "Start pending, check point %u, wait hint %u ms%n", &cp, &wh,
                  &used) != 2 ||
      static_cast<size_t>(used) != text.size())
    return false;
  checkPoint = cp;
  waitHint = wh;
  return true;
}

std::string FormatNotifyMessage(ServiceState state, uint32_t checkPoint, uint32_t waitHint) {
  std::string status = "STATUS=" + FormatStatusText(state, checkPoint, waitHint);
  switch (state) {
    case ServiceState::Running:
      return "READY=1\n" + status;
    case ServiceState::StopPending:
      return "STOPPING=1\n" + status;
    default:
      return status;
  }
}

bool IsClusterStatusText(const std::string& text) { return text.rfind(kClusterStatusPrefix, 0) == 0; }

}  // namespace quorin
