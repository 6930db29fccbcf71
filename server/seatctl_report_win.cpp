// seatctl report in the Windows build: the usage report is computed from the
// logs by the console and by seatctl on Linux; this build only says so.
#include "seatctl_report.h"

#include <cstdio>

namespace quorin {

int RunReportCommand(int, char**) {
  std::fprintf(stderr,
               "seatctl report is not part of the Windows build; the console computes the "
               "usage report from the logs.\n");
  return 2;
}

}  // namespace quorin
