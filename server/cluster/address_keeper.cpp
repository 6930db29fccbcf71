/*
 * Carries out the address keeper's round: KeeperDecision::Hold turns etcd's answer into hold or
 * release, and the free functions act on the machine. FindServiceInterface picks the interface
 * once; TakeAddress, AnnounceAddress and DropAddress then use it, each changing the address by
 * spawning ip or arping through Run, which waits for the child. HasAddress checks the machine's
 * current addresses, so taking and dropping are skipped when already done.
 */
#include "address_keeper.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace quorin {

namespace {

// A shift by 32 is undefined, so prefix 0 is handled apart. Prefix 24 gives 0xFFFFFF00, turned to
// network order to match s_addr.
uint32_t Mask(int prefixLength) {
  return prefixLength <= 0 ? 0 : htonl(~uint32_t{0} << (32 - prefixLength));
}

// Runs a program with arguments (no shell); its exit code, or -1.
int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output and error go to /dev/null, so ip's and arping's messages stay out
  // of this program's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // A program that cannot be started returns -1; AnnounceAddress reads that as arping missing.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A signal interrupting the wait does not lose the child's exit code.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by a signal counts as failed (-1).
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// With a 10-second lease, leaseMs_ is 10000 and the limit is 10000 - 3333 = 6667 ms since etcd
// last named this node. Heard naming another node or nobody resets leaderSeenMs_ and gives false
// at once; before it was ever named, -1 also gives false.
bool KeeperDecision::Hold(const KeeperInput& in) {
  if (in.heard) {
    if (in.leader == node_) {
      leaderSeenMs_ = in.nowMs;
    } else {
      leaderSeenMs_ = -1;
      return false;
    }
  }
  // Unheard from etcd, the address is kept no longer than the leader's lease
  // could still be alive, less a margin: by then another node may lead.
  return leaderSeenMs_ >= 0 && in.nowMs - leaderSeenMs_ < leaseMs_ - leaseMs_ / 3;
}

Status FindServiceInterface(const std::string& address, int prefixLength, std::string& interface) {
  in_addr want {};
  if (inet_pton(AF_INET, address.c_str(), &want) != 1)
    return Status::Error(EINVAL, "Cluster: the service address \"" + address + "\" is not an IPv4 address.");
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Status::FromErrno(errno, "Cluster: reading the interfaces failed");
  const uint32_t mask = Mask(prefixLength);
  interface.clear();
  for (struct ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    // The service address itself is skipped, so the match comes from the machine's own address in
    // that subnet.
    if (a->sin_addr.s_addr == want.s_addr) continue;  // the service address itself
    if ((a->sin_addr.s_addr & mask) == (want.s_addr & mask)) {
      interface = i->ifa_name;
      break;
    }
  }
  freeifaddrs(list);
  if (interface.empty()) {
    return Status::Error(ENOENT, "Cluster: the service address " + address + "/" +
                                     std::to_string(prefixLength) +
                                     " is in no subnet of this machine's interfaces, so this "
                                     "node cannot take it; check ServiceAddress in seatwarden.conf.");
  }
  return Status::Ok();
}

bool HasAddress(const std::string& address) {
  in_addr want {};
  if (inet_pton(AF_INET, address.c_str(), &want) != 1) return false;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (struct ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
        reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == want.s_addr)
      found = true;
  }
  freeifaddrs(list);
  return found;
}

Status TakeAddress(const std::string& address, int prefixLength, const std::string& interface) {
  const std::string cidr = address + "/" + std::to_string(prefixLength);
  // An address already held gives Ok without running ip.
  if (!HasAddress(address) && Run({"ip", "-4", "addr", "add", cidr, "dev", interface}) != 0)
    return Status::Error(EIO, "Cluster: \"ip addr add " + cidr + " dev " + interface + "\" failed.");
  return Status::Ok();
}

Status AnnounceAddress(const std::string& address, const std::string& interface) {
  // One unsolicited ARP packet (-U, -c 1), without output (-q).
  const int rc = Run({"arping", "-q", "-U", "-c", "1", "-I", interface, address});
  if (rc < 0)
    return Status::Error(ENOENT, "Cluster: the service address " + address +
                                     " is held but not announced: arping is missing (package "
                                     "iputils-arping); workstations reach this node once their ARP "
                                     "entries expire.");
  if (rc != 0)
    return Status::Error(EIO, "Cluster: announcing the service address " + address + " on " + interface +
                                  " failed (arping exit code " + std::to_string(rc) + ").");
  return Status::Ok();
}

Status DropAddress(const std::string& address, int prefixLength, const std::string& interface) {
  // Nothing held gives Ok, so repeated drops do nothing.
  if (!HasAddress(address)) return Status::Ok();
  const std::string cidr = address + "/" + std::to_string(prefixLength);
  if (Run({"ip", "-4", "addr", "del", cidr, "dev", interface}) != 0)
    return Status::Error(EIO, "Cluster: \"ip addr del " + cidr + " dev " + interface + "\" failed.");
  return Status::Ok();
}

}  // namespace quorin
