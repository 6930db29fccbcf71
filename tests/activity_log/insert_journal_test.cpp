// Entries that go into the middle of a day's file: the in-place insert must
// give the very bytes of a whole-document save, and a crash at any step of it
// must cost no entry once the server loads the file again.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "activity_log.h"
#include "diag_log.h"
#include "insert_journal.h"
#include "log_names.h"
#include "log_test_env.h"
#include "xml_settings.h"

namespace quorin {

namespace {

const SystemTime kNow = MakeTime(2024, 1, 15, 11, 0);
const char kToday[] = "</Log_2024_01_15>";

// Session i that started on `startDay` of January 2024 and ended on the 15th;
// the name carries markup, so that escaping is part of every comparison.
SessionRecord Rec(int i, int startDay) {
  return MakeRecord("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                    "pc" + std::to_string(i) + "|<kim & " + std::to_string(i) + ">",
                    static_cast<uint8_t>(i % 4), MakeTime(2024, 1, startDay, 8, i % 60),
                    MakeTime(2024, 1, 15, 10, i % 60));
}

// The whole-document way of logging `r` into `path`.
void SaveWhole(const std::string& path, const SessionRecord& r) {
  CXMLSettings xml;
  xml.SetFile(path);
  ASSERT_TRUE(xml.DumpSession(GetSessionDayName(r.startTime), r));
  xml.Save();
  ASSERT_TRUE(xml.LastSaveSucceeded());
}

uint64_t InodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class InsertJournal : public LogTestEnv {
 protected:
  // A log folder of its own for each case of a table.
  std::string UseFolder(const std::string& name) {
    std::string folder = dir_ + "/" + name + "/";
    setenv("QUORIN_LOG_DIR", folder.c_str(), 1);
    return GetLogFolder(true);
  }
  std::string TodayFile() { return GetLogFolder(true) + GetSessionLogName(2024, 1, 15); }
};

// Steps of a case: "D" logs a session that started on day D of January,
// "D*" one that must go in place (the file keeps its inode), "DxN" and "D*xN"
// N such sessions.
struct Step {
  int startDay;
  bool inPlace;
};
std::vector<Step> ParseSteps(const std::string& text) {
  std::vector<Step> steps;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    size_t x = token.find('x');
    int count = x == std::string::npos ? 1 : std::stoi(token.substr(x + 1));
    std::string day = token.substr(0, x);
    bool inPlace = !day.empty() && day.back() == '*';
    if (inPlace) day.pop_back();
    for (int i = 0; i < count; ++i) steps.push_back({std::stoi(day), inPlace});
  }
  return steps;
}

TEST_F(InsertJournal, InPlaceInsertsGiveTheBytesOfWholeDocumentSaves) {
  struct Case {
    const char* what;
    const char* steps;
  } cases[] = {
      {"today first, yesterday last: today's entries go mid-file",
       "15 15* 14* 15* 15* 15* 14* 15* 15*"},
      {"three days: entries for the last, the middle and the first",
       "15 14* 13* 14* 15* 13* 14* 15* 15* 14* 13*"},
      {"new day elements between mid-file entries", "15 14* 15* 13* 15* 14* 12* 15* 13* 11* 15*"},
      {"an earlier day followed by too much takes a whole rewrite; the last one stays in place",
       "14 15*x450 14 14 15* 14 15*"},
      {"a tail that grows past the limit stops the moves", "15 14* 14*x450 15 15 14* 15"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseFolder("case" + std::to_string(n));
    std::string reference = dir_ + "/reference" + std::to_string(n++) + ".xml";
    std::string path = TodayFile();
    std::vector<Step> steps = ParseSteps(c.steps);
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      uint64_t inode = FileExists(path) ? InodeOf(path) : 0;
      SessionRecord r = Rec(static_cast<int>(i), steps[i].startDay);
      ASSERT_TRUE(LogSessionAt(r, kNow));
      SaveWhole(reference, r);
      ASSERT_EQ(ReadFileText(path), ReadFileText(reference));
      EXPECT_EQ(InodeOf(path) == inode, steps[i].inPlace);
      EXPECT_FALSE(FileExists(InsertJournalPath(path)));
    }
  }
  EXPECT_FALSE(FileExists(GetDiagLogPath())) << ReadFileText(GetDiagLogPath());
}

// Runs `write` in a child process that stops at `point` of the insert, as a
// crash would there; true when it did.
bool CrashAt(CrashingLogFiles& files, InsertCrashPoint point, size_t bytes,
             const std::function<void()>& write) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    files.CrashAt(point, bytes);
    write();
    _exit(0);  // the crash point was never reached
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == kInsertCrashExitCode;
}

// What a crash mid-insert leaves, and what the next load must make of it.
TEST_F(InsertJournal, CrashAtAnyStepLosesNothingOnceTheFileIsLoadedAgain) {
  // Sizes of the pending insert, known to the cases.
  struct Sizes {
    size_t journal, bytes;
  };
  using Bytes = std::function<size_t(const Sizes&)>;
  // Damage a power loss could add after the process died: the new bytes
  // reaching the disk out of order, or not at all though the size grew.
  using Damage = std::function<void(const std::string& path, const PendingInsert&)>;
  auto at = [](size_t n) { return Bytes([n](const Sizes&) { return n; }); };
  struct Case {
    const char* what;
    InsertCrashPoint point;
    Bytes bytes;
    bool kept;  // the interrupted entry is in the file afterwards
    Damage damage;
  } cases[] = {
      {"journal not begun", InsertCrashPoint::JournalTorn, at(0), false, nullptr},
      {"journal torn in its header", InsertCrashPoint::JournalTorn, at(20), false, nullptr},
      {"journal torn in its new bytes", InsertCrashPoint::JournalTorn,
       [](const Sizes& s) { return s.journal / 2; }, false, nullptr},
      {"journal lacking the last byte of its checksum", InsertCrashPoint::JournalTorn,
       [](const Sizes& s) { return s.journal - 1; }, false, nullptr},
      {"journal whole but one byte damaged", InsertCrashPoint::JournalWritten, at(0), false,
       [](const std::string& path, const PendingInsert&) {
         std::string j = ReadFileText(InsertJournalPath(path));
         j[j.size() / 2] ^= 0x20;
         WriteFileText(InsertJournalPath(path), j);
       }},
      {"journal written, file untouched", InsertCrashPoint::JournalWritten, at(0), true, nullptr},
      {"file write not begun", InsertCrashPoint::FileTorn, at(0), true, nullptr},
      {"first new byte written", InsertCrashPoint::FileTorn, at(1), true, nullptr},
      {"half of the entry written", InsertCrashPoint::FileTorn,
       [](const Sizes& s) { return s.bytes / 4; }, true, nullptr},
      {"entry written, old tail half moved", InsertCrashPoint::FileTorn,
       [](const Sizes& s) { return s.bytes * 3 / 4; }, true, nullptr},
      {"all but the last new byte written", InsertCrashPoint::FileTorn,
       [](const Sizes& s) { return s.bytes - 1; }, true, nullptr},
      {"file written, journal not yet removed", InsertCrashPoint::FileWritten, at(0), true,
       nullptr},
      {"only the second half of the new bytes reached the disk", InsertCrashPoint::JournalWritten,
       at(0), true,
       [](const std::string& path, const PendingInsert& p) {
         size_t half = p.bytes.size() / 2;
         FILE* f = std::fopen(path.c_str(), "r+b");  // in place: the inode stays
         std::fseek(f, static_cast<long>(p.offset + half), SEEK_SET);
         std::fwrite(p.bytes.data() + half, 1, p.bytes.size() - half, f);
         std::fclose(f);
       }},
      {"file grown to its final size, new blocks read as zeros", InsertCrashPoint::FileTorn,
       at(0), true,
       [](const std::string& path, const PendingInsert& p) {
         ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(p.offset)), 0);
         ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(p.SizeAfter())), 0);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string tag = std::to_string(n++);
    UseFolder("crash" + tag);
    std::string path = TodayFile();
    // Today's element first, yesterday's last; the server knows the file.
    for (const auto& r : {Rec(0, 15), Rec(1, 15), Rec(2, 14), Rec(3, 15)})
      ASSERT_TRUE(LogSessionAt(r, kNow));
    std::string before = ReadFileText(path);

    // The two outcomes, by whole-document saves.
    std::string with = dir_ + "/with" + tag + ".xml", without = dir_ + "/without" + tag + ".xml";
    WriteFileText(with, before);
    WriteFileText(without, before);
    SaveWhole(with, Rec(4, 15));
    std::string afterCrashed = ReadFileText(with);
    SaveWhole(with, Rec(5, 15));
    SaveWhole(without, Rec(5, 15));

    PendingInsert pending;
    pending.inode = InodeOf(path);
    pending.sizeBefore = before.size();
    pending.offset = before.rfind(kToday);
    ASSERT_NE(pending.offset, std::string::npos);
    pending.guard = before.substr(pending.offset - kInsertGuardBytes, kInsertGuardBytes);
    pending.bytes = afterCrashed.substr(pending.offset);
    Sizes sizes{EncodeInsertJournal(pending).size(), pending.bytes.size()};

    ASSERT_TRUE(CrashAt(files_, c.point, c.bytes(sizes), [this] { LogSessionAt(Rec(4, 15), kNow); }))
        << "the insert did not reach its crash point";
    if (c.damage) c.damage(path, pending);

    // The server loads the file again with the next event.
    ASSERT_TRUE(LogSessionAt(Rec(5, 15), kNow));
    EXPECT_EQ(ReadFileText(path), ReadFileText(c.kept ? with : without));
    EXPECT_FALSE(FileExists(InsertJournalPath(path)));
    // ... and goes on in place.
    uint64_t inode = InodeOf(path);
    ASSERT_TRUE(LogSessionAt(Rec(6, 15), kNow));
    SaveWhole(c.kept ? with : without, Rec(6, 15));
    EXPECT_EQ(ReadFileText(path), ReadFileText(c.kept ? with : without));
    EXPECT_EQ(InodeOf(path), inode);
  }
}

// Recovery on its own, against journals that fit the file and journals that
// do not.
TEST_F(InsertJournal, RecoveryReplaysOnlyAJournalThatFitsTheFile) {
  std::string path = UseFolder("recover") + "SeatWardenLog20240115.xml";
  const std::string before = "<IPLog><Log_2024_01_15><Session><IP>a</IP></Session></Log_2024_01_15>"
                             "<Log_2024_01_14><Session><IP>y</IP></Session></Log_2024_01_14></IPLog>";
  const std::string entry = "<Session><IP>b</IP></Session>";
  const size_t offset = before.find(kToday);
  const std::string after = before.substr(0, offset) + entry + before.substr(offset);

  auto journalFor = [&]() {
    PendingInsert p;
    p.inode = InodeOf(path);
    p.sizeBefore = before.size();
    p.offset = offset;
    size_t guard = std::min(offset, kInsertGuardBytes);
    p.guard = before.substr(offset - guard, guard);
    p.bytes = after.substr(offset);
    return p;
  };
  using Change = std::function<void(PendingInsert&, std::string& file)>;
  struct Case {
    const char* what;
    Change change;        // applied to the journal and to the file before recovery
    bool writeFile;       // false: no log file at all
    InsertRecovery result;
    const std::string* expected;  // the file afterwards
  } cases[] = {
      {"file untouched", nullptr, true, InsertRecovery::Replayed, &after},
      {"insert already complete", [&](PendingInsert&, std::string& f) { f = after; }, true,
       InsertRecovery::Replayed, &after},
      {"tail half overwritten",
       [&](PendingInsert&, std::string& f) { f = after.substr(0, offset + 10) + before.substr(offset + 10); },
       true, InsertRecovery::Replayed, &after},
      {"another file's journal", [](PendingInsert& p, std::string&) { p.inode += 1; }, true,
       InsertRecovery::Dropped, &before},
      {"bytes before the offset differ", [](PendingInsert& p, std::string&) { p.guard[3] ^= 1; },
       true, InsertRecovery::Dropped, &before},
      {"file shorter than before the insert",
       [&](PendingInsert&, std::string& f) { f.pop_back(); }, true, InsertRecovery::Dropped,
       nullptr},
      {"file longer than the insert makes it (written on since)",
       [&](PendingInsert&, std::string& f) { f = after + " "; }, true, InsertRecovery::Dropped,
       nullptr},
      {"no log file", nullptr, false, InsertRecovery::Dropped, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = before;
    std::remove(path.c_str());
    WriteFileText(path, before);
    PendingInsert p = journalFor();
    if (c.change) c.change(p, file);
    if (c.writeFile) {
      FILE* f = std::fopen(path.c_str(), "r+b");  // in place: the inode stays
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
      if (file.size() < before.size()) {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(file.size())), 0);
      }
    } else {
      std::remove(path.c_str());
    }
    WriteFileText(InsertJournalPath(path), EncodeInsertJournal(p));
    EXPECT_EQ(RecoverInsert(files_, path), c.result);
    EXPECT_FALSE(FileExists(InsertJournalPath(path)));
    if (c.writeFile) {
      EXPECT_EQ(ReadFileText(path), c.expected ? *c.expected : file);
    } else {
      EXPECT_FALSE(FileExists(path));
    }
    EXPECT_EQ(RecoverInsert(files_, path), InsertRecovery::NoJournal);
  }

  // Every shorter journal is a torn one and is dropped; the file stays.
  WriteFileText(path, before);
  std::string whole = EncodeInsertJournal(journalFor());
  for (size_t len = 0; len < whole.size(); ++len) {
    WriteFileText(InsertJournalPath(path), whole.substr(0, len));
    ASSERT_EQ(RecoverInsert(files_, path), InsertRecovery::Dropped) << len;
    ASSERT_EQ(ReadFileText(path), before) << len;
  }
  PendingInsert decoded;
  ASSERT_TRUE(DecodeInsertJournal(whole, decoded));
  EXPECT_EQ(decoded.bytes, after.substr(offset));
  EXPECT_FALSE(DecodeInsertJournal(whole + "x", decoded));
}

// A full disk while the tail is moved: the file must be exactly as before,
// no journal may remain that could replay the entry, and the next event
// (with room again) goes in normally. The file size limit stands in for the
// full disk, in a child process.
TEST_F(InsertJournal, DiskFullDuringAnInsertLeavesTheFileAsItWas) {
  UseFolder("full");
  std::string path = TodayFile();
  // Today's element long enough that the journal (new entry and yesterday's
  // element) fits below the limit set for the file.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(LogSessionAt(Rec(i, i == 1 ? 14 : 15), kNow));
  std::string before = ReadFileText(path);
  ASSERT_GT(before.size(), 3 * (before.size() - before.rfind(kToday)));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {static_cast<rlim_t>(before.size() + 40), RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lim);
    LogSessionAt(Rec(20, 15), kNow);  // known file, mid-file entry: in place
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ReadFileText(path), before);
  EXPECT_FALSE(FileExists(InsertJournalPath(path)));
  EXPECT_NE(ReadFileText(GetDiagLogPath()).find("] Save failed!\r\n"), std::string::npos);

  std::string reference = dir_ + "/reference.xml";
  WriteFileText(reference, before);
  ASSERT_TRUE(LogSessionAt(Rec(21, 15), kNow));
  SaveWhole(reference, Rec(21, 15));
  EXPECT_EQ(ReadFileText(path), ReadFileText(reference));
}

// A journal that can be neither read nor removed (a folder stands in for it)
// may still hold an entry: the file must not be rewritten over it, so events
// for that file fail, are reported, and leave it alone until the journal is
// dealt with.
// A folder under a journal's name is nothing this program writes: it is
// set aside with a diagnostic line, and the entries are written on.
TEST_F(InsertJournal, AFolderAtAJournalsNameIsSetAsideAndWritingGoesOn) {
  UseFolder("blocked");
  std::string path = TodayFile();
  for (const auto& r : {Rec(0, 15), Rec(1, 14)}) ASSERT_TRUE(LogSessionAt(r, kNow));
  std::string reference = dir_ + "/reference.xml";
  WriteFileText(reference, ReadFileText(path));

  ASSERT_EQ(mkdir(InsertJournalPath(path).c_str(), 0755), 0);
  for (int day : {15, 14, 13}) {  // mid-file, the last, a new one
    SCOPED_TRACE(day);
    EXPECT_TRUE(LogSessionAt(Rec(day, day), kNow));
    SaveWhole(reference, Rec(day, day));
    EXPECT_EQ(ReadFileText(path), ReadFileText(reference));
  }
  struct stat st {};
  EXPECT_NE(lstat(InsertJournalPath(path).c_str(), &st), 0) << "the name is free again";
  const std::string diag = ReadFileText(GetDiagLogPath());
  EXPECT_NE(diag.find("is not a journal of this program"), std::string::npos) << diag;
  EXPECT_EQ(diag.find("] Save failed!\r\n"), std::string::npos);
}

// The console lists day files by name patterns; a journal must never be
// taken for a day file.
TEST_F(InsertJournal, JournalNamesMatchNoDayFilePattern) {
  const std::string patterns[] = {GetSessionLogName(2024, 1, 0), "SeatWardenLog*.xml",
                                  "SeatWardenUsageLog*.xml", "*.xml"};
  for (const std::string& file : {GetSessionLogName(2024, 1, 15), GetUsageLogName(2024, 1, 15)}) {
    std::string journal = InsertJournalPath(file);
    for (const auto& pattern : patterns)
      EXPECT_EQ(fnmatch(pattern.c_str(), journal.c_str(), 0), FNM_NOMATCH) << pattern;
    EXPECT_EQ(fnmatch("*.xml", file.c_str(), 0), 0);
  }
}

// A crash just before midnight hits a file the server never writes again:
// the next start completes it all the same, before its first event or when
// asked to at start.
TEST_F(InsertJournal, CrashInYesterdaysFileIsRecoveredAfterMidnight) {
  struct Case {
    const char* what;
    InsertCrashPoint point;
    bool recoverAtStart;  // the server calls RecoverInterruptedLogWrites when it starts
  } cases[] = {
      {"journal written, first event of the new day", InsertCrashPoint::JournalWritten, false},
      {"file torn, first event of the new day", InsertCrashPoint::FileTorn, false},
      {"file torn, recovered at start", InsertCrashPoint::FileTorn, true},
  };
  const SystemTime lateEvening = MakeTime(2024, 1, 14, 23, 59);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = UseFolder("midnight" + std::to_string(n));
    std::string yesterday = folder + GetSessionLogName(2024, 1, 14);
    std::string reference = dir_ + "/midnight" + std::to_string(n++) + ".xml";
    // The third is the first to go mid-file; the crash hits it.
    std::vector<SessionRecord> logged = {Rec(0, 14), Rec(1, 13), Rec(2, 14)};
    for (const auto& r : logged) SaveWhole(reference, r);
    // The server that crashes is another process: this one has never
    // written to the folder, as after a restart.
    ASSERT_TRUE(CrashAt(files_, c.point, 10, [&] {
      for (const auto& r : logged) LogSessionAt(r, lateEvening);
    }));
    ASSERT_TRUE(FileExists(InsertJournalPath(yesterday)));

    if (c.recoverAtStart) {
      RecoverInterruptedLogWrites();
      EXPECT_EQ(ReadFileText(yesterday), ReadFileText(reference));
    }
    ASSERT_TRUE(LogSessionAt(Rec(4, 15), MakeTime(2024, 1, 15, 0, 1)));
    EXPECT_EQ(ReadFileText(yesterday), ReadFileText(reference));
    EXPECT_FALSE(FileExists(InsertJournalPath(yesterday)));
    EXPECT_TRUE(FileExists(folder + GetSessionLogName(2024, 1, 15)));
  }
}

// A day file the writer cannot learn from its end is saved whole, through
// the same file layer: a crash at any step of that save leaves the old file
// or the new one, whole, and the next event is written normally.
TEST_F(InsertJournal, CrashAtAnyStepOfAWholeSaveLeavesTheOldFileOrTheNew) {
  struct Case {
    const char* what;
    InsertCrashPoint point;
    size_t bytes;
    bool kept;  // the crashed entry is in the file
  } cases[] = {
      {"temporary file begun, nothing written", InsertCrashPoint::SaveTorn, 0, false},
      {"temporary file half written", InsertCrashPoint::SaveTorn, 200, false},
      {"temporary file written and flushed", InsertCrashPoint::SaveWritten, 0, false},
      {"renamed, folder not flushed", InsertCrashPoint::SaveRenamed, 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string tag = std::to_string(n++);
    UseFolder("save" + tag);
    std::string path = TodayFile();
    std::string with = dir_ + "/save_with" + tag + ".xml";
    std::string without = dir_ + "/save_without" + tag + ".xml";
    // A blank between the root's children: not the form the writer learns.
    WriteFileText(path, "<IPLog>\n<Log_2024_01_15></Log_2024_01_15></IPLog>");
    for (const std::string& ref : {with, without}) WriteFileText(ref, ReadFileText(path));
    for (int i = 0; i < 3; ++i) {
      SaveWhole(with, Rec(i, 15));
      SaveWhole(without, Rec(i, 15));
    }
    WriteFileText(path, ReadFileText(without) + "\n");  // again not learnable
    std::string before = ReadFileText(path);
    SaveWhole(with, Rec(3, 15));
    std::string crashed = ReadFileText(with);

    ASSERT_TRUE(CrashAt(files_, c.point, c.bytes, [&] {
      DayLogWriter started(files_);
      started.LogSession(Rec(3, 15), kNow);
    })) << "the save did not reach its crash point";
    EXPECT_EQ(ReadFileText(path), c.kept ? crashed : before);

    DayLogWriter restarted(files_);
    ASSERT_TRUE(restarted.LogSession(Rec(4, 15), kNow));
    SaveWhole(c.kept ? with : without, Rec(4, 15));
    EXPECT_EQ(ReadFileText(path), ReadFileText(c.kept ? with : without));
    EXPECT_FALSE(FileExists(path + ".tmp"));
  }
}

}  // namespace

}  // namespace quorin
