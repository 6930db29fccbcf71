// How a status report travels to systemd and back. The service reports its
// state through sd_notify messages: a start in progress as a status text that
// carries the check point and wait hint, running as READY=1, a stop in
// progress as STOPPING=1. -start reads the same status text back from the
// unit to follow the progress of the start.
#pragma once

#include <cstdint>
#include <string>

#include "service_manager.h"

namespace quorin {

// "Start pending, check point N, wait hint W ms" and similar short texts.
std::string FormatStatusText(ServiceState state, uint32_t checkPoint, uint32_t waitHint);

// Reads check point and wait hint out of a start-pending status text; false
// (outputs untouched) for any other text.
bool ParseStatusText(const std::string& text, uint32_t& checkPoint, uint32_t& waitHint);

// A node of a seat server cluster begins its status line with this word and
// its role: "Cluster leader (fencing token 71): 3 of 10 seats in use, 7 free",
// "Cluster standby (leader n2): ...", "Cluster node joining: ...".
inline constexpr char kClusterStatusPrefix[] = "Cluster ";
bool IsClusterStatusText(const std::string& text);

// The whole sd_notify message for a status report.
std::string FormatNotifyMessage(ServiceState state, uint32_t checkPoint, uint32_t waitHint);

}  // namespace quorin
