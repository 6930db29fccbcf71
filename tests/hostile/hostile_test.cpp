// The real SeatWarden against hostile LAN peers and local accounts.
// 127.0.0.1 is the server's own machine; 192.0.2.10 plays the attacking LAN
// host, 192.0.2.20 an honest workstation and 192.0.2.100.. a crowd of hosts.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "lan_peer.h"
#include "seat_server_process.h"

namespace quorin {

namespace {

using Clock = std::chrono::steady_clock;

std::string Nul(const std::string& s) { return s + std::string(1, '\0'); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every session log of the server's log folder, concatenated.
std::string SessionLogs(const SeatServerProcess& server) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(server.dir() + "/Logs")) {
    std::string name = e.path().filename();
    if (name.rfind("SeatWardenLog", 0) == 0) all += ReadAll(e.path());
  }
  return all;
}

void RaiseOwnDescriptorLimit(rlim_t n) {
  rlimit rl{n, n};
  setrlimit(RLIMIT_NOFILE, &rl);
}

// One request sent by a process running as `uid`/`gid` with no other
// groups: a second local account, as far as the kernel can tell.
std::string AskAs(uid_t uid, gid_t gid, const std::string& request) {
  int fds[2];
  if (pipe(fds) < 0) return "(pipe)";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) < 0 || setgid(gid) < 0 || setuid(uid) < 0) _exit(2);
    std::string reply;
    if (!Exchange(request, reply)) reply = "(no connection)";
    ssize_t w = write(fds[1], reply.data(), reply.size());
    (void)w;
    _exit(0);
  }
  close(fds[1]);
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return reply;
}

// Requests sent by a process running as `uid`/`gid`, each on a connection of
// its own that is closed right after the request is sent, without waiting
// for the reply: by the time the server reads one, the sender's socket may
// be gone, or in TIME_WAIT.
void SendAndCloseAs(uid_t uid, gid_t gid, const std::vector<std::string>& requests) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) < 0 || setgid(gid) < 0 || setuid(uid) < 0) _exit(2);
    for (const std::string& request : requests) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(41583);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        ssize_t w = send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        (void)w;
      }
      close(fd);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// The listener's limits for one LAN host while it is under pressure: the
// connections it may hold at once, and the connections (one request each)
// it may open at once and then a second.
constexpr int kPeerConnections = 32;
constexpr int kRequestBurst = 100;
constexpr int kRequestsPerSecond = 20;

// Keeps the listener under pressure for as long as it lives: right away and
// then every `period`, a LAN host not seen before (192.0.2.50, .51, ...)
// opens one connection more than a host may hold, each with one byte of a
// request, so that the listener limits that host; a limit keeps the
// listener under pressure for seconds, much longer than the period.
class PressureHolder {
 public:
  explicit PressureHolder(std::chrono::milliseconds period) : period_(period) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PressureHolder() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  // The host of the first burst, whose limit the server notes first.
  static std::string FirstHost() { return "192.0.2.50"; }

 private:
  void Run() {
    for (int host = 50; !stop_ && host < 100; ++host) {
      const std::string source = "192.0.2." + std::to_string(host);
      for (int i = 0; i <= kPeerConnections; ++i) {
        int fd = ConnectFrom(source, false);
        if (fd < 0) continue;
        ssize_t w = send(fd, "S", 1, MSG_NOSIGNAL);
        (void)w;
        fds_.push_back(fd);
      }
      for (auto until = Clock::now() + period_; !stop_ && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::chrono::milliseconds period_;
  std::atomic<bool> stop_{false};
  std::vector<int> fds_;
  std::thread thread_;
};

// LAN hosts that keep `count` connections each open to the server and send
// nothing on them, opening a new one for each the server drops.
class SlowPeer {
 public:
  SlowPeer(std::vector<std::string> sources, int count)
      : sources_(std::move(sources)), count_(count) {
    thread_ = std::thread([this] { Run(); });
  }
  SlowPeer(const std::string& source, int count) : SlowPeer(std::vector<std::string>{source}, count) {}
  ~SlowPeer() {
    stop_ = true;
    thread_.join();
  }
  long opened() const { return opened_.load(); }

 private:
  int Open(const std::string& source) {
    int fd = ConnectFrom(source, true);
    if (fd >= 0) ++opened_;
    return fd;
  }
  void Run() {
    int ep = epoll_create1(0);
    std::set<int> open;
    std::vector<int> perSource(sources_.size(), 0);
    std::map<int, size_t> sourceOf;
    std::vector<epoll_event> events(512);
    while (!stop_) {
      for (size_t s = 0; s < sources_.size(); ++s) {
        while (perSource[s] < count_) {
          int fd = Open(sources_[s]);
          if (fd < 0) break;
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLRDHUP;
          ev.data.fd = fd;
          epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
          open.insert(fd);
          sourceOf[fd] = s;
          ++perSource[s];
        }
      }
      int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 20);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        close(fd);  // dropped by the server: open another
        open.erase(fd);
        --perSource[sourceOf[fd]];
        sourceOf.erase(fd);
      }
    }
    for (int fd : open) close(fd);
    close(ep);
  }

  std::vector<std::string> sources_;
  int count_;
  std::atomic<bool> stop_{false};
  std::atomic<long> opened_{0};
  std::thread thread_;
};

// An honest workstation at 192.0.2.20: acquire, keep alive, release, timed.
struct Timed {
  std::vector<double> ms;
  int wrong = 0;
  double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void HonestRounds(int rounds, Timed& out) {
  for (int i = 0; i < rounds; ++i) {
    const std::pair<std::string, std::string> steps[] = {
        {Nul("I10.9.0.1;honest|kim"), Nul("0")},
        {Nul("S10.9.0.1"), Nul("60")},
        {Nul("D10.9.0.1"), Nul("1")},
    };
    for (const auto& [request, expected] : steps) {
      std::string reply;
      auto t0 = Clock::now();
      bool ok = ExchangeFrom("192.0.2.20", request, reply);
      out.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!ok || reply != expected) ++out.wrong;
    }
  }
}

TEST(HostilePeers, ThreeThousandSlowConnectionsDoNotStallLending) {
  RaiseOwnDescriptorLimit(16384);
  SeatServerProcess server(1);
  Timed calm;
  HonestRounds(10, calm);
  ASSERT_EQ(calm.wrong, 0);
  {
    SlowPeer attacker("192.0.2.10", 3000);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Timed attacked;
    HonestRounds(20, attacked);
    EXPECT_EQ(attacked.wrong, 0) << "honest requests went unanswered or were answered wrongly";
    EXPECT_LT(attacked.Max(), 2000.0) << "an honest request waited behind the slow connections";
    EXPECT_GT(attacker.opened(), 3000) << "the attacker never had to reopen";
  }
  // One notice per minute about the limited peer, not one per connection.
  std::string diag = server.DiagLog();
  EXPECT_EQ(CountOf(diag, "[192.0.2.10] Too many connections"), 1u) << diag.substr(0, 2000);
  EXPECT_LE(CountOf(diag, "[192.0.2.10]"), 25u);
}

// With descriptors scarce the table shrinks to fit, so that every lent and
// returned seat is still written to the logs.
TEST(HostilePeers, LowDescriptorLimitKeepsTheLogsWritten) {
  RaiseOwnDescriptorLimit(16384);
  SeatServerProcess server(3, {"RLIMIT_NOFILE=256"});
  // 100 hosts holding three idle connections each, reopened as they are
  // dropped: more than 256 descriptors' worth, all the time.
  std::vector<std::string> hosts;
  for (int host = 100; host < 200; ++host) hosts.push_back("192.0.2." + std::to_string(host));
  std::string reply;
  {
    SlowPeer crowd(hosts, 3);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int i = 0; i < 5; ++i) {
      std::string who = "10.8.0." + std::to_string(i);
      ASSERT_TRUE(ExchangeFrom("192.0.2.20", Nul("I" + who + ";ws|u" + std::to_string(i)), reply));
      EXPECT_EQ(reply, Nul(i < 3 ? std::to_string(2 - i) : "-1"));
    }
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(ExchangeFrom("192.0.2.20", Nul("D10.8.0." + std::to_string(i)), reply));
      EXPECT_EQ(reply, Nul(std::to_string(i + 1)));
    }
  }
  std::string sessions = SessionLogs(server);
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(sessions.find("<IP>10.8.0." + std::to_string(i) + "</IP>"), std::string::npos)
        << "session of 10.8.0." << i << " not logged";
  std::string diag = server.DiagLog();
  EXPECT_EQ(diag.find("Error: 24"), std::string::npos) << "ran out of descriptors: " << diag;
}

// A table of 16 connections, filled by hosts that send one byte and wait:
// a workstation whose whole request arrived before the crowd, and whose end
// comes only after it, is still answered.
TEST(HostilePeers, AFullTableNeverDropsAWholeRequest) {
  SeatServerProcess server(2, {"RLIMIT_NOFILE=80"});  // 16 connections at once
  int honest = ConnectFrom("192.0.2.20", false);
  ASSERT_GE(honest, 0);
  const std::string request = Nul("I10.8.1.1;ws|whole");
  ASSERT_EQ(send(honest, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<int> crowd;
  for (int i = 0; i < 40; ++i) {
    int fd = ConnectFrom("192.0.2." + std::to_string(100 + i % 8), false);
    if (fd < 0) continue;
    ssize_t w = send(fd, "S", 1, MSG_NOSIGNAL);
    (void)w;
    crowd.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(shutdown(honest, SHUT_WR), 0);
  std::string reply;
  char buf[64];
  ssize_t n;
  while ((n = recv(honest, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(honest);
  for (int fd : crowd) close(fd);
  EXPECT_EQ(reply, Nul("1")) << "the whole request was dropped for a newer connection";
  EXPECT_TRUE(server.Running());
}

// One host asking for seats under made-up addresses and sending junk: the
// session log and the diagnostic log grow by a bounded amount, not by an
// entry or a line per request.
TEST(HostilePeers, FloodOfRefusalsAndJunkIsRationed) {
  SeatServerProcess server(1);
  std::string reply;
  ASSERT_TRUE(Exchange(Nul("I10.7.0.1;holder|x"), reply, "192.0.2.1", "192.0.2.20"));
  ASSERT_EQ(reply, Nul("0"));
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(Exchange(Nul("I10.6." + std::to_string(i / 200) + "." + std::to_string(i % 200) +
                             ";fake|x"),
                         reply, "192.0.2.1", "192.0.2.10"));
    EXPECT_EQ(reply, Nul("-1"));
    ASSERT_TRUE(Exchange("I" + std::string(300, 'x'), reply, "192.0.2.1", "192.0.2.10"));
  }
  // An honest workstation's refusal is still written.
  ASSERT_TRUE(Exchange(Nul("I10.7.0.2;honest|y"), reply, "192.0.2.1", "192.0.2.20"));
  EXPECT_EQ(reply, Nul("-1"));
  std::string sessions = SessionLogs(server);
  EXPECT_LE(CountOf(sessions, "<Session>"), 31u);
  EXPECT_NE(sessions.find("<IP>10.7.0.2</IP>"), std::string::npos);
  std::string diag = server.DiagLog();
  EXPECT_LE(CountOf(diag, "[192.0.2.10]"), 21u) << diag.substr(0, 3000);
}

// The administrative requests from this machine: root and the members of
// the administrators' group are answered; another local account gets the
// unknown-code answer and changes nothing, not even with E.
TEST(HostileLocalUsers, AdminRequestsOnlyFromAdministrators) {
  // The group "daemon" stands in for the administrators' group: user daemon
  // (uid 1) belongs to it, user nobody does not.
  ASSERT_NE(getgrnam("daemon"), nullptr);
  SeatServerProcess server(3, {"QUORIN_ADMIN_GROUP=daemon"});
  std::string reply;
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(Exchange(Nul("I10.5.0." + std::to_string(i) + ";ws|u"), reply));
  const uid_t kNobody = 65534;
  EXPECT_EQ(AskAs(kNobody, kNobody, Nul("U127.0.0.1")), Nul(""));
  EXPECT_EQ(AskAs(kNobody, kNobody, Nul("Q127.0.0.1")), Nul(""));
  EXPECT_EQ(AskAs(kNobody, kNobody, Nul("T10.5.0.1")), Nul(""));
  EXPECT_EQ(AskAs(kNobody, kNobody, Nul("E127.0.0.1")), Nul(""));
  EXPECT_TRUE(server.Running()) << "a local account ended the server";
  // A workstation request from the same account is served as from anyone.
  EXPECT_EQ(AskAs(kNobody, kNobody, Nul("S10.5.0.2")), Nul("60"));

  EXPECT_EQ(AskAs(1, 1, Nul("U127.0.0.1")), Nul("0|3")) << "a member of the group was refused";
  std::string listing = AskAs(1, 1, Nul("Q127.0.0.1"));
  EXPECT_EQ(CountOf(listing, ";0;"), 3u) << listing;  // nobody's T changed nothing
  ASSERT_TRUE(Exchange(Nul("U127.0.0.1"), reply));  // root
  EXPECT_EQ(reply, Nul("0|3"));
  EXPECT_EQ(CountOf(server.DiagLog(), "from a local user who may not administer ignored."), 4u);
}

// 250 LAN hosts, each within its own share, refused and sending junk: the
// session log and the diagnostic log grow by the caps for all peers
// together, not by a share per address.
TEST(HostilePeers, ManyAddressesShareOneCapOnLogGrowth) {
  SeatServerProcess server(1);
  std::string reply;
  ASSERT_TRUE(ExchangeFrom("192.0.2.20", Nul("I10.7.1.1;honest|x"), reply));
  ASSERT_EQ(reply, Nul("0"));
  const int kHosts = 250;
  std::vector<std::thread> hosts;
  std::atomic<int> answered{0};
  for (int t = 0; t < 5; ++t) {
    hosts.emplace_back([&, t] {
      for (int h = t; h < kHosts; h += 5) {
        const std::string source = "192.0.2." + std::to_string(2 + h);
        std::string r;
        for (int i = 0; i < 3; ++i)
          answered += ExchangeFrom(source, Nul("I10.7.2." + std::to_string(i) + ";flood|f"), r);
        for (int i = 0; i < 2; ++i) answered += ExchangeFrom(source, "X-no-nul", r);
      }
    });
  }
  for (std::thread& t : hosts) t.join();
  EXPECT_GT(answered.load(), kHosts * 4) << "the flood was not served at all";
  std::string sessions = SessionLogs(server);
  // 750 refusals from 250 hosts, three each: within every host's share, but
  // not within the cap for all of them.
  EXPECT_LE(CountOf(sessions, "<Session>"), 300u + 1u);
  EXPECT_GE(CountOf(sessions, "<Session>"), 100u) << "refusals are still logged";
  std::string diag = server.DiagLog();
  EXPECT_LE(CountOf(diag, "[192.0.2."), 120u) << diag.substr(0, 2000);
  EXPECT_TRUE(server.Running());
}

// While the listener is under pressure (held there by other hosts at their
// connection limit), a LAN host asking as fast as it can, a few requests in
// flight at a time, is served its burst and then its rate, not more and
// not less; its further connections are closed unread. Another host, and
// this machine's own tools, are served all the while.
TEST(HostilePeers, UnderPressureAHostIsServedAtItsRate) {
  RaiseOwnDescriptorLimit(16384);
  SeatServerProcess server(3);
  std::string reply;
  ASSERT_TRUE(ExchangeFrom("192.0.2.20", Nul("I10.7.3.1;honest|x"), reply));
  ASSERT_EQ(reply, Nul("2"));
  PressureHolder pressure(std::chrono::milliseconds(1000));
  const std::string pressed = "[" + PressureHolder::FirstHost() + "] Too many connections";
  for (auto until = Clock::now() + std::chrono::seconds(10);
       server.DiagLog().find(pressed) == std::string::npos && Clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(server.DiagLog().find(pressed), std::string::npos)
      << "a host at its connection limit did not put the listener under pressure";

  const auto floodFor = std::chrono::seconds(3);
  const auto t0 = Clock::now();
  std::atomic<int> answered{0}, closedUnread{0}, wrong{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 4; ++t) {
    flood.emplace_back([&] {
      const std::string request = Nul("S10.7.3.1");
      for (int i = 0; i < 3000 && Clock::now() - t0 < floodFor; ++i) {
        std::string r;
        const bool ok = ExchangeFrom("192.0.2.10", request, r);
        if (ok && r == Nul("60")) ++answered;
        else if (r.empty()) ++closedUnread;
        else ++wrong;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ASSERT_TRUE(ExchangeFrom("192.0.2.20", Nul("S10.7.3.1"), reply));
  EXPECT_EQ(reply, Nul("60")) << "another host was held back too";
  int local = 0;
  for (int i = 0; i < 200; ++i) local += Exchange(Nul("S10.7.3.1"), reply) && reply == Nul("60");
  for (std::thread& t : flood) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double flooded = std::chrono::duration<double>(floodFor).count();

  EXPECT_EQ(local, 200) << "this machine's tools are held to no rate";
  EXPECT_EQ(wrong.load(), 0);
  const int most = kRequestBurst + static_cast<int>(kRequestsPerSecond * seconds) + 1;
  const int least = kRequestBurst + static_cast<int>(kRequestsPerSecond * flooded / 2);
  EXPECT_LE(answered.load(), most) << "served beyond its rate: " << answered.load() << " answered, "
                                   << closedUnread.load() << " closed unread in " << seconds << " s";
  EXPECT_GE(answered.load(), least) << "not served its rate: " << answered.load() << " answered, "
                                    << closedUnread.load() << " closed unread in " << seconds << " s";
  EXPECT_GT(closedUnread.load(), 0) << "nothing was turned away";
  // One notice a minute says the host is held to its rate.
  EXPECT_NE(server.DiagLog().find("[192.0.2.10] Too many requests from this peer"),
            std::string::npos);
}

// A host whose whole requests wait unread when its newer connections come
// over its limit: those already taken are answered, every one, and the
// newcomers are the ones turned away, however many of the taken ones had
// to be read to learn that.
TEST(HostilePeers, TakenWholeRequestsAreAnsweredBeforeNewcomers) {
  SeatServerProcess server(3);
  std::string reply;
  ASSERT_TRUE(ExchangeFrom("192.0.2.20", Nul("I10.7.4.1;honest|x"), reply));
  ASSERT_EQ(reply, Nul("2"));
  const int kCount = kPeerConnections + 8;
  const std::string request = Nul("S10.7.4.1");
  std::vector<int> fds;
  server.Pause();  // they all wait in the kernel's queue, in this order
  for (int i = 0; i < kCount; ++i) {
    int fd = ConnectFrom("192.0.2.10", false);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    shutdown(fd, SHUT_WR);
    fds.push_back(fd);
  }
  server.Resume();
  std::vector<int> unanswered;
  for (int i = 0; i < kCount; ++i) {
    std::string got;
    char buf[16];
    ssize_t n;
    while ((n = recv(fds[static_cast<size_t>(i)], buf, sizeof buf, 0)) > 0)
      got.append(buf, static_cast<size_t>(n));
    close(fds[static_cast<size_t>(i)]);
    if (got != Nul("60") && i < kPeerConnections) unanswered.push_back(i);
  }
  EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " of the first " << kPeerConnections
                                  << " dropped, the first at " << unanswered.front();
  EXPECT_TRUE(server.Running());
}

// A local account that sends E or T and closes at once must not pass for
// root: the server learns the owner only from a socket still held by its
// process, and refuses when it cannot.
TEST(HostileLocalUsers, RequestsWhoseSocketIsGoneAreNotAdministrative) {
  const int kHolders = 20;
  SeatServerProcess server(kHolders);
  std::string reply;
  for (int i = 1; i <= kHolders; ++i)
    ASSERT_TRUE(Exchange(Nul("I10.6.0." + std::to_string(i) + ";ws|h"), reply));
  std::vector<std::string> burst;
  for (int i = 0; i < 150; ++i) {
    burst.push_back(Nul("E127.0.0.1"));
    burst.push_back(Nul("T10.6.0." + std::to_string(i % kHolders + 1)));
  }
  const uid_t kNobody = 65534;
  for (int round = 0; round < 2; ++round) SendAndCloseAs(kNobody, kNobody, burst);
  usleep(300000);
  ASSERT_TRUE(server.Running()) << "a local account ended the server";
  ASSERT_TRUE(Exchange(Nul("U127.0.0.1"), reply));
  EXPECT_EQ(reply, Nul("0|" + std::to_string(kHolders)));
  ASSERT_TRUE(Exchange(Nul("Q127.0.0.1"), reply));
  EXPECT_EQ(CountOf(reply, ";0;"), static_cast<size_t>(kHolders)) << "a holder was terminated";
  std::string diag = server.DiagLog();
  EXPECT_NE(diag.find("from a local user who could not be learnt for sure ignored."),
            std::string::npos)
      << diag.substr(0, 3000);
}

}  // namespace

}  // namespace quorin
