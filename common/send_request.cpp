/*
 * Sends one request over TCP to the seat server and collects its reply. SendRequestTo builds the
 * request text, resolves kServerHost to an IPv4 address, connects to kSeatPort and sends the text
 * with its terminating NUL. It then half-closes the sending side and reads until the server
 * closes. Each failure goes as a caption and a text to the optional RequestErrorSink through
 * Report, and ends as a RequestOutcome. SendRequest wraps it with a sink that writes to standard
 * error.
 */
#include "send_request.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "socket_calls.h"
#include "winsock_manager.h"

namespace quorin {

namespace {

// Fills a format that takes the host as %s and one int as %d; the result is cut to 255 characters.
std::string Format(const char* fmt, const char* host, int err) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, host, err);
  return buf;
}

// An empty sink makes failures silent; every report in this file passes through here.
void Report(const RequestErrorSink& sink, const char* caption, const std::string& text) {
  if (sink) sink(caption, text);
}

}  // namespace

RequestOutcome SendRequestTo(const std::string& code, const std::string& argument,
                             std::string& reply, const RequestErrorSink& onError, int timeoutMs) {
  const char* host = kServerHost;
  // The argument, when given, takes the host's place. Example: code "X" with an empty argument
  // gives "X" followed by the host text.
  std::string request = code + (argument.empty() ? std::string(host) : argument);
  // The limit counts the code and the argument only, not the NUL added when sending.
  if (request.size() > kMaxClientRequest || request.find('\0') != std::string::npos) {
    // A cut request could name another workstation's address: refuse it whole.
    char buf[128];
    std::snprintf(buf, sizeof buf, "[%s] Request is longer than %zu characters, not sent.", host,
                  kMaxClientRequest);
    Report(onError, "Error", buf);
    return RequestOutcome::NotSent;
  }

  WinSockManager sock;
  char buf[96];
  // A failed start is only reported; the code still goes on to allocate the socket.
  if (!sock.started) {
    std::snprintf(buf, sizeof buf, "WSAStartup failed. Error: %d", SocketError());
    Report(onError, "Error", buf);
  }
  sock.socket = OpenStreamSocket(false);
  if (sock.socket < 0) {
    std::snprintf(buf, sizeof buf, "Allocating socket failed. Error: %d", SocketError());
    Report(onError, "Error", buf);
  }

  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  // The hints ask for IPv4 stream addresses only, and only the first result is used.
  int gai = getaddrinfo(host, nullptr, &hints, &res);
  if (gai != 0 || !res) {
    Report(onError, "Error", Format("[%s] Unable to get the host name. Error: %d", host, gai));
    return RequestOutcome::Unreachable;
  }
  struct sockaddr_in addr {};
  // Copying sizeof(sockaddr_in) bytes depends on the AF_INET hint above.
  std::memcpy(&addr, res->ai_addr, sizeof addr);
  freeaddrinfo(res);
  addr.sin_port = htons(kSeatPort);

  // A socket that failed to open is reported here, after the lookup, as a connect failure with
  // EBADF, so the caller sees Unreachable.
  if (sock.socket < 0) {
    Report(onError, "Error", Format("[%s] Connect to the server failed. Error: %d", host, EBADF));
    return RequestOutcome::Unreachable;
  }
  // Set before connect, so timeoutMs bounds each later send and receive call.
  SetSocketTimeouts(sock.socket, timeoutMs);
  int rc;
  // connect is retried only when a signal interrupted it.
  do {
    rc = ::connect(sock.socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc < 0 && Interrupted(SocketError()));
  if (rc < 0) {
    Report(onError, "Error", Format("[%s] Connect to the server failed. Error: %d", host, SocketError()));
    return RequestOutcome::Unreachable;
  }

  RequestOutcome outcome = RequestOutcome::Answered;
  // size() + 1 also sends the NUL that c_str() ends with. A failed send still goes on to the
  // shutdown and the read, so whatever the server answers is kept.
  long sent = SendSome(sock.socket, request.c_str(), request.size() + 1);
  if (sent < 0) {
    outcome = RequestOutcome::FailedMidReply;
    Report(onError, "Error", Format("[%s] Sending data to the server failed. Error: %d", host, SocketError()));
  }
  // Half-closing the sending side marks the request as complete while the receiving side stays
  // open for the reply.
  if (!ShutdownSending(sock.socket)) {
    Report(onError, "Error", Format("[%s] shutdown failed. Error: %d", host, SocketError()));
  }

  std::string collected;
  // The one extra byte leaves room for the NUL put after each chunk.
  std::vector<char> chunk(100000 + 1);
  for (;;) {
    long n = ReceiveSome(sock.socket, chunk.data(), chunk.size() - 1);
    // 0 means the server closed its side, and the reply is complete.
    if (n == 0) break;
    if (n < 0) {
      int e = SocketError();
      if (Interrupted(e)) continue;
      Report(onError, "Client", Format("[%s] No data is received, recv failed. Error: %d", host, e));
      outcome = RequestOutcome::FailedMidReply;
      break;
    }
    chunk[static_cast<size_t>(n)] = '\0';
    collected += std::string(chunk.data());  // up to the chunk's first NUL
  }
  ShutdownReceiving(sock.socket);
  // reply is assigned only here, so every early return leaves the caller's string as it was.
  reply = collected;
  return outcome;
}

int SendRequest(const std::string& code, const std::string& argument, std::string& reply,
                bool showErrors) {
  RequestErrorSink sink;
  if (showErrors) {
    // Each report becomes one line "caption: text" on standard error.
    sink = [](const std::string& caption, const std::string& text) {
      std::cerr << caption << ": " << text << std::endl;
    };
  }
  SendRequestTo(code, argument, reply, sink);
  return 0;
}

}  // namespace quorin
