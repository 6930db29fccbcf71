// seat_abuse: honest workstations' latencies with and without hostile LAN
// hosts, and the growth of the diagnostic and session logs under a flood of
// refusals and malformed requests. The seat server runs as the service does
// (real listener, registry and logs) in a child process; the attackers run
// at the lowest CPU priority (SCHED_IDLE, nice 19), standing for other
// machines that cost this one nothing. The attacks, each timed on its own
// after a warm-up:
//  - 3000 silent connections from one host;
//  - 6000 whole acquisitions in flight from 50 hosts, each reconnecting as
//    soon as it is answered or closed;
//  - 3000 silent connections from 50 hosts;
//  - 3000 connections from 50 hosts sending one byte a second;
// then the flood from 2000 hosts, and last a mass expiry: 100 000 holders
// idle past the time-out, expired in slices while the honest workstations
// time their requests, with the resident memory a holder costs
// (`--only expiry --expiry-runs 3` runs that part alone, three times;
// `--attacks 24` runs only the second and fourth attack). Under each timing
// it tells how many turns the server made durable meanwhile and how long
// they took (from its monitoring endpoint): an honest request waits for the
// turn it lands in; and how many connections the kernel's queues of the
// listening sockets dropped meanwhile. The server's folder is made under $TMPDIR (/tmp when
// unset); TMPDIR=/dev/shm takes the disk's flushes out of the figures.
// Needs the seat port and addresses on the
// loopback device, so run it as
//   unshare -n sh -c 'ip link set lo up && ip addr add 192.0.2.0/24 dev lo &&
//                     ip addr add 198.18.0.0/16 dev lo && exec build/bench/load/seat_abuse'
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lan_peer.h"
#include "log_files.h"
#include "proc_memory.h"
#include "registry_journal.h"
#include "server_under_test.h"
#include "session_registry.h"
#include "workstation_play.h"

namespace quorin {

namespace {

using Clock = std::chrono::steady_clock;

std::string Nul(const std::string& s) { return s + std::string(1, '\0'); }

struct Latencies {
  std::vector<double> acquire, keepAlive;
  int failed = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Honest workstations: 192.0.2.20 to 192.0.2.149, each its own address as
// on a real LAN, taking turns: acquire, keep-alive, release.
constexpr int kHonestHosts = 130;

std::string HonestHost(int i) { return "192.0.2." + std::to_string(20 + i % kHonestHosts); }

Latencies Honest(int rounds, int first = 0) {
  Latencies out;
  for (int i = first; i < first + rounds; ++i) {
    const std::string host = HonestHost(i);
    const std::string ws = "10.9." + std::to_string(i % kHonestHosts) + ".1";
    std::string reply;
    auto t0 = Clock::now();
    bool ok = ExchangeFrom(host, Nul("I" + ws + ";honest|kim"), reply);
    auto t1 = Clock::now();
    out.acquire.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    out.failed += !ok || reply.empty() || reply == Nul("-1");
    ok = ExchangeFrom(host, Nul("S" + ws), reply);
    auto t2 = Clock::now();
    out.keepAlive.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    out.failed += !ok || reply != Nul("60");
    ExchangeFrom(host, Nul("D" + ws), reply);
  }
  return out;
}

void Print(const char* what, const Latencies& l) {
  std::printf("%-34s I p50 %.2f ms p99 %.2f ms max %.1f ms | S p50 %.2f ms p99 %.2f ms max %.1f ms | %d failed\n",
              what, Percentile(l.acquire, 0.5), Percentile(l.acquire, 0.99),
              Percentile(l.acquire, 1.0), Percentile(l.keepAlive, 0.5),
              Percentile(l.keepAlive, 0.99), Percentile(l.keepAlive, 1.0), l.failed);
}

// The calling thread at the lowest CPU priority: an attacker stands for
// other machines and must not take this one's CPU from the server.
void LowestPriority() {
  sched_param none{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

enum class Attack {
  kSilent,     // connects and sends nothing
  kWhole,      // sends a whole acquisition and its end, reconnects when answered
  kDribbling,  // sends one byte a second
};

// Keeps `perHost` connections from each of `hosts` open to the server as
// `attack` says, reopening each one the server closes, until stopped.
void Attacker(std::vector<std::string> hosts, int perHost, Attack attack, std::atomic<bool>& stop,
              std::atomic<long>& opened) {
  LowestPriority();
  int ep = epoll_create1(0);
  struct Conn {
    size_t host;
    bool sent = false;
    Clock::time_point lastByte;
  };
  std::map<int, Conn> open;
  std::vector<int> perSource(hosts.size(), 0);
  std::vector<epoll_event> events(1024);
  const std::string whole = Nul("I10.66.0.1;flood|f");
  auto closeConn = [&](int fd) {
    auto it = open.find(fd);
    if (it == open.end()) return;
    --perSource[it->second.host];
    open.erase(it);
    close(fd);
  };
  while (!stop) {
    for (size_t h = 0; h < hosts.size() && !stop; ++h) {
      while (perSource[h] < perHost) {
        int fd = ConnectFrom(hosts[h], true);
        if (fd < 0) break;
        ++opened;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (attack == Attack::kWhole ? EPOLLOUT : 0);
        ev.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        open[fd] = Conn{h, false, Clock::now()};
        ++perSource[h];
      }
    }
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 20);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      auto it = open.find(fd);
      if (it == open.end()) continue;
      if ((events[i].events & EPOLLOUT) && !it->second.sent) {
        it->second.sent = true;
        ssize_t w = send(fd, whole.data(), whole.size(), MSG_NOSIGNAL);
        if (w == static_cast<ssize_t>(whole.size())) shutdown(fd, SHUT_WR);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev);
        continue;
      }
      if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        char buf[256];
        ssize_t r;
        while ((r = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        }
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closeConn(fd);
      }
    }
    if (attack == Attack::kDribbling) {
      const auto now = Clock::now();
      for (auto& [fd, c] : open) {
        if (now - c.lastByte < std::chrono::seconds(1)) continue;
        c.lastByte = now;
        ssize_t w = send(fd, "I", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)w;
      }
    }
  }
  for (auto& kv : open) close(kv.first);
  close(ep);
}

// 2000 hosts, 198.18.0.1 onwards.
std::vector<std::string> ManyHosts(int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i)
    out.push_back("198.18." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  return out;
}

// 50 hosts, 192.0.2.200 to 192.0.2.249.
std::vector<std::string> FiftyHosts() {
  std::vector<std::string> out;
  for (int i = 200; i < 250; ++i) out.push_back("192.0.2." + std::to_string(i));
  return out;
}

// A temporary folder under $TMPDIR (/tmp when unset): the logs and the
// journal of the server under test live there, so TMPDIR=/dev/shm shows
// what the disk's flushes cost.
std::string TemporaryFolder(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder under " + tmpl);
  return tmpl;
}

// The durable time of the server's turns, read from its monitoring endpoint
// (127.0.0.1:41584): the cumulative histogram seatwarden_group_commit_
// duration_seconds as (upper bound in seconds, turns).
using TurnHistogram = std::vector<std::pair<double, double>>;

TurnHistogram TurnDurations() {
  TurnHistogram out;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return out;
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(41584);
  dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
    const std::string get = "GET /metrics HTTP/1.0\r\n\r\n";
    if (send(fd, get.data(), get.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(get.size())) {
      char buf[65536];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) text.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  const std::string key = "seatwarden_group_commit_duration_seconds_bucket{le=\"";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t le = at + key.size();
    const size_t quote = text.find('"', le);
    const size_t space = text.find(' ', quote);
    if (quote == std::string::npos || space == std::string::npos) break;
    const std::string bound = text.substr(le, quote - le);
    out.emplace_back(bound == "+Inf" ? 1e9 : std::atof(bound.c_str()),
                     std::atof(text.c_str() + space + 1));
  }
  return out;
}

// The turns between two readings, and the upper bound of the
// bucket that holds their 99th percentile, in milliseconds.
void PrintTurns(const TurnHistogram& before, const TurnHistogram& after) {
  if (after.empty() || before.size() != after.size()) {
    std::printf("   turns: no figures from the monitoring endpoint\n");
    return;
  }
  const double total = after.back().second - before.back().second;
  double p99 = 0, over1 = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    const double upTo = after[i].second - before[i].second;
    if (p99 == 0 && upTo >= 0.99 * total) p99 = after[i].first * 1000;
    if (after[i].first <= 0.001) over1 = total - upTo;
  }
  std::printf("   %.0f turns, %.1f %% of them over 1 ms to make durable, p99 at most %g ms\n", total,
              total > 0 ? 100.0 * over1 / total : 0.0, p99);
}

// The kernel's counters of this network namespace for connections its
// listening sockets turned away or answered statelessly.
struct KernelQueues {
  double listenOverflows = 0, listenDrops = 0, cookiesSent = 0, synQueueFull = 0;
};

KernelQueues ReadKernelQueues() {
  KernelQueues k;
  FILE* f = std::fopen("/proc/net/netstat", "r");
  if (!f) return k;
  char names[8192], values[8192];
  while (std::fgets(names, sizeof names, f) && std::fgets(values, sizeof values, f)) {
    if (std::strncmp(names, "TcpExt:", 7) != 0) continue;
    std::vector<std::string> n, v;
    for (char* t = std::strtok(names + 7, " \n"); t; t = std::strtok(nullptr, " \n")) n.push_back(t);
    for (char* t = std::strtok(values + 7, " \n"); t; t = std::strtok(nullptr, " \n")) v.push_back(t);
    for (size_t i = 0; i < n.size() && i < v.size(); ++i) {
      const double x = std::atof(v[i].c_str());
      if (n[i] == "ListenOverflows") k.listenOverflows = x;
      else if (n[i] == "ListenDrops") k.listenDrops = x;
      else if (n[i] == "SyncookiesSent") k.cookiesSent = x;
      else if (n[i] == "TCPReqQFullDrop") k.synQueueFull = x;
    }
  }
  std::fclose(f);
  return k;
}

void PrintKernelQueues(const KernelQueues& a, const KernelQueues& b) {
  std::printf("   kernel: %.0f connections dropped by the listening sockets (%.0f accept queue "
              "overflows, %.0f with the SYN queue full), %.0f SYN cookies sent\n",
              b.listenDrops - a.listenDrops, b.listenOverflows - a.listenOverflows,
              b.synQueueFull - a.synQueueFull, b.cookiesSent - a.cookiesSent);
}

uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t LogsSize(const std::string& folder, const char* prefix) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) total += SizeOf(e.path());
  return total;
}

// What one mass expiry showed.
struct ExpiryRun {
  double bytesPerHolder = 0;
  long idleKiB = 0, holdersKiB = 0, restartedKiB = 0, peakKiB = 0;
  Latencies honest;
  int rounds = 0;
  double seconds = 0;
  bool complete = false;  // every holder expired
};

// `holders` workstations take a seat on a server with as many seats; the
// server is killed, and its journal of holders set back past the idle
// time-out, as if every holder had fallen silent that long ago. The server
// started again puts them back and expires them in slices, one per turn,
// while the honest workstations time their requests (at most `maxRounds`
// rounds), until U says every seat is free. The resident memory is read
// before and after the holders came, and at every round.
ExpiryRun MassExpiry(int holders, int maxRounds) {
  const std::string dir = TemporaryFolder("seat_abuse_expiry_");
  struct RemovedAtEnd {
    std::string dir;
    ~RemovedAtEnd() { std::filesystem::remove_all(dir); }
  } removed{dir};
  ExpiryRun run;
  {
    ServiceServer server(holders, dir);
    const LoadTarget target = LoopbackTarget(server.port());
    run.idleKiB = ResidentKiB(server.pid());
    for (int first = 0; first < holders; first += 10000)
      AcquireAll(target, first, std::min(10000, holders - first), 64);
    // Every seat held: an acquisition the server dropped unanswered (one
    // that waited too long in the kernel's queue on a busy machine) took none.
    const Exchanged u = ExchangeOnce(target, WireRequest('U', "127.0.0.1"));
    if (!u.ok || ReplyText(u.reply) != "0|" + std::to_string(holders))
      throw std::runtime_error("after the acquisitions U answered \"" + ReplyText(u.reply) +
                               "\" instead of \"0|" + std::to_string(holders) +
                               "\" (acquisitions dropped unanswered); no figure");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the holders' copy is published
    run.holdersKiB = ResidentKiB(server.pid());
    server.RequireRunning("the seat server");
    server.Kill();
  }
  run.bytesPerHolder = static_cast<double>(run.holdersKiB - run.idleKiB) * 1024.0 / holders;
  {
    PosixLogFiles files;
    RegistryJournal journal(dir + "/Logs/SeatWardenRegistry.journal", files);
    JournalContents kept;
    journal.Load(kept);
    std::vector<JournalHolder> silent;
    for (auto& entry : kept.holders) {
      JournalHolder h = entry.second;
      h.lastActiveMs -= SessionRegistry::kActiveLimitMs + 60000;
      silent.push_back(h);
    }
    if (silent.size() != static_cast<size_t>(holders) || !journal.Rewrite(silent, kept.unconfirmed))
      throw std::runtime_error("the journal kept " + std::to_string(silent.size()) + " of " +
                               std::to_string(holders) + " holders; no figure");
  }
  ServiceServer server(holders, dir);
  run.restartedKiB = run.peakKiB = ResidentKiB(server.pid());
  const LoadTarget target = LoopbackTarget(server.port());
  const std::string allFree = std::to_string(holders) + "|" + std::to_string(holders);
  const auto t0 = Clock::now();
  for (int i = 0; i < maxRounds && !run.complete; ++i) {
    Latencies one = Honest(1, i);
    run.honest.acquire.push_back(one.acquire[0]);
    run.honest.keepAlive.push_back(one.keepAlive[0]);
    run.honest.failed += one.failed;
    run.peakKiB = std::max(run.peakKiB, ResidentKiB(server.pid()));
    ++run.rounds;
    const Exchanged u = ExchangeOnce(target, WireRequest('U', "127.0.0.1"));
    run.complete = u.ok && ReplyText(u.reply) == allFree;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  server.RequireRunning("the seat server");
  server.Stop();
  return run;
}

}  // namespace

}  // namespace quorin

using namespace quorin;

namespace {

// Runs the mass expiry `runs` times and prints each run and the median and
// worst of the figures; true when every run met the aims.
bool MassExpiries(int holders, int runs) {
  std::vector<double> perHolder, slowest;
  bool met = true;
  for (int r = 0; r < runs; ++r) {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    const ExpiryRun e = MassExpiry(holders, 2 * (holders / 1000 + 100));
    const double worst = std::max(Percentile(e.honest.acquire, 1.0), Percentile(e.honest.keepAlive, 1.0));
    std::printf("mass expiry %d of %d (load average %.2f %.2f %.2f): %d holders, RSS %ld KiB idle, "
                "%ld KiB with them: %.0f bytes per holder\n",
                r + 1, runs, load[0], load[1], load[2], holders, e.idleKiB, e.holdersKiB,
                e.bytesPerHolder);
    Print("   while they expire:", e.honest);
    std::printf("   %s in %d rounds (%.1f s); slowest honest request %.1f ms (aim: under 100); "
                "RSS after the restart %ld KiB, at most %ld KiB while they expired\n",
                e.complete ? "all expired" : "NOT all expired", e.rounds, e.seconds, worst,
                e.restartedKiB, e.peakKiB);
    perHolder.push_back(e.bytesPerHolder);
    slowest.push_back(worst);
    met = met && e.complete && e.honest.failed == 0 && worst < 100;
  }
  std::sort(perHolder.begin(), perHolder.end());
  std::sort(slowest.begin(), slowest.end());
  std::printf("mass expiry, median (worst) of %d: %.0f (%.0f) bytes per holder; slowest honest "
              "request %.1f (%.1f) ms\n",
              runs, perHolder[perHolder.size() / 2], perHolder.back(), slowest[slowest.size() / 2],
              slowest.back());
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 1000, slow = 3000, floodSeconds = 60, warmupSeconds = 5;
  int expiryHolders = 100000, expiryRuns = 1;
  bool onlyExpiry = false;
  std::string scenarioList = "1234";  // which attacks run (`--attacks 24`: the second and fourth)
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (a == "--slow") slow = std::atoi(argv[i + 1]);
    else if (a == "--flood-seconds") floodSeconds = std::atoi(argv[i + 1]);
    else if (a == "--warmup-seconds") warmupSeconds = std::atoi(argv[i + 1]);
    else if (a == "--expiry-holders") expiryHolders = std::atoi(argv[i + 1]);
    else if (a == "--expiry-runs") expiryRuns = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--only") onlyExpiry = std::string(argv[i + 1]) == "expiry";
    else if (a == "--attacks") scenarioList = argv[i + 1];
  }
  rlimit rl{65536, 65536};
  setrlimit(RLIMIT_NOFILE, &rl);
  if (onlyExpiry) {
    try {
      const bool met = MassExpiries(expiryHolders, expiryRuns);
      std::printf("%s\n", met ? "AIMS MET" : "AIMS NOT MET");
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "seat_abuse: %s\n", e.what());
      return 1;
    }
  }
  std::string dir;
  std::unique_ptr<ServiceServer> started;
  try {
    dir = TemporaryFolder("seat_abuse_");
    UseDirectory(dir);
    started = std::make_unique<ServiceServer>(10, dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seat_abuse: %s\n", e.what());
    return 1;
  }
  ServiceServer& server = *started;

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("seat_abuse: %d honest workstations 192.0.2.20-149 taking turns, %d rounds of I, S, D "
              "(load average %.2f %.2f %.2f)\n",
              kHonestHosts, rounds, load[0], load[1], load[2]);
  TurnHistogram turns = TurnDurations();
  const Latencies calm = Honest(rounds);
  Print("no attack:", calm);
  TurnHistogram turnsNow = TurnDurations();
  PrintTurns(turns, turnsNow);
  bool aimsMet = calm.failed == 0;
  struct Scenario {
    std::string label;
    std::vector<std::string> hosts;
    int perHost;
    Attack attack;
  };
  const Scenario scenarios[] = {
      {std::to_string(slow) + " silent from 1 host:", {"192.0.2.10"}, slow, Attack::kSilent},
      {"6000 whole in flight, 50 hosts:", FiftyHosts(), 120, Attack::kWhole},
      {"3000 silent, 50 hosts:", FiftyHosts(), 60, Attack::kSilent},
      {"3000 at a byte a second, 50 hosts:", FiftyHosts(), 60, Attack::kDribbling},
  };
  for (size_t n = 0; n < std::size(scenarios); ++n) {
    const Scenario& sc = scenarios[n];
    if (scenarioList.find(static_cast<char>('1' + n)) == std::string::npos) continue;
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    std::thread attacker([&] { Attacker(sc.hosts, sc.perHost, sc.attack, stop, opened); });
    std::this_thread::sleep_for(std::chrono::seconds(warmupSeconds));
    turns = TurnDurations();
    const KernelQueues queues = ReadKernelQueues();
    Latencies attacked = Honest(rounds);
    const KernelQueues queuesNow = ReadKernelQueues();
    turnsNow = TurnDurations();
    stop = true;
    attacker.join();
    Print(sc.label.c_str(), attacked);
    PrintTurns(turns, turnsNow);
    PrintKernelQueues(queues, queuesNow);
    const double acquireRatio = Percentile(attacked.acquire, 0.99) / Percentile(calm.acquire, 0.99);
    const double keepAliveRatio = Percentile(attacked.keepAlive, 0.99) / Percentile(calm.keepAlive, 0.99);
    const double slowest = std::max(Percentile(attacked.acquire, 1.0), Percentile(attacked.keepAlive, 1.0));
    std::printf("   attacker opened %ld connections; p99 I %.1f times, S %.1f times the p99 without "
                "(aim: within 10); slowest honest request %.1f ms (aim: under 1000)\n",
                opened.load(), acquireRatio, keepAliveRatio, slowest);
    aimsMet = aimsMet && attacked.failed == 0 && acquireRatio <= 10 && keepAliveRatio <= 10 && slowest < 1000;
    // Let the server forget the attack's pressure before the next one.
    std::this_thread::sleep_for(std::chrono::seconds(6));
  }

  // Flood: every seat held, then refusals under made-up addresses and
  // malformed requests from 2000 hosts, as fast as they can send them.
  std::string reply;
  for (int i = 0; i < 10; ++i) ExchangeFrom("192.0.2.30", Nul("I10.1.0." + std::to_string(i) + ";h|x"), reply);
  const std::string diag = dir + "/QuorinSeatWardenLog.txt";
  const std::string logs = dir + "/Logs";
  uint64_t diag0 = SizeOf(diag), sessions0 = LogsSize(logs, "SeatWardenLog");
  std::atomic<long> sent{0};
  const std::vector<std::string> many = ManyHosts(2000);
  auto end = Clock::now() + std::chrono::seconds(floodSeconds);
  std::vector<std::thread> flooders;
  for (int t = 0; t < 4; ++t) {
    flooders.emplace_back([&, t] {
      LowestPriority();
      std::string r;
      for (long i = t; Clock::now() < end; i += 4) {
        const std::string& host = many[static_cast<size_t>(i) % many.size()];
        ExchangeFrom(host, Nul("I10.6." + std::to_string((i / 250) % 250) + "." +
                               std::to_string(i % 250) + ";fake|x"), r);
        ExchangeFrom(host, "I" + std::string(300, 'x'), r);
        sent += 2;
      }
    });
  }
  for (std::thread& t : flooders) t.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // summaries due
  std::printf("%d s flood from %zu hosts, %ld requests (refusals and malformed):\n", floodSeconds,
              many.size(), sent.load());
  const uint64_t diagGrowth = SizeOf(diag) - diag0;
  const uint64_t sessionGrowth = LogsSize(logs, "SeatWardenLog") - sessions0;
  std::printf("   diagnostic log +%llu bytes, session logs +%llu bytes (aim: under 1 MB each)\n",
              static_cast<unsigned long long>(diagGrowth), static_cast<unsigned long long>(sessionGrowth));
  aimsMet = aimsMet && diagGrowth < 1000000 && sessionGrowth < 1000000;
  server.Stop();
  std::filesystem::remove_all(dir);
  if (expiryHolders > 0) {
    try {
      aimsMet = MassExpiries(expiryHolders, expiryRuns) && aimsMet;
    } catch (const std::exception& e) {
      std::printf("mass expiry: %s\n", e.what());
      aimsMet = false;
    }
  }
  getloadavg(load, 3);
  std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("%s\n", aimsMet ? "AIMS MET" : "AIMS NOT MET");
  return 0;
}
