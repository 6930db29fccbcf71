// The etcd client against a real three-member etcd cluster on loopback (the
// test runs in a network namespace of its own): leases, the create-if-absent
// transaction, fencing by create revision, ranges in commit order, a member
// killed under the client, and endpoints nobody answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "etcd_client.h"
#include "etcd_member.h"
#include "temp_dir.h"

namespace quorin {
namespace {

TEST(Base64, EncodesAndDecodesAsTheGatewayDoes) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                        {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    std::string back;
    EXPECT_TRUE(DecodeBase64(c.text, back)) << c.text;
    EXPECT_EQ(back, c.bytes);
  }
  std::string out;
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zm=v"}) EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
  EXPECT_EQ(PrefixEnd("a/b/"), "a/b0");
  EXPECT_EQ(PrefixEnd(std::string("a\xff", 2)), "b");
}

class EtcdClusterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::vector<EtcdMemberSpec> specs;
    for (int i = 0; i < 3; ++i)
      specs.push_back({"m" + std::to_string(i + 1), "127.0.0.1", 23790 + i * 10, 23791 + i * 10});
    for (const EtcdMemberSpec& s : specs) {
      members_.push_back(std::make_unique<EtcdMember>(s, dir_->path(), InitialCluster(specs)));
      members_.back()->Start();
      endpoints_.push_back(s.ClientUrl());
    }
    ready_ = EtcdMember::WaitReady(endpoints_, 20000);
  }
  static void TearDownTestSuite() {
    members_.clear();
    delete dir_;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << "etcd did not come up"; }

  static EtcdSettings Settings() {
    EtcdSettings s;
    s.endpoints = endpoints_;
    return s;
  }

  static TempDir* dir_;
  static std::vector<std::unique_ptr<EtcdMember>> members_;
  static std::vector<std::string> endpoints_;
  static bool ready_;
};

TempDir* EtcdClusterTest::dir_ = nullptr;
std::vector<std::unique_ptr<EtcdMember>> EtcdClusterTest::members_;
std::vector<std::string> EtcdClusterTest::endpoints_;
bool EtcdClusterTest::ready_ = false;

EtcdTxn CreateIfAbsent(const std::string& key, const std::string& value, int64_t lease) {
  EtcdTxn txn;
  txn.compare.push_back({key, EtcdCompare::Target::Create, 0, "", false});
  txn.success.push_back({EtcdOp::Kind::Put, key, value, lease, false});
  txn.failure.push_back({EtcdOp::Kind::Range, key, "", 0, false});
  return txn;
}

// The leadership pattern: one key created under a lease, its create revision
// fences every later write, and once the lease is gone nothing gets through.
TEST_F(EtcdClusterTest, LeaseKeyFencesWritesUntilTheLeaseEnds) {
  EtcdClient a(Settings()), b(Settings());
  int64_t leaseA = 0, leaseB = 0;
  ASSERT_TRUE(a.GrantLease(2, leaseA).ok());
  ASSERT_TRUE(b.GrantLease(2, leaseB).ok());
  EtcdTxnResult won, lost;
  ASSERT_TRUE(a.Txn(CreateIfAbsent("t1/leader", "a", leaseA), won).ok());
  ASSERT_TRUE(b.Txn(CreateIfAbsent("t1/leader", "b", leaseB), lost).ok());
  EXPECT_TRUE(won.succeeded);
  ASSERT_FALSE(lost.succeeded);
  ASSERT_EQ(lost.ranges.size(), 1u);
  ASSERT_EQ(lost.ranges[0].size(), 1u);
  EXPECT_EQ(lost.ranges[0][0].value, "a");
  const int64_t token = lost.ranges[0][0].createRevision;
  EXPECT_EQ(token, won.revision);

  auto fenced = [&](EtcdClient& c, const std::string& value) {
    EtcdTxn txn;
    txn.compare.push_back({"t1/leader", EtcdCompare::Target::Create, token, "", false});
    txn.success.push_back({EtcdOp::Kind::Put, "t1/data", value, 0, false});
    EtcdTxnResult r;
    EXPECT_TRUE(c.Txn(txn, r).ok());
    return r.succeeded;
  };
  // Kept alive past its TTL, the lease keeps the key.
  for (int i = 0; i < 4; ++i) {
    int64_t ttl = 0;
    ASSERT_TRUE(a.KeepAlive(leaseA, ttl).ok());
    EXPECT_GT(ttl, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  EXPECT_TRUE(fenced(a, "one"));
  // Not kept alive, it ends (etcd looks at expiries every half second); the
  // key goes and the token fences nothing in.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EtcdRange leader;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(b.Range("t1/leader", false, leader).ok());
    if (leader.kvs.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(leader.kvs.empty());
  int64_t ttl = 1;
  ASSERT_TRUE(a.KeepAlive(leaseA, ttl).ok());
  EXPECT_LE(ttl, 0);
  EXPECT_FALSE(fenced(a, "two"));
  // The other contender takes the key with a token of its own.
  int64_t leaseC = 0;
  ASSERT_TRUE(b.GrantLease(2, leaseC).ok());
  EtcdTxnResult again;
  ASSERT_TRUE(b.Txn(CreateIfAbsent("t1/leader", "b", leaseC), again).ok());
  EXPECT_TRUE(again.succeeded);
  EXPECT_GT(again.revision, token);
  EXPECT_FALSE(fenced(a, "three"));
  EtcdRange data;
  ASSERT_TRUE(a.Range("t1/data", false, data).ok());
  ASSERT_EQ(data.kvs.size(), 1u);
  EXPECT_EQ(data.kvs[0].value, "one");
  // A revoked lease takes its key at once.
  ASSERT_TRUE(b.RevokeLease(leaseC).ok());
  ASSERT_TRUE(b.Range("t1/leader", false, data).ok());
  EXPECT_TRUE(data.kvs.empty());
}

// Entries are read back in commit order from a revision on, however their
// keys sort; deleted and compacted history does not come back.
TEST_F(EtcdClusterTest, RangeInCommitOrderFromARevision) {
  EtcdClient c(Settings());
  int64_t first = 0;
  const std::string keys[] = {"t2/log/c", "t2/log/a", "t2/log/b", "t2/other"};
  for (const std::string& k : keys) {
    ASSERT_TRUE(c.Put(k, "value of " + k).ok());
    if (first == 0) {
      ASSERT_TRUE(c.Revision(first).ok());
    }
  }
  EtcdRange all, later;
  ASSERT_TRUE(c.Range("t2/log/", true, all, 0, true).ok());
  ASSERT_EQ(all.kvs.size(), 3u);
  EXPECT_EQ(all.kvs[0].key, "t2/log/c");
  EXPECT_EQ(all.kvs[2].key, "t2/log/b");
  EXPECT_EQ(all.kvs[2].value, "value of t2/log/b");
  ASSERT_TRUE(c.Range("t2/log/", true, later, first + 1, true).ok());
  ASSERT_EQ(later.kvs.size(), 2u);
  EXPECT_EQ(later.kvs[0].key, "t2/log/a");
  ASSERT_TRUE(c.Range("t2/log/", true, later, 0, false, 1).ok());
  ASSERT_EQ(later.kvs.size(), 1u);
  EXPECT_EQ(later.kvs[0].key, "t2/log/a");

  EtcdTxn drop;
  drop.success.push_back({EtcdOp::Kind::Delete, "t2/log/", "", 0, true});
  EtcdTxnResult r;
  ASSERT_TRUE(c.Txn(drop, r).ok());
  EXPECT_TRUE(r.succeeded);
  ASSERT_TRUE(c.Compact(r.revision).ok());
  ASSERT_TRUE(c.Range("t2/", true, all).ok());
  ASSERT_EQ(all.kvs.size(), 1u);
  EXPECT_EQ(all.kvs[0].key, "t2/other");
}

// A member killed under the client: requests go on through the others; with
// no member answering, each request fails within the timeouts it was given.
TEST_F(EtcdClusterTest, KilledMemberAndUnreachableEndpoints) {
  EtcdClient c(Settings());
  ASSERT_TRUE(c.Put("t3/k", "1").ok());
  members_[0]->Kill();
  // The two left elect a raft leader among them if the dead one led.
  ASSERT_TRUE(EtcdMember::WaitReady({endpoints_[1], endpoints_[2]}, 20000));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(c.Put("t3/k", std::to_string(i)).ok());
  EtcdClient fresh(Settings());  // the dead endpoint is first on its list
  EtcdRange r;
  ASSERT_TRUE(fresh.Range("t3/k", false, r).ok());
  ASSERT_EQ(r.kvs.size(), 1u);
  EXPECT_EQ(r.kvs[0].value, "4");
  members_[0]->Start();
  EXPECT_TRUE(EtcdMember::WaitReady({endpoints_[0]}, 20000));

  EtcdSettings nobody;
  nobody.endpoints = {"http://127.0.0.1:23999", "http://127.0.0.1:23998/"};
  nobody.requestTimeoutMs = 300;
  EtcdClient none(nobody);
  auto start = std::chrono::steady_clock::now();
  Status s = none.Put("t3/k", "x");
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("127.0.0.1:23998"), std::string::npos) << s.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(EtcdClient(EtcdSettings()).Put("k", "v").ok());
}

}  // namespace
}  // namespace quorin
