// The client routine: sends one request to the seat server on
// 127.0.0.1:41583 and collects the reply.
//
// The request is the code, then the argument (the host text "127.0.0.1" when
// the argument is empty), then a NUL; it is at most 79 characters. The reply
// is everything the server sends up to the close, each chunk taken up to its
// first NUL. `reply` is assigned only when a connection was made.
//
// SendRequestTo tells its caller how the exchange went. SendRequest returns
// 0 whatever happened: its callers judge by the reply text alone.
#pragma once

#include <functional>
#include <string>

#include "seat_protocol.h"

namespace quorin {

// Receives each failure report: a caption ("Error" or "Client") and the text.
using RequestErrorSink = std::function<void(const std::string& caption, const std::string& text)>;

enum class RequestOutcome {
  Answered,        // sent, and the reply read up to the server's close
  NotSent,         // refused before connecting (too long, or holding a NUL)
  Unreachable,     // no connection to the server could be made
  FailedMidReply,  // connected, but sending or receiving failed; `reply`
                   // holds what arrived before
};

// Core routine; `onError` may be empty (failures silent). `timeoutMs` bounds
// each send and receive so that a stalled server cannot hang the caller.
RequestOutcome SendRequestTo(const std::string& code, const std::string& argument, std::string& reply,
                  const RequestErrorSink& onError, int timeoutMs = 10000);

// Narrow-text form used by the seat server and the command-line client: with
// `showErrors` the reports go to standard error.
int SendRequest(const std::string& code, const std::string& argument, std::string& reply,
                bool showErrors);

}  // namespace quorin
