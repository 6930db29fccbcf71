// AddressKeeper: the service address follows the leader.
//
// A small program (seatwarden-address, run beside the unprivileged server
// with only the capabilities that change an address) asks etcd a few times a second who leads. While the
// leader key names this node it holds the service address on the interface
// whose subnet contains it, and announces it (gratuitous ARP) so that the
// workstations' next request goes to this machine; otherwise, and as soon as
// it has not heard from etcd for most of a lease time, it gives the address
// up. A paused or cut-off leader thus loses the address by the time another
// node may lead, and its server's turns are refused by the fence anyway.
//
// The decision is apart from the system calls: KeeperDecision is pure.
#pragma once

#include <cstdint>
#include <string>

#include "status.h"

namespace quorin {

struct KeeperInput {
  int64_t nowMs = 0;
  bool heard = false;    // etcd answered this round
  std::string leader;    // who leads ("" nobody), when heard
};

class KeeperDecision {
 public:
  KeeperDecision(std::string node, int leaseSeconds) : node_(std::move(node)), leaseMs_(leaseSeconds * 1000LL) {}
  // True when this node should hold the address after this round.
  bool Hold(const KeeperInput& in);

 private:
  std::string node_;
  int64_t leaseMs_;
  int64_t leaderSeenMs_ = -1;  // last round etcd said this node leads
};

// The interface whose IPv4 subnet holds `address`/`prefixLength`; ENOENT
// with a line that says so when none does.
Status FindServiceInterface(const std::string& address, int prefixLength, std::string& interface);

// True when `address` is one of this machine's addresses.
bool HasAddress(const std::string& address);

// Adds or removes the address with ip(8); AnnounceAddress sends a gratuitous
// ARP with arping(8) so that the workstations' ARP caches learn this machine
// at once (without it they find it when their entries expire).
Status TakeAddress(const std::string& address, int prefixLength, const std::string& interface);
Status AnnounceAddress(const std::string& address, const std::string& interface);
Status DropAddress(const std::string& address, int prefixLength, const std::string& interface);

}  // namespace quorin
