// SeatWarden entry point. For now: -debug [seats] runs the listener in the
// console until Ctrl+C or SIGTERM.
#include <strings.h>

#include <cstdio>
#include <string>

#include "diag_log.h"
#include "listener.h"
#include "seat_capacity.h"
#include "stop_signals.h"

namespace {
const char kServiceName[] = "QuorinSeatWarden";
const char kDisplayName[] = "Quorin Network Licence Server";
}  // namespace

int main(int argc, char** argv) {
  SeatPool pool;
  if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
    std::printf("action : %s\n\n", argv[1]);
    if (strcasecmp(argv[1] + 1, "debug") == 0) {
      int32_t capacity = 0;
      std::string error;
      if (!ObtainSeatCapacity(argc > 2 ? argv[2] : nullptr, capacity, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
      }
      pool.capacity = pool.free = capacity;
      std::printf("Debugging %s.\n", kDisplayName);
      std::fflush(stdout);
      int rc;
      {
        StopSignalWatcher watcher(
            [] {
              std::printf("Stopping %s.\n", kDisplayName);
              std::fflush(stdout);
            },
            [] { WriteLog("ServiceStop"); });
        ServeOptions options;
        options.console = true;
        rc = ServeRequests(pool, options);
      }
      WriteLog(argv[1]);
      return rc == 0 ? 0 : 1;
    }
  }
  std::printf("%s -install          to install the service\n", kServiceName);
  std::printf("%s -remove           to remove the service\n", kServiceName);
  std::printf("%s -debug <params>   to run as a console app for debugging\n", kServiceName);
  return 0;
}
