// The day logs' flush on a thread of its own: no reply waits for it, the
// registry journal confirms only what it flushed, and a power cut at any
// step of it (or of the turns around it) leaves every answered entry in the
// day logs exactly once, byte for byte as an uninterrupted run writes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "../registry/fake_environment.h"
#include "activity_log.h"
#include "durable_file.h"
#include "group_commit.h"
#include "listener.h"
#include "log_names.h"
#include "registry_journal.h"
#include "seat_server_child.h"
#include "server_environment.h"
#include "temp_dir.h"

namespace quorin {

namespace {

bool IsDayLog(const std::string& path) {
  return path.ends_with(".xml") && path.find("/SeatWarden") != std::string::npos;
}

// The disk, with the flushes of the day logs (only theirs) waiting while the
// test holds them.
class DayLogHoldingFiles : public PosixLogFiles {
 public:
  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> l(m_);
      held_ = held;
    }
    cv_.notify_all();
  }
  bool WaitForHeldFlush(int ms) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return waiting_; });
  }
  int DayLogFlushes() {
    std::lock_guard<std::mutex> l(m_);
    return dayLogFlushes_;
  }
  // Waits until `count` flushes of day logs have been done in all.
  bool WaitForDayLogFlushes(int count, int ms) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return dayLogFlushes_ >= count; });
  }
  Status Open(const std::string& path, int flags, mode_t mode, int& fd) override {
    Status s = PosixLogFiles::Open(path, flags, mode, fd);
    std::lock_guard<std::mutex> l(m_);
    if (s.ok()) paths_[fd] = path;
    return s;
  }
  Status Close(int fd) override {
    {
      std::lock_guard<std::mutex> l(m_);
      paths_.erase(fd);
    }
    return PosixLogFiles::Close(fd);
  }
  Status Sync(int fd) override {
    std::unique_lock<std::mutex> l(m_);
    if (IsDayLog(paths_[fd])) {
      waiting_ = true;
      cv_.notify_all();
      cv_.wait(l, [&] { return !held_; });
      waiting_ = false;
    }
    const bool dayLog = IsDayLog(paths_[fd]);
    l.unlock();
    Status s = PosixLogFiles::Sync(fd);
    if (dayLog) {
      l.lock();
      ++dayLogFlushes_;
      cv_.notify_all();
    }
    return s;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<int, std::string> paths_;
  int dayLogFlushes_ = 0;
  bool held_ = false;
  bool waiting_ = false;
};

class DayLogFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SystemDrive", dir.path().c_str(), 1);
    setenv("QUORIN_LOG_DIR", (dir.path() + "/Logs").c_str(), 1);
    setenv("QUORIN_CONFIG_DIR", (dir.path() + "/etc").c_str(), 1);
  }
  std::string JournalPath() const { return dir.path() + "/Logs/SeatWardenRegistry.journal"; }
  JournalContents ReadJournal() const {
    std::string bytes;
    JournalContents c;
    EXPECT_TRUE(ReadWholeFile(JournalPath(), bytes).ok());
    const Status parsed = ParseRegistryJournal(bytes, c);
    EXPECT_TRUE(parsed.ok()) << parsed.message();
    return c;
  }
  TempDir dir;
};

// The server as it runs: while the day logs' flush is held on its thread,
// requests that log are still answered (each after its journal batch is on
// the disk), and the journal keeps every entry unconfirmed; once the flush
// ends, the next batch confirms exactly the entries written before it began.
TEST_F(DayLogFlushTest, HeldDayLogFlushDelaysNoReplyAndTheJournalConfirmsOnlyWhatItFlushed) {
  DayLogHoldingFiles disk;
  RegistryJournal journal(JournalPath(), disk);
  DayLogWriter dayLogs(disk);
  DayLogsEntryWriter writer(dayLogs);
  ServerEnvironment env(false);
  SeatPool pool{4, 4};
  std::thread server([&] { ServeRequestsWith(pool, env, ServeOptions{}, &journal, &writer); });
  std::string text;
  for (int i = 0; i < 200 && !Ask('U', "127.0.0.1", text, 1000); ++i) usleep(10000);
  ASSERT_EQ(text, "4|4");

  // Both day files made (whole saves, flushed at once); from now on entries
  // are appended and wait for the day logs' flush. A second later one more
  // entry starts a flush that is not held; a second after that, all of it is
  // flushed and the next logged turn flushes again.
  ASSERT_TRUE(Ask('I', "10.0.0.9;ws|z", text, 5000));
  ASSERT_TRUE(Ask('D', "10.0.0.9", text, 5000));
  usleep(1'100'000);
  ASSERT_TRUE(Ask('I', "10.0.0.8;ws|y", text, 5000));
  usleep(1'100'000);
  disk.Hold(true);
  // The first logged turn is due for a flush: it starts on its thread and
  // waits there (the usage log, the only file with entries not flushed).
  ASSERT_TRUE(Ask('I', "10.0.0.1;ws|a", text, 5000));
  EXPECT_EQ(text, "2");
  ASSERT_TRUE(disk.WaitForHeldFlush(5000)) << "the day logs' flush never started";
  // Requests keep being answered while it is held.
  for (const char* a : {"10.0.0.2;ws|b", "10.0.0.3;ws|c", "10.0.0.4;ws|d"}) {
    ASSERT_TRUE(Ask('I', a, text, 5000)) << "a reply waited for the day logs' flush";
  }
  EXPECT_EQ(text, "-1");  // the fourth found no seat: a logged refusal
  ASSERT_TRUE(Ask('D', "10.0.0.2", text, 5000));
  JournalContents held = ReadJournal();
  // Three acquisitions (usage), a refusal (session, no usage), a release
  // (session and usage): none confirmed while the flush is held.
  EXPECT_EQ(held.unconfirmed.size(), 6u) << "confirmed while the flush was held";

  const int flushedBefore = disk.DayLogFlushes();
  disk.Hold(false);
  ASSERT_TRUE(disk.WaitForDayLogFlushes(flushedBefore + 1, 10000));
  usleep(200000);  // the flush thread hands its result over
  // The next logged turn carries the confirmation of what the flush covered:
  // the first acquisition's usage sample, taken before the flush began.
  ASSERT_TRUE(Ask('D', "10.0.0.3", text, 5000));
  JournalContents after = ReadJournal();
  ASSERT_EQ(after.unconfirmed.size(), 5u + 2u) << "confirmed more or less than the flush covered";
  EXPECT_FALSE(after.unconfirmed.front().isSession);
  EXPECT_EQ(after.unconfirmed.front().inUse, 3) << "the second acquisition is the oldest unconfirmed";

  ASSERT_TRUE(Ask('E', "127.0.0.1", text, 5000));
  server.join();
  EXPECT_NE(access(JournalPath().c_str(), F_OK), 0) << "a clean stop flushes and removes the journal";
}

// ---- power cuts -----------------------------------------------------------

constexpr int kPowerCutExit = 87;

// The real disk, except that the power can be cut: before the `cutAt`-th
// flush of any file, every file written is put back to what it held at its
// last flush (a file never flushed goes), as after a power loss, and the
// process ends. Safe to use from two threads.
class PowerCutFiles : public PosixLogFiles {
 public:
  explicit PowerCutFiles(int cutAt) : cutAt_(cutAt) {}
  int syncs() {
    std::lock_guard<std::mutex> l(m_);
    return syncs_;
  }
  [[noreturn]] void CutPower() {
    std::lock_guard<std::mutex> l(m_);
    CutPowerLocked();
  }
  Status Open(const std::string& path, int flags, mode_t mode, int& fd) override {
    std::lock_guard<std::mutex> l(m_);
    Track(path);
    Status s = PosixLogFiles::Open(path, flags, mode, fd);
    if (s.ok()) paths_[fd] = path;
    return s;
  }
  Status Close(int fd) override {
    std::lock_guard<std::mutex> l(m_);
    paths_.erase(fd);
    return PosixLogFiles::Close(fd);
  }
  Status Sync(int fd) override {
    std::lock_guard<std::mutex> l(m_);
    if (++syncs_ == cutAt_) CutPowerLocked();
    Status s = PosixLogFiles::Sync(fd);
    std::string bytes;
    if (s.ok() && ReadWholeFile(paths_[fd], bytes).ok()) durable_[paths_[fd]] = bytes;
    return s;
  }
  // Writes wait while the power is being cut, so none lands after it.
  Status WriteAt(int fd, const char* data, size_t size, off_t at) override {
    std::lock_guard<std::mutex> l(m_);
    return PosixLogFiles::WriteAt(fd, data, size, at);
  }
  Status Truncate(int fd, off_t size) override {
    std::lock_guard<std::mutex> l(m_);
    return PosixLogFiles::Truncate(fd, size);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> l(m_);
    Track(from);
    Track(to);
    Status s = PosixLogFiles::Rename(from, to);
    if (s.ok()) {
      durable_[to] = durable_[from];
      durable_[from].reset();
    }
    return s;
  }
  Status Remove(const std::string& path) override {
    std::lock_guard<std::mutex> l(m_);
    Track(path);
    Status s = PosixLogFiles::Remove(path);
    if (s.ok()) durable_[path].reset();
    return s;
  }

 private:
  void Track(const std::string& path) {
    if (durable_.count(path)) return;
    std::string bytes;
    if (ReadWholeFile(path, bytes).ok())
      durable_[path] = bytes;
    else
      durable_[path].reset();
  }
  [[noreturn]] void CutPowerLocked() {
    for (const auto& [path, bytes] : durable_) {
      if (bytes) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
          (void)!write(fd, bytes->data(), bytes->size());
          close(fd);
        }
      } else {
        unlink(path.c_str());
      }
    }
    _exit(kPowerCutExit);
  }

  std::mutex m_;
  int cutAt_;
  int syncs_ = 0;
  std::map<int, std::string> paths_;
  std::map<std::string, std::optional<std::string>> durable_;
};

// The day logs' writer with a power cut at a step of its `cutJob`-th flush:
// before the flush runs, or after it ran and before the group commit learns
// its result.
class CuttingWriter : public DayLogsEntryWriter {
 public:
  enum class Step { None, BeforeFlush, AfterFlush };
  CuttingWriter(DayLogWriter& logs, PowerCutFiles& disk, Step step, int cutJob)
      : DayLogsEntryWriter(logs), disk_(disk), step_(step), cutJob_(cutJob) {}
  std::function<Status()> TakeFlush() override {
    std::function<Status()> flush = DayLogsEntryWriter::TakeFlush();
    const bool cut = ++jobs_ == cutJob_;
    return [this, flush, cut] {
      if (cut && step_ == Step::BeforeFlush) disk_.CutPower();
      Status flushed = flush();
      if (cut && step_ == Step::AfterFlush) disk_.CutPower();
      return flushed;
    };
  }

 private:
  PowerCutFiles& disk_;
  Step step_;
  int cutJob_;
  int jobs_ = 0;
};

// The day logs' flush is due every 1000 ms of this clock, which the test moves.
class SteppedCommit : public GroupCommit {
 public:
  using GroupCommit::GroupCommit;
  int64_t SteadyClockMs() override { return steady; }
  int64_t steady = 100'000;
};

constexpr int kTurns = 6;

SessionRecord Ended(int turn) {
  SessionRecord r;
  r.address = "10.0.3." + std::to_string(turn);
  r.name = "ws" + std::to_string(turn) + "|user";
  r.status = Terminated;
  r.count = 0;
  r.startTime = FakeEnvironment::At(13, turn);
  r.endTime = FakeEnvironment::At(14, 7);
  return r;
}

// One run of the server's logging side with the flush on its own thread:
// each turn logs a session and a usage sample, and the flush clock moves
// 600 ms a turn. `answered` gets one byte for each turn whose requests may
// be answered. Ends with a power cut where the doubles say, else with one
// after the last turn (nothing flushed since is kept).
[[noreturn]] void RunTurns(const std::string& journalPath, int cutAt, CuttingWriter::Step step,
                           int cutJob, int answered) {
  PowerCutFiles disk(cutAt);
  RegistryJournal journal(journalPath, disk);
  DayLogWriter dayLogs(disk);
  CuttingWriter writer(dayLogs, disk, step, cutJob);
  FakeEnvironment env;
  SteppedCommit commit(env, writer, &journal, DayLogFlushes::OnOwnThread);
  SeatPool pool{50, 50};
  SessionRegistry registry(pool, commit);
  commit.Restore(registry);
  for (int t = 1; t <= kTurns; ++t) {
    commit.LogSession(Ended(t));
    commit.LogUsage(50, t);
    commit.FinishTurn(registry);
    (void)!write(answered, "t", 1);
    commit.steady += 600;
    usleep(2000);  // the flush thread may get ahead, or not
  }
  disk.CutPower();
}

// The day logs as an uninterrupted run with `turns` turns leaves them.
std::pair<std::string, std::string> Reference(const std::string& folder, int turns) {
  setenv("QUORIN_LOG_DIR", folder.c_str(), 1);
  PosixLogFiles files;
  DayLogWriter logs(files);
  for (int t = 1; t <= turns; ++t) {
    LogEvent session, usage;
    session.record = Ended(t);
    session.at = FakeEnvironment::At(14, 7);
    usage.isSession = false;
    usage.capacity = 50;
    usage.inUse = t;
    usage.at = session.at;
    logs.LogBatch({session, usage});
  }
  std::pair<std::string, std::string> bytes;
  const std::string date = GetDateText(FakeEnvironment::At(14, 7));
  (void)ReadWholeFile(folder + "/" + kSessionLogPrefix + date + ".xml", bytes.first);
  (void)ReadWholeFile(folder + "/" + kUsageLogPrefix + date + ".xml", bytes.second);
  return bytes;
}

TEST_F(DayLogFlushTest, PowerCutAtEveryStepOfTheFlushLosesNoAnsweredEntryAndDoublesNone) {
  std::vector<std::pair<std::string, std::string>> reference;
  for (int turns = 0; turns <= kTurns; ++turns)
    reference.push_back(Reference(dir.path() + "/ref" + std::to_string(turns), turns));
  const std::string logs = dir.path() + "/Logs";
  const std::string date = GetDateText(FakeEnvironment::At(14, 7));

  struct Cut {
    int at;  // the flush of any file before which the power goes (0: none)
    CuttingWriter::Step step;
    int job;
  };
  std::vector<Cut> cuts;
  for (int job = 1; job <= 3; ++job) {
    cuts.push_back({0, CuttingWriter::Step::BeforeFlush, job});
    cuts.push_back({0, CuttingWriter::Step::AfterFlush, job});
  }
  // Every flush of every file, up to past the last one of a whole run
  // (turns' journal batches and the day logs' flushes interleave as the
  // threads happen to run).
  for (int at = 1; at <= 40; ++at) cuts.push_back({at, CuttingWriter::Step::None, 0});
  cuts.push_back({0, CuttingWriter::Step::None, 0});

  for (const Cut& cut : cuts) {
    SCOPED_TRACE("power cut before flush " + std::to_string(cut.at) + ", step " +
                 std::to_string(static_cast<int>(cut.step)) + " of flush job " +
                 std::to_string(cut.job));
    std::filesystem::remove_all(logs);
    std::filesystem::create_directories(logs);
    setenv("QUORIN_LOG_DIR", logs.c_str(), 1);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      RunTurns(JournalPath(), cut.at, cut.step, cut.job, pipeFds[1]);
    }
    close(pipeFds[1]);
    int answered = 0;
    char b;
    while (read(pipeFds[0], &b, 1) == 1) ++answered;
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kPowerCutExit);

    // The next start writes what the day logs lack.
    {
      PosixLogFiles files;
      RegistryJournal journal(JournalPath(), files);
      DayLogWriter dayLogs(files);
      dayLogs.RecoverInterruptedWrites();
      DayLogsEntryWriter writer(dayLogs);
      FakeEnvironment env;
      GroupCommit commit(env, writer, &journal);
      SeatPool pool{50, 50};
      SessionRegistry registry(pool, commit);
      commit.Restore(registry);
      commit.FinishCleanStop(registry);
    }
    std::string sessions, usage;
    (void)ReadWholeFile(logs + "/" + kSessionLogPrefix + date + ".xml", sessions);
    (void)ReadWholeFile(logs + "/" + kUsageLogPrefix + date + ".xml", usage);
    // Every answered turn is there once; the turn under way when the power
    // went may be there too (its batch reached the journal, its reply did
    // not leave); nothing else.
    bool matched = false;
    for (int turns = answered; turns <= std::min(answered + 1, kTurns) && !matched; ++turns)
      matched = sessions == reference[turns].first && usage == reference[turns].second;
    EXPECT_TRUE(matched) << answered << " turns answered; session log:\n" << sessions
                         << "\nusage log:\n" << usage;
  }
}

}  // namespace

}  // namespace quorin
