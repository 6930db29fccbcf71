/*
 * Tests SessionRegistry against a FakeEnvironment, so each test sets the tick, the wall time and
 * the idle value directly. It then reads back the logged sessions, the usage samples and the
 * console text. The fixture shares one SeatPool between the registry and the checks, and
 * ExpectInvariant compares its free count with the Active records the registry lists. Time-outs
 * are driven by adding to env.tick before a Sweep, or before an Acquire that sweeps first.
 */
#include <gtest/gtest.h>

#include "fake_environment.h"
#include "session_registry.h"

namespace quorin {

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // Both fields are set, so the pool starts with no seat lent.
  void SetUpPool(int seats) { pool.capacity = pool.free = seats; }
  // free must always equal capacity minus the Active records.
  void ExpectInvariant() {
    int active = 0;
    for (auto* r : reg.Records()) active += r->status == Active;
    EXPECT_EQ(pool.free, pool.capacity - active);
  }
  const SessionRecord& Rec(const std::string& a) {
    const SessionRecord* r = reg.Find(a);
    EXPECT_NE(r, nullptr) << a;
    // When the record is missing, the EXPECT fails and a static empty record is returned, so the
    // caller's reads stay defined.
    static SessionRecord none;
    return r ? *r : none;
  }

  SeatPool pool{10, 10};
  FakeEnvironment env;
  SessionRegistry reg{pool, env};
};

TEST_F(RegistryTest, AcquireTwiceHoldsOneSeatAndReleasesInTwoSteps) {
  EXPECT_EQ(reg.Acquire("10.0.0.1", "ws1|alice"), 9);
  // A second Acquire from the same address raises count without taking a seat. Both calls return
  // 9, and only one usage sample, (10, 1), is written.
  EXPECT_EQ(reg.Acquire("10.0.0.1", "ws1|other"), 9);
  EXPECT_EQ(Rec("10.0.0.1").count, 2);
  EXPECT_EQ(Rec("10.0.0.1").name, "ws1|alice");
  ASSERT_EQ(env.usage.size(), 1u);
  EXPECT_EQ(env.usage[0], std::make_pair(10, 1));

  EXPECT_EQ(reg.Release("10.0.0.1"), 9);
  EXPECT_EQ(Rec("10.0.0.1").count, 1);
  EXPECT_TRUE(env.sessions.empty());

  // Moving the wall time before the last release gives the logged session an end hour of 15, while
  // its start stays at 14.
  env.now = FakeEnvironment::At(15, 30);
  EXPECT_EQ(reg.Release("10.0.0.1"), 10);
  EXPECT_EQ(reg.Find("10.0.0.1"), nullptr);
  ASSERT_EQ(env.sessions.size(), 1u);
  EXPECT_EQ(env.sessions[0].status, Active);  // read as "Closed" by the log
  EXPECT_EQ(env.sessions[0].startTime.hour, 14);
  EXPECT_EQ(env.sessions[0].endTime.hour, 15);
  ASSERT_EQ(env.usage.size(), 2u);
  EXPECT_EQ(env.usage[1], std::make_pair(10, 0));
  ExpectInvariant();
}

TEST_F(RegistryTest, RefusalLogsAFailedRecordWithEqualTimesAndKeepsNothing) {
  SetUpPool(1);
  EXPECT_EQ(reg.Acquire("10.0.0.1", "a|a"), 0);
  env.now = FakeEnvironment::At(16, 45);
  EXPECT_EQ(reg.Acquire("10.0.0.2", "b|bob"), -1);
  EXPECT_EQ(reg.Find("10.0.0.2"), nullptr);
  ASSERT_EQ(env.sessions.size(), 1u);
  const SessionRecord& f = env.sessions[0];
  EXPECT_EQ(f.status, Failed);
  EXPECT_EQ(f.address, "10.0.0.2");
  EXPECT_EQ(f.name, "b|bob");
  EXPECT_EQ(f.startTime.hour, 16);
  EXPECT_EQ(f.endTime.minute, 45);
  EXPECT_EQ(f.startTime.minute, f.endTime.minute);
  EXPECT_EQ(env.usage.size(), 1u);  // the refusal writes no sample
  ExpectInvariant();
}

TEST_F(RegistryTest, ZeroSeatsRefusesEveryone) {
  SetUpPool(0);
  EXPECT_EQ(reg.Acquire("10.0.0.1", "a|a"), -1);
  EXPECT_EQ(reg.Size(), 0u);
  EXPECT_EQ(env.sessions.size(), 1u);
}

// For each state, a Sweep at exactly the limit keeps the record, and one ms more acts. Active
// after 300000 becomes TimedOut and returns its seat. TimedOut after 900000 and Terminated after
// 3000000 are removed.
TEST_F(RegistryTest, SweepLimitsAreStrict) {
  struct Case {
    uint8_t status;
    uint32_t limit;
  } cases[] = {{Active, 300000}, {TimedOut, 900000}, {Terminated, 3000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.status));
    SeatPool p{10, 10};
    FakeEnvironment e;
    SessionRegistry r(p, e);
    r.Acquire("10.0.0.1", "a|a");
    if (c.status == Terminated) r.Terminate("10.0.0.1");
    if (c.status == TimedOut) {
      // The record is timed out by sweeping 300001 ms on. The tick is then moved back, so the
      // following limits count from the acquire's tick.
      e.tick += 300001;
      r.Sweep();
      e.tick -= 300001;
    }
    ASSERT_EQ(r.Find("10.0.0.1")->status, c.status);
    e.tick += c.limit;
    r.Sweep();
    ASSERT_NE(r.Find("10.0.0.1"), nullptr) << "at exactly the limit the record stays";
    EXPECT_EQ(r.Find("10.0.0.1")->status, c.status);
    e.tick += 1;
    r.Sweep();
    if (c.status == Active) {
      ASSERT_NE(r.Find("10.0.0.1"), nullptr);
      EXPECT_EQ(r.Find("10.0.0.1")->status, TimedOut);
      EXPECT_EQ(p.free, 10);
    } else {
      EXPECT_EQ(r.Find("10.0.0.1"), nullptr);
    }
  }
}

TEST_F(RegistryTest, TimeOutLogsLastSignOfLifeAndNoUsageSample) {
  reg.Acquire("10.0.0.1", "a|a");
  env.now = FakeEnvironment::At(14, 20);
  env.tick += 1000;
  // The keep-alive at 14:20 records the last sign of life. The timed-out session therefore logs
  // minute 20 as its end, not the sweep's 40.
  reg.KeepAlive("10.0.0.1");
  env.now = FakeEnvironment::At(14, 40);
  env.tick += 300001;
  reg.Sweep();
  ASSERT_EQ(env.sessions.size(), 1u);
  EXPECT_EQ(env.sessions[0].status, TimedOut);
  EXPECT_EQ(env.sessions[0].endTime.minute, 20);
  EXPECT_EQ(env.usage.size(), 1u);
  EXPECT_EQ(pool.free, 10);
  ExpectInvariant();
}

TEST_F(RegistryTest, SweepHandlesTickWrap) {
  // 0x100 is 512 ms after 0xFFFFFF00 modulo 2^32. The later value wraps to 299745, which is still
  // 300001 ms after the acquire.
  env.tick = 0xFFFFFF00u;
  reg.Acquire("10.0.0.1", "a|a");
  env.tick = 0x00000100u;  // wrapped: only 512 ms later
  reg.Sweep();
  EXPECT_EQ(Rec("10.0.0.1").status, Active);
  env.tick = 0xFFFFFF00u + 300001u;  // wraps to a small value
  reg.Sweep();
  EXPECT_EQ(Rec("10.0.0.1").status, TimedOut);
}

TEST_F(RegistryTest, AcquireRunsTheSweepFirst) {
  SetUpPool(1);
  reg.Acquire("10.0.0.1", "a|a");
  env.tick += 300001;
  EXPECT_EQ(reg.Acquire("10.0.0.2", "b|b"), 0) << "the idle seat is taken back and lent";
  EXPECT_EQ(Rec("10.0.0.1").status, TimedOut);
  ExpectInvariant();
}

TEST_F(RegistryTest, KeepAliveAnswersByState) {
  SetUpPool(1);
  EXPECT_EQ(reg.KeepAlive("10.0.0.1"), 0) << "unknown";
  reg.Acquire("10.0.0.1", "a|a");
  // KeepAlive answers 0 for an unknown or terminated record, -1 when the idle value is -1, and
  // otherwise the idle value.
  env.idle = -1;
  EXPECT_EQ(reg.KeepAlive("10.0.0.1"), -1) << "time-out switched off";
  env.idle = 30;
  EXPECT_EQ(reg.KeepAlive("10.0.0.1"), 30);
  reg.Terminate("10.0.0.1");
  EXPECT_EQ(reg.KeepAlive("10.0.0.1"), 0) << "terminated";
  EXPECT_EQ(Rec("10.0.0.1").status, Terminated);
  ExpectInvariant();
}

TEST_F(RegistryTest, KeepAliveResumesTimedOutAsNewSessionKeepingCount) {
  reg.Acquire("10.0.0.1", "a|a");
  reg.Acquire("10.0.0.1", "a|a");
  env.tick += 300001;
  reg.Sweep();
  env.now = FakeEnvironment::At(18, 0);
  // A free seat lets the timed-out record become Active again. It gets a new start time (18:00),
  // keeps count 2 and writes the sample (10, 1).
  EXPECT_EQ(reg.KeepAlive("10.0.0.1"), 60);
  const SessionRecord& r = Rec("10.0.0.1");
  EXPECT_EQ(r.status, Active);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.startTime.hour, 18);
  EXPECT_EQ(env.usage.back(), std::make_pair(10, 1));
  ExpectInvariant();
}

TEST_F(RegistryTest, AcquireResumesTimedOutWithCountOne) {
  reg.Acquire("10.0.0.1", "a|first");
  reg.Acquire("10.0.0.1", "a|first");
  env.tick += 300001;
  reg.Sweep();
  // Acquire on a timed-out record takes a seat again but resets count to 1 and keeps the stored
  // name.
  EXPECT_EQ(reg.Acquire("10.0.0.1", "a|second"), 9);
  EXPECT_EQ(Rec("10.0.0.1").count, 1);
  EXPECT_EQ(Rec("10.0.0.1").name, "a|first") << "the stored name stays";
}

TEST_F(RegistryTest, KeepAliveOfTimedOutWithoutSeatRemovesQuietly) {
  SetUpPool(1);
  reg.Acquire("10.0.0.1", "a|a");
  env.tick += 300001;
  reg.Acquire("10.0.0.2", "b|b");  // takes the returned seat
  size_t logged = env.sessions.size();
  EXPECT_EQ(reg.KeepAlive("10.0.0.1"), 0);
  EXPECT_EQ(reg.Find("10.0.0.1"), nullptr);
  EXPECT_EQ(env.sessions.size(), logged);
  ExpectInvariant();
}

TEST_F(RegistryTest, TerminateByState) {
  reg.Acquire("10.0.0.1", "a|a");
  reg.Terminate("10.0.0.1");
  EXPECT_EQ(pool.free, 10);
  ASSERT_EQ(env.sessions.size(), 1u);
  EXPECT_EQ(env.sessions[0].status, Terminated);
  EXPECT_EQ(env.usage.back(), std::make_pair(10, 0));
  EXPECT_NE(env.console.str().find("IP Address 10.0.0.1 is terminating."), std::string::npos);

  reg.Terminate("10.0.0.1");  // already terminated: nothing at all
  EXPECT_EQ(env.sessions.size(), 1u);

  reg.Acquire("10.0.0.2", "b|b");
  env.tick += 300001;
  reg.Sweep();
  size_t samples = env.usage.size();
  // Terminating a timed-out record logs a second Terminated session, the third in all. No seat
  // moves, so no sample is written.
  reg.Terminate("10.0.0.2");  // timed out: logged again, no seat change
  EXPECT_EQ(env.sessions.back().status, Terminated);
  EXPECT_EQ(env.sessions.size(), 3u);
  EXPECT_EQ(env.usage.size(), samples);
  EXPECT_EQ(pool.free, 10);

  reg.Terminate("10.9.9.9");
  EXPECT_NE(env.console.str().find("IP Address 10.9.9.9 not found"), std::string::npos);
  ExpectInvariant();
}

TEST_F(RegistryTest, TerminatedCanAcquireAgain) {
  reg.Acquire("10.0.0.1", "a|a");
  reg.Terminate("10.0.0.1");
  EXPECT_EQ(reg.Acquire("10.0.0.1", "a|a"), 9);
  EXPECT_EQ(Rec("10.0.0.1").status, Active);
  ExpectInvariant();
}

TEST_F(RegistryTest, ReleaseOfNonActiveChangesNothing) {
  reg.Acquire("10.0.0.1", "a|a");
  reg.Terminate("10.0.0.1");
  reg.Acquire("10.0.0.2", "b|b");
  env.tick += 300001;
  reg.Sweep();
  int before = pool.free;
  for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    // Release of a terminated, timed-out or unknown address returns the unchanged free count and
    // prints "not found".
    EXPECT_EQ(reg.Release(a), before) << a;
    EXPECT_NE(env.console.str().find(std::string("IP Address ") + a + " not found"),
              std::string::npos);
  }
  ExpectInvariant();
}

TEST_F(RegistryTest, RecordsInByteOrderOfAddress) {
  for (const char* a : {"192.168.0.9", "192.168.0.10", "10.0.0.1", "192.168.0.100"})
    reg.Acquire(a, "x|y");
  std::vector<std::string> order;
  for (auto* r : reg.Records()) order.push_back(r->address);
  EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.1", "192.168.0.10", "192.168.0.100",
                                             "192.168.0.9"}));
}

// The registry is empty afterwards, so no seat may stay counted as lent: a
// listener that serves on after an end-all lends every seat again.
TEST_F(RegistryTest, EndAllLogsActiveOnlyAndFreesEverySeat) {
  reg.Acquire("10.0.0.1", "a|a");
  reg.Acquire("10.0.0.2", "b|b");
  reg.Acquire("10.0.0.3", "c|c");
  reg.Terminate("10.0.0.3");
  size_t before = env.sessions.size();
  size_t samples = env.usage.size();
  // EndAll logs a session for each of the two Active records, but not for the record already
  // logged at Terminate. It writes no usage sample.
  reg.EndAll();
  EXPECT_EQ(reg.Size(), 0u);
  EXPECT_EQ(pool.free, 10);
  EXPECT_EQ(env.sessions.size(), before + 2);
  EXPECT_EQ(env.usage.size(), samples);
}

TEST_F(RegistryTest, ConsoleListingFormat) {
  reg.Acquire("10.0.0.1", "ws|al");
  reg.Terminate("10.0.0.1");
  // Emptying the stream leaves only PrintAll's output for the comparison.
  env.console.str("");
  reg.PrintAll();
  EXPECT_EQ(env.console.str(),
            "\nThe following machines are currently registered with QUORIN Licence manager\n" +
                std::string(75, '=') +
                "\nIP Address ->10.0.0.1\n\nVELK Count ->1\n\nVELK Status->Terminated\n"
                "\nVELK Computer Name->ws|al\n");
}

}  // namespace

}  // namespace quorin
