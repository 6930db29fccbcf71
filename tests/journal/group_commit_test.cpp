// Group commit: no reply leaves before the journal batch holding its change
// and its log entries is on the disk; a turn's requests share one flush; a
// restart puts the holders back, times out those whose limit passed while
// the server was down, and writes the entries a crash kept from the logs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "../registry/fake_environment.h"
#include "activity_log.h"
#include "group_commit.h"
#include "listener.h"
#include "log_names.h"
#include "seat_protocol.h"
#include "seat_server_child.h"
#include "server_environment.h"
#include "temp_dir.h"
#include "xml_settings.h"

namespace quorin {

namespace {

// The disk as the server's file layer sees it, with every flush waiting
// while the test holds it.
class HoldingFiles : public PosixLogFiles {
 public:
  void Hold() {
    std::lock_guard<std::mutex> l(m_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> l(m_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Waits until a flush is waiting on the hold.
  bool WaitForHeldFlush(int ms) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return waiting_; });
  }
  int flushes() {
    std::lock_guard<std::mutex> l(m_);
    return flushes_;
  }
  Status Sync(int fd) override {
    std::unique_lock<std::mutex> l(m_);
    waiting_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return !held_; });
    waiting_ = false;
    ++flushes_;
    return PosixLogFiles::Sync(fd);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  bool waiting_ = false;
  int flushes_ = 0;
};

// Records what reaches the day logs, and when.
class RecordingWriter : public LogEntryWriter {
 public:
  Status WriteAll(const std::vector<LogEvent>& entries) override {
    std::lock_guard<std::mutex> l(m);
    for (const LogEvent& e : entries) {
      if (e.isSession)
        sessions.push_back(e.record);
      else
        usage.emplace_back(e.capacity, e.inUse);
    }
    return Status::Ok();
  }
  Status WriteMissing(const std::vector<LogEvent>& entries) override { return WriteAll(entries); }
  size_t Written() {
    std::lock_guard<std::mutex> l(m);
    return sessions.size() + usage.size();
  }
  std::mutex m;
  std::vector<SessionRecord> sessions;
  std::vector<std::pair<int32_t, int32_t>> usage;
};

class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SystemDrive", dir.path().c_str(), 1);
    setenv("QUORIN_LOG_DIR", (dir.path() + "/Logs").c_str(), 1);
    setenv("QUORIN_CONFIG_DIR", (dir.path() + "/etc").c_str(), 1);
  }
  std::string JournalPath() const { return dir.path() + "/Logs/SeatWardenRegistry.journal"; }
  TempDir dir;
  PosixLogFiles files;
};

// A request sent on its own thread; `answered` turns true with the reply.
struct Pending {
  Pending(char code, std::string arg)
      : thread([this, code, arg] {
          ok = Ask(code, arg, text, 20000);
          answered = true;
        }) {}
  ~Pending() { thread.join(); }
  std::string text;
  bool ok = false;
  std::atomic<bool> answered{false};
  std::thread thread;
};

// Sessions in today's session log.
size_t LoggedToday() {
  SystemTime now = GetLocalTime();
  CXMLSettings xml;
  std::vector<Session> sessions;
  if (xml.SetFile(GetLogFolder(false) + kSessionLogPrefix + GetDateText(now) + ".xml"))
    xml.ReadSessions(GetSessionDayName(now), sessions);
  return sessions.size();
}

TEST_F(GroupCommitTest, NoReplyBeforeItsEntryIsFlushedAndATurnSharesOneFlush) {
  HoldingFiles disk;
  RegistryJournal journal(JournalPath(), disk);
  DayLogWriter dayLogs(disk);
  DayLogsEntryWriter writer(dayLogs);
  ServerEnvironment env(false);
  SeatPool pool{1, 1};
  std::thread server([&] { ServeRequestsWith(pool, env, ServeOptions{}, &journal, &writer); });
  std::string text;
  for (int i = 0; i < 200 && !Ask('U', "127.0.0.1", text, 1000); ++i) usleep(10000);
  ASSERT_EQ(text, "1|1");
  ASSERT_TRUE(Ask('I', "10.0.0.1;ws|a", text, 5000));
  ASSERT_EQ(text, "0");
  // One client at a time first: the listener learns that its queue holds
  // one connection at a time, which must not cost the waiting requests
  // below their shared turn.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(Ask('S', "10.0.0.1", text, 5000));
    ASSERT_EQ(text, "60");
  }

  disk.Hold();
  {
    Pending refused('I', "10.0.0.2;ws|b");  // no seat: a Failed entry
    EXPECT_TRUE(disk.WaitForHeldFlush(5000));
    usleep(200000);
    EXPECT_FALSE(refused.answered) << "answered before its entry was on the disk";
    EXPECT_EQ(LoggedToday(), 0u) << "the day log comes after the journal";
    // Requests arriving meanwhile wait for a turn of their own.
    std::vector<std::unique_ptr<Pending>> more;
    for (int i = 3; i <= 12; ++i)
      more.push_back(std::make_unique<Pending>('I', "10.0.0." + std::to_string(i) + ";ws|c"));
    usleep(300000);
    for (auto& p : more) EXPECT_FALSE(p->answered);
    const int flushesBefore = disk.flushes();
    disk.Release();
    more.clear();  // joins: all answered
    EXPECT_TRUE(refused.ok);
    EXPECT_EQ(refused.text, "-1");
    // Ten refusals that waited together share a turn and its one journal
    // flush (a turn each would take ten); the day logs flush at most once
    // a second beside it.
    EXPECT_LE(disk.flushes() - flushesBefore, 5) << "ten waiting requests, one turn";
  }
  EXPECT_EQ(LoggedToday(), 11u);

  // A keep-alive of an Active holder logs nothing and waits for no flush.
  disk.Hold();
  ASSERT_TRUE(Ask('S', "10.0.0.1", text, 5000));
  EXPECT_EQ(text, "60");
  disk.Release();

  ASSERT_TRUE(Ask('E', "127.0.0.1", text, 5000));
  server.join();
  EXPECT_EQ(LoggedToday(), 12u);  // the holder ended by E
  EXPECT_NE(access(JournalPath().c_str(), F_OK), 0) << "a clean stop leaves nothing to restore";
}

// Every moment the listener offers its hooks, in order, for a request, a
// refusal at accept, and the end-all request; the commit has run before any
// reply leaves, and the loop wakes for the heartbeat while idle.
class RecordingHooks : public ListenerHooks {
 public:
  explicit RecordingHooks(const std::function<size_t()>& logged) : logged_(logged) {}
  void OnListening() override { Add("listening"); }
  void OnHeartbeat() override { ++heartbeats; }
  void OnConnectionAccepted(const std::string& peer) override { Add("accepted " + peer); }
  void OnConnectionClosed(const std::string& peer, ConnectionEnd end) override {
    Add("closed " + peer + " " + std::to_string(static_cast<int>(end)));
  }
  void OnTurnFinished(bool cleanStop) override { Add(cleanStop ? "turn clean" : "turn"); }
  void OnRequestServed(const ServedRequest& r) override {
    Add(std::string("served ") + r.peer + " " + r.code + " " + std::string(r.reply) +
        (r.delivered ? " delivered" : " lost") + " logged " + std::to_string(logged_()));
    if (r.duration <= std::chrono::steady_clock::duration::zero()) Add("no duration");
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::atomic<int> heartbeats{0};

 private:
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  std::function<size_t()> logged_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(GroupCommitTest, HooksSeeEachMomentAndTheCommitComesBeforeTheReply) {
  ServerEnvironment env(false);
  DayLogWriter dayLogs(files);
  DayLogsEntryWriter writer(dayLogs);
  SeatPool pool{1, 1};
  RecordingHooks hooks([] { return LoggedToday(); });
  ServeOptions options;
  options.hooks.push_back(&hooks);
  options.heartbeatMs = 50;
  std::thread server([&] { ServeRequestsWith(pool, env, options, nullptr, &writer); });
  std::string text;
  for (int i = 0; i < 200 && !Ask('U', "127.0.0.1", text, 1000); ++i) usleep(10000);
  ASSERT_EQ(text, "1|1");
  ASSERT_TRUE(Ask('I', "10.0.0.1;ws|a", text, 5000));
  ASSERT_EQ(text, "0");
  ASSERT_TRUE(Ask('I', "10.0.0.2;ws|b", text, 5000));
  ASSERT_EQ(text, "-1");  // no seat left: a Failed entry, written before the reply
  const int before = hooks.heartbeats.load();
  usleep(400000);
  EXPECT_GE(hooks.heartbeats.load() - before, 4) << "an idle loop still beats";
  ASSERT_TRUE(Ask('E', "127.0.0.1", text, 5000));
  server.join();

  std::vector<std::string> events = hooks.Events();
  // The U requests of the wait: only the last one answered matters here.
  auto first = std::find(events.begin(), events.end(), "served 127.0.0.1 U 1|1 delivered logged 0");
  ASSERT_NE(first, events.end());
  std::vector<std::string> tail(first, events.end());
  const std::string answered = std::to_string(static_cast<int>(ConnectionEnd::kAnswered));
  std::vector<std::string> expected = {
      "served 127.0.0.1 U 1|1 delivered logged 0", "closed 127.0.0.1 " + answered,
      "accepted 127.0.0.1", "turn", "served 127.0.0.1 I 0 delivered logged 0",
      "closed 127.0.0.1 " + answered,
      "accepted 127.0.0.1", "turn", "served 127.0.0.1 I -1 delivered logged 1",
      "closed 127.0.0.1 " + answered,
      "accepted 127.0.0.1", "turn clean", "served 127.0.0.1 E 0 delivered logged 2",
      "closed 127.0.0.1 " + answered};
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(events.front(), "listening");
}

class ClockedCommit : public GroupCommit {
 public:
  using GroupCommit::GroupCommit;
  int64_t WallClockMs() override { return wall; }
  int64_t wall = 1'700'000'000'000;
};

TEST_F(GroupCommitTest, RestartPutsHoldersBackAndTimesOutThoseIdleTooLong) {
  const int64_t wall = 1'700'000'000'000;
  {
    RegistryJournal j(JournalPath(), files);
    std::vector<JournalHolder> holders;
    auto add = [&](const char* a, uint8_t status, int64_t idleMs, int minute) {
      JournalHolder h;
      h.record.address = a;
      h.record.name = "ws|x";
      h.record.count = 1;
      h.record.status = status;
      h.record.startTime = FakeEnvironment::At(8, 0);
      h.record.endTime = FakeEnvironment::At(8, minute);
      h.lastActiveMs = wall - idleMs;
      holders.push_back(h);
    };
    add("10.0.0.1", Active, 60'000, 41);        // one minute: still a holder
    add("10.0.0.2", Active, 600'000, 32);       // ten minutes: timed out while down
    add("10.0.0.3", TimedOut, 2'000'000, 10);   // long gone: removed
    add("10.0.0.4", Terminated, 100'000, 20);   // stays terminated
    ASSERT_TRUE(j.Rewrite(holders));
  }
  RegistryJournal journal(JournalPath(), files);
  RecordingWriter writer;
  FakeEnvironment env;
  env.tick = 5;  // a fresh tick counter after a reboot
  ClockedCommit commit(env, writer, &journal);
  commit.wall = wall;
  SeatPool pool{3, 3};
  SessionRegistry registry(pool, commit);
  EXPECT_EQ(commit.Restore(registry), 4u);

  ASSERT_NE(registry.Find("10.0.0.1"), nullptr);
  EXPECT_EQ(registry.Find("10.0.0.1")->status, Active);
  ASSERT_NE(registry.Find("10.0.0.2"), nullptr);
  EXPECT_EQ(registry.Find("10.0.0.2")->status, TimedOut);
  EXPECT_EQ(registry.Find("10.0.0.3"), nullptr);
  EXPECT_EQ(registry.Find("10.0.0.4")->status, Terminated);
  EXPECT_EQ(pool.free, 2);
  ASSERT_EQ(writer.sessions.size(), 1u);
  EXPECT_EQ(writer.sessions[0].address, "10.0.0.2");
  EXPECT_EQ(writer.sessions[0].status, TimedOut);
  EXPECT_EQ(writer.sessions[0].endTime.minute, 32) << "the end it would have had";

  // Four minutes on, the one-minute holder times out too; nine minutes on
  // the one that timed out while down is forgotten.
  env.Advance(240'001);
  registry.Sweep();
  EXPECT_EQ(registry.Find("10.0.0.1")->status, TimedOut);
  env.Advance(300'000);
  registry.Sweep();
  EXPECT_EQ(registry.Find("10.0.0.2"), nullptr);
  commit.FinishTurn(registry);

  // What the journal holds now comes back the same way.
  RegistryJournal again(JournalPath(), files);
  JournalContents c;
  again.Load(c);
  EXPECT_EQ(c.holders.size(), 2u);
  EXPECT_EQ(c.holders.count("10.0.0.1"), 1u);
  EXPECT_EQ(c.holders.count("10.0.0.4"), 1u);
}

TEST_F(GroupCommitTest, EntriesACrashKeptFromTheDayLogsAreWrittenOnceAtRestart) {
  SystemTime now = GetLocalTime();
  std::vector<SessionRecord> ended;
  for (int i = 1; i <= 3; ++i) {
    SessionRecord r;
    r.address = "10.0.0." + std::to_string(i);
    r.name = "ws|x";
    r.count = 0;
    r.status = Active;
    r.startTime = r.endTime = now;
    ended.push_back(r);
  }
  {
    RegistryJournal j(JournalPath(), files);
    ASSERT_TRUE(j.Rewrite({}));
    for (const SessionRecord& r : ended) j.AddSession(r, now);
    j.AddUsage(5, 2, now);
    ASSERT_TRUE(j.Commit(true));
  }
  // The crash came after the first entry reached the session log.
  DayLogWriter dayLogs(files);
  ASSERT_TRUE(dayLogs.LogSession(ended[0], now));

  RegistryJournal journal(JournalPath(), files);
  DayLogsEntryWriter writer(dayLogs);
  FakeEnvironment env;
  GroupCommit commit(env, writer, &journal);
  SeatPool pool{5, 5};
  SessionRegistry registry(pool, commit);
  commit.Restore(registry);

  CXMLSettings xml;
  ASSERT_TRUE(xml.SetFile(GetLogFolder(false) + kSessionLogPrefix + GetDateText(now) + ".xml"));
  std::vector<Session> sessions;
  ASSERT_TRUE(xml.ReadSessions(GetSessionDayName(now), sessions));
  ASSERT_EQ(sessions.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sessions[i].address, ended[i].address);
  CXMLSettings usage;
  ASSERT_TRUE(usage.SetFile(GetLogFolder(false) + kUsageLogPrefix + GetDateText(now) + ".xml"));
  std::vector<Usage> samples;
  ASSERT_TRUE(usage.ReadUsage(GetUsageDayName(now), samples));
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].clients, 2);

  // A second restart finds them confirmed and writes nothing again.
  RegistryJournal later(JournalPath(), files);
  GroupCommit commit2(env, writer, &later);
  SessionRegistry registry2(pool, commit2);
  commit2.Restore(registry2);
  CXMLSettings xml2;
  ASSERT_TRUE(xml2.SetFile(GetLogFolder(false) + kSessionLogPrefix + GetDateText(now) + ".xml"));
  sessions.clear();
  ASSERT_TRUE(xml2.ReadSessions(GetSessionDayName(now), sessions));
  EXPECT_EQ(sessions.size(), 3u);
}


// Day logs whose flush failed (a descriptor shortage, a disk error) keep
// their entries in the journal: a crash before a later flush succeeds must
// still find them there.
TEST_F(GroupCommitTest, EntriesStayUnconfirmedWhileTheDayLogsCannotBeFlushed) {
  struct UnflushableWriter : RecordingWriter {
    Status Flush() override { return Status::Error(EIO, "Cannot flush the day logs"); }
  } writer;
  RegistryJournal journal(JournalPath(), files);
  ASSERT_TRUE(journal.Rewrite({}));
  FakeEnvironment env;
  GroupCommit commit(env, writer, &journal);
  SeatPool pool{5, 5};
  SessionRegistry registry(pool, commit);
  for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
    SessionRecord r;
    r.address = address;
    r.name = "ws|x";
    commit.LogSession(r);
    commit.FinishTurn(registry);  // the first turn's flush is due at once
  }
  RegistryJournal again(JournalPath(), files);
  JournalContents c;
  again.Load(c);
  ASSERT_EQ(c.unconfirmed.size(), 2u);
  EXPECT_EQ(c.unconfirmed[0].record.address, "10.0.0.1");
}

// The day logs with a flush that can fail: entries written and not yet
// flushed are what a crash loses.
class FragileDayLogs : public LogEntryWriter {
 public:
  Status WriteAll(const std::vector<LogEvent>& entries) override {
    for (const LogEvent& e : entries) unflushed.push_back(e.record.address);
    return Status::Ok();
  }
  Status Flush() override {
    if (failing) return Status::Error(EIO, "Cannot flush the day logs");
    onDisk.insert(onDisk.end(), unflushed.begin(), unflushed.end());
    unflushed.clear();
    return Status::Ok();
  }
  // Written and flushed at once; while failing, written only, and not
  // reported as done.
  Status WriteMissing(const std::vector<LogEvent>& entries) override {
    std::vector<std::string> before = onDisk;
    before.insert(before.end(), unflushed.begin(), unflushed.end());
    handedBack += entries.size();
    for (const LogEvent& e : entries) {
      if (std::find(before.begin(), before.end(), e.record.address) != before.end()) continue;
      (failing ? unflushed : onDisk).push_back(e.record.address);
      if (!failing) ++rewritten;
    }
    return failing ? Status::Error(EIO, "flush failed") : Status::Ok();
  }
  void Crash() { unflushed.clear(); }
  bool failing = false;
  std::vector<std::string> onDisk, unflushed;
  size_t handedBack = 0;  // entries the journal held unconfirmed
  size_t rewritten = 0;
};

// The journal's file refuses to open for a number of batches.
class RefusingJournalFiles : public PosixLogFiles {
 public:
  explicit RefusingJournalFiles(std::string journal) : journal_(std::move(journal)) {}
  Status Open(const std::string& path, int flags, mode_t mode, int& fd) override {
    if (path == journal_ && refusals > 0) {
      --refusals;
      return Status::FromErrno(EMFILE, "Cannot open " + path);
    }
    return PosixLogFiles::Open(path, flags, mode, fd);
  }
  int refusals = 0;

 private:
  std::string journal_;
};

// One run of the server's logging side: the registry journal at `path` on
// `disk`, the group commit writing to `dayLogs`, and a registry of five seats.
struct LoggingRun {
  LoggingRun(const std::string& path, LogFiles& disk, LogEntryWriter& dayLogs)
      : journal(path, disk), commit(env, dayLogs, &journal), registry(pool, commit) {}
  RegistryJournal journal;
  FakeEnvironment env;
  GroupCommit commit;
  SeatPool pool{5, 5};
  SessionRegistry registry;
};

// A snapshot of the journal (compaction, or the one after a failed batch)
// taken while the day logs cannot be flushed keeps the entries they may not
// hold: after a crash every entry is in the day logs exactly once, and
// entries whose flush succeeded later are not written again.
TEST_F(GroupCommitTest, SnapshotWhileTheDayLogsCannotBeFlushedKeepsTheirEntries) {
  enum class Snap { Compaction, FailedBatch };
  struct Case {
    const char* what;
    Snap snap;
    bool flushRecovers;  // a flush succeeds after the snapshot, before the crash
  } cases[] = {
      {"compaction", Snap::Compaction, false},
      {"failed batch", Snap::FailedBatch, false},
      {"failed batch, then a flush", Snap::FailedBatch, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(JournalPath().c_str());
    FragileDayLogs dayLogs;
    dayLogs.failing = true;
    std::vector<std::string> all;
    size_t lastTurn = 0;  // entries of the last turn before the crash
    {
      RefusingJournalFiles disk(JournalPath());
      LoggingRun run(JournalPath(), disk, dayLogs);
      run.commit.Restore(run.registry);
      auto turn = [&](size_t entries) {
        for (size_t i = 0; i < entries; ++i) {
          SessionRecord r;
          r.address = "10.0." + std::to_string(all.size() / 200) + "." + std::to_string(all.size() % 200);
          r.name = "ws|x";
          all.push_back(r.address);
          run.commit.LogSession(r);
        }
        lastTurn = entries;
        run.commit.FinishTurn(run.registry);
      };
      turn(3);
      if (c.snap == Snap::Compaction) {
        uint64_t appended = run.journal.appendedBytes();
        for (int i = 0; i < 1000 && run.journal.appendedBytes() >= appended; ++i) {
          appended = run.journal.appendedBytes();
          turn(100);
        }
        ASSERT_LT(run.journal.appendedBytes(), appended) << "no compaction";
      } else {
        disk.refusals = 1;
        turn(2);
        ASSERT_EQ(disk.refusals, 0);
        ASSERT_FALSE(run.journal.NeedsSnapshot()) << "the snapshot after the failed batch was written";
      }
      turn(1);
      if (c.flushRecovers) {
        dayLogs.failing = false;
        usleep(1'100'000);  // the next flush is due
        turn(1);           // flushes everything so far
        turn(1);           // carries the confirmation
      }
      dayLogs.Crash();
    }
    const size_t lost = c.flushRecovers ? lastTurn : all.size();
    ASSERT_EQ(dayLogs.onDisk.size(), all.size() - lost);
    dayLogs.failing = false;  // the restart finds the day logs working

    LoggingRun run(JournalPath(), files, dayLogs);
    run.commit.Restore(run.registry);
    EXPECT_EQ(dayLogs.handedBack, lost) << "confirmed entries are not handed back";
    EXPECT_EQ(dayLogs.rewritten, lost) << "only what the crash took is written again";
    std::vector<std::string> logged = dayLogs.onDisk;
    std::sort(logged.begin(), logged.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(logged, all) << "every entry once";
  }
}

// Entries a crash kept from the day logs are confirmed only once they are
// written and flushed: a start while the day logs cannot be written keeps
// them in the journal (also when it replaces a torn one) and writes them
// with the first flush that succeeds, so a crash at any point and a start
// with working day logs still leave each entry there once.
TEST_F(GroupCommitTest, StartWhileTheDayLogsFailKeepsTheEntriesACrashLeft) {
  struct Case {
    const char* what;
    bool torn;     // the start finds a torn journal and replaces it
    bool recover;  // the day logs work again before the crash
  } cases[] = {
      {"whole journal", false, false},
      {"torn journal", true, false},
      {"day logs recover", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(JournalPath().c_str());
    FragileDayLogs dayLogs;
    dayLogs.failing = true;
    std::vector<std::string> all;
    auto startAndCrash = [&](size_t entries, bool recover) {
      LoggingRun run(JournalPath(), files, dayLogs);
      run.commit.Restore(run.registry);
      auto turn = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
          SessionRecord r;
          r.address = "10.0.1." + std::to_string(all.size());
          r.name = "ws|x";
          all.push_back(r.address);
          run.commit.LogSession(r);
        }
        run.commit.FinishTurn(run.registry);
      };
      turn(entries);
      if (recover) {
        dayLogs.failing = false;
        usleep(1'100'000);  // the next flush is due
        turn(1);            // writes what the start could not, flushes everything
        turn(0);            // carries the confirmation
      }
      dayLogs.Crash();
    };
    startAndCrash(3, false);  // a crash before the day logs were flushed
    if (c.torn) std::ofstream(JournalPath(), std::ios::app) << "P\t10.0.9";
    startAndCrash(1, c.recover);  // a start while the day logs still fail, then a crash
    ASSERT_EQ(dayLogs.onDisk.size(), c.recover ? all.size() : 0u);

    dayLogs.failing = false;
    const size_t rewrittenBefore = dayLogs.rewritten;
    startAndCrash(0, false);
    EXPECT_EQ(dayLogs.rewritten - rewrittenBefore, c.recover ? 0u : all.size());
    std::vector<std::string> logged = dayLogs.onDisk;
    std::sort(logged.begin(), logged.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(logged, all) << "every entry once";
  }
}

// A clean stop whose last flush of the day logs fails keeps the journal, so
// that a power loss before the data reaches the disk loses no entry: the
// next start writes those the day logs lack. A stop that flushes removes it.
TEST_F(GroupCommitTest, CleanStopKeepsTheJournalWhileTheDayLogsCannotBeFlushed) {
  for (bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "flush fails" : "flush succeeds");
    unlink(JournalPath().c_str());
    FragileDayLogs dayLogs;
    dayLogs.failing = failing;
    std::vector<std::string> all;
    {
      LoggingRun run(JournalPath(), files, dayLogs);
      run.commit.Restore(run.registry);
      for (int i = 0; i < 3; ++i) {
        SessionRecord r;
        r.address = "10.0.2." + std::to_string(i);
        r.name = "ws|x";
        all.push_back(r.address);
        run.commit.LogSession(r);
      }
      run.commit.FinishCleanStop(run.registry);
    }
    dayLogs.Crash();  // the power goes before the data reaches the disk
    EXPECT_EQ(access(JournalPath().c_str(), F_OK) == 0, failing);

    dayLogs.failing = false;
    LoggingRun run(JournalPath(), files, dayLogs);
    EXPECT_EQ(run.commit.Restore(run.registry), 0u) << "no holder comes back";
    std::vector<std::string> logged = dayLogs.onDisk;
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, all) << "every entry once";
  }
}

// The day logs' disk, refusing every write while `refusing`.
class RefusingDayLogFiles : public PosixLogFiles {
 public:
  Status WriteAt(int fd, const char* data, size_t size, off_t at) override {
    if (refusing) return Status::FromErrno(ENOSPC, "Cannot write the day log");
    return PosixLogFiles::WriteAt(fd, data, size, at);
  }
  bool refusing = false;
};

// Entries whose writing the disk refused stay unconfirmed in the journal,
// and every later entry waits behind them; once the disk takes writes again
// (while the server runs, or at the next start) each entry is in the day
// log exactly once, in the order of the turns.
TEST_F(GroupCommitTest, EntriesTheDiskRefusedReachTheDayLogOnceAndInOrder) {
  enum class Recovery { WhileRunning, AtRestart, AfterARestartStillRefused };
  struct Case {
    const char* what;
    Recovery recovery;
  } cases[] = {
      {"the disk recovers while the server runs", Recovery::WhileRunning},
      {"a crash, and the disk recovers before the start", Recovery::AtRestart},
      {"a crash, a start still refused, then the disk recovers", Recovery::AfterARestartStillRefused},
  };
  const SystemTime now = GetLocalTime();
  const std::string sessionLog = GetLogFolder(true) + kSessionLogPrefix + GetDateText(now) + ".xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(JournalPath().c_str());
    unlink(sessionLog.c_str());
    RefusingDayLogFiles disk;
    std::vector<std::string> all;
    auto turn = [&](LoggingRun& run, int entries) {
      for (int i = 0; i < entries; ++i) {
        SessionRecord r;
        r.address = "10.0.3." + std::to_string(all.size());
        r.name = "ws|x";
        r.startTime = r.endTime = now;
        all.push_back(r.address);
        run.commit.LogSession(r);
      }
      run.commit.FinishTurn(run.registry);
    };
    auto unconfirmed = [&] {
      RegistryJournal j(JournalPath(), files);
      JournalContents contents;
      j.Load(contents);
      std::vector<std::string> addresses;
      for (const JournalLogEntry& e : contents.unconfirmed) addresses.push_back(e.record.address);
      return addresses;
    };
    {
      DayLogWriter dayLogs(disk);
      DayLogsEntryWriter writer(dayLogs);
      LoggingRun run(JournalPath(), files, writer);
      run.env.now = now;
      run.commit.Restore(run.registry);
      turn(run, 2);  // written; the start's turn flushed, so not flushed yet
      disk.refusing = true;
      turn(run, 2);
      turn(run, 1);
      usleep(1'100'000);  // a flush is due: it cannot write them
      turn(run, 1);
      turn(run, 1);
      // No flush could follow the refused entries: the journal confirms
      // none of them, nor the entries written before them.
      EXPECT_EQ(unconfirmed(), all) << "the journal confirms only entries the day log holds";
      if (c.recovery == Recovery::WhileRunning) {
        disk.refusing = false;
        usleep(1'100'000);
        turn(run, 1);  // writes the waiting entries, then this turn's, and flushes
        turn(run, 1);
        run.commit.FinishCleanStop(run.registry);
        EXPECT_NE(access(JournalPath().c_str(), F_OK), 0) << "everything reached the day log";
      }
    }
    if (c.recovery != Recovery::WhileRunning) {
      disk.refusing = c.recovery == Recovery::AfterARestartStillRefused;
      DayLogWriter dayLogs(disk);
      DayLogsEntryWriter writer(dayLogs);
      LoggingRun run(JournalPath(), files, writer);
      run.env.now = now;
      run.commit.Restore(run.registry);
      turn(run, 1);
      if (disk.refusing) {
        disk.refusing = false;
        usleep(1'100'000);
        turn(run, 1);
      }
      run.commit.FinishCleanStop(run.registry);
      EXPECT_NE(access(JournalPath().c_str(), F_OK), 0) << "everything reached the day log";
    }
    CXMLSettings xml;
    ASSERT_TRUE(xml.SetFile(sessionLog));
    std::vector<Session> sessions;
    ASSERT_TRUE(xml.ReadSessions(GetSessionDayName(now), sessions));
    std::vector<std::string> logged;
    for (const Session& x : sessions) logged.push_back(x.address);
    EXPECT_EQ(logged, all) << "every answered entry once, in order";
  }
}

}  // namespace

namespace {

// A second copy of the server started while the port is taken stops at the
// bind and leaves the running server's journal alone.
TEST_F(GroupCommitTest, SecondCopyLeavesTheJournalAlone) {
  {
    RegistryJournal j(JournalPath(), files);
    JournalHolder h;
    h.record.address = "10.0.0.1";
    h.record.name = "ws|x";
    h.record.count = 1;
    h.lastActiveMs = 0;  // long idle: a restore would time it out
    ASSERT_TRUE(j.Rewrite({h}));
  }
  std::string before;
  ASSERT_TRUE(ReadWholeFile(JournalPath(), before).ok());
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kSeatPort);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(taken, 4), 0);

  RegistryJournal journal(JournalPath(), files);
  RecordingWriter writer;
  ServerEnvironment env(false);
  SeatPool pool{3, 3};
  EXPECT_EQ(ServeRequestsWith(pool, env, ServeOptions{}, &journal, &writer), 1);
  close(taken);
  std::string after;
  ASSERT_TRUE(ReadWholeFile(JournalPath(), after).ok());
  EXPECT_EQ(after, before);
  EXPECT_TRUE(writer.sessions.empty()) << "nothing logged for the running server's holders";
}

}  // namespace

}  // namespace quorin
