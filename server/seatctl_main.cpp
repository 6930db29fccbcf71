// seatctl: sends one request to the local seat server and prints the reply.
//
//   seatctl status            free and total seats (U)
//   seatctl list              registered workstations (Q)
//   seatctl acquire ADDR NAME take a seat for ADDR (I)
//   seatctl keepalive ADDR    keep ADDR's seat (S)
//   seatctl release ADDR      give ADDR's seat back (D)
//   seatctl stop ADDR         stop the holder ADDR (T)
//   seatctl raw CODE [ARG]    any request code
//   seatctl report ...        usage report from the logs (seatctl_report.h)
//
// Exit code 0 when the server answered, 3 when it could not be reached,
// 2 for a wrong command line.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "seat_protocol.h"
#include "seatctl_report.h"
#include "send_request.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: seatctl status | list | acquire ADDRESS NAME | keepalive ADDRESS |\n"
               "               release ADDRESS | stop ADDRESS | raw CODE [ARGUMENT] |\n"
               "               report --from YYYY-MM-DD --to YYYY-MM-DD [--users ...] [--csv FILE] [--xlsx FILE]\n");
  return 2;
}

void PrintListing(const std::string& text) {
  ParsedListing listing = ParseListing(text);
  if (listing.records.empty()) {
    std::printf("No workstation is registered.\n");
    return;
  }
  static const char* kStatus[] = {"Active", "Timed Out", "Terminated"};
  std::printf("%-16s %-5s %-10s %-16s %s\n", "ADDRESS", "COUNT", "STATUS", "STARTED", "NAME");
  for (const ListedRecord& r : listing.records) {
    if (!r.HasStart()) break;  // a listing cut short: only whole records
    int status = r.StatusValue();
    const char* st = status >= 0 && status <= 2 ? kStatus[status] : "?";
    char when[32] = "";
    std::time_t start = r.StartTime();
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", std::localtime(&start));
    std::printf("%-16s %-5s %-10s %-16s %s\n", r.address.c_str(), r.count.c_str(), st, when,
                r.name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "report") return RunReportCommand(argc - 2, argv + 2);
  std::string code, arg;
  auto need = [&](int n) { return argc == n; };
  if (cmd == "status" && need(2)) {
    code = "U";
  } else if (cmd == "list" && need(2)) {
    code = "Q";
  } else if (cmd == "acquire" && need(4)) {
    code = "I";
    arg = std::string(argv[2]) + ";" + argv[3];
  } else if (cmd == "keepalive" && need(3)) {
    code = "S";
    arg = argv[2];
  } else if (cmd == "release" && need(3)) {
    code = "D";
    arg = argv[2];
  } else if (cmd == "stop" && need(3)) {
    code = "T";
    arg = argv[2];
  } else if (cmd == "raw" && (argc == 3 || argc == 4)) {
    code = argv[2];
    if (argc == 4) arg = argv[3];
  } else {
    return Usage();
  }

  std::string reply;
  RequestOutcome outcome =
      SendRequestTo(code, arg, reply, [&](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "seatctl: %s\n", text.c_str());
      });
  if (outcome == RequestOutcome::NotSent || outcome == RequestOutcome::Unreachable) return 3;
  if (cmd == "status") {
    SeatStatusReply status;
    if (ParseSeatStatus(reply, status)) {
      std::printf("Free seats: %d of %d\n", status.free, status.capacity);
    } else {
      std::printf("%s\n", reply.c_str());
    }
  } else if (cmd == "list") {
    PrintListing(reply);
  } else {
    std::printf("%s\n", reply.c_str());
  }
  return outcome == RequestOutcome::Answered ? 0 : 1;
}
