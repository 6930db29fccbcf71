// Who may administer the seat server from this machine.
//
// The administrative requests (U, Q, T, E) are honoured on loopback only
// when the connecting socket, still held by its process, belongs to root, to the server's own user, or
// to a member of the administrators' group ("quorin-admin", or the group named by
// $QUORIN_ADMIN_GROUP). The kernel names a loopback peer's owner: the socket
// diagnostics netlink interface answers for one socket by its four-tuple;
// when that interface is missing, the TCP socket table in /proc/net/tcp
// serves instead. Nothing here is cached: each call asks afresh.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

namespace quorin {

// The owner of the loopback socket at `peer` that is connected to `local`
// (both as the server's accepted socket sees them). False when the kernel
// cannot say for sure: no such socket, or one that no process holds any
// more (closed, or in TIME_WAIT), whose owner the kernel gives as root.
bool LoopbackPeerUid(const sockaddr_in& peer, const sockaddr_in& local, uid_t& uid);

// True for root, this process's effective user, and members (primary or
// supplementary) of the administrators' group.
bool UidMayAdminister(uid_t uid);

// Name of the administrators' group in force.
const char* AdminGroupName();

}  // namespace quorin
