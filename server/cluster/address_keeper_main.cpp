// seatwarden-address: holds the cluster's service address on this machine
// while this node leads (address_keeper.h). Runs as root beside the
// unprivileged SeatWarden; needs only CAP_NET_ADMIN and CAP_NET_RAW. Without
// cluster settings it says so and exits with 0. SIGTERM or SIGINT gives the
// address up and ends it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>

#include "address_keeper.h"
#include "cluster_settings.h"
#include "cluster_store.h"
#include "diag_log.h"
#include "seat_capacity.h"
#include "system_time.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

void Say(const std::string& line) {
  std::cout << line << std::endl;
  quorin::WriteLog(line);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorin;
  if (argc > 1) {
    std::cout << "Usage: seatwarden-address\n"
                 "Holds the seat server cluster's service address (ServiceAddress in "
              << GetSeatConfigFile() << ") on this machine while this node leads.\n";
    return std::string(argv[1]) == "--help" ? 0 : 2;
  }
  ClusterSettings settings;
  Status s = ReadClusterSettings(GetSeatConfigFile(), settings);
  if (!s.ok()) {
    Say(s.message());
    return 2;
  }
  if (!settings.enabled() || settings.serviceAddress.empty()) {
    Say("Cluster: no EtcdEndpoints or no ServiceAddress in " + GetSeatConfigFile() +
        "; there is no service address to hold.");
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  settings.etcd.requestTimeoutMs = 400;
  settings.etcd.connectTimeoutMs = 200;
  EtcdClient etcd(settings.etcd);
  ClusterStore store(etcd, settings.prefix, settings.node);
  KeeperDecision decision(settings.node, settings.leaseSeconds);
  std::string interface, lastProblem;
  bool holding = false;
  auto problem = [&](const std::string& line) {
    if (line != lastProblem) Say(line);
    lastProblem = line;
  };
  while (!g_stop.load()) {
    if (interface.empty()) {
      Status found = FindServiceInterface(settings.serviceAddress, settings.servicePrefixLength, interface);
      if (!found.ok()) problem(found.message());
    }
    KeeperInput in;
    int64_t token = 0;
    Status heard = store.Leader(in.leader, token);
    in.heard = heard.ok();
    in.nowMs = MonotonicMs();
    if (!heard.ok()) problem(heard.message());
    const bool hold = decision.Hold(in) && !interface.empty();
    if (hold && (!holding || !HasAddress(settings.serviceAddress))) {
      Status taken = TakeAddress(settings.serviceAddress, settings.servicePrefixLength, interface);
      if (taken.ok()) {
        Say("Cluster: node \"" + settings.node + "\" leads; it holds the service address " +
            settings.serviceAddress + " on " + interface + ".");
        lastProblem.clear();
        // Held also when the announcement fails: the address still leads
        // here, only later for workstations that knew the previous leader.
        Status announced = AnnounceAddress(settings.serviceAddress, interface);
        if (!announced.ok()) problem(announced.message());
      } else {
        problem(taken.message());
      }
      holding = taken.ok();
    } else if (!hold && (holding || HasAddress(settings.serviceAddress))) {
      // Also an address taken but not announced, or left by an earlier run.
      Status dropped = DropAddress(settings.serviceAddress, settings.servicePrefixLength, interface);
      if (!dropped.ok()) problem(dropped.message());
      Say("Cluster: node \"" + settings.node + "\" does not lead; the service address " +
          settings.serviceAddress + " is given up.");
      holding = false;
    }
    usleep(200 * 1000);
  }
  if (!interface.empty()) DropAddress(settings.serviceAddress, settings.servicePrefixLength, interface);
  return 0;
}
