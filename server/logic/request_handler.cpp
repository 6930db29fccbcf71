/*
 * Answers one seat request. Handle checks the raw bytes. Dispatch checks the administrative right,
 * then routes the code either to the standby answers or to the SessionRegistry. Each path fills a
 * RequestReply with its text, its result and whether a NUL follows. Diagnostic lines go through
 * PeerDiagnostics when one is set, otherwise straight to the log. With the console summary on,
 * each Handle call ends by printing the free seat count and the holder listing.
 */
#include "request_handler.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "diag_log.h"
#include "seat_protocol.h"
#include "server_metrics.h"
#include "session_record.h"

namespace quorin {

namespace {

std::string Num(long v) { return std::to_string(v); }

}  // namespace

void RequestHandler::PeerLine(const std::string& peer, const std::string& text) {
  if (diagnostics_)
    diagnostics_->Line(peer, text);
  else
    WriteLog("[" + peer + "] " + text);
}

void RequestHandler::Refuse(const std::string& peer, const std::string& why) {
  PeerLine(peer, "Request refused: " + why);
}

// A host-order address whose top byte is 127 is loopback.
bool IsLoopbackIPv4(unsigned long hostOrderAddress) { return (hostOrderAddress >> 24) == 127; }

RequestHandler::RequestHandler(SessionRegistry& registry, bool consoleSummary)
    : registry_(registry), console_(consoleSummary) {}

RequestReply RequestHandler::Handle(const char* data, size_t size, bool peerIsLoopback,
                                    const std::string& peer,
                                    const std::function<AdminRight()>& mayAdminister) {
  RequestReply reply;
  // The code is recorded before any check, so replies to malformed requests still carry it.
  if (size > 0) reply.code = data[0];
  if (size > kMaxRequestBytes) {
    reply.result = RequestResult::Malformed;
    Refuse(peer, "longer than " + Num(kMaxRequestBytes) + " bytes.");
    // An acquisition answers "-1" even when malformed, so a client waiting for a seat number reads
    // a refusal; other codes get the empty text.
    if (size > 0 && data[0] == 'I') reply.text = "-1";
    PrintSummary();
    return reply;
  }
  if (size == 0) {
    // A connection that sends nothing is answered like an unknown code.
    PrintSummary();
    return reply;
  }
  const void* nul = std::memchr(data, '\0', size);
  if (!nul) {
    reply.result = RequestResult::Malformed;
    Refuse(peer, "no terminating NUL byte.");
    if (data[0] == 'I') reply.text = "-1";
    PrintSummary();
    return reply;
  }
  size_t textLen = static_cast<const char*>(nul) - data;
  // A NUL as the first byte leaves no code, so the default reply goes back. Otherwise the code is
  // the first byte and the argument is the bytes up to the NUL: "Rws01\0" gives code R and
  // argument "ws01". Bytes after the NUL are ignored.
  if (textLen == 0) {
    PrintSummary();
    return reply;
  }
  std::string argument(data + 1, textLen - 1);
  reply = Dispatch(data[0], argument, peerIsLoopback, peer, mayAdminister);
  PrintSummary();
  return reply;
}

RequestReply RequestHandler::Dispatch(char code, const std::string& argument, bool peerIsLoopback,
                                      const std::string& peer,
                                      const std::function<AdminRight()>& mayAdminister) {
  RequestReply reply;
  reply.code = code;
  // The right is checked before the standby branch, so a standby refuses administrative codes just
  // as a leader does.
  if (IsAdministrativeCode(code) && !MayAdminister(code, peerIsLoopback, peer, mayAdminister)) {
    reply.result = RequestResult::NotAllowed;
    return reply;  // answered like an unknown code
  }

  if (standby_) return Standby(code, argument, peer);

  switch (static_cast<RequestCode>(code)) {
    case RequestCode::Acquire:
      Echo(code, "It assigns a licence to client");
      Acquire(argument, peerIsLoopback, peer, mayAdminister, reply);
      break;
    case RequestCode::Release:
      Echo(code, "It released acquired licence from client");
      // A release whose address is too long releases nothing and answers the current free count.
      reply.text = AddressTooLong(argument, peer, reply) ? Num(registry_.free())
                                                         : Num(registry_.Release(argument));
      break;
    case RequestCode::KeepAlive:
      reply.text = AddressTooLong(argument, peer, reply) ? "0" : Num(registry_.KeepAlive(argument));
      break;
    case RequestCode::Terminate:
      Echo(code, "It Terminating client");
      if (!AddressTooLong(argument, peer, reply)) registry_.Terminate(argument);
      break;
    case RequestCode::Listing:
      registry_.Sweep();
      reply.text = Listing();
      reply.withNul = false;
      break;
    case RequestCode::Status:
      reply.text = FormatSeatStatus(registry_.free(), registry_.capacity());
      break;
    case RequestCode::Json:
      reply.text = Json(argument);
      reply.withNul = false;
      break;
    case RequestCode::EndAll:
      // When holders are kept at the end, the registry is left as it is; either way, the reply
      // asks the listener to stop.
      if (!keepHoldersAtEnd_) registry_.EndAll();
      reply.text = "0";
      reply.endListener = true;
      break;
    default:
      break;  // unknown code: the empty text
  }
  return reply;
}

bool RequestHandler::MayAdminister(char code, bool peerIsLoopback, const std::string& peer,
                                   const std::function<AdminRight()>& mayAdminister) {
  if (!peerIsLoopback) {
    PeerLine(peer, "Administrative request " + std::string(1, code) +
                       " from a non-loopback peer ignored.");
    return false;
  }
  // Without a callback, being on loopback is enough. With one, only kMay allows the request, and
  // any answer other than kMay or kMayNot is logged as not learnt for sure.
  if (!mayAdminister) return true;
  const AdminRight right = mayAdminister();
  if (right == AdminRight::kMayNot) {
    PeerLine(peer, "Administrative request " + std::string(1, code) +
                       " from a local user who may not administer ignored.");
    return false;
  }
  if (right != AdminRight::kMay) {
    PeerLine(peer, "Administrative request " + std::string(1, code) +
                       " from a local user who could not be learnt for sure ignored.");
    return false;
  }
  return true;
}

void RequestHandler::Echo(char code, const char* what) {
  if (console_) registry_.Console() << "\n\n\nOption :  " << code << "  found ," << what << '\n';
}

bool RequestHandler::AddressTooLong(const std::string& address, const std::string& peer,
                                    RequestReply& reply) {
  if (address.size() <= kMaxAddressLength) return false;
  reply.result = RequestResult::Malformed;
  Refuse(peer, std::string(1, reply.code) + " with an address over 15 characters.");
  return true;
}

void RequestHandler::Acquire(const std::string& argument, bool peerIsLoopback,
                             const std::string& peer,
                             const std::function<AdminRight()>& mayAdminister, RequestReply& reply) {
  // The reply starts as "-1", so each early return answers a refusal.
  reply.text = "-1";
  size_t semi = argument.find(';');
  if (semi == std::string::npos) {
    reply.result = RequestResult::Malformed;
    Refuse(peer, "I without \";\".");
    return;
  }
  std::string address = argument.substr(0, semi);
  std::string name = argument.substr(semi + 1);
  if (address.empty() || address.size() > kMaxAddressLength) {
    reply.result = RequestResult::Malformed;
    Refuse(peer, "I with an address of " + Num(static_cast<long>(address.size())) + " characters.");
    return;
  }
  // Refusal entries are rationed per peer, except for an administrator's
  // own tools on this machine, which may play many workstations.
  bool logRefusal = !diagnostics_ || diagnostics_->RefusalMayBeLogged(peer) ||
                    (peerIsLoopback && (!mayAdminister || mayAdminister() == AdminRight::kMay));
  // Because of short-circuiting, mayAdminister is called only when there is a diagnostics object
  // whose budgets have no room.
  int32_t result = registry_.Acquire(address, name, logRefusal);
  // Every refusal is counted against the peer's budgets, even one written only because it came
  // from a loopback administrator.
  if (result < 0 && diagnostics_) diagnostics_->RefusalDone(peer);
  if (result < 0) reply.result = RequestResult::Refused;
  reply.text = Num(result);
}

RequestReply RequestHandler::Standby(char code, const std::string& argument, const std::string& peer) {
  RequestReply reply;
  switch (static_cast<RequestCode>(code)) {
    case RequestCode::Status:
      reply.text = standby_->SeatStatusText();
      break;
    case RequestCode::Listing: {
      // Holders returns the records by value; the pointers point into `holders`, which lives until
      // FormatListing has used them.
      std::vector<SessionRecord> holders = standby_->Holders();
      std::vector<const SessionRecord*> records;
      for (const SessionRecord& r : holders) records.push_back(&r);
      reply.text = FormatListing(records);
      reply.withNul = false;
      break;
    }
    case RequestCode::Json:
      reply.text = StandbyJson(argument);
      reply.withNul = false;
      break;
    case RequestCode::EndAll:
      reply.text = "0";
      reply.endListener = true;
      break;
    case RequestCode::Acquire:
    case RequestCode::KeepAlive:
    case RequestCode::Release:
    case RequestCode::Terminate:
      PeerLine(peer, "Request " + std::string(1, code) +
                         " refused: this node is a standby of the seat server cluster; only the "
                         "leader, at the service address, lends and takes back seats.");
      // An acquisition still answers "-1", so the client reads a refusal rather than a seat
      // number.
      if (code == static_cast<char>(RequestCode::Acquire)) {
        reply.text = "-1";
      } else {
        reply.withNul = false;  // no reply byte: nothing said about the seat
      }
      break;
    default:
      break;  // unknown code: the empty text
  }
  return reply;
}

std::string RequestHandler::Listing() {
  std::vector<const SessionRecord*> records = registry_.Records();
  if (console_) {
    std::string shown;
    for (const SessionRecord* r : records) SessionRegistry::AppendRecordListing(*r, shown);
    registry_.Console().write(shown.data(), static_cast<std::streamsize>(shown.size()));
  }
  return FormatListing(records);
}

std::string RequestHandler::Json(const std::string& what) {
  // kNone is used when no identity was set, so the status can still be built.
  static const ServerIdentity kNone;
  // Only the argument "holders" selects the holder list; any other argument, including the empty
  // one, gives the status.
  if (what == "holders") {
    registry_.Sweep();  // as the Q listing does
    RegistryEnvironment& env = registry_.Environment();
    const int64_t wallNow = static_cast<int64_t>(FromLocalSystemTime(env.Now()));
    return HoldersJson(MakeHolderViews(registry_, env.Tick(), wallNow));
  }
  StatusView status = MakeStatusView(registry_, identity_ ? *identity_ : kNone);
  status.role = role_;
  return StatusJson(status);
}

std::string RequestHandler::StandbyJson(const std::string& what) {
  if (what == "holders") return HoldersJson(standby_->HolderViews());
  StatusView status = standby_->Seats();
  // The version and start time are taken from the identity when one is set, replacing what Seats
  // returned.
  if (identity_) {
    status.version = identity_->version;
    status.startUnix = identity_->startUnix;
  }
  status.role = role_;
  return StatusJson(status);
}

void RequestHandler::PrintSummary() {
  if (!console_) return;
  // Built whole and handed over in one write: with many holders the listing
  // is long, and piecemeal output would cost more than the request.
  const std::string stars(56, '*');
  std::string text;
  text += '\n';
  text += stars;
  text += "\n\nNo Of Licences Available :";
  text += std::to_string(registry_.free());
  text += " \n";
  registry_.AppendListing(text);
  text += '\n';
  text += stars;
  text += '\n';
  std::ostream& out = registry_.Console();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace quorin
