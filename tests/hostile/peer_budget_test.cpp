// Per-peer rationing of lines and log entries, with a clock of the test's own.
#include "peer_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorin {

namespace {

TEST(PeerBudget, RationsEachPeerPerMinuteAndSumsUpTheRest) {
  std::vector<std::pair<std::string, uint64_t>> summaries;
  PeerBudget budget(3, [&](const std::string& peer, uint64_t n) { summaries.emplace_back(peer, n); });
  int passedA = 0, passedB = 0;
  for (int i = 0; i < 10; ++i) passedA += budget.Take("10.0.0.1", 1000 + i);
  passedB += budget.Take("10.0.0.2", 2000);
  EXPECT_EQ(passedA, 3);
  EXPECT_EQ(passedB, 1) << "one peer's flood does not use another's budget";
  EXPECT_TRUE(summaries.empty()) << "the window has not ended";
  EXPECT_FALSE(budget.HasRoom("10.0.0.1", 30000));
  EXPECT_TRUE(budget.HasRoom("10.0.0.2", 30000));

  // The next window: the summary of the last one first, then a fresh budget.
  EXPECT_TRUE(budget.Take("10.0.0.1", 1000 + PeerBudget::kWindowMs));
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0], std::make_pair(std::string("10.0.0.1"), uint64_t{7}));

  // A peer that went quiet is summed up by Flush and then forgotten.
  for (int i = 0; i < 5; ++i) budget.Take("10.0.0.3", 5000);
  budget.Flush(5000 + PeerBudget::kWindowMs);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[1], std::make_pair(std::string("10.0.0.3"), uint64_t{2}));
  budget.Flush(10 * PeerBudget::kWindowMs);
  EXPECT_EQ(budget.PeersTracked(), 0u);
  EXPECT_EQ(summaries.size(), 2u) << "windows that held nothing back need no summary";
}

}  // namespace

}  // namespace quorin
