/*
 * Scans the status file under /proc for its VmRSS line and reads the number after the label as
 * KiB; -1 if no such line is read.
 */
#include "proc_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quorin {

long ResidentKiB(pid_t pid) {
  std::string path = pid == 0 ? "/proc/self/status" : "/proc/" + std::to_string(pid) + "/status";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      long kib = -1;
      fields >> kib;
      return kib;
    }
  }
  return -1;
}

}  // namespace quorin
