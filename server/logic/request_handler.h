// RequestHandler: turns one received request into registry calls and a reply.
//
// A request is the code letter, the argument and a NUL, at most 100 bytes;
// bytes after the first NUL are ignored. The handler knows no sockets: the
// listener hands it the bytes of one connection and whether the peer is a
// loopback address, and sends back what it returns. Malformed requests (too
// long, no NUL, I without ";", an address over 15 characters) are refused
// whole, never cut short, and leave a diagnostic line. The administrative
// codes U, Q, T and E are honoured only from loopback peers that the
// listener's check admits (the owner of the peer's live socket may
// administer); others, and peers whose owner cannot be learnt for sure, get
// the unknown-code answer. With PeerDiagnostics set, diagnostic lines
// and refusal entries in the session log are rationed per peer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "seat_protocol.h"
#include "peer_budget.h"
#include "request_result.h"
#include "server_metrics.h"
#include "session_registry.h"

namespace quorin {

// Whether the owner of a loopback peer's socket may administer, as far as
// the listener can learn it.
enum class AdminRight {
  kMay,
  kMayNot,
  kUnknown,  // the owner could not be learnt for sure (e.g. the socket is gone)
};

struct RequestReply {
  std::string text;     // the reply text
  bool withNul = true;  // every reply but the Q listing and J ends in one NUL byte
  bool endListener = false;  // set after E: the listener returns
  char code = 0;        // the request's first byte (0 when it sent none)
  RequestResult result = RequestResult::Answered;
};

// Cluster mode, on a standby node: the holders and the seat count as the
// leader committed them, from which U and Q are answered.
class StandbyCopy {
 public:
  virtual ~StandbyCopy() = default;
  // The U reply, "free|capacity".
  virtual std::string SeatStatusText() = 0;
  virtual std::vector<SessionRecord> Holders() = 0;
  // The same for J and the monitoring endpoint: the holders with their last
  // activity on the wall clock, and the seats (version and start are the
  // caller's to fill).
  virtual std::vector<HolderView> HolderViews() = 0;
  virtual StatusView Seats() = 0;
};

class RequestHandler {
 public:
  // `consoleSummary` prints the request echoes and the registry listing after
  // every request (debug mode only: in service mode it would flood the journal).
  RequestHandler(SessionRegistry& registry, bool consoleSummary);
  SessionRegistry& registry() const { return registry_; }

  // `data`/`size` are all bytes the connection sent (possibly more than
  // kMaxRequestBytes: then the request is refused). `peer` is the dotted peer
  // address, used only in diagnostic lines.
  // `mayAdminister`, when given, is asked (only for U, Q, T and E from a
  // loopback peer) whether the peer may administer; absent, every loopback
  // peer may. Only kMay admits; kUnknown is refused with a line of its own.
  RequestReply Handle(const char* data, size_t size, bool peerIsLoopback, const std::string& peer,
                      const std::function<AdminRight()>& mayAdminister = {});

  // Rations lines and refusal entries per peer; null (the default) writes
  // every one. Not owned.
  void SetPeerDiagnostics(PeerDiagnostics* diagnostics) { diagnostics_ = diagnostics; }

  // Cluster mode on a standby (null: serving): U and Q are answered from
  // `copy`; I, S, D and T are refused with a diagnostic line (I with -1,
  // the others with no reply byte at all, since only the leader may say
  // anything about a seat). Not owned.
  void SetStandby(StandbyCopy* copy) { standby_ = copy; }
  StandbyCopy* standby() const { return standby_; }
  // The role J's status names (the single server's by default).
  void SetRole(ServingRole role) { role_ = role; }
  // Cluster mode: E ends the listener but leaves every holder in place for
  // the node that leads next.
  void SetKeepHoldersAtEnd(bool keep) { keepHoldersAtEnd_ = keep; }

  // The Q listing of the registry (seat_protocol.h).
  std::string Listing();

  // What the J request tells of the server itself; not owned. Without one,
  // the version is empty and the start time 0.
  void SetIdentity(const ServerIdentity* identity) { identity_ = identity; }

 private:
  RequestReply Standby(char code, const std::string& argument, const std::string& peer);
  RequestReply Dispatch(char code, const std::string& argument, bool peerIsLoopback,
                        const std::string& peer, const std::function<AdminRight()>& mayAdminister);
  // False, with a diagnostic line, when administrative request `code` may
  // not be carried out for this peer.
  bool MayAdminister(char code, bool peerIsLoopback, const std::string& peer,
                     const std::function<AdminRight()>& mayAdminister);
  // The request's echo on the console.
  void Echo(char code, const char* what);
  // True, with a refusal line and the reply marked malformed, when the address
  // of D, S or T (`reply.code`) is too long.
  bool AddressTooLong(const std::string& address, const std::string& peer, RequestReply& reply);
  // The reply to an acquisition ("<address>;<name>"): its text and result.
  void Acquire(const std::string& argument, bool peerIsLoopback, const std::string& peer,
               const std::function<AdminRight()>& mayAdminister, RequestReply& reply);
  void Refuse(const std::string& peer, const std::string& why);
  void PeerLine(const std::string& peer, const std::string& text);
  void PrintSummary();
  // The J reply: the holders for "holders", else the status.
  std::string Json(const std::string& what);
  std::string StandbyJson(const std::string& what);

  SessionRegistry& registry_;
  bool console_;
  PeerDiagnostics* diagnostics_ = nullptr;
  const ServerIdentity* identity_ = nullptr;
  StandbyCopy* standby_ = nullptr;
  bool keepHoldersAtEnd_ = false;
  ServingRole role_ = ServingRole::Single;
};

// True for 127.0.0.0/8 given as a host-order IPv4 address.
bool IsLoopbackIPv4(unsigned long hostOrderAddress);

}  // namespace quorin
