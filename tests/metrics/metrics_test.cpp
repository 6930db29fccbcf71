// The monitoring figures without sockets: settings, what each request
// counts as, ended sessions, seat-seconds, the published holders and the
// JSON of the J request against the API's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "../registry/fake_environment.h"
#include "metrics_settings.h"
#include "request_handler.h"
#include "server_metrics.h"

namespace quorin {

namespace {

TEST(MetricsSettingsTest, ListenAndAllowValues) {
  struct Case {
    const char* listen;
    const char* allow;
    bool ok;
    bool enabled;
    const char* where;  // MetricsListenText when enabled
    size_t networks;
  };
  const Case cases[] = {
      {"", "", true, true, "127.0.0.1:41584", 0},
      {"off", "", true, false, "", 0},
      {"OFF", "10.0.0.0/8", true, false, "", 0},
      {"127.0.0.1:9100", "", true, true, "127.0.0.1:9100", 0},
      {"127.0.0.2", "", true, true, "127.0.0.2:41584", 0},
      {"192.168.1.5", "", false, false, "", 0},           // LAN without allow-list
      {"0.0.0.0:9584", "", false, false, "", 0},          // every address without allow-list
      {"0.0.0.0:9584", "192.168.1.0/24", true, true, "0.0.0.0:9584", 1},
      {"192.168.1.5", "192.168.1.0/24, 10.1.2.3 172.16.0.0/12", true, true, "192.168.1.5:41584", 3},
      {"192.168.1.5", "192.168.1.0/33", false, false, "", 0},
      {"192.168.1.5", "example.org", false, false, "", 0},
      {"localhost", "", false, false, "", 0},
      {"127.0.0.1:0", "", false, false, "", 0},
      {"127.0.0.1:65536", "", false, false, "", 0},
      {"127.0.0.1:", "", false, false, "", 0},
      {"::1", "", false, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " / " + c.allow);
    MetricsSettings s;
    Status st = ParseMetricsSettings(c.listen, c.allow, s);
    EXPECT_EQ(st.ok(), c.ok) << st.message();
    EXPECT_EQ(s.enabled, c.enabled);
    if (!c.ok) EXPECT_NE(st.message().find("The metrics endpoint stays off."), std::string::npos);
    if (c.enabled) EXPECT_EQ(MetricsListenText(s), c.where);
    EXPECT_EQ(s.allow.size(), c.networks);
  }
}

TEST(MetricsSettingsTest, PeersAllowed) {
  MetricsSettings s;
  ASSERT_TRUE(ParseMetricsSettings("0.0.0.0", "192.168.1.0/24,10.9.9.9", s).ok());
  const std::pair<const char*, bool> peers[] = {
      {"127.0.0.1", true},    {"127.8.9.10", true},   {"192.168.1.0", true},
      {"192.168.1.255", true}, {"192.168.2.1", false}, {"10.9.9.9", true},
      {"10.9.9.8", false},    {"0.0.0.0", false},     {"255.255.255.255", false},
  };
  for (const auto& [text, allowed] : peers) {
    in_addr a {};
    ASSERT_EQ(inet_pton(AF_INET, text, &a), 1);
    EXPECT_EQ(MetricsPeerAllowed(s, ntohl(a.s_addr)), allowed) << text;
  }
  ASSERT_TRUE(ParseMetricsSettings("0.0.0.0", "0.0.0.0/0", s).ok());
  EXPECT_TRUE(MetricsPeerAllowed(s, 0xC0A80101));
}

// The bytes of a literal, its NULs included (not the one that ends it).
template <size_t N>
std::string B(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// The value of one sample line of the exposition ("" when absent).
std::string SampleValue(const std::string& text, const std::string& series) {
  size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return "";
  at += series.size() + 2;
  return text.substr(at, text.find('\n', at) - at);
}

class MetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("metrics_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("SystemDrive", dir.c_str(), 1);  // the handler's diagnostic lines
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void Send(const std::string& bytes, bool loopback = true) {
    RequestReply r = handler.Handle(bytes.data(), bytes.size(), loopback, "192.0.2.7");
    metrics.CountRequest(r.code, r.result, 0.0002);
  }

  std::filesystem::path dir;
  SeatPool pool{2, 2};
  FakeEnvironment env;
  SessionRegistry reg{pool, env};
  RequestHandler handler{reg, false};
  ServerIdentity identity{"1.2.3.4", 1700000000};
  ServerMetrics metrics{identity};
};

TEST_F(MetricsTest, EachRequestCountsUnderItsCodeAndResult) {
  const std::string over(150, 'S');
  struct Case {
    std::string bytes;
    bool loopback;
  };
  const Case cases[] = {
      {B("I10.0.0.1;ws1|ann\0"), false},  // answered
      {B("I10.0.0.2;ws2|bob\0"), false},  // answered: last seat
      {B("I10.0.0.3;ws3|cid\0"), false},  // refused
      {B("I10.0.0.3\0"), false},          // malformed: no ";"
      {over, false},                                     // malformed: too long
      {B("S10.0.0.1"), false},              // malformed: no NUL
      {B("Q127.0.0.1\0"), false},          // not allowed from the LAN
      {B("J127.0.0.1\0"), false},          // not allowed from the LAN
      {B("U127.0.0.1\0"), true},           // answered
      {B("Z\0"), false},                    // other, answered
      {B("D10.0.0.1\0"), false},           // answered
  };
  for (const Case& c : cases) Send(c.bytes, c.loopback);
  metrics.Update(reg, 0);
  const std::string x = metrics.Exposition(0);
  const std::pair<const char*, const char*> expected[] = {
      {"seatwarden_requests_total{code=\"I\",result=\"answered\"}", "2"},
      {"seatwarden_requests_total{code=\"I\",result=\"refused\"}", "1"},
      {"seatwarden_requests_total{code=\"I\",result=\"malformed\"}", "1"},
      {"seatwarden_requests_total{code=\"S\",result=\"malformed\"}", "2"},
      {"seatwarden_requests_total{code=\"Q\",result=\"not_allowed\"}", "1"},
      {"seatwarden_requests_total{code=\"J\",result=\"not_allowed\"}", "1"},
      {"seatwarden_requests_total{code=\"U\",result=\"answered\"}", "1"},
      {"seatwarden_requests_total{code=\"other\",result=\"answered\"}", "1"},
      {"seatwarden_requests_total{code=\"D\",result=\"answered\"}", "1"},
      {"seatwarden_request_duration_seconds_count{code=\"I\"}", "4"},
      {"seatwarden_request_duration_seconds_bucket{code=\"I\",le=\"0.0001\"}", "0"},
      {"seatwarden_request_duration_seconds_bucket{code=\"I\",le=\"0.00025\"}", "4"},
      {"seatwarden_seats_capacity", "2"},
      {"seatwarden_seats_in_use", "1"},
      {"seatwarden_holders{status=\"active\"}", "1"},
      {"seatwarden_sessions_ended_total{reason=\"released\"}", "1"},
      {"seatwarden_build_info{version=\"1.2.3.4\"}", "1"},
      {"seatwarden_start_time_seconds", "1700000000"},
      {"seatwarden_cluster_role{role=\"single\"}", "1"},
      {"seatwarden_cluster_role{role=\"leader\"}", "0"},
      {"seatwarden_cluster_role{role=\"standby\"}", "0"},
      {"seatwarden_cluster_role{role=\"joining\"}", "0"},
  };
  for (const auto& [series, value] : expected) EXPECT_EQ(SampleValue(x, series), value) << series;
  // No workstation, address or user name in any label.
  for (const char* personal : {"10.0.0.", "ann", "bob", "ws1", "192.0.2.7"})
    EXPECT_EQ(x.find(personal), std::string::npos) << personal;
  // Every sample line has a family declared with its help and type.
  std::regex sample(R"(^([a-z_]+?)(_bucket|_sum|_count)?(\{[^}]*\})? \S+$)");
  std::istringstream lines(x);
  std::string line;
  size_t samples = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("# ", 0) == 0) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, sample)) << line;
    const std::string family = x.find("# TYPE " + m[1].str() + " ") != std::string::npos
                                   ? m[1].str()
                                   : m[1].str() + m[2].str();
    EXPECT_NE(x.find("# HELP " + family + " "), std::string::npos) << line;
    ++samples;
  }
  EXPECT_LT(samples, 400u);  // a fixed, small number of series
}

TEST_F(MetricsTest, SessionsEndedByReasonAndHoldersByStatus) {
  Send(B("I10.0.0.1;a\0"));
  Send(B("I10.0.0.2;b\0"));
  Send(B("D10.0.0.1\0"));              // released
  Send(B("T10.0.0.2\0"));              // stopped
  Send(B("I10.0.0.3;c\0"));
  env.Advance(SessionRegistry::kActiveLimitMs + 1);
  Send(B("I10.0.0.4;d\0"));            // the sweep times 10.0.0.3 out
  Send(B("T10.0.0.3\0"));              // a timed-out one: no new end
  Send(B("I10.0.0.5;e\0"));
  metrics.Update(reg, 0);
  std::string x = metrics.Exposition(0);
  EXPECT_EQ(SampleValue(x, "seatwarden_sessions_ended_total{reason=\"released\"}"), "1");
  EXPECT_EQ(SampleValue(x, "seatwarden_sessions_ended_total{reason=\"stopped\"}"), "1");
  EXPECT_EQ(SampleValue(x, "seatwarden_sessions_ended_total{reason=\"timed_out\"}"), "1");
  EXPECT_EQ(SampleValue(x, "seatwarden_holders{status=\"active\"}"), "2");
  EXPECT_EQ(SampleValue(x, "seatwarden_holders{status=\"terminated\"}"), "2");
  EXPECT_EQ(SampleValue(x, "seatwarden_holders{status=\"timed_out\"}"), "0");
  Send(B("E127.0.0.1\0"));
  metrics.Update(reg, 0);
  x = metrics.Exposition(0);
  EXPECT_EQ(SampleValue(x, "seatwarden_sessions_ended_total{reason=\"server_stop\"}"), "2");
  EXPECT_EQ(SampleValue(x, "seatwarden_seats_in_use"), "0");
}

TEST_F(MetricsTest, SeatSecondsIntegrateTheSeatsInUseBetweenUpdates) {
  metrics.Update(reg, 10000);  // none in use from 10 s
  Send(B("I10.0.0.1;a\0"));
  metrics.Update(reg, 12000);  // 1 from 12 s
  Send(B("I10.0.0.2;b\0"));
  metrics.Update(reg, 13500);  // 2 from 13.5 s
  EXPECT_DOUBLE_EQ(metrics.SeatSeconds(13500), 1.5);
  EXPECT_DOUBLE_EQ(metrics.SeatSeconds(15000), 4.5);  // between updates too
  Send(B("D10.0.0.1\0"));
  metrics.Update(reg, 16000);
  EXPECT_DOUBLE_EQ(metrics.SeatSeconds(20000), 1.5 + 5.0 + 4.0);
  EXPECT_DOUBLE_EQ(metrics.SeatSeconds(15000), 6.5);  // a reading from before the update counts none
  EXPECT_EQ(SampleValue(metrics.Exposition(20000), "seatwarden_seat_seconds_total"), "10.5");
}

TEST_F(MetricsTest, HoldersArePublishedOnlyWhenChangedAndOutliveTheirReplacement) {
  Send(B("I10.0.0.1;ws1|ann\0"));
  metrics.Publish(reg, env.tick, 1700000100);
  std::shared_ptr<const PublishedState> first = metrics.Published();
  ASSERT_EQ(first->holders.size(), 1u);
  metrics.Publish(reg, env.tick, 1700000200);
  EXPECT_EQ(metrics.Published(), first);  // nothing changed: no copy
  Send(B("I10.0.0.2;ws2|bob\0"));
  metrics.Publish(reg, env.tick, 1700000300);
  EXPECT_NE(metrics.Published(), first);
  EXPECT_EQ(metrics.Published()->holders.size(), 2u);
  EXPECT_EQ(first->holders.size(), 1u);  // a reader's copy stays whole
  EXPECT_EQ(first->holders[0].name, "ws1|ann");
}

// Copying every holder each second costs the serving thread much with many
// holders, so it is done only while someone reads them; a reader after a
// quiet minute waits for the copy taken on its request rather than getting
// an old one, and readers within a second of a copy share it.
TEST_F(MetricsTest, HoldersAreCopiedOnlyForReadersAndAReaderNeverGetsAnOldCopy) {
  using Clock = std::chrono::steady_clock;
  const int64_t t0 = 5000000;
  std::atomic<int> wakes{0};  // the serving thread woken for a waiting reader
  metrics.SetHoldersAskedWake([&] { ++wakes; });
  EXPECT_FALSE(metrics.HoldersWanted(t0)) << "nobody asked yet";
  Send(B("I10.0.0.1;ws1|ann\0"));
  metrics.Publish(reg, env.tick, 1700000100);
  metrics.HoldersCurrent(t0);
  Send(B("I10.0.0.2;ws2|bob\0"));  // not copied yet

  // Within a second of the copy: served at once, without waiting.
  auto started = Clock::now();
  EXPECT_EQ(metrics.AwaitHolders(t0 + 900, 20000)->holders.size(), 1u);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(wakes, 0);
  EXPECT_TRUE(metrics.HoldersWanted(t0 + 900 + ServerMetrics::kHoldersInterestMs));
  EXPECT_FALSE(metrics.HoldersWanted(t0 + 901 + ServerMetrics::kHoldersInterestMs));

  // A minute later the copy is old: the reader waits until the serving
  // thread, seeing it asked, copies the registry as it is now.
  const int64_t later = t0 + 900 + ServerMetrics::kHoldersInterestMs + 5000;
  EXPECT_FALSE(metrics.HoldersAskedAfter(later - 1));
  std::thread serving([&] {
    while (wakes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(metrics.HoldersAskedAfter(later - 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    metrics.Publish(reg, env.tick, 1700000200);
    metrics.HoldersCurrent(later + 10);
  });
  std::shared_ptr<const PublishedState> fresh = metrics.AwaitHolders(later, 20000);
  serving.join();
  EXPECT_EQ(fresh->holders.size(), 2u) << "an old copy was served";
  EXPECT_TRUE(metrics.HoldersWanted(later + 1000));

  // With no serving thread to answer, the wait is bounded and gives the last copy.
  started = Clock::now();
  EXPECT_EQ(metrics.AwaitHolders(later + 10 * ServerMetrics::kHoldersInterestMs, 100), fresh);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

// Start times are converted an hour at a time: they must come out as each
// one converted alone, also across the changes of clock of a year.
TEST_F(MetricsTest, HoldersStartTimesAreThoseOfTheirLocalTimes) {
  const char* oldTz = std::getenv("TZ");
  const std::string keptTz = oldTz ? oldTz : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  struct Start {
    int month, day, hour, minute, second;
  } starts[] = {
      {3, 31, 1, 59, 59}, {3, 31, 3, 0, 0},  {3, 31, 3, 30, 5},   // clocks go forward at 2:00
      {10, 27, 1, 30, 0}, {10, 27, 2, 15, 0}, {10, 27, 3, 45, 30},  // and back at 3:00
      {6, 1, 12, 0, 1},   {6, 1, 12, 59, 59}, {12, 31, 23, 59, 59},
  };
  SeatPool many{16, 16};
  SessionRegistry registry{many, env};
  RequestHandler requests{registry, false};
  int n = 0;
  for (const Start& s : starts) {
    env.now.year = 2024;
    env.now.month = static_cast<uint16_t>(s.month);
    env.now.day = static_cast<uint16_t>(s.day);
    env.now.hour = static_cast<uint16_t>(s.hour);
    env.now.minute = static_cast<uint16_t>(s.minute);
    env.now.second = static_cast<uint16_t>(s.second);
    const std::string request = "I10.0.1." + std::to_string(++n) + ";ws|u";
    requests.Handle(request.c_str(), request.size() + 1, true, "192.0.2.7");
  }
  std::vector<HolderView> views = MakeHolderViews(registry, env.tick, 1700000000);
  ASSERT_EQ(views.size(), std::size(starts));
  for (const SessionRecord* r : registry.Records()) {
    auto view = std::find_if(views.begin(), views.end(),
                             [&](const HolderView& v) { return v.address == r->address; });
    ASSERT_NE(view, views.end());
    EXPECT_EQ(view->startUnix, static_cast<int64_t>(FromLocalSystemTime(r->startTime)))
        << r->address << " started " << r->startTime.month << "-" << r->startTime.day << " "
        << r->startTime.hour << ":" << r->startTime.minute << ":" << r->startTime.second;
  }
  if (oldTz) setenv("TZ", keptTz.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// A reload to a capacity below the seats held (two held, capacity 1) keeps
// every holder; every answer then counts both held seats and tells 0 free
// seats, never a negative count: a holder asking again keeps its seat
// rather than being told -1 (no seat), and the JSON and the exposition agree.
TEST_F(MetricsTest, AboveASmallerCapacityNoAnswerTellsANegativeFreeCount) {
  Send(B("I10.0.0.1;ws1|ann\0"));
  Send(B("I10.0.0.2;ws2|bob\0"));
  pool.capacity = 1;
  pool.free = -1;  // as a reload to 1 seat leaves it
  metrics.Update(reg, 0);
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {B("U127.0.0.1\0"), "0|1"},             // status: 0 free of 1
      {B("I10.0.0.1;ws1|ann\0"), "0"},        // a holder asking again keeps its seat
      {B("I10.0.0.3;ws3|cy\0"), "-1"},         // a newcomer gets none
      {B("D10.0.0.1\0"), "0"},                // one of its two instances ends
      {B("I10.0.0.3;ws3|cy\0"), "-1"},         // still none: 2 held of 1
      {B("D10.0.0.1\0"), "0"},                // its seat back: 1 held of 1
      {B("I10.0.0.3;ws3|cy\0"), "-1"},
  };
  for (const auto& c : cases) {
    RequestReply r = handler.Handle(c.request.data(), c.request.size(), true, "192.0.2.7");
    EXPECT_EQ(r.text, c.reply) << c.request;
  }
  EXPECT_EQ(reg.free(), 0);
  EXPECT_EQ(reg.inUse(), 1);
  EXPECT_EQ(reg.Size(), 1u) << "the newcomer was refused and no record kept";

  pool.free = -2;  // three held of 1, as a reload from 3 to 1 leaves it
  metrics.Update(reg, 0);
  for (const std::string& json : {handler.Handle("Jstatus", 8, true, "127.0.0.1").text,
                                  StatusJson(metrics.Status())}) {
    auto s = nlohmann::json::parse(json);
    EXPECT_EQ(s["capacity"], 1) << json;
    EXPECT_EQ(s["in_use"], 3) << json;
    EXPECT_EQ(s["free"], 0) << json;
  }
  EXPECT_NE(metrics.Exposition(0).find("\nseatwarden_seats_in_use 3\n"), std::string::npos);
}

TEST_F(MetricsTest, JsonRequestGivesTheApiDocuments) {
  handler.SetIdentity(&identity);
  Send(B("I10.0.0.9;ws9|\xff\xfe-user\0"));
  env.Advance(90000);  // 90 s since its last activity
  Send(B("I10.0.0.1;ws1|ann\0"));
  metrics.Update(reg, 0);

  RequestReply status = handler.Handle("Jstatus", 8, true, "127.0.0.1");
  EXPECT_FALSE(status.withNul);
  EXPECT_EQ(status.text, StatusJson(metrics.Status()));
  auto s = nlohmann::json::parse(status.text);
  EXPECT_EQ(s["capacity"], 2);
  EXPECT_EQ(s["in_use"], 2);
  EXPECT_EQ(s["free"], 0);
  EXPECT_EQ(s["holders"], 2);
  EXPECT_EQ(s["version"], "1.2.3.4");
  EXPECT_EQ(s["start_time"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(s["role"], "single");
  // The argument the client routine puts in place of an empty one: status.
  EXPECT_EQ(handler.Handle("J127.0.0.1", 11, true, "127.0.0.1").text, status.text);

  RequestReply holders = handler.Handle("Jholders", 9, true, "127.0.0.1");
  const int64_t wallNow = static_cast<int64_t>(FromLocalSystemTime(env.now));
  EXPECT_EQ(holders.text, HoldersJson(MakeHolderViews(reg, env.tick, wallNow)));
  auto h = nlohmann::json::parse(holders.text)["holders"];
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0]["address"], "10.0.0.1");
  EXPECT_EQ(h[1]["address"], "10.0.0.9");
  EXPECT_EQ(h[1]["name"], "ws9|\xEF\xBF\xBD\xEF\xBF\xBD-user");  // not UTF-8: replaced
  EXPECT_EQ(h[1]["status"], "active");
  EXPECT_EQ(h[1]["count"], 1);
  EXPECT_EQ(h[1]["last_activity"], Rfc3339(wallNow - 90));
  EXPECT_EQ(h[0]["last_activity"], Rfc3339(wallNow));

  // From a peer that may not administer: nothing.
  RequestReply refused = handler.Handle("Jholders", 9, true, "127.0.0.1", [] { return AdminRight::kMayNot; });
  EXPECT_EQ(refused.text, "");
  EXPECT_EQ(refused.result, RequestResult::NotAllowed);
}

// A cluster standby's copy of the leader's holders and seats.
class CopyOfTheLeader : public StandbyCopy {
 public:
  std::string SeatStatusText() override { return "3|5"; }
  std::vector<SessionRecord> Holders() override { return {}; }
  std::vector<HolderView> HolderViews() override {
    return {{"10.0.0.1", "ws1|ann", 1, Active, 1700000000, 1700000060},
            {"10.0.0.2", "ws2|bob", 1, Active, 1700000010, 1700000070},
            {"10.0.0.3", "ws3|cid", 1, TimedOut, 1700000020, 1700000030}};
  }
  StatusView Seats() override { return MakeStatusView(HolderViews(), 3, 5, ServerIdentity()); }
};

TEST_F(MetricsTest, TheRoleIsShownAndAStandbyShowsTheLeadersSeatsFromItsCopy) {
  // The role in the J status, the API's status and one series of the gauge.
  struct Case {
    ServingRole role;
    const char* label;
  };
  const Case roles[] = {{ServingRole::Leader, "leader"},
                        {ServingRole::Standby, "standby"},
                        {ServingRole::Joining, "joining"},
                        {ServingRole::Single, "single"}};
  handler.SetIdentity(&identity);
  for (const Case& c : roles) {
    SCOPED_TRACE(c.label);
    handler.SetRole(c.role);
    metrics.SetRole(c.role);
    EXPECT_EQ(nlohmann::json::parse(handler.Handle("Jstatus", 8, true, "127.0.0.1").text)["role"], c.label);
    EXPECT_EQ(nlohmann::json::parse(StatusJson(metrics.Status()))["role"], c.label);
    const std::string x = metrics.Exposition(0);
    for (const Case& other : roles)
      EXPECT_EQ(SampleValue(x, std::string("seatwarden_cluster_role{role=\"") + other.label + "\"}"),
                other.role == c.role ? "1" : "0");
  }

  // A standby lends nothing itself: J and the endpoint show the copy.
  Send(B("I10.0.0.9;ws9|own\0"));  // its own registry is not what is shown
  metrics.Publish(reg, env.tick, 1700000100);
  CopyOfTheLeader copy;
  handler.SetStandby(&copy);
  handler.SetRole(ServingRole::Standby);
  auto s = nlohmann::json::parse(handler.Handle("Jstatus", 8, true, "127.0.0.1").text);
  EXPECT_EQ(s["capacity"], 5);
  EXPECT_EQ(s["in_use"], 2);
  EXPECT_EQ(s["free"], 3);
  EXPECT_EQ(s["holders"], 3);
  EXPECT_EQ(s["holders_by_status"]["timed_out"], 1);
  EXPECT_EQ(s["version"], "1.2.3.4");
  EXPECT_EQ(s["role"], "standby");
  auto h = nlohmann::json::parse(handler.Handle("Jholders", 9, true, "127.0.0.1").text)["holders"];
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[1]["name"], "ws2|bob");
  EXPECT_EQ(h[2]["status"], "timed_out");
  EXPECT_EQ(h[0]["last_activity"], Rfc3339(1700000060));

  metrics.UpdateSeats(copy.Seats(), 1000);
  metrics.UpdateSeats(copy.Seats(), 3000);
  metrics.PublishHolders(copy.HolderViews());
  const std::string x = metrics.Exposition(3000);
  EXPECT_EQ(SampleValue(x, "seatwarden_seats_capacity"), "5");
  EXPECT_EQ(SampleValue(x, "seatwarden_seats_in_use"), "2");
  EXPECT_EQ(SampleValue(x, "seatwarden_holders{status=\"timed_out\"}"), "1");
  EXPECT_EQ(SampleValue(x, "seatwarden_seat_seconds_total"), "4");
  EXPECT_EQ(metrics.Published()->holders.size(), 3u);
  // The registry's next publication replaces the copy's whole, though the
  // registry did not change since its last one.
  metrics.Publish(reg, env.tick, 1700000100);
  EXPECT_EQ(metrics.Published()->holders.size(), 1u);
}

}  // namespace

}  // namespace quorin
