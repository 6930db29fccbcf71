// wine_exchange.exe HEX: one exchange with the seat server on 127.0.0.1:41583
// from a Windows process: sends the bytes HEX spells, shuts down its sending
// side and prints what came back, in hex. Exit code 1 when no connection
// was made. Under Wine the Windows server learns the owner of this
// process's connection (a Wine process), not that of a Linux test's, so
// the protocol tests send their administrative requests through it.
#include <cstdio>
#include <string>

#include "seat_protocol.h"
#include "socket_calls.h"
#include "winsock_manager.h"

int main(int argc, char** argv) {
  using namespace quorin;
  std::string bytes;
  const std::string hex = argc > 1 ? argv[1] : "";
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  WinSockManager sock;
  sock.socket = OpenStreamSocket(false);
  if (sock.socket < 0) return 1;
  SetSocketTimeouts(sock.socket, 20000);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kSeatPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock.socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  if (!bytes.empty()) SendSome(sock.socket, bytes.data(), bytes.size());
  ShutdownSending(sock.socket);
  char buf[4096];
  for (;;) {
    long n = ReceiveSome(sock.socket, buf, sizeof buf);
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) std::printf("%02x", static_cast<unsigned char>(buf[i]));
  }
  std::printf("\n");
  return 0;
}
