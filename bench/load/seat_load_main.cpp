// seat_load: load figures of the seat server, each measured against the
// bare limit server with the same client in the same run.
//
// Sections (all by default, or name them):
//   ratio    keep-alive rate of the seat server over the limit server's rate,
//            in alternating rounds so that a noisy machine hits both alike
//   play     N workstations acquiring, keeping alive, releasing, some crashing
//   busyday  acquire and release latency on an empty day and on a busy day
//   memory   resident memory of the server with N registered workstations
//   debug    the same keep-alive rate for the real `SeatWarden -debug`
//            program (console listing after every request)
//   scale    acquisition rate with many registered workstations over the
//            rate with a few (--scale-workstations, default 100000)
//   restart  time from start to answering after a kill, with a journal of
//            --restart-holders holders (default 10000), against a start
//            with no journal
//   scrape   the keep-alive rate over the limit server's without scrapes of
//            the monitoring endpoint and with a scrape of each of its paths
//            every second, in alternating rounds; then the time of a scrape
//            with --scrape-holders registered workstations (default 10000)
// Each section runs --rounds rounds, each round the limit server and then the
// seat server with the same client, and prints every round's figure, their
// median and the worst of them, then a line "FIGURE <name> median <m> worst
// <w> rounds <n>" for tools/run-bench.sh. A round in which a server went away,
// failed a request or served none reports no figure: the tool says why and
// exits with 1.
// The seat server listens on the fixed port 41583, so run this in a network
// namespace of its own (with the port kept out of the ephemeral range, so no
// client connection of the run can take it):
//   unshare -n sh -c 'ip link set lo up &&
//     echo 41583 > /proc/sys/net/ipv4/ip_local_reserved_ports && exec ./seat_load'
#include <sys/stat.h>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <thread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "latency_stats.h"
#include "metrics_settings.h"
#include "load_client.h"
#include "proc_memory.h"
#include "server_under_test.h"
#include "workstation_play.h"

namespace quorin {

namespace {

struct Options {
  int workstations = 1000;
  int threads = 4;
  double seconds = 5;
  int rounds = 3;
  int capacity = 0;  // 0: as many as workstations
  double crash = 0.05;
  int keepAlives = 3;
  int interval = 0;
  int busySessions = 20000;
  int probeCycles = 2000;
  int memoryWorkstations = 10000;
  int scaleWorkstations = 100000;
  int restartHolders = 10000;
  int scrapeHolders = 10000;
  std::string binary = SEATWARDEN_PATH;
  std::string dir;
  std::set<std::string> sections;
};

void Usage() {
  std::fprintf(stderr,
               "usage: seat_load [--workstations N] [--threads T] [--seconds S] [--rounds R]\n"
               "                 [--capacity C] [--crash F] [--keepalives K] [--interval MS]\n"
               "                 [--busy-sessions N] [--probe-cycles N] [--memory-workstations N]\n"
               "                 [--scale-workstations N] [--restart-holders N] [--scrape-holders N]\n"
               "                 [--binary PATH] [--dir DIR]\n"
               "                 [ratio|play|busyday|memory|debug|scale|restart|scrape]...\n");
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "ratio" || a == "play" || a == "busyday" || a == "memory" || a == "debug" ||
        a == "scale" || a == "restart" || a == "scrape") {
      o.sections.insert(a);
      continue;
    }
    if (!(v = value())) return false;
    if (a == "--workstations") o.workstations = std::atoi(v);
    else if (a == "--threads") o.threads = std::atoi(v);
    else if (a == "--seconds") o.seconds = std::atof(v);
    else if (a == "--rounds") o.rounds = std::atoi(v);
    else if (a == "--capacity") o.capacity = std::atoi(v);
    else if (a == "--crash") o.crash = std::atof(v);
    else if (a == "--keepalives") o.keepAlives = std::atoi(v);
    else if (a == "--interval") o.interval = std::atoi(v);
    else if (a == "--busy-sessions") o.busySessions = std::atoi(v);
    else if (a == "--probe-cycles") o.probeCycles = std::atoi(v);
    else if (a == "--memory-workstations") o.memoryWorkstations = std::atoi(v);
    else if (a == "--scale-workstations") o.scaleWorkstations = std::atoi(v);
    else if (a == "--restart-holders") o.restartHolders = std::atoi(v);
    else if (a == "--scrape-holders") o.scrapeHolders = std::atoi(v);
    else if (a == "--binary") o.binary = v;
    else if (a == "--dir") o.dir = v;
    else return false;
  }
  if (o.sections.empty()) o.sections = {"ratio", "play", "busyday", "memory"};
  if (o.capacity <= 0) o.capacity = o.workstations;
  return o.workstations > 0 && o.threads > 0 && o.seconds > 0 && o.rounds > 0;
}

std::string Fresh(const Options& o, const std::string& name) {
  std::string d = o.dir + "/" + name;
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

PlayOptions KeepAlivePlay(const Options& o) {
  PlayOptions p;
  p.mode = PlayMode::KeepAliveOnly;
  p.workstations = o.workstations;
  p.threads = o.threads;
  p.seconds = o.seconds;
  return p;
}

double Rate(const PlayResult& r) { return r.seconds > 0 ? r.requests() / r.seconds : 0; }

// A run whose requests failed, or that served none, gives no figure.
void RequireClean(const std::string& what, const PlayResult& r) {
  if (r.requests() == 0)
    throw std::runtime_error(what + " served no request in the run; no figure");
  if (r.stats.Failures() > 0)
    throw std::runtime_error(what + " failed " + std::to_string(r.stats.Failures()) + " of " +
                             std::to_string(r.requests() + r.stats.Failures()) +
                             " requests in the run; no figure");
}

// Median and worst of the rounds' figures; `higherIsBetter` tells which end
// is the worst.
void PrintFigure(const std::string& name, std::vector<double> values, bool higherIsBetter,
                 const char* unit) {
  std::sort(values.begin(), values.end());
  const double median = values.size() % 2
                            ? values[values.size() / 2]
                            : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
  const double worst = higherIsBetter ? values.front() : values.back();
  std::printf("   %s: median %.3f%s, worst %.3f%s over %zu rounds\n", name.c_str(), median, unit,
              worst, unit, values.size());
  std::printf("FIGURE %s median %.3f worst %.3f rounds %zu\n\n", name.c_str(), median, worst,
              values.size());
}

void Ratio(const Options& o) {
  std::printf("== keep-alive rate: seat server (service configuration) vs limit server\n");
  std::printf("   %d holders, %d client threads, %.1f s per run\n", o.workstations, o.threads,
              o.seconds);
  std::vector<double> ratios;
  PlayResult lastSeat, lastLimit;
  for (int r = 0; r < o.rounds; ++r) {
    {
      LimitServerProcess limit;
      lastLimit = PlayWorkstations(LoopbackTarget(limit.port()), KeepAlivePlay(o));
      limit.RequireRunning("the limit server");
    }
    {
      ServiceServer seat(o.capacity, Fresh(o, "ratio"));
      LoadTarget t = LoopbackTarget(seat.port());
      RequireClean("the seat server (acquiring the holders)", AcquireAll(t, 0, o.workstations, o.threads));
      lastSeat = PlayWorkstations(t, KeepAlivePlay(o));
      seat.RequireRunning("the seat server");
    }
    RequireClean("the limit server", lastLimit);
    RequireClean("the seat server", lastSeat);
    double ls = Rate(lastLimit), ss = Rate(lastSeat);
    ratios.push_back(ss / ls);
    std::printf("   round %d: limit %8.0f req/s, seat %8.0f req/s, ratio %.3f\n", r + 1, ls, ss,
                ratios.back());
  }
  std::printf("%s", FormatTable("   last round, limit server:", lastLimit.stats,
                                lastLimit.seconds).c_str());
  std::printf("%s", FormatTable("   last round, seat server:", lastSeat.stats,
                                lastSeat.seconds).c_str());
  PrintFigure("keepalive-t" + std::to_string(o.threads), ratios, true, "");
}

void Play(const Options& o) {
  PlayOptions p;
  p.mode = PlayMode::Lifecycle;
  p.workstations = o.workstations;
  p.threads = o.threads;
  p.seconds = o.seconds;
  p.keepAlives = o.keepAlives;
  p.keepAliveIntervalMs = o.interval;
  p.crashFraction = o.crash;
  std::printf("== workstation play: %d workstations, capacity %d, %d concurrent, %d keep-alives "
              "per session (%d ms apart), %.0f%% crash, %.1f s per run\n",
              o.workstations, o.capacity, o.threads, o.keepAlives, o.interval, o.crash * 100,
              o.seconds);
  std::vector<double> ratios;
  PlayResult limit, seat;
  for (int r = 0; r < o.rounds; ++r) {
    {
      LimitServerProcess server;
      limit = PlayWorkstations(LoopbackTarget(server.port()), p);
      server.RequireRunning("the limit server");
    }
    {
      ServiceServer server(o.capacity, Fresh(o, "play"));
      seat = PlayWorkstations(LoopbackTarget(server.port()), p);
      server.RequireRunning("the seat server");
    }
    RequireClean("the limit server", limit);
    RequireClean("the seat server", seat);
    ratios.push_back(Rate(seat) / Rate(limit));
    std::printf("   round %d: limit %8.0f req/s, seat %8.0f req/s (%llu sessions, %llu refused, "
                "%llu crashed), ratio %.3f\n",
                r + 1, Rate(limit), Rate(seat), static_cast<unsigned long long>(seat.sessions),
                static_cast<unsigned long long>(seat.refused),
                static_cast<unsigned long long>(seat.crashed), ratios.back());
  }
  std::printf("%s", FormatTable("   last round, limit server:", limit.stats, limit.seconds).c_str());
  std::printf("%s", FormatTable("   last round, seat server:", seat.stats, seat.seconds).c_str());
  PrintFigure("play-t" + std::to_string(o.threads), ratios, true, "");
}

long long FileSize(const std::string& dir, const std::string& prefix) {
  long long total = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 12) total += e.file_size();
  }
  return total;
}

PlayResult Cycles(const LoadTarget& t, int cycles, int threads, int first) {
  PlayOptions p;
  p.mode = PlayMode::AcquireRelease;
  p.workstations = std::max(threads, 64);
  p.firstWorkstation = first;
  p.threads = threads;
  p.seconds = 3600;
  p.maxRequests = static_cast<uint64_t>(cycles) * 2;
  return PlayWorkstations(t, p);
}

void BusyDay(const Options& o) {
  std::printf("== acquire and release with logging: empty day vs a day holding %d sessions\n",
              o.busySessions);
  std::string dir = Fresh(o, "busyday");
  ServiceServer server(o.capacity, dir);
  LoadTarget t = LoopbackTarget(server.port());
  // One client at a time: the latency of each request is then its own cost.
  // Each phase plays workstations of its own: one still holding a seat from
  // an earlier phase would only count up and down, and log nothing.
  PlayResult empty = Cycles(t, o.probeCycles, 1, 0);
  PlayResult fill = Cycles(t, o.busySessions - o.probeCycles, o.threads, 1000);
  std::printf("   (filling: %.0f cycles/s)\n", fill.sessions / fill.seconds);
  PlayResult busy = Cycles(t, o.probeCycles, 1, 2000);
  server.RequireRunning("the seat server");
  RequireClean("the seat server (empty day)", empty);
  RequireClean("the seat server (busy day)", busy);
  std::printf("%s", FormatTable("   empty day (first " + std::to_string(o.probeCycles) +
                                    " cycles):", empty.stats, empty.seconds).c_str());
  std::printf("%s", FormatTable("   busy day (after " + std::to_string(o.busySessions) +
                                    " sessions):", busy.stats, busy.seconds).c_str());
  double ei = empty.stats.Summary('I').p50, bi = busy.stats.Summary('I').p50;
  double ed = empty.stats.Summary('D').p50, bd = busy.stats.Summary('D').p50;
  std::printf("   median busy/empty: I %.2f, D %.2f; session log %lld bytes, usage log %lld "
              "bytes\n\n",
              bi / ei, bd / ed, FileSize(dir + "/Logs", "SeatWardenLog"),
              FileSize(dir + "/Logs", "SeatWardenUsageLog"));
}

void Memory(const Options& o) {
  int n = o.memoryWorkstations;
  std::printf("== resident memory of the seat server process (service configuration)\n");
  ServiceServer server(n, Fresh(o, "memory"));
  LoadTarget t = LoopbackTarget(server.port());
  long before = ResidentKiB(server.pid());
  PlayResult r = AcquireAll(t, 0, n, o.threads);
  long after = ResidentKiB(server.pid());
  Exchanged q = ExchangeOnce(t, WireRequest('Q', "127.0.0.1"), 30000);
  long afterListing = ResidentKiB(server.pid());
  std::printf("   idle %ld KiB; %llu registered: %ld KiB (%.0f bytes per workstation); after a Q "
              "listing of %zu bytes: %ld KiB\n\n",
              before, static_cast<unsigned long long>(r.sessions), after,
              r.sessions ? (after - before) * 1024.0 / r.sessions : 0.0, q.reply.size(),
              afterListing);
}

void Debug(const Options& o) {
  std::printf("== keep-alive rate of the real SeatWarden -debug program (stdout to /dev/null)\n");
  PlayResult limit, seat;
  {
    LimitServerProcess server;
    limit = PlayWorkstations(LoopbackTarget(server.port()), KeepAlivePlay(o));
  }
  long rss = 0;
  {
    DebugBinaryServer server(o.binary, o.capacity, Fresh(o, "debug"));
    LoadTarget t = LoopbackTarget(server.port());
    AcquireAll(t, 0, o.workstations, o.threads);
    seat = PlayWorkstations(t, KeepAlivePlay(o));
    rss = ResidentKiB(server.pid());
    server.RequireRunning("SeatWarden -debug");
  }
  RequireClean("the limit server", limit);
  RequireClean("SeatWarden -debug", seat);
  std::printf("   limit %.0f req/s, SeatWarden -debug %.0f req/s with %d holders: ratio %.3f; "
              "RSS %ld KiB\n",
              Rate(limit), Rate(seat), o.workstations, Rate(seat) / Rate(limit), rss);
  std::printf("%s\n", FormatTable("   SeatWarden -debug:", seat.stats, seat.seconds).c_str());
}

// Registers `count` workstations quickly: many clients at once, so that
// their requests share turns of the server.
void Register(const LoadTarget& t, int count) {
  for (int first = 0; first < count; first += 10000) AcquireAll(t, first, std::min(10000, count - first), 64);
}

void Scale(const Options& o) {
  const int probe = 2000;
  std::printf("== acquisition rate with %d registered workstations against 10 (one client, %d "
              "new workstations each)\n",
              o.scaleWorkstations, probe);
  std::vector<double> ratios;
  for (int round = 0; round < o.rounds; ++round) {
    double rates[2] = {0, 0};
    int counts[2] = {10, o.scaleWorkstations};
    for (int i = 0; i < 2; ++i) {
      ServiceServer server(counts[i] + probe, Fresh(o, "scale"));
      LoadTarget t = LoopbackTarget(server.port());
      Register(t, counts[i]);
      PlayResult r = AcquireAll(t, counts[i], probe, 1);
      server.RequireRunning("the seat server");
      RequireClean("the seat server", r);
      rates[i] = r.sessions / r.seconds;
      std::printf("   round %d, %6d registered: %.0f acquisitions/s (I p50 %.3f ms, p99 %.3f ms)\n",
                  round + 1, counts[i], rates[i], r.stats.Summary('I').p50 / 1000.0,
                  r.stats.Summary('I').p99 / 1000.0);
    }
    ratios.push_back(rates[1] / rates[0]);
  }
  PrintFigure("scale-" + std::to_string(o.scaleWorkstations), ratios, true, "");
}

double SecondsSince(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Restart(const Options& o) {
  const int n = o.restartHolders;
  std::printf("== start to answering, after a kill with %d holders, against a start with none\n", n);
  std::vector<double> starts;
  for (int round = 0; round < o.rounds; ++round) {
    std::string dir = Fresh(o, "restart");
    auto t0 = std::chrono::steady_clock::now();
    double empty = 0, full = 0;
    {
      ServiceServer server(n, dir);
      empty = SecondsSince(t0);
      Register(LoopbackTarget(server.port()), n);
      server.RequireRunning("the seat server");
      server.Kill();
    }
    std::error_code ec;
    const long long journal = static_cast<long long>(
        std::filesystem::file_size(dir + "/Logs/SeatWardenRegistry.journal", ec));
    t0 = std::chrono::steady_clock::now();
    ServiceServer server(n, dir);
    full = SecondsSince(t0);
    Exchanged u = ExchangeOnce(LoopbackTarget(server.port()), WireRequest('U', "127.0.0.1"));
    // Every holder came back: no seat of the N is free.
    if (!u.ok || ReplyText(u.reply) != "0|" + std::to_string(n))
      throw std::runtime_error("after the restart U answered \"" + ReplyText(u.reply) +
                               "\" instead of \"0|" + std::to_string(n) + "\"; no figure");
    starts.push_back(full);
    std::printf("   round %d: journal %lld bytes; no holders %.3f s, %d holders %.3f s\n",
                round + 1, journal, empty, n, full);
  }
  PrintFigure("restart-" + std::to_string(n), starts, false, " s");
}

constexpr int kScrapes = 20;

// One GET on the endpoint; the body's size, or -1 when it was not a 200.
long Get(const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(kMetricsPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[65536];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (got.compare(0, 12, "HTTP/1.1 200") != 0 && got.compare(0, 12, "HTTP/1.0 200") != 0) return -1;
  size_t body = got.find("\r\n\r\n");
  return body == std::string::npos ? -1 : static_cast<long>(got.size() - body - 4);
}

// Keep-alives against a fresh seat server, scraped every second or not.
double ScrapedSeatRate(const Options& o, bool scrape, int* scrapesDone, int* scrapesFailed) {
  ServiceServer seat(o.capacity, Fresh(o, "scrape"));
  LoadTarget t = LoopbackTarget(seat.port());
  AcquireAll(t, 0, o.workstations, o.threads);
  std::atomic<bool> stop{false};
  std::thread scraper;
  if (scrape) {
    scraper = std::thread([&] {
      while (!stop.load()) {
        for (const char* path : {"/metrics", "/api/v1/status", "/api/v1/holders"}) {
          ++*scrapesDone;
          if (Get(path) < 0) ++*scrapesFailed;
        }
        for (int i = 0; i < 100 && !stop.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  PlayResult r = PlayWorkstations(t, KeepAlivePlay(o));
  stop = true;
  if (scraper.joinable()) scraper.join();
  return Rate(r);
}

void ScrapeRatio(const Options& o) {
  std::printf("== keep-alive rate over the limit server's: no scrapes against a scrape every second\n");
  std::printf("   %d holders, %d client threads, %.1f s per run, %d rounds\n", o.workstations,
              o.threads, o.seconds, o.rounds);
  std::vector<double> quiet, scraped, effect;
  int done = 0, failed = 0;
  for (int r = 0; r < o.rounds; ++r) {
    double limit = 0;
    {
      LimitServerProcess server;
      limit = Rate(PlayWorkstations(LoopbackTarget(server.port()), KeepAlivePlay(o)));
    }
    // Alternate which goes first, so that a drift of the machine hits both.
    double q = 0, s = 0;
    if (r % 2 == 0) {
      q = ScrapedSeatRate(o, false, &done, &failed);
      s = ScrapedSeatRate(o, true, &done, &failed);
    } else {
      s = ScrapedSeatRate(o, true, &done, &failed);
      q = ScrapedSeatRate(o, false, &done, &failed);
    }
    quiet.push_back(q / limit);
    scraped.push_back(s / limit);
    effect.push_back(s / q);
    std::printf("   round %d: limit %7.0f req/s; no scrape %7.0f (%.3f); scraped %7.0f (%.3f); scraped/no scrape %.3f\n",
                r + 1, limit, q, quiet.back(), s, scraped.back(), effect.back());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto worst = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("   ratio to the limit, median (lowest): no scrape %.3f (%.3f), scraped every second %.3f (%.3f)\n",
              median(quiet), worst(quiet), median(scraped), worst(scraped));
  std::printf("   scraped over no scrape, median (lowest): %.3f (%.3f); %d scrapes, %d failed\n\n",
              median(effect), worst(effect), done, failed);
}

void ScrapeTime(const Options& o) {
  std::printf("== scrape time with %d registered workstations (%d scrapes of each path)\n", o.scrapeHolders,
              kScrapes);
  ServiceServer seat(o.scrapeHolders, Fresh(o, "scrapetime"));
  LoadTarget t = LoopbackTarget(seat.port());
  AcquireAll(t, 0, o.scrapeHolders, o.threads);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // published within a second
  long rssBefore = ResidentKiB(seat.pid());
  for (const char* path : {"/metrics", "/api/v1/status", "/api/v1/holders"}) {
    std::vector<double> ms;
    long size = 0;
    for (int i = 0; i < kScrapes; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      size = Get(path);
      ms.push_back(SecondsSince(t0) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("   %-16s %8ld bytes: median %.2f ms, worst %.2f ms\n", path, size, ms[ms.size() / 2],
                ms.back());
  }
  // The same while keep-alives come in: a change each second makes every
  // publication a fresh copy of the holders.
  std::atomic<bool> stop{false};
  std::thread load([&] {
    Options k = o;
    k.workstations = o.scrapeHolders;
    k.seconds = 3;
    PlayWorkstations(t, KeepAlivePlay(k));
    stop = true;
  });
  std::vector<double> ms;
  while (!stop.load()) {
    auto t0 = std::chrono::steady_clock::now();
    Get("/api/v1/holders");
    ms.push_back(SecondsSince(t0) * 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  load.join();
  std::sort(ms.begin(), ms.end());
  std::printf("   /api/v1/holders during keep-alives: median %.2f ms, worst %.2f ms (%zu scrapes)\n",
              ms[ms.size() / 2], ms.back(), ms.size());
  std::printf("   resident memory %ld KiB before the scrapes, %ld KiB after\n\n", rssBefore,
              ResidentKiB(seat.pid()));
}

}  // namespace

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
  Options o;
  if (!Parse(argc, argv, o)) {
    Usage();
    return 2;
  }
  std::string made;
  if (o.dir.empty()) {
    char tmpl[] = "/tmp/seat_load_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    o.dir = made = tmpl;
  }
  try {
    if (o.sections.count("ratio")) Ratio(o);
    if (o.sections.count("play")) Play(o);
    if (o.sections.count("busyday")) BusyDay(o);
    if (o.sections.count("memory")) Memory(o);
    if (o.sections.count("debug")) Debug(o);
    if (o.sections.count("scale")) Scale(o);
    if (o.sections.count("restart")) Restart(o);
    if (o.sections.count("scrape")) {
      ScrapeRatio(o);
      ScrapeTime(o);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seat_load: %s\n", e.what());
    if (!made.empty()) std::filesystem::remove_all(made);
    return 1;
  }
  if (!made.empty()) std::filesystem::remove_all(made);
  return 0;
}
