// ListenerHooks: the one way the rest of the server takes part in the
// listener's work.
//
// The listener calls a hook object at fixed moments of its loop; a part of
// the server that must act at one of them (the group commit, the service's
// watchdog and status, a metrics counter, a cluster peer) derives from
// ListenerHooks, overrides the moments it cares about, and is handed to the
// listener in ServeOptions::hooks. Every method has an empty default.
//
// Contract for implementers:
//  - Every call is made on the listener's thread, from inside its loop, one
//    at a time. A hook that shares state with other threads guards it itself.
//  - A hook must not block for long: while it runs, no connection is read
//    or answered. OnTurnFinished is the exception by design (it waits for
//    the disk), and is the only moment that may.
//  - A hook never reaches into the listener: it gets values, not the
//    connection, and may not close, read or write sockets. To end the
//    listener it calls RequestListenerStop() (listener.h).
//  - `peer` is the dotted IPv4 address of the other end; the reference is
//    valid only during the call.
//
// Order of the moments for one connection: OnConnectionAccepted, (its
// request completes and is applied to the registry), OnTurnFinished and
// OnTurnDurable for the turn that applied it, OnRequestServed once its reply has gone out or
// failed, OnConnectionClosed. A connection refused or dropped before its
// request completed gets only the first and the last.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "request_result.h"
#include "system_time.h"

namespace quorin {

// Why a connection ended.
enum class ConnectionEnd {
  kAnswered,  // its reply went out (or the peer had left before it could)
  kRefused,   // turned away at accept: its peer or the table was full
  kEvicted,   // an incomplete connection that gave way to a newer one
  kTimedOut,  // its request or its reply missed the connection's deadline
  kFailed,    // a read failed, or a late acquisition was dropped unanswered
};

// One request the listener applied and answered.
struct ServedRequest {
  const std::string& peer;
  char code;                    // the request's first byte; 0 for an empty one
  std::string_view reply;       // the reply text, without the closing NUL
  bool delivered;               // the whole reply was sent
  // From the connection's acceptance to the end of sending its reply.
  MonotonicClock::duration duration;
  // How the request handler ended it.
  RequestResult result = RequestResult::Answered;
};

class ListenerHooks {
 public:
  virtual ~ListenerHooks() = default;

  // The listening socket is open and connections are about to be taken.
  virtual void OnListening() {}

  // After every wait of the loop, and at least every
  // ServeOptions::heartbeatMs while idle: a sign of life.
  virtual void OnHeartbeat() {}

  // A connection was taken from the kernel's queue.
  virtual void OnConnectionAccepted(const std::string& peer) { (void)peer; }
  // A connection was closed; no more calls name it.
  virtual void OnConnectionClosed(const std::string& peer, ConnectionEnd end) {
    (void)peer;
    (void)end;
  }

  // The requests completed in this turn have been applied to the registry
  // in order; their replies wait until every hook has returned from this
  // call, so a hook that makes the turn durable does it here. `cleanStop`:
  // the turn served the end-all request, and nothing is served after it.
  virtual void OnTurnFinished(bool cleanStop) { (void)cleanStop; }
  // Once every hook returned from OnTurnFinished: how many requests the
  // turn applied and how long those calls took.
  virtual void OnTurnDurable(size_t requests, MonotonicClock::duration took) {
    (void)requests;
    (void)took;
  }

  // A request's reply has gone out (or could not be sent).
  virtual void OnRequestServed(const ServedRequest& request) { (void)request; }
  // True when the requests applied so far in this turn will wait for the
  // disk at OnTurnFinished: the listener then gathers every connection
  // already waiting into the turn, so that they share that wait.
  virtual bool TurnWaitsForDisk() const { return false; }

  // Asked right after OnTurnFinished: true when the turn must not be
  // answered at all (cluster mode: the turn was refused by the fence, since
  // another node leads). Its connections are then closed without a reply.
  virtual bool TurnRefused() { return false; }
};

// Calls several hook objects, in the order given, at each moment.
class ListenerHookList : public ListenerHooks {
 public:
  explicit ListenerHookList(std::vector<ListenerHooks*> hooks) : hooks_(std::move(hooks)) {}
  bool empty() const { return hooks_.empty(); }

  void OnListening() override {
    for (ListenerHooks* h : hooks_) h->OnListening();
  }
  void OnHeartbeat() override {
    for (ListenerHooks* h : hooks_) h->OnHeartbeat();
  }
  void OnConnectionAccepted(const std::string& peer) override {
    for (ListenerHooks* h : hooks_) h->OnConnectionAccepted(peer);
  }
  void OnConnectionClosed(const std::string& peer, ConnectionEnd end) override {
    for (ListenerHooks* h : hooks_) h->OnConnectionClosed(peer, end);
  }
  void OnTurnFinished(bool cleanStop) override {
    for (ListenerHooks* h : hooks_) h->OnTurnFinished(cleanStop);
  }
  void OnTurnDurable(size_t requests, MonotonicClock::duration took) override {
    for (ListenerHooks* h : hooks_) h->OnTurnDurable(requests, took);
  }
  void OnRequestServed(const ServedRequest& request) override {
    for (ListenerHooks* h : hooks_) h->OnRequestServed(request);
  }
  bool TurnWaitsForDisk() const override {
    for (const ListenerHooks* h : hooks_)
      if (h->TurnWaitsForDisk()) return true;
    return false;
  }
  bool TurnRefused() override {
    for (ListenerHooks* h : hooks_)
      if (h->TurnRefused()) return true;
    return false;
  }

 private:
  std::vector<ListenerHooks*> hooks_;
};

}  // namespace quorin
