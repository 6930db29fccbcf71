// service_op_probe query|start|stop|restart: runs one of the console's
// service operations on the platform's service manager and prints
// "state=N", then, for an operation, "ok=0|1" and "text=<operation text>".
// The end-to-end script drives a real systemd with it.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "service_control.h"

using namespace quorin;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s query|start|stop|restart\n", argv[0]);
    return 2;
  }
  const char* what = argv[1];
  if (std::strcmp(what, "query") != 0) {
    ServiceOp op;
    if (std::strcmp(what, "start") == 0)
      op = ServiceOp::Start;
    else if (std::strcmp(what, "stop") == 0)
      op = ServiceOp::Stop;
    else if (std::strcmp(what, "restart") == 0)
      op = ServiceOp::Restart;
    else
      return 2;
    std::unique_ptr<ServiceManager> manager = CreatePlatformServiceManager();
    SystemWaiter waiter;
    std::ostringstream console;
    const Status outcome = RunServiceOp(*manager, waiter, op, console);
    std::printf("ok=%d\ntext=%s\n", outcome.ok() ? 1 : 0, ServiceOpText(op, outcome).c_str());
  }
  std::unique_ptr<ServiceManager> manager = CreatePlatformServiceManager();
  std::printf("state=%d\n", ServiceStateNumber(QueryServiceState(*manager)));
  return 0;
}
