// The console commands -install, -remove and -start: each talks to the
// ServiceManager and reports on the console with fixed texts, and returns
// false when it failed, so that the program can end with exit code 1.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "service_manager.h"
#include "waiter.h"

namespace quorin {

// "message (0xcode)" in at most 255 characters: the message loses a trailing
// line end, and is cut short rather than dropped when it is too long.
std::string ErrorText(const Status& error);

// The three lines "what failed:", "error code =", "message    =" with the
// system's message for `code`.
void ReportError(std::ostream& out, const char* what, uint32_t code);

// Registers the service that runs `executable`, after creating the default
// settings and the log folders. `located` is the outcome of finding
// `executable` out: when it failed (or `executable` is empty), nothing is
// installed and the line says why.
bool InstallService(ServiceManager& manager, std::ostream& out, const std::string& executable,
                    const Status& located = Status::Ok());

// Stops the service when it runs (polling every 5 s while it stops), then
// unregisters it.
bool RemoveService(ServiceManager& manager, Waiter& waiter, std::ostream& out);

// Starts the service and waits while it reports progress.
bool StartInstalledService(ServiceManager& manager, Waiter& waiter, std::ostream& out);

}  // namespace quorin
