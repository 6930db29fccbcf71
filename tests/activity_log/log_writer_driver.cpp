// Writes entries into one day's session and usage logs as fast as it can,
// so that the crash test can kill it at any moment of a write.
//
// Usage: log_writer_driver FIRST COUNT
// Entry i is a session of address "10.<i>" and name "host<i>|user", and a
// usage sample with i seats in use (the number identifies the entry), all on 15 January 2024 at 12:00. After
// both of entry i are written, i is reported on stdout as 4 bytes, so the
// test knows which entries were confirmed before the kill.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "activity_log.h"
#include "log_files.h"
#include "system_time.h"

using namespace quorin;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  long first = std::strtol(argv[1], nullptr, 10);
  long count = std::strtol(argv[2], nullptr, 10);
  PosixLogFiles files;
  DayLogWriter writer(files);
  SystemTime now;
  now.year = 2024, now.month = 1, now.day = 15, now.dayOfWeek = 1, now.hour = 12;
  for (long i = first; i < first + count; ++i) {
    SessionRecord r;
    r.address = "10." + std::to_string(i);
    r.name = "host" + std::to_string(i) + "|user";
    r.status = static_cast<uint8_t>(i % 4);
    r.startTime = now;
    r.endTime = now;
    writer.LogSession(r, now);
    writer.LogUsage(1000, static_cast<int32_t>(i), now);
    int32_t done = static_cast<int32_t>(i);
    if (write(1, &done, sizeof done) != sizeof done) return 3;
  }
  return 0;
}
