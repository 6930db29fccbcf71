// The wire protocol against the real SeatWarden on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "seat_protocol.h"
#include "seat_server_process.h"
#include "send_request.h"

namespace quorin {

namespace {

// Builds the exact bytes of an expected reply: the text followed by one NUL.
std::string Nul(const std::string& s) { return s + std::string(1, '\0'); }

// free from U must equal capacity minus the Active records listed by Q.
void ExpectConsistent(int capacity) {
  std::string u, q;
  ASSERT_TRUE(Exchange(Req("U"), u));
  ASSERT_TRUE(Exchange(Req("Q"), q));
  ParsedListing listing = ParseListing(q);
  ASSERT_TRUE(listing.whole) << q;
  int active = 0;
  // A listed status of "0" is counted as Active. For example, capacity 10 with three such records
  // expects U to answer FormatSeatStatus(7, 10).
  for (const ListedRecord& r : listing.records) active += r.status == "0";
  EXPECT_EQ(u, Nul(FormatSeatStatus(capacity - active, capacity)));
}

class ProtocolTest : public ::testing::Test {
 protected:
  // Each test gets its own 10-seat server, which the fixture's destructor kills and removes.
  SeatServerProcess server{10};
};

TEST_F(ProtocolTest, EveryCodeReplyBytes) {
  std::string r;
  struct Step {
    std::string request;
    std::string reply;
  } steps[] = {
      {Req("Q"), ""},  // empty registry: zero bytes
      {Req("I10.0.0.1;ws1|alice"), Nul("9")},
      {Req("I10.0.0.2;ws2|bob"), Nul("8")},
      {Req("I10.0.0.3;ws3|carol"), Nul("7")},
      {Req("U127.0.0.1"), Nul("7|10")},
      {Req("S10.0.0.1"), Nul("60")},
      {Req("S10.0.0.200"), Nul("0")},
      {Req("D10.0.0.3"), Nul("8")},
      {Req("T10.0.0.2"), Nul("")},
      {Req("T10.0.0.99"), Nul("")},
      {Req("S10.0.0.2"), Nul("0")},
      {Req("Zanything"), Nul("")},
      {"", Nul("")},  // sends nothing, shuts down
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(Exchange(s.request, r)) << s.request;
    EXPECT_EQ(r, s.reply) << s.request;
  }
  ASSERT_TRUE(Exchange(Req("Q127.0.0.1"), r));
  ParsedListing listing = ParseListing(r);
  ASSERT_TRUE(listing.whole) << r;
  ASSERT_EQ(listing.records.size(), 2u) << r;
  EXPECT_EQ(listing.records[0].address, "10.0.0.1");
  EXPECT_EQ(listing.records[0].name, "ws1|alice");
  EXPECT_EQ(listing.records[0].status, "0");
  EXPECT_EQ(listing.records[1].address, "10.0.0.2");
  EXPECT_EQ(listing.records[1].status, "2");
  EXPECT_EQ(listing.records[0].startText.size(), std::string("2024:03:05:02:14:07").size());
  // The listing ends neither in a NUL nor in a trailing ';' separator.
  EXPECT_NE(r.back(), '\0');
  EXPECT_NE(r.back(), ';');
}

TEST_F(ProtocolTest, ClientRoutineTalksToServer) {
  std::string reply = "untouched";
  // SendRequest hands back the reply text without the NUL the raw exchanges carry: "9" here
  // against Nul("9") in the byte-level test.
  SendRequest("I", "10.1.1.1;ws|x", reply, false);
  EXPECT_EQ(reply, "9");
  SendRequest("U", "", reply, false);
  EXPECT_EQ(reply, "9|10");
  SendRequest("Q", "", reply, false);
  EXPECT_EQ(ParseListing(reply).records.size(), 1u);
  EXPECT_TRUE(ParseListing(reply).whole);
}

// The routine says how the exchange went; the reply is left alone when
// nothing was exchanged.
TEST(ClientRoutine, TellsAnsweredFromUnreachableAndNotSent) {
  std::string reply = "untouched";
  // No server is running yet, so the connection fails and reply must keep its value.
  EXPECT_EQ(SendRequestTo("U", "", reply, nullptr, 2000), RequestOutcome::Unreachable);
  EXPECT_EQ(reply, "untouched");
  {
    SeatServerProcess server{4};
    EXPECT_EQ(SendRequestTo("U", "", reply, nullptr, 2000), RequestOutcome::Answered);
    EXPECT_EQ(reply, "4|4");
    reply = "untouched";
    // An argument of kMaxClientRequest characters is rejected by the client itself, so nothing
    // reaches the server and reply is not written.
    EXPECT_EQ(SendRequestTo("T", std::string(kMaxClientRequest, '9'), reply, nullptr, 2000),
              RequestOutcome::NotSent);
    EXPECT_EQ(reply, "untouched");
  }
}

TEST_F(ProtocolTest, HostileInputIsRefusedAndServerStaysRight) {
  std::string r;
  // Each malformed grant gets "-1": an oversize argument, no NUL, no name, and a 16-digit address.
  // The last is sent twice to show a refusal leaves the server answering.
  ASSERT_TRUE(Exchange(Req("I" + std::string(5000, '9')), r));
  EXPECT_EQ(r, Nul("-1"));
  ASSERT_TRUE(Exchange("I10.0.0.5;no-nul", r));
  EXPECT_EQ(r, Nul("-1"));
  ASSERT_TRUE(Exchange(Req("I10.0.0.5"), r));
  EXPECT_EQ(r, Nul("-1"));
  ASSERT_TRUE(Exchange(Req("I1234567890123456;x"), r));
  EXPECT_EQ(r, Nul("-1"));
  ASSERT_TRUE(Exchange(Req("I1234567890123456;x"), r));

  // The fixed seed makes the 300 random requests repeatable. Their lengths run from 0 to 299
  // bytes.
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::string junk;
    size_t len = rng() % 300;
    for (size_t k = 0; k < len; ++k) junk.push_back(static_cast<char>(rng()));
    // A leading 'E' is lower-cased so no random request is the end-all code, which would stop the
    // server before the loop ends.
    if (!junk.empty() && junk[0] == 'E') junk[0] = 'e';
    ASSERT_TRUE(Exchange(junk, r)) << "server went away after junk #" << i;
  }
  // The junk may have granted or changed seats, so only the agreement between free and the Active
  // records is checked.
  ExpectConsistent(10);
  EXPECT_NE(server.DiagLog().find("Request refused"), std::string::npos);
}

TEST_F(ProtocolTest, AdministrativeCodesRefusedFromOtherHosts) {
  std::string r;
  ASSERT_TRUE(Exchange(Req("I10.0.0.1;ws|a"), r, "192.0.2.10", "192.0.2.10"));
  EXPECT_EQ(r, Nul("9")) << "workstation codes stay open";
  for (const char* req : {"U", "Q", "T10.0.0.1", "E"}) {
    ASSERT_TRUE(Exchange(Req(req), r, "192.0.2.10", "192.0.2.10")) << req;
    // A refused administrative code is answered with the NUL alone.
    EXPECT_EQ(r, Nul("")) << req;
  }
  ASSERT_TRUE(Exchange(Req("U"), r));
  EXPECT_EQ(r, Nul("9|10")) << "still running, holder not stopped";
  EXPECT_NE(server.DiagLog().find("[192.0.2.10] Administrative request"), std::string::npos);
}

TEST_F(ProtocolTest, SilentClientDoesNotStallOthers) {
  // Connects and never sends or shuts down.
  int idle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(41583);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string r;
  ASSERT_TRUE(Exchange(Req("I10.0.0.1;ws|a"), r));
  EXPECT_EQ(r, Nul("9"));
  char b;
  // recv returning 0 means the server closed the idle connection. By then the grant above had
  // already been answered.
  EXPECT_EQ(recv(idle, &b, 1, 0), 0) << "the silent connection was dropped without reply";
  close(idle);
  EXPECT_NE(server.DiagLog().find("connection dropped"), std::string::npos);
}

TEST_F(ProtocolTest, SilentClientsDelayNobody) {
  // Thirty clients (as many as one peer may hold) connect and stay silent. A
  // workstation is answered while every one of them is still connected, not
  // after their time-outs.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(41583);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  std::vector<int> silent;
  // Thirty silent connections are opened before the workstation's exchange, so the exchange
  // happens while every one is still connected.
  for (int i = 0; i < 30; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    silent.push_back(fd);
  }
  std::string r;
  ASSERT_TRUE(Exchange(Req("I10.0.0.1;ws|a"), r));
  EXPECT_EQ(r, Nul("9"));
  ASSERT_TRUE(Exchange(Req("D10.0.0.1"), r));
  EXPECT_EQ(r, Nul("10"));
  int stillOpen = 0;
  for (int fd : silent) {
    char b;
    // A non-blocking recv failing with EAGAIN means the connection is open with nothing to read. A
    // closed one would return 0 instead.
    stillOpen += recv(fd, &b, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }
  EXPECT_EQ(stillOpen, 30);
  for (int fd : silent) close(fd);
}

TEST_F(ProtocolTest, ThousandConnectionsAtOnce) {
  // Raised so this process can hold 1000 sockets beside its own descriptors.
  rlimit rl{4096, 4096};
  setrlimit(RLIMIT_NOFILE, &rl);
  const int n = 1000;
  std::vector<int> fds;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(41583);
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  for (int i = 0; i < n; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    // A non-blocking connect returns at once. POLLOUT in the loop below shows when the socket may
    // be written.
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fds.push_back(fd);
  }
  // Each asks for a seat for its own address once connected.
  int answered = 0, granted = 0;
  std::vector<std::string> got(n);
  std::vector<bool> sent(n, false), done(n, false);
  // At most 4000 rounds of up to 100 ms each, so a stalled server ends the loop instead of hanging
  // the test.
  for (int round = 0; round < 4000 && answered < n; ++round) {
    std::vector<pollfd> p;
    for (int i = 0; i < n; ++i)
      if (!done[i]) p.push_back({fds[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
    poll(p.data(), p.size(), 100);
    for (auto& e : p) {
      // The polled descriptor is mapped back to its index by searching fds. p leaves out finished
      // clients, so its positions do not match the indices.
      int i = static_cast<int>(std::find(fds.begin(), fds.end(), e.fd) - fds.begin());
      if (!sent[i] && (e.revents & POLLOUT)) {
        std::string req = Req("I10.5." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ";ws|u");
        send(fds[i], req.data(), req.size(), MSG_NOSIGNAL);
        shutdown(fds[i], SHUT_WR);
        sent[i] = true;
      } else if (sent[i] && (e.revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[64];
        ssize_t k = recv(fds[i], buf, sizeof buf, 0);
        if (k > 0) {
          got[i].append(buf, static_cast<size_t>(k));
        } else {
          done[i] = true;
          ++answered;
          if (got[i] != Nul("-1") && !got[i].empty()) ++granted;
        }
      }
    }
  }
  for (int fd : fds) close(fd);
  EXPECT_EQ(answered, n);
  // With 10 seats and 1000 distinct addresses, the grants must equal the capacity.
  EXPECT_EQ(granted, 10) << "exactly the capacity was lent";
  ExpectConsistent(10);
}

TEST_F(ProtocolTest, EndAllAnswersZeroThenThePortCloses) {
  std::string r;
  ASSERT_TRUE(Exchange(Req("I10.0.0.1;ws|a"), r));
  ASSERT_TRUE(Exchange(Req("E127.0.0.1"), r));
  EXPECT_EQ(r, Nul("0"));
  // After answering "0" to E, the server must exit by itself with status 0. After that a new
  // connection fails.
  EXPECT_EQ(server.WaitExit(10000), 0);
  EXPECT_FALSE(Exchange(Req("U"), r));
}

TEST_F(ProtocolTest, InterruptStopsCleanly) {
  std::string r;
  ASSERT_TRUE(Exchange(Req("I10.0.0.1;ws|a"), r));
  EXPECT_EQ(server.StopWith(SIGINT), 0);
  std::string log = server.DiagLog();
  auto stop = log.find("ServiceStop");
  auto debug = log.find("] -debug");
  EXPECT_NE(stop, std::string::npos);
  EXPECT_NE(debug, std::string::npos);
  // The stop entry must come before the first "] -debug" text in the diagnostic log.
  EXPECT_LT(stop, debug);
  EXPECT_NE(server.Console().find("Stopping Quorin Network Licence Server."), std::string::npos);
}

TEST_F(ProtocolTest, TerminateSignalStopsCleanly) { EXPECT_EQ(server.StopWith(SIGTERM), 0); }

TEST(ProtocolStartup, ConsoleSummaryAfterEachRequest) {
  SeatServerProcess server(2);
  std::string r;
  Exchange(Req("I10.0.0.1;host|alice"), r);
  Exchange(Req("Xunknown"), r);
  server.StopWith(SIGINT);
  std::string out = server.Console();
  EXPECT_NE(out.find("Option :  I  found ,It assigns a licence to client"), std::string::npos);
  EXPECT_NE(out.find("No Of Licences Available :1 "), std::string::npos);
  EXPECT_NE(out.find("VELK Computer Name->host|alice"), std::string::npos);
}

TEST(ProtocolStartup, PortTakenEndsWithFailure) {
  SeatServerProcess first(1);
  // The second cannot bind: it must say so and exit non-zero, not hang.
  pid_t pid = fork();
  if (pid == 0) {
    // SystemDrive points at the first server's directory, so the second server writes into the
    // diagnostic log the test reads next.
    setenv("SystemDrive", first.dir().c_str(), 1);
    freopen("/dev/null", "w", stdout);
    freopen((first.dir() + "/second-stderr.txt").c_str(), "w", stderr);
    execl(SEATWARDEN_PATH, SEATWARDEN_PATH, "-debug", "1", static_cast<char*>(nullptr));
    // Reached only when execl fails.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(first.DiagLog().find("Binding socket failed. Error: 98"), std::string::npos);
  // The console run says so too, with the system's text for the code.
  std::ifstream console(first.dir() + "/second-stderr.txt");
  std::string told((std::istreambuf_iterator<char>(console)), {});
  EXPECT_EQ(told, "Binding socket failed. Error: 98 (Address already in use)\n");
}

}  // namespace

}  // namespace quorin
