#include "peer_credentials.h"

#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "install_defaults.h"

namespace quorin {

namespace {

bool UidFromSockDiag(const sockaddr_in& peer, const sockaddr_in& local, uid_t& uid) {
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  timeval tv{0, 500000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // The peer's socket: its source is our peer, its destination our end.
  message.request.id.idiag_sport = peer.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  bool found = false;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char buf[8192];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      int len = static_cast<int>(n);
      for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len);
           h = NLMSG_NEXT(h, len)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;  // an error or the end
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
        const inet_diag_msg* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // A socket no process holds any more (closed, in TIME_WAIT) has no
        // inode, and the kernel names root as its owner: it proves nothing.
        if (m->id.idiag_sport == peer.sin_port && m->id.idiag_dport == local.sin_port &&
            m->id.idiag_src[0] == peer.sin_addr.s_addr &&
            m->id.idiag_dst[0] == local.sin_addr.s_addr && m->idiag_inode != 0) {
          uid = m->idiag_uid;
          found = true;
        }
        break;
      }
    }
  }
  close(fd);
  return found;
}

// /proc/net/tcp prints each address as the hex of its 32-bit value as stored
// (network order read as a host integer) and the port in host order.
bool UidFromSocketTable(const sockaddr_in& peer, const sockaddr_in& local, uid_t& uid) {
  FILE* f = std::fopen("/proc/net/tcp", "re");
  if (!f) return false;
  char line[512];
  bool found = false;
  if (!std::fgets(line, sizeof line, f)) {  // the heading
    std::fclose(f);
    return false;
  }
  const unsigned wantLocalAddr = peer.sin_addr.s_addr, wantLocalPort = ntohs(peer.sin_port);
  const unsigned wantRemAddr = local.sin_addr.s_addr, wantRemPort = ntohs(local.sin_port);
  while (std::fgets(line, sizeof line, f)) {
    unsigned slot, la, lp, ra, rp, state, txq, rxq, timerActive, when, retr;
    unsigned long owner, inode;
    int timeout;
    int got = std::sscanf(line, " %u: %8X:%4X %8X:%4X %2X %8X:%8X %2X:%8X %8X %lu %d %lu", &slot, &la,
                          &lp, &ra, &rp, &state, &txq, &rxq, &timerActive, &when, &retr, &owner,
                          &timeout, &inode);
    if (got != 14) continue;
    if (la == wantLocalAddr && lp == wantLocalPort && ra == wantRemAddr && rp == wantRemPort) {
      // As above: a socket without an inode is held by no process.
      found = inode != 0;
      if (found) uid = static_cast<uid_t>(owner);
      break;
    }
  }
  std::fclose(f);
  return found;
}

// Name of the administrators' group in force.
const char* AdminGroupName() {
  const char* name = std::getenv("QUORIN_ADMIN_GROUP");
  return name && *name ? name : kAdminGroup;
}

// The owner of the loopback socket at `peer` that is connected to `local`
// (both as the server's accepted socket sees them). False when the kernel
// cannot say for sure: no such socket, or one that no process holds any
// more (closed, or in TIME_WAIT), whose owner the kernel gives as root.
bool LoopbackPeerUid(const sockaddr_in& peer, const sockaddr_in& local, uid_t& uid) {
  return UidFromSockDiag(peer, local, uid) || UidFromSocketTable(peer, local, uid);
}

// True for root, this process's effective user, and members (primary or
// supplementary) of the administrators' group.
bool UidMayAdminister(uid_t uid) {
  if (uid == 0 || uid == geteuid()) return true;
  std::vector<char> buf(16384);
  group grp{};
  group* g = nullptr;
  if (getgrnam_r(AdminGroupName(), &grp, buf.data(), buf.size(), &g) != 0 || !g) return false;
  const gid_t adminGid = g->gr_gid;
  std::vector<char> pbuf(16384);
  passwd pw{};
  passwd* p = nullptr;
  if (getpwuid_r(uid, &pw, pbuf.data(), pbuf.size(), &p) != 0 || !p) return false;
  if (p->pw_gid == adminGid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(p->pw_name, p->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(p->pw_name, p->pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<size_t>(i)] == adminGid) return true;
  return false;
}

}  // namespace

AdminRight LoopbackPeerRight(int fd, const sockaddr_in& peer) {
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) < 0) return AdminRight::kUnknown;
  uid_t uid = 0;
  if (!LoopbackPeerUid(peer, local, uid)) return AdminRight::kUnknown;
  return UidMayAdminister(uid) ? AdminRight::kMay : AdminRight::kMayNot;
}

}  // namespace quorin
