// SeatWarden entry point: adds the firewall rule, then runs the one action
// the command line chooses (see command_line.h); without an option it hands
// itself to the service manager.
#include <cstdio>
#include <iostream>
#include <string>

#include "command_line.h"
#include "diag_log.h"
#include "firewall.h"
#include "listener.h"
#include "paths.h"
#include "seat_capacity.h"
#include "service_commands.h"
#include "service_host.h"
#include "status_reporter.h"
#include "stop_signals.h"

namespace {

bool TakeSeatCapacity(const char* argument, SeatPool& pool) {
  int32_t capacity = 0;
  Status status = ObtainSeatCapacity(argument, capacity);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    WriteLog(status.message());
    return false;
  }
  pool.capacity = pool.free = capacity;
  return true;
}

// Serves in the console until Ctrl+C (or SIGTERM); 0 after an orderly end.
int RunDebug(SeatPool& pool) {
  std::printf("Debugging %s.\n", kDisplayName);
  std::fflush(stdout);
  StopSignalWatcher watcher(
      [] {
        std::printf("Stopping %s.\n", kDisplayName);
        std::fflush(stdout);
      },
      [] { WriteLog("ServiceStop"); });
  ServeOptions options;
  options.console = true;
  return ServeRequests(pool, options);
}

}  // namespace

int main(int argc, char** argv) {
  SeatPool pool;
  pool.free = 0;
  AddFirewallRule(std::cout);

  CommandLine line = ParseCommandLine(argc, argv);
  if (line.action != CommandAction::Dispatch) {
    std::cout << "action : " << line.option << "\n\n" << std::flush;
  }
  int rc = 0;
  switch (line.action) {
    case CommandAction::Install: {
      auto manager = CreatePlatformServiceManager();
      InstallService(*manager, std::cout, GetExecutablePath());
      break;
    }
    case CommandAction::Remove: {
      auto manager = CreatePlatformServiceManager();
      SystemWaiter waiter;
      RemoveService(*manager, waiter, std::cout);
      break;
    }
    case CommandAction::Start: {
      auto manager = CreatePlatformServiceManager();
      SystemWaiter waiter;
      StartInstalledService(*manager, waiter, std::cout);
      break;
    }
    case CommandAction::Debug:
      if (!TakeSeatCapacity(line.seats, pool)) return 2;
      rc = RunDebug(pool) == 0 ? 0 : 1;
      break;
    case CommandAction::Dispatch:
      if (!TakeSeatCapacity(nullptr, pool)) return 2;
      [[fallthrough]];
    case CommandAction::UnknownOption: {
      PrintUsage(std::cout);
      std::cout << std::flush;
      SystemdStatusReporter reporter;
      int exitCode = 0;
      if (!RunServiceDispatcher(pool, reporter, exitCode))
        WriteLog("StartServiceCtrlDispatcher failed.");
      WriteLog("end");
      return exitCode;
    }
  }
  WriteLog(line.option);
  return rc;
}
