#include "status_text.h"

#include <cstdio>

namespace {
const char kStartPendingFormat[] = "Start pending, check point %u, wait hint %u ms";
}

std::string FormatStatusText(ServiceState state, uint32_t checkPoint, uint32_t waitHint) {
  char text[96];
  switch (state) {
    case ServiceState::kStartPending:
      std::snprintf(text, sizeof text, kStartPendingFormat, checkPoint, waitHint);
      return text;
    case ServiceState::kRunning:
      return "Running";
    case ServiceState::kStopPending:
      return "Stop pending";
    case ServiceState::kStopped:
      return "Stopped";
  }
  return "";
}

bool ParseStatusText(const std::string& text, uint32_t& checkPoint, uint32_t& waitHint) {
  unsigned cp = 0, wh = 0;
  int used = 0;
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
    case ServiceState::kRunning:
      return "READY=1\n" + status;
    case ServiceState::kStopPending:
      return "STOPPING=1\n" + status;
    default:
      return status;
  }
}
