// The journal of holders: what goes in comes back, a torn last batch is
// ignored, damage is kept aside with a diagnostic line, unconfirmed log
// entries are handed back, and compaction keeps the holders.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "../registry/fake_environment.h"
#include "durable_file.h"
#include "registry_journal.h"
#include "temp_dir.h"

namespace quorin {

namespace {

// Builds a holder whose count is always 2 and whose times come from FakeEnvironment::At(9, 5) and
// At(10, 59); the first test checks minute 5 and hour 10 after reloading, so these fixed values
// are part of its assertions.
JournalHolder Holder(const std::string& address, const std::string& name, uint8_t status,
                     int64_t ms) {
  JournalHolder h;
  h.record.address = address;
  h.record.name = name;
  h.record.count = 2;
  h.record.status = status;
  h.record.startTime = FakeEnvironment::At(9, 5);
  h.record.endTime = FakeEnvironment::At(10, 59);
  h.lastActiveMs = ms;
  return h;
}

class JournalTest : public ::testing::Test {
 protected:
  // Points SystemDrive at the temporary directory before any journal is opened; DiagLog reads
  // QuorinSeatWardenLog.txt from that same directory.
  void SetUp() override { setenv("SystemDrive", dir.path().c_str(), 1); }
  std::string Path() const { return dir.path() + "/SeatWardenRegistry.journal"; }
  // Opens a second RegistryJournal on the same path, so what it returns is what is on disk, not
  // what the writer still holds in memory; tests call it while their writer is still open.
  JournalContents LoadAgain() {
    RegistryJournal j(Path(), files);
    JournalContents c;
    j.Load(c);
    return c;
  }
  // Skips every name starting with '.', which drops "." and "..", so the damage test can find the
  // set-aside file whose suffix it cannot know.
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    DIR* d = opendir(dir.path().c_str());
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
    return out;
  }
  std::string DiagLog() { return dir.Read("QuorinSeatWardenLog.txt"); }
  TempDir dir;
  PosixLogFiles files;
};

TEST_F(JournalTest, HoldersComeBackWithEveryFieldAndHostileTexts) {
  // Holds separators, a newline and control bytes that must come back byte for byte in the
  // reloaded name.
  const std::string nasty = "ws\t%41|us\ner;\x01\x7f\xc3\xa9";
  {
    RegistryJournal j(Path(), files);
    ASSERT_TRUE(j.Rewrite({Holder("10.0.0.1", "a|a", Active, 1000)}));
    j.Put(Holder("10.0.0.2", nasty, TimedOut, 2000));
    j.Put(Holder("10.0.0.3", "c|c", Terminated, 3000));
    ASSERT_TRUE(j.Commit(true));
    j.Remove("10.0.0.1");
    j.Put(Holder("10.0.0.3", "c|c", Active, 4000));
    ASSERT_TRUE(j.Commit(true));
    // Refreshes alone wait for the next batch (at most a second).
    j.Put(Holder("10.0.0.2", nasty, TimedOut, 2500));
    // Only a lastActiveMs refresh is pending here, and Commit(false) leaves it unwritten: the
    // reload still reads 2000 rather than 2500, and so does the reload after the writer is
    // destroyed.
    ASSERT_TRUE(j.Commit(false));
    EXPECT_EQ(LoadAgain().holders.at("10.0.0.2").lastActiveMs, 2000);
  }
  JournalContents c = LoadAgain();
  ASSERT_EQ(c.holders.size(), 2u);
  const JournalHolder& b = c.holders.at("10.0.0.2");
  EXPECT_EQ(b.record.name, nasty);
  EXPECT_EQ(b.record.status, TimedOut);
  EXPECT_EQ(b.record.count, 2);
  EXPECT_EQ(b.record.startTime.minute, 5);
  EXPECT_EQ(b.record.endTime.hour, 10);
  EXPECT_EQ(b.lastActiveMs, 2000);
  EXPECT_EQ(c.holders.at("10.0.0.3").record.status, Active);
  EXPECT_EQ(c.holders.at("10.0.0.3").lastActiveMs, 4000);
  EXPECT_TRUE(c.unconfirmed.empty());
}

// A crash may cut the last write anywhere: whatever is left of the last
// batch is ignored, never taken as damage.
TEST_F(JournalTest, TornLastBatchIsIgnoredAtEveryCut) {
  std::string whole;
  size_t before = 0;
  {
    RegistryJournal j(Path(), files);
    ASSERT_TRUE(j.Rewrite({Holder("10.0.0.1", "a|a", Active, 1000)}));
    j.Put(Holder("10.0.0.2", "b|b", Active, 2000));
    ASSERT_TRUE(j.Commit(true));
    ASSERT_TRUE(ReadWholeFile(Path(), whole).ok());
    // Size after the first committed batch; every byte from here to the end belongs to the second
    // batch.
    before = whole.size();
    j.Remove("10.0.0.1");
    j.Put(Holder("10.0.0.3", "c|c", Active, 3000));
    j.AddSession(Holder("10.0.0.1", "a|a", Active, 0).record, FakeEnvironment::At(11, 0));
    ASSERT_TRUE(j.Commit(true));
    ASSERT_TRUE(ReadWholeFile(Path(), whole).ok());
  }
  for (size_t cut = before; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    JournalContents c;
    const Status parsed = ParseRegistryJournal(whole.substr(0, cut), c);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(c.holders.size(), 2u);
    EXPECT_EQ(c.holders.count("10.0.0.1"), 1u);
    EXPECT_TRUE(c.unconfirmed.empty());
    EXPECT_EQ(c.validBytes, before) << "the torn part is not appended to";
  }
  JournalContents c;
  ASSERT_TRUE(ParseRegistryJournal(whole, c).ok());
  EXPECT_EQ(c.holders.count("10.0.0.1"), 0u);
  EXPECT_EQ(c.holders.count("10.0.0.3"), 1u);
  EXPECT_EQ(c.unconfirmed.size(), 1u);
}

TEST_F(JournalTest, DamagedJournalIsKeptAsideAndGivesNoHolders) {
  {
    RegistryJournal j(Path(), files);
    ASSERT_TRUE(j.Rewrite({Holder("10.0.0.1", "a|a", Active, 1000)}));
    j.Put(Holder("10.0.0.2", "b|b", Active, 2000));
    ASSERT_TRUE(j.Commit(true));
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(Path(), bytes).ok());
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a byte changed inside a committed batch",
       std::string(bytes).replace(bytes.find("10.0.0.1"), 1, "2")},
      {"no header", bytes.substr(5)},
      {"not a journal at all", std::string("<IPLog></IPLog>\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileAtomically(Path(), c.bytes).ok());
    JournalContents loaded = LoadAgain();
    EXPECT_TRUE(loaded.holders.empty());
    // After loading, nothing is left at the journal path; the bytes must sit unchanged under the
    // "unreadable-" prefix.
    EXPECT_EQ(access(Path().c_str(), F_OK), -1) << "the damaged file is out of the way";
    std::string aside;
    for (const std::string& f : Files())
      if (f.rfind("SeatWardenRegistry.journal.unreadable-", 0) == 0) aside = f;
    ASSERT_FALSE(aside.empty()) << "kept aside";
    EXPECT_EQ(dir.Read(aside), c.bytes);
    EXPECT_NE(DiagLog().find("is damaged"), std::string::npos);
    // Removes this case's set-aside file so the next case's search can only find its own.
    unlink((dir.path() + "/" + aside).c_str());
  }
}

TEST_F(JournalTest, EntriesAreUnconfirmedUntilTheDayLogsHaveThem) {
  RegistryJournal j(Path(), files);
  ASSERT_TRUE(j.Rewrite({}));
  j.AddUsage(10, 1, FakeEnvironment::At(9, 5));
  j.Put(Holder("10.0.0.1", "a|a", Active, 1000));
  ASSERT_TRUE(j.Commit(true));
  JournalContents c = LoadAgain();
  ASSERT_EQ(c.unconfirmed.size(), 1u);
  EXPECT_FALSE(c.unconfirmed[0].isSession);
  EXPECT_EQ(c.unconfirmed[0].capacity, 10);
  EXPECT_EQ(c.unconfirmed[0].inUse, 1);
  EXPECT_EQ(c.unconfirmed[0].at.minute, 5);
  // The day logs are flushed now and then: every batch since is unconfirmed.
  j.AddSession(Holder("10.0.0.1", "a|a", Active, 0).record, FakeEnvironment::At(9, 6));
  ASSERT_TRUE(j.Commit(true));
  c = LoadAgain();
  ASSERT_EQ(c.unconfirmed.size(), 2u);
  EXPECT_TRUE(c.unconfirmed[1].isSession);

  j.Confirm();
  j.Put(Holder("10.0.0.1", "a|a", Active, 2000));  // the confirmation goes with the next batch
  ASSERT_TRUE(j.Commit(true));
  // The one commit after Confirm clears both earlier entries, the usage and the session.
  EXPECT_TRUE(LoadAgain().unconfirmed.empty());
}

TEST_F(JournalTest, CompactionKeepsTheHoldersAndShrinksTheFile) {
  RegistryJournal j(Path(), files);
  ASSERT_TRUE(j.Rewrite({}));
  // Rounds go on until appendedBytes reaches 2u << 20, that is 2,097,152 bytes, each round
  // rewriting the same 50 holders.
  for (int round = 0; j.appendedBytes() < (2u << 20); ++round) {
    for (int i = 0; i < 50; ++i)
      j.Put(Holder("10.0.0." + std::to_string(i), "w|u", Active, round * 1000 + i));
    ASSERT_TRUE(j.Commit(false));
  }
  EXPECT_TRUE(j.WantsCompaction(50));
  JournalContents before = LoadAgain();
  std::vector<JournalHolder> holders;
  for (auto& kv : before.holders) holders.push_back(kv.second);
  ASSERT_TRUE(j.Rewrite(holders));
  EXPECT_FALSE(j.WantsCompaction(50));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(Path(), bytes).ok());
  // The snapshot must stay under 50 × 200 = 10,000 bytes, under 200 bytes per holder.
  EXPECT_LT(bytes.size(), 50u * 200);
  JournalContents after = LoadAgain();
  ASSERT_EQ(after.holders.size(), 50u);
  // Compaction keeps each holder's latest lastActiveMs, not only its address.
  for (auto& [a, h] : before.holders) EXPECT_EQ(after.holders.at(a).lastActiveMs, h.lastActiveMs);
  // Appends go on after the snapshot.
  j.Remove("10.0.0.7");
  ASSERT_TRUE(j.Commit(true));
  // Appending after a Rewrite still works: 50 holders minus the removed one leaves 49.
  EXPECT_EQ(LoadAgain().holders.size(), 49u);
}

}  // namespace

}  // namespace quorin
