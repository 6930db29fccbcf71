// Who may administer the seat server from this machine, on Windows. The
// owner of a loopback peer is learnt from the TCP connection table
// (GetExtendedTcpTable names the process that holds each connection), then
// from that process's token: the server's own process, the local system
// account, the server's own account and members of the Administrators
// group (with the group enabled, that is elevated) may administer. When
// the table has no live connection for the peer (closed, or in TIME_WAIT),
// or its process or token cannot be opened, the right cannot be learnt.
#include "peer_credentials.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <memory>
#include <vector>

namespace quorin {

namespace {

// The process holding the TCP connection from `peer` to `local`; 0 when no
// live connection is listed.
DWORD OwningProcess(const sockaddr_in& peer, const sockaddr_in& local) {
  std::vector<char> buffer;
  DWORD size = 0;
  DWORD rc = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size + 4096);
    size = static_cast<DWORD>(buffer.size());
    rc = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  }
  if (rc != NO_ERROR) return 0;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    // The peer's socket: its local end is our peer, its remote end our socket.
    if (row.dwLocalAddr != peer.sin_addr.s_addr ||
        static_cast<u_short>(row.dwLocalPort) != peer.sin_port ||
        row.dwRemoteAddr != local.sin_addr.s_addr ||
        static_cast<u_short>(row.dwRemotePort) != local.sin_port)
      continue;
    if (row.dwState == MIB_TCP_STATE_TIME_WAIT || row.dwState == MIB_TCP_STATE_CLOSED) return 0;
    return row.dwOwningPid;
  }
  return 0;
}

struct TokenInfo {
  std::unique_ptr<char[]> bytes;
};

bool QueryToken(HANDLE token, TOKEN_INFORMATION_CLASS kind, TokenInfo& info) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return false;
  info.bytes.reset(new char[size]);
  return GetTokenInformation(token, kind, info.bytes.get(), size, &size) != 0;
}

bool SameSid(PSID a, PSID b) { return a && b && IsValidSid(a) && IsValidSid(b) && EqualSid(a, b); }

// The user SID of this process's token (copied into `sid`).
bool OwnUser(TokenInfo& own) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool ok = QueryToken(token, TokenUser, own);
  CloseHandle(token);
  return ok;
}

AdminRight RightOfToken(HANDLE token) {
  TokenInfo user, groups, own;
  if (!QueryToken(token, TokenUser, user) || !QueryToken(token, TokenGroups, groups) ||
      !OwnUser(own))
    return AdminRight::kUnknown;
  PSID peerSid = reinterpret_cast<TOKEN_USER*>(user.bytes.get())->User.Sid;
  PSID ownSid = reinterpret_cast<TOKEN_USER*>(own.bytes.get())->User.Sid;
  if (SameSid(peerSid, ownSid)) return AdminRight::kMay;

  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr, administrators = nullptr;
  AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                           0, 0, &administrators);
  bool may = SameSid(peerSid, system);
  const auto* list = reinterpret_cast<TOKEN_GROUPS*>(groups.bytes.get());
  for (DWORD i = 0; !may && i < list->GroupCount; ++i) {
    const SID_AND_ATTRIBUTES& g = list->Groups[i];
    if ((g.Attributes & SE_GROUP_ENABLED) && SameSid(g.Sid, administrators)) may = true;
  }
  if (system) FreeSid(system);
  if (administrators) FreeSid(administrators);
  return may ? AdminRight::kMay : AdminRight::kMayNot;
}

}  // namespace

AdminRight LoopbackPeerRight(int fd, const sockaddr_in& peer) {
  sockaddr_in local{};
  int len = sizeof local;
  if (getsockname(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr*>(&local), &len) != 0)
    return AdminRight::kUnknown;
  DWORD pid = OwningProcess(peer, local);
  if (pid == 0) return AdminRight::kUnknown;
  if (pid == GetCurrentProcessId()) return AdminRight::kMay;  // the server's own stop
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return AdminRight::kUnknown;
  HANDLE token = nullptr;
  AdminRight right = AdminRight::kUnknown;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    right = RightOfToken(token);
    CloseHandle(token);
  }
  CloseHandle(process);
  return right;
}

}  // namespace quorin
