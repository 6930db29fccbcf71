// seatctl: sends one request to the local seat server and prints the reply.
//
//   seatctl status            free and total seats (U)
//   seatctl list              registered workstations (Q)
//   seatctl acquire ADDR NAME take a seat for ADDR (I)
//   seatctl keepalive ADDR    keep ADDR's seat (S)
//   seatctl release ADDR      give ADDR's seat back (D)
//   seatctl stop ADDR         stop the holder ADDR (T)
//   seatctl raw CODE [ARG]    any request code
//
// Exit code 0 when the server answered, 3 when it could not be reached,
// 2 for a wrong command line.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "send_request.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: seatctl status | list | acquire ADDRESS NAME | keepalive ADDRESS |\n"
               "               release ADDRESS | stop ADDRESS | raw CODE [ARGUMENT]\n");
  return 2;
}

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t semi = text.find(';', start);
    out.push_back(text.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

void PrintListing(const std::string& text) {
  if (text.empty()) {
    std::printf("No workstation is registered.\n");
    return;
  }
  static const char* kStatus[] = {"Active", "Timed Out", "Terminated"};
  auto f = SplitFields(text);
  std::printf("%-16s %-5s %-10s %-16s %s\n", "ADDRESS", "COUNT", "STATUS", "STARTED", "NAME");
  for (size_t i = 0; i + 4 < f.size(); i += 5) {
    int status = std::atoi(f[i + 3].c_str());
    const char* st = status >= 0 && status <= 2 ? kStatus[status] : "?";
    // Time field: year:month:day:weekday:hour:minute
    int y = 0, mo = 0, d = 0, wd = 0, h = 0, mi = 0;
    std::sscanf(f[i + 4].c_str(), "%d:%d:%d:%d:%d:%d", &y, &mo, &d, &wd, &h, &mi);
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
    std::printf("%-16s %-5s %-10s %-16s %s\n", f[i].c_str(), f[i + 2].c_str(), st, when,
                f[i + 1].c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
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

  bool failed = false;
  std::string reply;
  std::string unset = "\x01unset";
  reply = unset;
  SendRequestTo(code, arg, reply, [&](const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "seatctl: %s\n", text.c_str());
    failed = true;
  });
  if (reply == unset) return 3;  // never connected
  if (cmd == "status") {
    auto bar = reply.find('|');
    if (bar == std::string::npos) {
      std::printf("%s\n", reply.c_str());
    } else {
      std::printf("Free seats: %s of %s\n", reply.substr(0, bar).c_str(),
                  reply.substr(bar + 1).c_str());
    }
  } else if (cmd == "list") {
    PrintListing(reply);
  } else {
    std::printf("%s\n", reply.c_str());
  }
  return failed ? 1 : 0;
}
