// The console commands -install, -remove and -start: each talks to the
// ServiceManager and reports on the console with fixed texts. Failures are
// reported, never returned: every command ends normally.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "service_manager.h"

// Time as the waiting loops see it (a fake one in tests).
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual uint32_t Tick() = 0;  // ms, wraps around
  virtual void Sleep(uint32_t ms) = 0;
};

// CLOCK_MONOTONIC in ms and nanosleep.
class SystemWaiter : public Waiter {
 public:
  uint32_t Tick() override;
  void Sleep(uint32_t ms) override;
};

// "message (0xcode)" in at most 255 characters: the message loses a trailing
// line end, and is cut short rather than dropped when it is too long.
std::string ErrorText(const ServiceError& error);

// The three lines "what failed:", "error code =", "message    =" with the
// system's message for `code`.
void ReportError(std::ostream& out, const char* what, uint32_t code);

// Registers the service that runs `executable`, after creating the default
// settings and the log folders. An empty `executable` means it could not be
// found out (errno tells why).
void InstallService(ServiceManager& manager, std::ostream& out, const std::string& executable);

// Stops the service when it runs (polling every 5 s while it stops), then
// unregisters it.
void RemoveService(ServiceManager& manager, Waiter& waiter, std::ostream& out);

// Starts the service and waits while it reports progress.
void StartInstalledService(ServiceManager& manager, Waiter& waiter, std::ostream& out);

// Wait between two polls of a starting service: a tenth of its wait hint,
// at least 5000 ms and at most 10000 ms.
uint32_t StartPollInterval(uint32_t waitHint);
