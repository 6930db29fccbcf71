// The client routine: sends one request to the seat server on
// 127.0.0.1:41583 and collects the reply.
//
// The request is the code, then the argument (the host text "127.0.0.1" when
// the argument is empty), then a NUL; it is at most 79 characters. The reply
// is everything the server sends up to the close, each chunk taken up to its
// first NUL. `reply` is assigned only when a connection was made. Every call
// returns 0: callers judge the outcome by the reply text alone.
#pragma once

#include <functional>
#include <string>

#include "seat_protocol.h"

// Receives each failure report: a caption ("Error" or "Client") and the text.
using RequestErrorSink = std::function<void(const std::string& caption, const std::string& text)>;

// Core routine; `onError` may be empty (failures silent). `timeoutMs` bounds
// each send and receive so that a stalled server cannot hang the caller.
int SendRequestTo(const std::string& code, const std::string& argument, std::string& reply,
                  const RequestErrorSink& onError, int timeoutMs = 10000);

// Narrow-text form used by the seat server and the command-line client: with
// `showErrors` the reports go to standard error.
int SendRequest(const std::string& code, const std::string& argument, std::string& reply,
                bool showErrors);
