// Fuzzes RequestHandler::Handle over a sequence of requests against one
// registry with a recording environment, and checks after every request what
// must hold whatever arrives: the seat pool balances with the active records,
// no address is stored longer than 15 characters, every usage sample tells
// the seats in use right after its change, and the replies have their forms.
//
// Input: first byte, the seat capacity (0..7); then records of
//   [length][flags][length bytes of request]
// where flags bit 0 says whether the peer is loopback and bits 1..7 advance
// the clocks by that many minutes before the request (to reach the sweep).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_environment.h"
#include "request_handler.h"

namespace quorin {

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool IsInteger(const std::string& s) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

void CheckInvariants(SessionRegistry& registry, FakeEnvironment& env, size_t usageBefore) {
  int32_t active = 0;
  for (const SessionRecord* r : registry.Records()) {
    Require(r->address.size() <= kMaxAddressLength);
    Require(r->status == Active || r->status == TimedOut || r->status == Terminated);
    if (r->status == Active) {
      ++active;
      Require(r->count >= 1);
    }
  }
  Require(registry.free() >= 0);
  Require(registry.free() == registry.capacity() - active);
  // One request changes the pool at most once, and its sample is exact.
  Require(env.usage.size() <= usageBefore + 1);
  if (env.usage.size() > usageBefore) {
    Require(env.usage.back().first == registry.capacity());
    Require(env.usage.back().second == registry.capacity() - registry.free());
  }
  for (const SessionRecord& s : env.sessions) Require(s.address.size() <= kMaxAddressLength);
}

}  // namespace

}  // namespace quorin

using namespace quorin;

// The handler's diagnostic lines (refused requests, say) go to a scratch
// folder, never to the machine's log.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz_request_XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  setenv("SystemDrive", tmpl.c_str(), 1);
  setenv("QUORIN_LOG_DIR", (tmpl + "/Logs").c_str(), 1);
  setenv("QUORIN_CONFIG_DIR", (tmpl + "/etc").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SeatPool pool;
  pool.capacity = pool.free = data[0] % 8;
  FakeEnvironment env;
  SessionRegistry registry(pool, env);
  RequestHandler handler(registry, false);
  size_t at = 1;
  while (at + 2 <= size) {
    size_t len = data[at];
    uint8_t flags = data[at + 1];
    at += 2;
    if (len > size - at) len = size - at;
    env.Advance(static_cast<uint32_t>(flags >> 1) * 60000u);
    const char* request = reinterpret_cast<const char*>(data + at);
    at += len;

    size_t usageBefore = env.usage.size();
    int32_t freeBefore = registry.free();
    RequestReply reply = handler.Handle(request, len, flags & 1, "192.0.2.1");
    // E ends every session without giving the seats back: the server stops.
    if (reply.endListener) break;
    CheckInvariants(registry, env, usageBefore);

    char code = len > 0 ? request[0] : 0;
    bool complete = len > 0 && len <= kMaxRequestBytes &&
                    std::memchr(request, '\0', len) != nullptr;
    // Q and J (the listing and its JSON form) are answered without a NUL.
    Require(reply.withNul || ((code == 'Q' || code == 'J') && complete && (flags & 1)));
    if (code == 'I') Require(IsInteger(reply.text));
    if ((code == 'D' || code == 'S') && complete) Require(IsInteger(reply.text));
    if (code == 'U' && complete && (flags & 1))
      Require(reply.text == std::to_string(registry.free()) + "|" +
                                std::to_string(registry.capacity()));
    if (!(flags & 1) &&
        (code == 'U' || code == 'Q' || code == 'J' || code == 'T' || code == 'E')) {
      // Administrative requests from elsewhere change nothing.
      Require(reply.text.empty() && !reply.endListener && registry.free() == freeBefore);
    }
  }
  return 0;
}
