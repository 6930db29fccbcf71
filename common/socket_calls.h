// The socket calls whose spelling differs between the platforms, each under
// one name: BSD sockets on Linux (socket_calls.cpp), Windows Sockets 2.2 on
// Windows (socket_calls_win.cpp). A socket is an `int` on both: a Windows
// SOCKET handle is a small kernel handle value, which the Windows side
// checks at creation. Errors are read with SocketError() (errno, or the
// Windows Sockets error code) and told apart with the predicates below; the
// numbers in diagnostic lines are the platform's own.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>

namespace quorin {

// The error of the last failed socket call on this thread.
int SocketError();
// The call would have had to wait (non-blocking socket).
bool WouldBlock(int err);
// The call was interrupted by a signal and may be repeated.
bool Interrupted(int err);
// An accept that failed for this one connection only (the peer gave up).
bool ConnectionAborted(int err);
// The socket was not (or no longer) connected.
bool NotConnected(int err);
// A failure of the listening socket itself, which no retry mends.
bool ListeningSocketBroken(int err);
// The error a timed-out send or receive reports.
int TimedOutError();

// A TCP socket over IPv4, not inherited by child processes; -1 on failure.
int OpenStreamSocket(bool nonBlocking);
void CloseSocket(int fd);
// The listening socket's address may be bound again while connections of an
// earlier run linger; no other process may bind it at the same time.
void ClaimListeningAddress(int fd);
// Connections that have sent nothing yet wait in the kernel for up to
// `seconds` before they are handed over, where the platform can.
void DeferAcceptUntilData(int fd, int seconds);
// Bounds every send and receive on a blocking socket.
void SetSocketTimeouts(int fd, int timeoutMs);

// accept(2) of one connection as a non-blocking socket; -1 with
// SocketError() when none is waiting or the accept failed.
int AcceptNonBlocking(int listenFd, sockaddr_in& peer);
// Sends what the socket takes now, never raising SIGPIPE; -1 on failure.
long SendSome(int fd, const char* data, size_t size);
// One receive; 0 at the peer's end, -1 on failure.
long ReceiveSome(int fd, char* data, size_t size);
// Shuts down the sending direction, the receiving one, or both.
bool ShutdownSending(int fd);
bool ShutdownReceiving(int fd);
bool ShutdownBoth(int fd);
// True when nothing has arrived on the connection yet (a receive would wait).
bool NothingArrivedYet(int fd);
// Milliseconds since the kernel last received data on `fd`; -1 if unknown.
long long SinceLastDataMs(int fd);

// How many connections the listener may hold at once: the descriptor limit
// (raised to its hard limit) less `reserve`, at most `ceiling`; with a
// diagnostic line when the limit leaves room for only a few.
size_t ConnectionTableSize(size_t ceiling, size_t reserve);

// A channel by which another thread (or a signal handler) wakes the
// listener's wait: `readFd` is waited on, `writeFd` written to.
bool OpenWakeChannel(int& readFd, int& writeFd);
void CloseWakeChannel(int readFd, int writeFd);
// Async-signal-safe.
void WakeChannel(int writeFd);
void DrainWakeChannel(int readFd);

}  // namespace quorin
