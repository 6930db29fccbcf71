// SeatWarden entry point: runs the one action the command line chooses (see
// command_line.h); without an option it hands itself to the service manager.
// --help and --version only print. On Linux the firewall rule is ensured by
// the service manager's privileged step before each start
// (--ensure-firewall), never by the serving process; on Windows every start
// ensures it (platform_start.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#ifdef QUORIN_CLUSTER_MODE
#include "cluster_serving.h"
#include "cluster_settings.h"
#endif
#include "command_line.h"
#include "diag_log.h"
#include "firewall.h"
#include "listener.h"
#include "paths.h"
#include "platform_start.h"
#include "seat_capacity.h"
#include "service_commands.h"
#include "service_host.h"
#include "status_reporter.h"
#include "stop_signals.h"

namespace quorin {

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

#ifdef QUORIN_CLUSTER_MODE
// Cluster mode, when seatwarden.conf has cluster settings: read at start;
// the node's status line is kept for `systemctl status` (both on the serving
// thread).
ClusterSettings g_cluster;
std::string g_clusterStatus;

bool TakeClusterSettings() {
  Status status = ReadClusterSettings(GetSeatConfigFile(), g_cluster);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    WriteLog(status.message());
    return false;
  }
  return true;
}

int ServeAsClusterNode(SeatPool& pool, const ServeOptions& options) {
  return ServeCluster(pool, g_cluster, options, [](const std::string& text) { g_clusterStatus = text; });
}

std::string ClusterStatusText(const SeatPool& pool) {
  return g_clusterStatus.empty() ? FormatSeatStatus(pool) : g_clusterStatus;
}
#else
// Cluster mode is built for Linux only.
bool TakeClusterSettings() { return true; }
#endif

// Serves in the console until Ctrl+C (or SIGTERM); 0 after an orderly end.
int RunDebug(SeatPool& pool) {
  std::printf("Debugging %s.\n", kDisplayName);
  std::fflush(stdout);
  StopSignalWatcher watcher(
      [] {
        std::printf("Stopping %s.\n", kDisplayName);
        std::fflush(stdout);
      },
      [] { WriteLogUnrationed("ServiceStop"); });
  ServeOptions options;
  options.console = true;
#ifdef QUORIN_CLUSTER_MODE
  if (g_cluster.enabled()) return ServeAsClusterNode(pool, options);
#endif
  return ServeRequests(pool, options);
}

}  // namespace

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  SeatPool pool;
  pool.free = 0;

  CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandAction::Help:
      PrintHelp(std::cout);
      return std::cout.flush() ? 0 : 1;
    case CommandAction::Version:
      std::cout << "SeatWarden " << QUORIN_VERSION_TEXT << "\n";
      return std::cout.flush() ? 0 : 1;
    case CommandAction::EnsureFirewall:
      AddFirewallRule(std::cout);
      return 0;  // the service starts whatever the firewall tool said
    default:
      break;
  }
  OnProgramStart(std::cout);
  if (line.action != CommandAction::Dispatch) {
    std::cout << "action : " << line.option << "\n\n" << std::flush;
  }
  int rc = 0;
  switch (line.action) {
    case CommandAction::Install: {
      std::string executable = GetExecutablePath();
      // Why the program's own path is unknown, taken before the checks set errno.
      const int lookupError = errno != 0 ? errno : ENOENT;
      const Status located = executable.empty()
                                 ? Status::Error(lookupError, std::strerror(lookupError))
                                 : Status::Ok();
      if (!CheckInstallable(executable, std::cout)) {
        rc = 1;
        break;
      }
      auto manager = CreatePlatformServiceManager();
      rc = InstallService(*manager, std::cout, executable, located) ? 0 : 1;
      break;
    }
    case CommandAction::Remove: {
      auto manager = CreatePlatformServiceManager();
      SystemWaiter waiter;
      rc = RemoveService(*manager, waiter, std::cout) ? 0 : 1;
      break;
    }
    case CommandAction::Start: {
      auto manager = CreatePlatformServiceManager();
      SystemWaiter waiter;
      rc = StartInstalledService(*manager, waiter, std::cout) ? 0 : 1;
      break;
    }
    case CommandAction::Debug:
      if (!TakeSeatCapacity(line.seats, pool) || !TakeClusterSettings()) return 2;
      rc = RunDebug(pool) == 0 ? 0 : 1;
      break;
    case CommandAction::Dispatch:
      if (!TakeSeatCapacity(nullptr, pool) || !TakeClusterSettings()) return 2;
      [[fallthrough]];
    case CommandAction::UnknownOption: {
      PrintUsage(std::cout);
      std::cout << std::flush;
      std::unique_ptr<StatusReporter> reporter = CreatePlatformStatusReporter();
      int exitCode = 0;
      ServeWith with;
#ifdef QUORIN_CLUSTER_MODE
      if (g_cluster.enabled()) {
        with.serve = ServeAsClusterNode;
        with.statusText = ClusterStatusText;
      }
#endif
      if (!RunServiceDispatcher(pool, *reporter, exitCode, with))
        WriteLogUnrationed("StartServiceCtrlDispatcher failed.");
      WriteLogUnrationed("end");
      return exitCode;
    }
    case CommandAction::Help:
    case CommandAction::Version:
    case CommandAction::EnsureFirewall:
      return 0;  // answered above
  }
  WriteLogUnrationed(line.option);
  return rc;
}
