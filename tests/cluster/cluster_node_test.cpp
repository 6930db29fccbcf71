// Leadership, fencing and replication of the cluster nodes over a real etcd
// member (the test runs in a network namespace of its own). Nodes are driven
// by their Tick with a clock the test sets, so a "paused" node is one whose
// Tick the test does not call; etcd's lease expiry is real.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "cluster_node.h"
#include "durable_file.h"
#include "etcd_member.h"
#include "temp_dir.h"

namespace quorin {
namespace {

// Day logs as a list: what a node wrote, in order.
class RecordedDayLogs : public LogEntryWriter {
 public:
  Status WriteAll(const std::vector<LogEvent>& entries) override {
    written.insert(written.end(), entries.begin(), entries.end());
    return Status::Ok();
  }
  Status WriteMissing(const std::vector<LogEvent>& entries) override {
    // As the real writer: those already at the end are not written again.
    size_t have = 0;
    for (size_t n = std::min(entries.size(), written.size()); n > 0; --n) {
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) same = Key(written[written.size() - n + i]) == Key(entries[i]);
      if (same) {
        have = n;
        break;
      }
    }
    written.insert(written.end(), entries.begin() + static_cast<long>(have), entries.end());
    return Status::Ok();
  }
  static std::string Key(const LogEvent& e) {
    return e.isSession ? "s:" + e.record.address + ":" + std::to_string(e.record.startTime.second)
                       : "u:" + std::to_string(e.inUse) + ":" + std::to_string(e.at.second);
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> out;
    for (const LogEvent& e : written) out.push_back(Key(e));
    return out;
  }
  std::vector<LogEvent> written;
};

struct Node {
  Node(const std::string& name, const std::string& endpoint, const std::string& dir) {
    settings.etcd.endpoints = {endpoint};
    settings.node = name;
    settings.leaseSeconds = 2;
    settings.prefix = "/test/";
    client = std::make_unique<EtcdClient>(settings.etcd);
    store = std::make_unique<ClusterStore>(*client, settings.prefix, name);
    node = std::make_unique<ClusterNode>(settings, *store, logs, dir + "/" + name + ".applied");
  }
  ClusterSettings settings;
  std::unique_ptr<EtcdClient> client;
  std::unique_ptr<ClusterStore> store;
  RecordedDayLogs logs;
  std::unique_ptr<ClusterNode> node;
};

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LogEvent Usage(int inUse, int second) {
  LogEvent e;
  e.isSession = false;
  e.capacity = 10;
  e.inUse = inUse;
  e.at.year = 2026;
  e.at.month = 12;
  e.at.day = 12;
  e.at.second = static_cast<uint16_t>(second);
  return e;
}

JournalHolder Holder(const std::string& address) {
  JournalHolder h;
  h.record.address = address;
  h.record.name = "ws|" + address;
  h.record.count = 1;
  h.lastActiveMs = 1000;
  return h;
}

class ClusterNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EtcdMemberSpec spec{"m1", "127.0.0.1", 24379, 24380};
    member_ = std::make_unique<EtcdMember>(spec, dir_.path(), InitialCluster({spec}));
    member_->Start();
    endpoint_ = spec.ClientUrl();
    ASSERT_TRUE(EtcdMember::WaitReady({endpoint_}, 20000));
  }
  std::unique_ptr<Node> MakeNode(const std::string& name) {
    return std::make_unique<Node>(name, endpoint_, dir_.path());
  }
  // Ticks the nodes every 100 ms until `done` or `ms` pass.
  template <typename Done>
  bool TickUntil(std::vector<Node*> nodes, Done done, int ms) {
    auto end = Now() + ms;
    while (Now() < end) {
      for (Node* n : nodes) n->node->Tick(Now());
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  TempDir dir_;
  std::unique_ptr<EtcdMember> member_;
  std::string endpoint_;
};

// One leads, the other follows its turns into its own day logs in commit
// order and keeps a copy of the holders; a leader paused past its lease is
// fenced out and the standby takes over with a higher token; its first turn
// follows the last committed one, and nothing of the paused leader's turn
// reaches anyone's day logs.
TEST_F(ClusterNodeTest, OneLeaderFencedTakeoverAndSameDayLogs) {
  auto a = MakeNode("a"), b = MakeNode("b");
  ASSERT_TRUE(a->node->Start().ok());
  ASSERT_TRUE(b->node->Start().ok());
  ASSERT_TRUE(TickUntil({a.get()}, [&] { return a->node->role() == ClusterRole::Leader; }, 5000));
  ASSERT_TRUE(TickUntil({a.get(), b.get()}, [&] { return b->node->role() == ClusterRole::Standby; }, 5000));
  const int64_t firstToken = a->node->token();
  EXPECT_GT(firstToken, 0);

  // Turns of the leader: holders and entries.
  for (int i = 0; i < 5; ++i) {
    std::vector<LogEvent> entries = {Usage(i + 1, i)};
    ASSERT_TRUE(a->node->CommitTurn({Holder("10.0.0." + std::to_string(i))}, {}, entries));
    a->node->WriteAll(entries);
  }
  ASSERT_TRUE(a->node->CommitTurn({}, {"10.0.0.0"}, {}));
  ASSERT_TRUE(TickUntil({a.get(), b.get()}, [&] { return b->logs.written.size() == 5; }, 5000));
  EXPECT_EQ(b->logs.Keys(), a->logs.Keys());
  EXPECT_EQ(b->node->state().holders.size(), 4u);
  EXPECT_EQ(b->node->state().holders.count("10.0.0.0"), 0u);

  // a pauses: b takes over once a's lease has ended.
  ASSERT_TRUE(TickUntil({b.get()}, [&] { return b->node->role() == ClusterRole::Leader; }, 15000));
  EXPECT_GT(b->node->token(), firstToken);
  EXPECT_EQ(b->node->state().holders.size(), 4u);
  // a resumes and tries to lend: refused by the fence, not answered.
  std::vector<LogEvent> late = {Usage(9, 50)};
  EXPECT_FALSE(a->node->CommitTurn({Holder("10.0.0.99")}, {}, late));
  EXPECT_NE(a->node->role(), ClusterRole::Leader);
  // b's turns; a, a standby again, catches up with them.
  std::vector<LogEvent> next = {Usage(7, 30)};
  ASSERT_TRUE(b->node->CommitTurn({Holder("10.0.0.7")}, {}, next));
  b->node->WriteAll(next);
  ASSERT_TRUE(TickUntil({a.get(), b.get()}, [&] {
    return a->node->role() == ClusterRole::Standby && a->logs.written.size() == 6;
  }, 8000));
  EXPECT_EQ(a->logs.Keys(), b->logs.Keys());
  EXPECT_EQ(a->node->state().holders.count("10.0.0.99"), 0u);
  EXPECT_EQ(a->node->state().holders.count("10.0.0.7"), 1u);
  // Only one leader at every moment we looked: b.
  EXPECT_EQ(b->node->role(), ClusterRole::Leader);
}

// A second node with a name already up never leads; a node restarted with
// its saved revision writes only the turns its day logs lack; the leader's
// compaction drops turns every node holds, and the state read afresh is the
// same.
TEST_F(ClusterNodeTest, DuplicateNameRestartCatchUpAndCompaction) {
  auto a = MakeNode("a"), b = MakeNode("b");
  ASSERT_TRUE(a->node->Start().ok());
  ASSERT_TRUE(TickUntil({a.get()}, [&] { return a->node->role() == ClusterRole::Leader; }, 5000));
  auto twin = MakeNode("a");
  ASSERT_TRUE(twin->node->Start().ok());
  for (int i = 0; i < 10; ++i) twin->node->Tick(Now() + i * 1000);
  EXPECT_EQ(twin->node->role(), ClusterRole::Joining);
  EXPECT_NE(twin->node->problem().find("another node named \"a\""), std::string::npos)
      << twin->node->problem();

  ASSERT_TRUE(b->node->Start().ok());
  for (int i = 0; i < 3; ++i) {
    std::vector<LogEvent> entries = {Usage(i, i)};
    ASSERT_TRUE(a->node->CommitTurn({Holder("10.0.1." + std::to_string(i))}, {}, entries));
    a->node->WriteAll(entries);
  }
  ASSERT_TRUE(TickUntil({a.get(), b.get()}, [&] { return b->logs.written.size() == 3; }, 5000));
  // b flushed and saved what it holds; it stops.
  ASSERT_TRUE(TickUntil({a.get(), b.get()}, [&] { return b->node->applied() > 0; }, 5000));
  std::vector<LogEvent> bLogs = b->logs.written;
  {
    // The saved progress names this boot, which tells a crash of the process
    // (the written turns are in the files) from a power loss.
    std::string saved, boot;
    ASSERT_TRUE(ReadWholeFile(dir_.path() + "/b.applied", saved).ok());
    std::ifstream("/proc/sys/kernel/random/boot_id") >> boot;
    ASSERT_FALSE(boot.empty());
    EXPECT_EQ(saved.rfind("boot=" + boot + " ", 0), 0u) << saved;
  }
  b->node->Leave();
  b.reset();
  // Two more turns while b is down; the last one half-written in b's logs
  // (a crash after the write, before the save).
  for (int i = 3; i < 5; ++i) {
    std::vector<LogEvent> entries = {Usage(i, i)};
    ASSERT_TRUE(a->node->CommitTurn({}, {"10.0.1." + std::to_string(i - 3)}, entries));
    a->node->WriteAll(entries);
  }
  auto back = MakeNode("b");
  back->logs.written = bLogs;
  ASSERT_TRUE(back->node->Start().ok());
  EXPECT_EQ(back->logs.Keys(), a->logs.Keys());

  // Compaction once both report what they hold.
  ASSERT_TRUE(TickUntil({a.get(), back.get()}, [&] { return back->node->applied() >= a->node->state().revision; }, 5000));
  ASSERT_TRUE(a->node->Flush().ok());
  ClusterState before = a->node->state();
  size_t dropped = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // both report
  a->node->Tick(Now());
  back->node->Tick(Now());
  ASSERT_TRUE(a->store->Compact(before, dropped).ok());
  EXPECT_EQ(dropped, 5u);
  ClusterState fresh;
  ASSERT_TRUE(back->store->LoadState(fresh).ok());
  EXPECT_EQ(EncodeState(fresh), EncodeState(before));
  ClusterView view;
  ASSERT_TRUE(a->store->View(view).ok());
  EXPECT_EQ(view.leader, "a");
  EXPECT_EQ(view.token, a->node->token());
  ASSERT_EQ(view.nodes.size(), 2u);
}

}  // namespace
}  // namespace quorin
