// seatctl: sends one request to the local seat server and prints the reply.
//
//   seatctl status            free and total seats (U)
//   seatctl list              registered workstations (Q)
//   seatctl status --json     the server's status as JSON (J)
//   seatctl list --json       the registered workstations as JSON (J)
//   seatctl acquire ADDR NAME take a seat for ADDR (I)
//   seatctl keepalive ADDR    keep ADDR's seat (S)
//   seatctl release ADDR      give ADDR's seat back (D)
//   seatctl stop ADDR         stop the holder ADDR (T)
//   seatctl raw CODE [ARG]    any request code
//   seatctl report ...        usage report from the logs (seatctl_report.h)
//   seatctl cluster           nodes, leader and lag of a cluster (seatctl_cluster.h)
//
// Every command prints what happened in words. Exit code 0 when the server
// answered, 1 when the answer came with an error, 3 when the server could
// not be reached, 2 for a wrong command line.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "error_text.h"
#include "seat_protocol.h"
#ifdef QUORIN_CLUSTER_MODE
#include "seatctl_cluster.h"
#endif
#include "seatctl_report.h"
#include "send_request.h"

namespace quorin {

namespace {

// The Windows build has no report command and no monitoring endpoint.
#ifdef _WIN32
constexpr char kUsage[] =
    "usage: seatctl status [--json] | list [--json] | acquire ADDRESS NAME | keepalive ADDRESS |\n"
    "               release ADDRESS | stop ADDRESS | raw CODE [ARGUMENT] | --help | --version\n";
constexpr char kJsonHelp[] = "                         the same as JSON\n";
constexpr char kReportHelp[] = "";
constexpr char kSeeAlso[] = "";
#else
constexpr char kUsage[] =
    "usage: seatctl status [--json] | list [--json] | acquire ADDRESS NAME | keepalive ADDRESS |\n"
    "               release ADDRESS | stop ADDRESS | raw CODE [ARGUMENT] | --help | --version |\n"
    "               report --from YYYY-MM-DD --to YYYY-MM-DD [--users ...] [--csv FILE] [--xlsx FILE] |\n"
    "               cluster\n";
constexpr char kJsonHelp[] =
    "                         the same as JSON, as the monitoring endpoint's\n"
    "                         /api/v1/status and /api/v1/holders give it\n";
constexpr char kReportHelp[] =
    "  report ...             usage report from the logs over a date range\n"
    "  cluster                the nodes of a cluster, the leader, the fencing token\n"
    "                         and each node's lag (cluster mode only)\n";
constexpr char kSeeAlso[] = " See seatctl(1).";
#endif

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::printf(
      "\nSends one request to the Quorin seat server on this machine (127.0.0.1:%d)\n"
      "and tells what it answered.\n\n"
      "  status                 free and total seats\n"
      "  list                   the registered workstations\n"
      "  status --json, list --json\n"
      "%s"
      "  acquire ADDRESS NAME   take a seat for the workstation ADDRESS, named NAME\n"
      "  keepalive ADDRESS      keep ADDRESS's seat; tells the idle time-out\n"
      "  release ADDRESS        give ADDRESS's seat back\n"
      "  stop ADDRESS           the administrator takes ADDRESS's seats back\n"
      "  raw CODE [ARGUMENT]    any request; prints the reply as it came\n"
      "%s\n"
      "The status, list and stop requests are answered only on the server machine.\n"
      "Exit status: 0 answered, 1 answered with an error, 2 wrong command line,\n"
      "3 the server could not be reached.%s\n",
      kSeatPort, kJsonHelp, kReportHelp, kSeeAlso);
  return 0;
}

// The client routine's report, in words: what could not be done, and why.
std::string DescribeFailure(const std::string& text) {
  char where[64];
  std::snprintf(where, sizeof where, "the seat server on 127.0.0.1:%d", kSeatPort);
  int code = 0;
  auto colon = text.rfind("Error: ");
  if (colon != std::string::npos) code = std::atoi(text.c_str() + colon + 7);
  std::string why = code > 0 ? ErrorCodeText(code) : "the connection was closed";
  if (text.find("Connect to the server failed") != std::string::npos)
    return std::string("cannot reach ") + where + ": " + why;
  if (text.find("Sending data") != std::string::npos || text.find("shutdown failed") != std::string::npos)
    return std::string("cannot send the request to ") + where + ": " + why;
  if (text.find("recv failed") != std::string::npos)
    return std::string("no reply from ") + where + ": " + why;
  if (text.find("host name") != std::string::npos)
    return std::string("cannot find the address of ") + where;
  return text;
}

bool ParseInt(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return end && *end == '\0';
}

// The reply of I, S, D, T or E, told in words.
void PrintReply(const std::string& cmd, const std::string& address, const std::string& reply) {
  long n = 0;
  bool number = ParseInt(reply, n);
  if (cmd == "acquire" && number) {
    if (n < 0)
      std::printf("No seat is free: %s was refused.\n", address.c_str());
    else
      std::printf("%s holds a seat; %ld seat%s free.\n", address.c_str(), n, n == 1 ? "" : "s");
  } else if (cmd == "keepalive" && number) {
    if (n == 0)
      std::printf("%s holds no seat.\n", address.c_str());
    else if (n < 0)
      std::printf("%s keeps its seat; the idle time-out is off.\n", address.c_str());
    else
      std::printf("%s keeps its seat; idle time-out %ld minute%s.\n", address.c_str(), n,
                  n == 1 ? "" : "s");
  } else if (cmd == "release" && number) {
    std::printf("%s gave its seat back (if it held one); %ld seat%s free.\n", address.c_str(), n,
                n == 1 ? "" : "s");
  } else if (cmd == "stop" && reply.empty()) {
    std::printf("%s was stopped: its seats are back.\n", address.c_str());
  } else {
    std::printf("%s\n", reply.c_str());
  }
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

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "report") return RunReportCommand(argc - 2, argv + 2);
#ifdef QUORIN_CLUSTER_MODE
  if (cmd == "cluster") return RunClusterCommand(argc - 2, argv + 2);
#endif
  if (cmd == "--help" || cmd == "-h" || cmd == "help") return Help();
  if (cmd == "--version" && argc == 2) {
    std::printf("seatctl %s\n", QUORIN_VERSION_TEXT);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::string code, arg;
  auto need = [&](int n) { return argc == n; };
  const bool json = argc == 3 && std::string(argv[2]) == "--json";
  if ((cmd == "status" || cmd == "list") && json) {
    code = "J";
    arg = cmd == "status" ? "status" : "holders";
  } else if (cmd == "status" && need(2)) {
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
        std::fprintf(stderr, "seatctl: %s\n", DescribeFailure(text).c_str());
      });
  if (outcome == RequestOutcome::NotSent || outcome == RequestOutcome::Unreachable) return 3;
  if (json) {
    if (reply.empty() || reply[0] != '{') {
      std::fprintf(stderr,
                   "seatctl: the seat server gave no JSON (an older server, or this account "
                   "may not administer it).\n");
      return 1;
    }
    std::fputs(reply.c_str(), stdout);
    return outcome == RequestOutcome::Answered ? 0 : 1;
  }
  if (cmd == "status") {
    SeatStatusReply status;
    if (ParseSeatStatus(reply, status)) {
      std::printf("Free seats: %d of %d\n", status.free, status.capacity);
    } else {
      std::printf("%s\n", reply.c_str());
    }
  } else if (cmd == "list") {
    PrintListing(reply);
  } else if (cmd == "raw") {
    std::printf("%s\n", reply.c_str());
  } else {
    PrintReply(cmd, argv[2], reply);
  }
  return outcome == RequestOutcome::Answered ? 0 : 1;
}
