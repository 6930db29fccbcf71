// Who may administer the seat server from this machine.
//
// On Linux (peer_credentials.cpp) the administrative requests (U, Q, T, E)
// are honoured on loopback only when the connecting socket, still held by
// its process, belongs to root, to the server's own user, or to a member of
// the administrators' group ("quorin-admin", or the group named by
// $QUORIN_ADMIN_GROUP). The kernel names a loopback peer's owner: the socket
// diagnostics netlink interface answers for one socket by its four-tuple;
// when that interface is missing, the TCP socket table in /proc/net/tcp
// serves instead. On Windows (peer_credentials_win.cpp) the TCP connection
// table names the peer's process, and its token the account. Nothing here
// is cached: each call asks afresh.
#pragma once

#include "request_handler.h"
#include "socket_calls.h"

namespace quorin {

// Whether the owner of the other end of the loopback connection `fd`, whose
// peer is `peer`, may administer; kUnknown when that cannot be learnt.
AdminRight LoopbackPeerRight(int fd, const sockaddr_in& peer);

}  // namespace quorin
