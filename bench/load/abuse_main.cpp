// seat_abuse: an honest workstation's latencies with and without a hostile
// LAN host holding thousands of slow connections, and the growth of the
// diagnostic and session logs under a flood of refusals and malformed
// requests from one host. The seat server runs as the service does (real
// listener, registry and logs) in a child process. Needs the seat port and a
// few addresses on the loopback device, so run it as
//   unshare -n sh -c 'ip link set lo up && ip addr add 192.0.2.0/24 dev lo &&
//                     exec build/bench/load/seat_abuse'
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lan_peer.h"
#include "server_under_test.h"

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

Latencies Honest(int rounds) {
  Latencies out;
  for (int i = 0; i < rounds; ++i) {
    std::string reply;
    auto t0 = Clock::now();
    bool ok = ExchangeFrom("192.0.2.20", Nul("I10.9.0.1;honest|kim"), reply);
    auto t1 = Clock::now();
    out.acquire.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    out.failed += !ok || reply.empty() || reply == Nul("-1");
    ok = ExchangeFrom("192.0.2.20", Nul("S10.9.0.1"), reply);
    auto t2 = Clock::now();
    out.keepAlive.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    out.failed += !ok || reply != Nul("60");
    ExchangeFrom("192.0.2.20", Nul("D10.9.0.1"), reply);
  }
  return out;
}

void Print(const char* what, const Latencies& l) {
  std::printf("%-34s I p50 %.2f ms p99 %.2f ms max %.1f ms | S p50 %.2f ms p99 %.2f ms max %.1f ms | %d failed\n",
              what, Percentile(l.acquire, 0.5), Percentile(l.acquire, 0.99),
              Percentile(l.acquire, 1.0), Percentile(l.keepAlive, 0.5),
              Percentile(l.keepAlive, 0.99), Percentile(l.keepAlive, 1.0), l.failed);
}

// Holds `count` silent connections from `source`, reopening each one the
// server drops, until stopped.
void SlowPeer(const char* source, int count, std::atomic<bool>& stop, std::atomic<long>& opened) {
  int ep = epoll_create1(0);
  std::set<int> open;
  std::vector<epoll_event> events(512);
  while (!stop) {
    while (open.size() < static_cast<size_t>(count)) {
      int fd = ConnectFrom(source, true);
      if (fd < 0) break;
      ++opened;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
      open.insert(fd);
    }
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 20);
    for (int i = 0; i < n; ++i) {
      close(events[i].data.fd);
      open.erase(events[i].data.fd);
    }
  }
  for (int fd : open) close(fd);
  close(ep);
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

}  // namespace

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  int rounds = 1000, slow = 3000, floodSeconds = 60, warmupSeconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
    else if (a == "--slow") slow = std::atoi(argv[i + 1]);
    else if (a == "--flood-seconds") floodSeconds = std::atoi(argv[i + 1]);
    else if (a == "--warmup-seconds") warmupSeconds = std::atoi(argv[i + 1]);
  }
  rlimit rl{65536, 65536};
  setrlimit(RLIMIT_NOFILE, &rl);
  char tmpl[] = "/tmp/seat_abuse_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  UseDirectory(dir);
  std::unique_ptr<ServiceServer> started;
  try {
    started = std::make_unique<ServiceServer>(10, dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seat_abuse: %s\n", e.what());
    return 1;
  }
  ServiceServer& server = *started;

  std::printf("seat_abuse: honest workstation 192.0.2.20, %d rounds of I, S, D\n", rounds);
  const Latencies calm = Honest(rounds);
  Print("no attack:", calm);
  bool aimsMet = calm.failed == 0;
  {
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    std::thread attacker([&] { SlowPeer("192.0.2.10", slow, stop, opened); });
    std::this_thread::sleep_for(std::chrono::seconds(warmupSeconds));
    Latencies attacked = Honest(rounds);
    stop = true;
    attacker.join();
    char label[64];
    std::snprintf(label, sizeof label, "%d slow connections:", slow);
    Print(label, attacked);
    std::printf("   the attacker opened %ld connections in all\n", opened.load());
    const double acquireRatio = Percentile(attacked.acquire, 0.99) / Percentile(calm.acquire, 0.99);
    const double keepAliveRatio = Percentile(attacked.keepAlive, 0.99) / Percentile(calm.keepAlive, 0.99);
    const double slowest = std::max(Percentile(attacked.acquire, 1.0), Percentile(attacked.keepAlive, 1.0));
    std::printf("   p99 under attack: I %.1f times, S %.1f times the p99 without (aim: within 10); "
                "slowest honest request %.1f ms (aim: under 1000)\n",
                acquireRatio, keepAliveRatio, slowest);
    aimsMet = aimsMet && attacked.failed == 0 && acquireRatio <= 10 && keepAliveRatio <= 10 && slowest < 1000;
  }

  // Flood: every seat held, then refusals under made-up addresses and
  // malformed requests from one host, as fast as it can send them.
  std::string reply;
  for (int i = 0; i < 10; ++i) ExchangeFrom("192.0.2.30", Nul("I10.1.0." + std::to_string(i) + ";h|x"), reply);
  const std::string diag = dir + "/QuorinSeatWardenLog.txt";
  const std::string logs = dir + "/Logs";
  uint64_t diag0 = SizeOf(diag), sessions0 = LogsSize(logs, "SeatWardenLog");
  long sent = 0;
  auto end = Clock::now() + std::chrono::seconds(floodSeconds);
  while (Clock::now() < end) {
    ExchangeFrom("192.0.2.10", Nul("I10.6." + std::to_string((sent / 250) % 250) + "." +
                          std::to_string(sent % 250) + ";fake|x"),
        reply);
    ExchangeFrom("192.0.2.10", "I" + std::string(300, 'x'), reply);
    sent += 2;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // summaries due
  std::printf("%d s flood from one host, %ld requests (refusals and malformed):\n", floodSeconds,
              sent);
  const uint64_t diagGrowth = SizeOf(diag) - diag0;
  const uint64_t sessionGrowth = LogsSize(logs, "SeatWardenLog") - sessions0;
  std::printf("   diagnostic log +%llu bytes, session logs +%llu bytes (aim: under 1 MB each)\n",
              static_cast<unsigned long long>(diagGrowth), static_cast<unsigned long long>(sessionGrowth));
  aimsMet = aimsMet && diagGrowth < 1000000 && sessionGrowth < 1000000;
  std::printf("%s\n", aimsMet ? "AIMS MET" : "AIMS NOT MET");
  server.Stop();
  std::filesystem::remove_all(dir);
  return 0;
}
