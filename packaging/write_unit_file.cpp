// Build-time helper: writes the unit file that the Debian package installs,
// from the same code that -install uses; the packaged unit leaves the
// firewall rule to the package's own firewall units.
//   write_unit_file <executable path> <output file>
#include <cstdio>
#include <fstream>

#include "seat_service.h"
#include "unit_file.h"

using namespace quorin;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <executable path> <output file>\n", argv[0]);
    return 2;
  }
  std::string text;
  if (!FormatUnitFile({kServiceName, kDisplayName, argv[1], kFirewallUnitNames}, text)) {
    std::fprintf(stderr, "cannot write the path %s into a unit file\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out.good() ? 0 : 1;
}
