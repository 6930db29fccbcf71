// seat_scrape: what the monitoring endpoint costs the seat server.
//
//  1. Keep-alive rate of the seat server (service configuration, 1000
//     holders) over the limit server's rate, without scrapes and with a
//     scrape of /metrics, /api/v1/status and /api/v1/holders every second,
//     in alternating rounds of the same run: the two ratios, and the one of
//     them to the other.
//  2. Time of a scrape (each path) with --holders registered workstations
//     (default 10 000), median and worst of --scrapes scrapes.
// The seat port is fixed: run it in a network namespace of its own:
//   unshare -n sh -c 'ip link set lo up && exec ./seat_scrape'
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "latency_stats.h"
#include "load_client.h"
#include "metrics_settings.h"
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
  int holders = 10000;
  int scrapes = 20;
  std::string dir;
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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

PlayOptions KeepAlives(const Options& o) {
  PlayOptions p;
  p.mode = PlayMode::KeepAliveOnly;
  p.workstations = o.workstations;
  p.threads = o.threads;
  p.seconds = o.seconds;
  return p;
}

double Rate(const PlayResult& r) { return r.seconds > 0 ? r.requests() / r.seconds : 0; }

std::string Fresh(const Options& o, const std::string& name) {
  std::string d = o.dir + "/" + name;
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

// Keep-alives against a fresh seat server, scraped every second or not.
double SeatRate(const Options& o, bool scrape, int* scrapesDone, int* scrapesFailed) {
  ServiceServer seat(o.workstations, Fresh(o, "ratio"));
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
  PlayResult r = PlayWorkstations(t, KeepAlives(o));
  stop = true;
  if (scraper.joinable()) scraper.join();
  return Rate(r);
}

void Ratio(const Options& o) {
  std::printf("== keep-alive rate over the limit server's: no scrapes against a scrape every second\n");
  std::printf("   %d holders, %d client threads, %.1f s per run, %d rounds\n", o.workstations,
              o.threads, o.seconds, o.rounds);
  std::vector<double> quiet, scraped, effect;
  int done = 0, failed = 0;
  for (int r = 0; r < o.rounds; ++r) {
    double limit = 0;
    {
      LimitServerProcess server;
      limit = Rate(PlayWorkstations(LoopbackTarget(server.port()), KeepAlives(o)));
    }
    // Alternate which goes first, so that a drift of the machine hits both.
    double q = 0, s = 0;
    if (r % 2 == 0) {
      q = SeatRate(o, false, &done, &failed);
      s = SeatRate(o, true, &done, &failed);
    } else {
      s = SeatRate(o, true, &done, &failed);
      q = SeatRate(o, false, &done, &failed);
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
  std::printf("== scrape time with %d registered workstations (%d scrapes of each path)\n", o.holders,
              o.scrapes);
  ServiceServer seat(o.holders, Fresh(o, "holders"));
  LoadTarget t = LoopbackTarget(seat.port());
  AcquireAll(t, 0, o.holders, o.threads);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // published within a second
  long rssBefore = ResidentKiB(seat.pid());
  for (const char* path : {"/metrics", "/api/v1/status", "/api/v1/holders"}) {
    std::vector<double> ms;
    long size = 0;
    for (int i = 0; i < o.scrapes; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      size = Get(path);
      ms.push_back(Seconds(t0) * 1000);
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
    k.workstations = o.holders;
    k.seconds = 3;
    PlayWorkstations(t, KeepAlives(k));
    stop = true;
  });
  std::vector<double> ms;
  while (!stop.load()) {
    auto t0 = std::chrono::steady_clock::now();
    Get("/api/v1/holders");
    ms.push_back(Seconds(t0) * 1000);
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
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--workstations") o.workstations = std::atoi(v);
    else if (a == "--threads") o.threads = std::atoi(v);
    else if (a == "--seconds") o.seconds = std::atof(v);
    else if (a == "--rounds") o.rounds = std::atoi(v);
    else if (a == "--holders") o.holders = std::atoi(v);
    else if (a == "--scrapes") o.scrapes = std::atoi(v);
    else {
      std::fprintf(stderr, "usage: seat_scrape [--workstations N] [--threads T] [--seconds S] "
                           "[--rounds R] [--holders N] [--scrapes N]\n");
      return 2;
    }
  }
  if (argc % 2 == 0 || o.workstations <= 0 || o.rounds <= 0 || o.holders <= 0 || o.scrapes <= 0) {
    std::fprintf(stderr, "usage: seat_scrape [--workstations N] [--threads T] [--seconds S] "
                         "[--rounds R] [--holders N] [--scrapes N]\n");
    return 2;
  }
  char tmpl[] = "/tmp/seat_scrape_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  o.dir = tmpl;
  try {
    Ratio(o);
    ScrapeTime(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seat_scrape: %s\n", e.what());
    std::filesystem::remove_all(o.dir);
    return 1;
  }
  std::filesystem::remove_all(o.dir);
  return 0;
}
