// The listener's admission policy on its own: who is taken, who gives way,
// and the read deadlines, with times the test gives.
#include <gtest/gtest.h>

#include "connection_admission.h"

namespace quorin {
namespace {

using Kind = ConnectionAdmission::Decision::Kind;

TEST(ConnectionAdmission, APeerAtItsLimitGivesWayWithItsOwnOldestIncompleteOne) {
  ConnectionAdmission a(1000, 3000);
  const uint32_t flooder = 0xC000020A, honest = 0xC0000214;
  const size_t limit = ConnectionAdmission::kPerPeerConnections;
  for (size_t i = 0; i < limit; ++i) {
    ASSERT_EQ(a.Admit(flooder, 0).kind, Kind::kAdmit);
    a.Add(static_cast<int>(i), flooder, static_cast<long long>(i));
  }
  EXPECT_TRUE(a.PeerAtLimit(flooder));
  EXPECT_EQ(a.Admit(honest, 100).kind, Kind::kAdmit) << "another peer is not limited";
  a.Completed(0);  // a complete request never gives way
  ConnectionAdmission::Decision d = a.Admit(flooder, 100);
  EXPECT_EQ(d.kind, Kind::kAdmitInPlaceOfPeers);
  EXPECT_EQ(d.victim, 1);
  for (size_t i = 1; i < limit; ++i) a.Completed(static_cast<int>(i));
  EXPECT_EQ(a.Admit(flooder, 100).kind, Kind::kRefusePeerFull);
  a.Remove(5);
  EXPECT_FALSE(a.PeerAtLimit(flooder));
  EXPECT_EQ(a.PeerOpen(flooder), limit - 1);
}

TEST(ConnectionAdmission, AFullTableGivesUpItsOldestIncompleteConnectionOrRefuses) {
  ConnectionAdmission a(4, 3000);
  for (int i = 0; i < 4; ++i) a.Add(i, 0x0A000001u + static_cast<uint32_t>(i), 10 * i);
  a.Completed(0);
  ConnectionAdmission::Decision d = a.Admit(0x0A0000FF, 50);
  EXPECT_EQ(d.kind, Kind::kAdmitInPlaceOfOldest);
  EXPECT_EQ(d.victim, 1);
  for (int i = 1; i < 4; ++i) a.Completed(i);
  EXPECT_TRUE(a.NoneCanGiveWay());
  EXPECT_EQ(a.Admit(0x0A0000FF, 50).kind, Kind::kRefuseTableFull);
  a.Remove(2);
  EXPECT_TRUE(a.HasRoom());
  EXPECT_EQ(a.Admit(0x0A0000FF, 50).kind, Kind::kAdmit);
}

// A connection whose whole request arrived, though not its end, never gives
// way, neither to its own peer nor in a full table; it keeps its deadline.
TEST(ConnectionAdmission, AWholeRequestNeverGivesWay) {
  ConnectionAdmission a(3, 3000);
  const uint32_t honest = 0xC0000214, flooder = 0xC000020A;
  a.Add(1, honest, 0);
  a.Whole(1);
  a.Add(2, flooder, 10);
  a.Add(3, flooder, 20);
  ConnectionAdmission::Decision d = a.Admit(flooder, 30);
  EXPECT_EQ(d.kind, Kind::kAdmitInPlaceOfOldest);
  EXPECT_EQ(d.victim, 2);
  a.Whole(2);
  a.Whole(3);
  EXPECT_TRUE(a.NoneCanGiveWay());
  EXPECT_EQ(a.Admit(flooder, 30).kind, Kind::kRefuseTableFull);
  EXPECT_EQ(a.NextReadDeadline(30), ConnectionAdmission::kPressureBudgetMs)
      << "a whole request still waits for its end, as long as any other";
  EXPECT_EQ(a.Overdue(ConnectionAdmission::kPressureBudgetMs).first, 1);

  ConnectionAdmission own(1000, 3000);
  for (int i = 0; i < static_cast<int>(ConnectionAdmission::kPerPeerConnections); ++i) {
    own.Add(i, flooder, i);
    own.Whole(i);
  }
  EXPECT_EQ(own.Admit(flooder, 100).kind, Kind::kRefusePeerFull);
}

// A share set smaller than the listener's; a complete connection made to
// give way again (a stalled reply) is chosen like an incomplete one, in the
// order it was accepted, until its next request arrives whole.
TEST(ConnectionAdmission, ACompleteConnectionMadeToGiveWayAgainGoesInItsAcceptedOrder) {
  ConnectionAdmission a(4, 0, 2);
  const uint32_t slow = 0xC000020A, other = 0xC000020B;
  a.Add(1, slow, 0);
  a.Add(2, slow, 10);
  a.Completed(1);
  a.Completed(2);
  EXPECT_TRUE(a.PeerAtLimit(slow)) << "two are this peer's share";
  EXPECT_EQ(a.Admit(slow, 20).kind, Kind::kRefusePeerFull);
  a.GivesWayAgain(2);
  a.GivesWayAgain(1);
  ConnectionAdmission::Decision d = a.Admit(slow, 20);
  EXPECT_EQ(d.kind, Kind::kAdmitInPlaceOfPeers);
  EXPECT_EQ(d.victim, 1) << "the oldest accepted goes first";
  a.Completed(1);  // a new request on it
  EXPECT_EQ(a.Admit(slow, 20).victim, 2);
  a.Add(3, other, 30);
  a.Add(4, other, 40);
  a.Completed(3);
  a.Completed(4);
  a.Completed(2);
  EXPECT_EQ(a.Admit(0xC000020C, 50).kind, Kind::kRefuseTableFull);
  a.GivesWayAgain(4);
  d = a.Admit(0xC000020C, 50);
  EXPECT_EQ(d.kind, Kind::kAdmitInPlaceOfOldest);
  EXPECT_EQ(d.victim, 4);
  EXPECT_EQ(a.NextReadDeadline(50), -1) << "giving way again sets no read deadline";
  a.Remove(4);
  EXPECT_EQ(a.Admit(0xC000020C, 50).kind, Kind::kAdmit);
}

// Under pressure each peer is held to its own rate: a burst, then so many a
// second; loopback to none, and without pressure nobody is. A peer back to
// its whole burst is forgotten.
TEST(ConnectionAdmission, UnderPressureEachPeerIsHeldToItsOwnRate) {
  ConnectionAdmission a(1000, 3000);
  const uint32_t flooder = 0xC000020A, honest = 0xC0000214, local = 0x7F000001;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(a.WithinRate(flooder, 0)) << "no pressure";
  EXPECT_EQ(a.RatePeersTracked(), 0u);
  a.NotePressure(0);
  int passed = 0;
  for (int i = 0; i < 1000; ++i) passed += a.WithinRate(flooder, 0);
  EXPECT_EQ(passed, ConnectionAdmission::kRequestBurst);
  EXPECT_TRUE(a.WithinRate(honest, 0)) << "one peer's flood takes nothing of another's rate";
  passed = 0;
  for (int i = 0; i < 1000; ++i) passed += a.WithinRate(flooder, 1000);
  EXPECT_EQ(passed, ConnectionAdmission::kRequestsPerSecond) << "a second later";
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(a.WithinRate(local, 1000));
  a.ForgetIdleRates(2000);
  EXPECT_EQ(a.RatePeersTracked(), 1u) << "the honest peer is forgotten, the flooder is not";
  a.ForgetIdleRates(1000 + 1000 * ConnectionAdmission::kRequestBurst /
                               ConnectionAdmission::kRequestsPerSecond);
  EXPECT_EQ(a.RatePeersTracked(), 0u);
}

TEST(ConnectionAdmission, PressureShortensTheReadDeadlineUntilItPasses) {
  ConnectionAdmission a(100, 3000);
  a.Add(1, 0x0A000001, 1000);
  EXPECT_EQ(a.NextReadDeadline(1000), 4000) << "no pressure: the whole budget";
  EXPECT_EQ(a.Overdue(3999).first, -1);
  a.NotePressure(1000);
  EXPECT_EQ(a.NextReadDeadline(1200), 1000 + ConnectionAdmission::kPressureBudgetMs);
  EXPECT_EQ(a.Overdue(1500).first, 1);
  EXPECT_EQ(a.NextReadDeadline(1000 + ConnectionAdmission::kPressureHoldMs), 4000)
      << "the pressure has passed";
  for (int i = 2; i <= 50; ++i) a.Add(i, 0x0A000002, 2000);
  EXPECT_EQ(a.NextReadDeadline(9000), 1000 + ConnectionAdmission::kPressureBudgetMs)
      << "a half-full table is pressure too";
  a.Completed(1);
  EXPECT_EQ(a.Overdue(9000).first, 2) << "a complete request has no read deadline";
}

}  // namespace
}  // namespace quorin
