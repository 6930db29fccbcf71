#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "activity_log.h"
#include "diag_log.h"
#include "durable_file.h"
#include "log_names.h"
#include "log_test_env.h"
#include "xml_settings.h"

namespace quorin {

namespace {

class ActivityLog : public LogTestEnv {
 protected:
  std::string SessionFile(int y, int m, int d) { return logDir_ + GetSessionLogName(y, m, d); }
  std::string UsageFile(int y, int m, int d) { return logDir_ + GetUsageLogName(y, m, d); }

  std::vector<Session> ReadDay(const std::string& path, const std::string& day) {
    CXMLSettings xml;
    std::vector<Session> s;
    EXPECT_TRUE(xml.SetFile(path)) << path;
    EXPECT_TRUE(xml.ReadSessions(day, s)) << day;
    return s;
  }
};

const SystemTime kJan15_0905 = MakeTime(2024, 1, 15, 9, 5);

TEST_F(ActivityLog, FirstSessionOfADayCreatesFolderAndFile) {
  SessionRecord r = MakeRecord("10.0.0.1", "pc1|kim", Active, kJan15_0905, MakeTime(2024, 1, 15, 10, 30));
  EXPECT_TRUE(LogSessionAt(r, MakeTime(2024, 1, 15, 10, 30)));
  EXPECT_EQ(ReadFileText(SessionFile(2024, 1, 15)),
            "<IPLog><Log_2024_01_15><Session><IP>10.0.0.1</IP><USER>pc1|kim</USER>"
            "<STIME>2024:1:15:1:9:5</STIME><ETIME>2024:1:15:1:10:30</ETIME><Reason>0</Reason>"
            "</Session></Log_2024_01_15></IPLog>");
}

TEST_F(ActivityLog, FirstUsageSampleOfADayCarriesTheCapacity) {
  EXPECT_TRUE(LogUsageAt(10, 1, kJan15_0905));
  EXPECT_TRUE(LogUsageAt(12, 0, MakeTime(2024, 1, 15, 14, 30)));  // capacity is kept from the first
  EXPECT_TRUE(LogUsageAt(10, 1, MakeTime(2024, 1, 15, 14, 30)));
  EXPECT_EQ(ReadFileText(UsageFile(2024, 1, 15)),
            "<IPLog><Licences>10</Licences><Usage_2024_01_15>"
            "<Usage><Time>9:5</Time><Clients>1</Clients></Usage>"
            "<Usage><Time>14:30</Time><Clients>0</Clients></Usage>"
            "<Usage><Time>14:30</Time><Clients>1</Clients></Usage>"
            "</Usage_2024_01_15></IPLog>");
  CXMLSettings xml;
  ASSERT_TRUE(xml.SetFile(UsageFile(2024, 1, 15)));
  std::vector<Usage> u;
  ASSERT_TRUE(xml.ReadUsage("Usage_2024_01_15", u));
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].time, "9:5");
  EXPECT_EQ(u[0].clients, 1);
  EXPECT_EQ(u[2].time, "14:30");
  EXPECT_EQ(u[2].clients, 1);
}

// What the server writes, the console reads back into the same values
// (times to the minute).
TEST_F(ActivityLog, SessionsRoundTrip) {
  struct Case {
    const char* what;
    SessionRecord record;
    SystemTime loggedAt;
    const char* dayElement;
  } cases[] = {
      {"release", MakeRecord("10.0.0.1", "pc1|kim", Active, MakeTime(2024, 1, 15, 8, 0), MakeTime(2024, 1, 15, 9, 5)),
       MakeTime(2024, 1, 15, 9, 5), "Log_2024_01_15"},
      {"time-out ends at the last sign of life", MakeRecord("10.0.0.2", "pc2|lee", TimedOut, MakeTime(2024, 1, 15, 8, 30),
                                   MakeTime(2024, 1, 15, 9, 1)),
       MakeTime(2024, 1, 15, 9, 7), "Log_2024_01_15"},
      {"terminated", MakeRecord("10.0.0.3", "pc3|park", Terminated, MakeTime(2024, 1, 15, 7, 0), MakeTime(2024, 1, 15, 9, 8)),
       MakeTime(2024, 1, 15, 9, 8), "Log_2024_01_15"},
      {"refused: start equals end", MakeRecord("10.0.0.4", "pc4|choi", Failed, MakeTime(2024, 1, 15, 9, 9), MakeTime(2024, 1, 15, 9, 9)),
       MakeTime(2024, 1, 15, 9, 9), "Log_2024_01_15"},
      {"across midnight: later file, earlier day", MakeRecord("10.0.0.5", "pc5|jung", Active, MakeTime(2024, 1, 14, 23, 50),
                                     MakeTime(2024, 1, 15, 0, 10)),
       MakeTime(2024, 1, 15, 0, 10), "Log_2024_01_14"},
      {"Korean name and markup", MakeRecord("10.0.0.6", "pc6|\xEA\xB9\x80 <&> \"x\"", Active, MakeTime(2024, 1, 15, 9, 0),
                         MakeTime(2024, 1, 15, 9, 30)),
       MakeTime(2024, 1, 15, 9, 30), "Log_2024_01_15"},
      {"empty name", MakeRecord("10.0.0.7", "", Active, MakeTime(2024, 1, 15, 9, 0), MakeTime(2024, 1, 15, 9, 31)),
       MakeTime(2024, 1, 15, 9, 31), "Log_2024_01_15"},
  };
  std::map<std::string, std::vector<const SessionRecord*>> expected;
  for (const auto& c : cases) {
    ASSERT_TRUE(LogSessionAt(c.record, c.loggedAt)) << c.what;
    expected[c.dayElement].push_back(&c.record);
  }
  EXPECT_FALSE(FileExists(SessionFile(2024, 1, 14)));
  std::vector<std::string> names;
  CXMLSettings xml;
  ASSERT_TRUE(xml.SetFile(SessionFile(2024, 1, 15)));
  xml.GetNodeNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Log_2024_01_15", "Log_2024_01_14"}));  // first used first
  for (const auto& [day, records] : expected) {
    std::vector<Session> got = ReadDay(SessionFile(2024, 1, 15), day);
    ASSERT_EQ(got.size(), records.size()) << day;
    for (size_t i = 0; i < got.size(); ++i) {
      const SessionRecord& r = *records[i];
      EXPECT_EQ(got[i].address, r.address);
      EXPECT_EQ(got[i].user, r.name);
      EXPECT_EQ(got[i].reason, r.status);
      EXPECT_EQ(got[i].start, FromLocalSystemTime(r.startTime));
      EXPECT_EQ(got[i].end, FromLocalSystemTime(r.endTime));
    }
  }
}

// Writing in place must give exactly the bytes a load-change-save of the
// whole document gives, for every mix of day elements: the last one, a new
// one, and an earlier one.
TEST_F(ActivityLog, InPlaceAppendsMatchWholeDocumentRewrites) {
  std::mt19937 rng(7);
  std::string reference = dir_ + "/reference.xml";
  std::string usageReference = dir_ + "/usage_reference.xml";
  const SystemTime now = MakeTime(2024, 1, 15, 11, 0);
  for (int i = 0; i < 120; ++i) {
    int startDay = 13 + static_cast<int>(rng() % 3);
    SessionRecord r = MakeRecord("10.0.0." + std::to_string(i), "pc|user" + std::to_string(i),
                                 static_cast<uint8_t>(rng() % 4), MakeTime(2024, 1, startDay, 8, i % 60),
                                 MakeTime(2024, 1, 15, 10, i % 60));
    ASSERT_TRUE(LogSessionAt(r, now));
    CXMLSettings ref;
    ref.SetFile(reference);
    ref.DumpSession(GetSessionDayName(r.startTime), r);
    ref.Save();

    SystemTime at = MakeTime(2024, 1, 15, i / 60, i % 60);
    ASSERT_TRUE(LogUsageAt(10, i % 11, at));
    CXMLSettings uref;
    if (!uref.SetFile(usageReference)) uref.AddValue("", "Licences", "10");
    uref.DumpUsage(GetUsageDayName(at), at.hour, at.minute, i % 11);
    uref.Save();
  }
  EXPECT_EQ(ReadFileText(SessionFile(2024, 1, 15)), ReadFileText(reference));
  EXPECT_EQ(ReadFileText(UsageFile(2024, 1, 15)), ReadFileText(usageReference));
}

// The server may keep what it knows of a file only while nobody else
// changes it; a change made meanwhile must survive the next event.
TEST_F(ActivityLog, ChangesMadeByOthersBetweenEventsAreKept) {
  const SystemTime now = MakeTime(2024, 1, 15, 12, 0);
  auto rec = [](const std::string& a) {
    return MakeRecord(a, "pc|u", Active, MakeTime(2024, 1, 15, 11, 0), MakeTime(2024, 1, 15, 12, 0));
  };
  ASSERT_TRUE(LogSessionAt(rec("10.0.0.1"), now));
  ASSERT_TRUE(LogSessionAt(rec("10.0.0.2"), now));
  std::string path = SessionFile(2024, 1, 15);

  // Someone re-indents the file (same content, other size) ...
  std::string text = ReadFileText(path);
  std::string indented;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && text[i] == '<' && text[i + 1] != '/') indented += "\n";
    indented += text[i];
  }
  WriteFileText(path, indented);
  ASSERT_TRUE(LogSessionAt(rec("10.0.0.3"), now));
  // ... then saves a file of the very same size with other content, the way
  // editors do (a new file renamed over the old one).
  text = ReadFileText(path);
  size_t at = text.find("10.0.0.1");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 8, "10.9.9.9");
  WriteFileText(path + ".new", text);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  ASSERT_TRUE(LogSessionAt(rec("10.0.0.4"), now));

  std::vector<Session> s = ReadDay(path, "Log_2024_01_15");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].address, "10.9.9.9");
  EXPECT_EQ(s[1].address, "10.0.0.2");
  EXPECT_EQ(s[2].address, "10.0.0.3");
  EXPECT_EQ(s[3].address, "10.0.0.4");
}

// Addresses and names come from the network; no byte sequence in them may
// make a day's file unreadable to a conforming parser.
TEST_F(ActivityLog, HostileNamesNeverBreakTheDayFile) {
  const SystemTime now = MakeTime(2024, 1, 15, 12, 0);
  std::vector<std::string> hostile = {
      std::string("pc\0|nul", 7), "\x01\x02\x03\x1B[31m|esc", "a\rb\nc\td", "\xFF\xFE\xFD|bom",
      "\xC0\xAF|overlong", "\xED\xA0\x80|surrogate", "\xEF\xBF\xBE\xEF\xBF\xBF", "caf\xE9|ansi",
      "]]></USER></Session></Log_2024_01_15></IPLog>", "<!--", "&amp;&#0;&#x1;", "\xE2\x82",
      std::string(271, '\x7F'), std::string(271, '\x01'),
  };
  std::mt19937 rng(99);
  for (int i = 0; i < 100; ++i) {
    std::string bytes(rng() % 272, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    hostile.push_back(bytes);
  }
  for (size_t i = 0; i < hostile.size(); ++i) {
    std::string address = hostile[(i + 3) % hostile.size()].substr(0, 15);
    ASSERT_TRUE(LogSessionAt(MakeRecord(address, hostile[i], Active, MakeTime(2024, 1, 15, 11, 0), now), now));
  }
  std::string error;
  EXPECT_TRUE(IsStrictXml(ReadFileText(SessionFile(2024, 1, 15)), &error)) << error;
  std::vector<Session> s = ReadDay(SessionFile(2024, 1, 15), "Log_2024_01_15");
  ASSERT_EQ(s.size(), hostile.size());
  EXPECT_EQ(s[8].user, "]]></USER></Session></Log_2024_01_15></IPLog>");
  EXPECT_EQ(s[2].user, "a\xEF\xBF\xBD" "b\nc\td");
}

TEST_F(ActivityLog, UnreadableDayFileIsKeptAsideAndLoggingGoesOn) {
  std::filesystem::create_directories(logDir_);
  WriteFileText(UsageFile(2024, 1, 15), "<IPLog><Licences>10</Lic");
  WriteFileText(SessionFile(2024, 1, 15), "\x01garbage");
  ASSERT_TRUE(LogUsageAt(6, 2, kJan15_0905));
  ASSERT_TRUE(LogSessionAt(MakeRecord("1.1.1.1", "x|y", Active, kJan15_0905, kJan15_0905), kJan15_0905));
  EXPECT_EQ(ReadFileText(UsageFile(2024, 1, 15)),
            "<IPLog><Licences>6</Licences><Usage_2024_01_15><Usage><Time>9:5</Time>"
            "<Clients>2</Clients></Usage></Usage_2024_01_15></IPLog>");
  int aside = 0;
  for (const auto& n : ListDir(logDir_)) aside += n.find(".xml.unreadable-") != std::string::npos;
  EXPECT_EQ(aside, 2);
}

TEST_F(ActivityLog, LogFolderThatCannotBeMadeCostsOnlyTheDiagnosticLine) {
  WriteFileText(dir_ + "/file", "x");
  std::string folder = dir_ + "/file/Logs/";
  setenv("QUORIN_LOG_DIR", folder.c_str(), 1);
  SessionRecord r = MakeRecord("1.1.1.1", "x|y", Active, kJan15_0905, kJan15_0905);
  // Nothing was written, and the writer says so.
  EXPECT_FALSE(LogSessionAt(r, kJan15_0905));
  EXPECT_FALSE(LogUsageAt(3, 1, kJan15_0905));
  std::string diag = ReadFileText(GetDiagLogPath());
  EXPECT_NE(diag.find(folder + "SeatWardenLog20240115.xml\r\n"), std::string::npos);
  EXPECT_NE(diag.find(folder + "SeatWardenUsageLog20240115.xml\r\n"), std::string::npos);
  EXPECT_NE(diag.find("] Save failed!\r\n"), std::string::npos);
}

// A full disk in the middle of an in-place append: the file must be exactly
// as before, and the next event (with room again) must be written normally.
// The file size limit stands in for the full disk, in a child process so
// that it cannot touch anything else.
TEST_F(ActivityLog, DiskFullDuringAnAppendLeavesTheFileAsItWas) {
  const SystemTime now = MakeTime(2024, 1, 15, 12, 0);
  auto rec = [](int i) {
    return MakeRecord("10.0.0." + std::to_string(i), "pc|u", Active, MakeTime(2024, 1, 15, 11, 0),
                      MakeTime(2024, 1, 15, 12, 0));
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(LogSessionAt(rec(i), now));
  std::string path = SessionFile(2024, 1, 15);
  std::string before = ReadFileText(path);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {static_cast<rlim_t>(before.size() + 40), RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lim);
    LogSessionAt(rec(3), now);  // the appender knows the file: this goes in place
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ReadFileText(path), before);
  EXPECT_NE(ReadFileText(GetDiagLogPath()).find("] Save failed!\r\n"), std::string::npos);

  ASSERT_TRUE(LogSessionAt(rec(4), now));
  std::vector<Session> s = ReadDay(path, "Log_2024_01_15");
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[3].address, "10.0.0.4");
}

// The real disk, except that while `refusing` is set every write is refused
// as a full disk refuses it.
class RefusingLogFiles : public PosixLogFiles {
 public:
  Status WriteAt(int fd, const char* data, size_t size, off_t at) override {
    if (refusing) return Status::FromErrno(ENOSPC, "Cannot write");
    return PosixLogFiles::WriteAt(fd, data, size, at);
  }
  bool refusing = false;
};

// An event the disk refused is reported as not written, whichever way it
// was to go into the day's file, and the file stays as it was; the next
// event, with room again, is written.
TEST_F(ActivityLog, AnEventTheDiskRefusedIsNotReportedWritten) {
  const SystemTime noon = MakeTime(2024, 1, 15, 12, 0);
  struct Case {
    const char* name;
    SystemTime start, now;
  };
  const Case cases[] = {
      {"in place at the end of the file", MakeTime(2024, 1, 15, 11, 0), noon},
      {"in place into an earlier day element", MakeTime(2024, 1, 14, 23, 0), noon},
      {"a day's first, saved whole", MakeTime(2024, 1, 16, 8, 0), MakeTime(2024, 1, 16, 9, 0)},
  };
  RefusingLogFiles disk;
  DayLogWriter writer(disk);
  // The 15th's file, known to the writer: a day element of the 14th, then one of the 15th.
  ASSERT_TRUE(writer.LogSession(MakeRecord("10.0.0.1", "pc|u", Active, MakeTime(2024, 1, 14, 22, 0),
                                           noon), noon).ok());
  ASSERT_TRUE(writer.LogSession(MakeRecord("10.0.0.2", "pc|u", Active, MakeTime(2024, 1, 15, 10, 0),
                                           noon), noon).ok());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = SessionFile(c.now.year, c.now.month, c.now.day);
    const bool existed = FileExists(path);
    const std::string before = existed ? ReadFileText(path) : "";
    disk.refusing = true;
    const Status refused = writer.LogSession(
        MakeRecord("10.0.1." + std::to_string(++n), "pc|u", Active, c.start, c.now), c.now);
    disk.refusing = false;
    EXPECT_EQ(refused.code(), ENOSPC) << refused.message();
    EXPECT_EQ(FileExists(path), existed);
    if (existed) {
      EXPECT_EQ(ReadFileText(path), before);
    }
    EXPECT_TRUE(writer.LogSession(
        MakeRecord("10.0.2." + std::to_string(n), "pc|u", Active, c.start, c.now), c.now).ok());
    const std::string after = ReadFileText(path);
    EXPECT_EQ(after.find("10.0.1." + std::to_string(n) + "<"), std::string::npos);
    EXPECT_NE(after.find("10.0.2." + std::to_string(n) + "<"), std::string::npos);
  }
}

// The real disk, counting what is read through it.
class CountingLogFiles : public PosixLogFiles {
 public:
  Status ReadAt(int fd, std::string& data, size_t size, off_t at) override {
    largestRead = std::max(largestRead, size);
    bytesRead += size;
    return PosixLogFiles::ReadAt(fd, data, size, at);
  }
  Status ReadWhole(const std::string& path, std::string& bytes) override {
    Status read = PosixLogFiles::ReadWhole(path, bytes);
    largestRead = std::max(largestRead, bytes.size());
    bytesRead += bytes.size();
    return read;
  }
  size_t largestRead = 0;
  uint64_t bytesRead = 0;
};

long PeakResidentKiB() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A day's file larger than anything the writer would load whole, met by a
// writer that has just started: with memory that does not grow with the
// file, it appends to the day element at the end in place (learnt from the
// file's end), finds the earlier day element at the start in one pass of
// small reads and inserts there by a copy, and adds a new day element in
// place; the file ends up as whole saves would have made it.
TEST_F(ActivityLog, DayFileLargerThanAnyLoadIsWrittenWithBoundedMemoryAfterAStart) {
  std::filesystem::create_directories(logDir_);
  const std::string path = SessionFile(2024, 1, 15);
  const std::string entry =
      "<Session><IP>10.1.2.3</IP><USER>pc|user</USER><STIME>2024:1:15:1:8:0</STIME>"
      "<ETIME>2024:1:15:1:9:0</ETIME><Reason>0</Reason></Session>";
  const std::string head = "<IPLog><Log_2024_01_14>" +
                           std::string(entry).replace(entry.find("15:1:8"), 6, "14:0:8") +
                           "</Log_2024_01_14><Log_2024_01_15>";
  const std::string end = "</Log_2024_01_15></IPLog>";
  std::string block;
  while (block.size() + entry.size() <= (size_t{1} << 20)) block += entry;
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(head.c_str(), f);
    for (size_t written = 0; written <= kMaxWholeFileBytes; written += block.size())
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    std::fputs(end.c_str(), f);
    ASSERT_EQ(std::fclose(f), 0);
  }
  block.clear();
  block.shrink_to_fit();
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  const SystemTime now = MakeTime(2024, 1, 15, 12, 0);
  const SessionRecord sessions[] = {
      MakeRecord("10.9.9.1", "late|<kim>", 0, MakeTime(2024, 1, 15, 11, 0), now),
      MakeRecord("10.9.9.2", "night|lee", 1, MakeTime(2024, 1, 14, 23, 0), now),
      MakeRecord("10.9.9.3", "long|park", 2, MakeTime(2024, 1, 13, 7, 0), now),
  };
  CountingLogFiles files;
  DayLogWriter started(files);  // as after a start: it knows no file
  const long peakBefore = PeakResidentKiB();
  for (const SessionRecord& r : sessions) {
    ASSERT_TRUE(started.LogSession(r, now));
    if (&r == &sessions[0]) {
      EXPECT_LE(files.bytesRead, uint64_t{1} << 20) << "more than the file's end was read";
      struct stat first {};
      ASSERT_EQ(stat(path.c_str(), &first), 0);
      EXPECT_EQ(first.st_ino, before.st_ino) << "not appended in place";
    }
  }
  EXPECT_LE(files.largestRead, size_t{1} << 20);
  EXPECT_LT(PeakResidentKiB() - peakBefore, 64 * 1024) << "memory grew with the file";

  // The same three by whole saves of a small file of the same form.
  std::string reference = dir_ + "/reference.xml";
  WriteFileText(reference, head + entry + end);
  for (const SessionRecord& r : sessions) {
    CXMLSettings xml;
    xml.SetFile(reference);
    xml.DumpSession(GetSessionDayName(r.startTime), r);
    xml.Save();
  }
  const std::string expected = ReadFileText(reference);
  const size_t split = expected.find(entry) + entry.size();
  const std::string expectedStart = expected.substr(0, split), expectedEnd = expected.substr(split);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size + static_cast<off_t>(expected.size() - head.size() -
                                                               entry.size() - end.size()));
  std::string start(expectedStart.size(), '\0'), last(expectedEnd.size(), '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(start.data(), 1, start.size(), f), start.size());
  ASSERT_EQ(std::fseek(f, -static_cast<long>(last.size()), SEEK_END), 0);
  ASSERT_EQ(std::fread(last.data(), 1, last.size(), f), last.size());
  std::fclose(f);
  EXPECT_EQ(start, expectedStart);
  EXPECT_EQ(last, expectedEnd);
  std::string error;
  EXPECT_TRUE(IsStrictXmlFile(path, &error)) << error;
  for (const auto& n : ListDir(logDir_)) EXPECT_EQ(n.find(".unreadable-"), std::string::npos) << n;
  EXPECT_FALSE(FileExists(path + ".tmp"));
}

// An entry for a day element far from the file's end goes in by a copy
// renamed over the file: the copy keeps the file's permission bits and owner
// (an administrator who narrowed them keeps them narrowed), and a name planted
// where the copy is made is replaced, never written through.
TEST_F(ActivityLog, CopyRenamedOverADayFileKeepsItsModeAndOwner) {
  std::filesystem::create_directories(logDir_);
  const std::string path = SessionFile(2024, 1, 15);
  const std::string entry =
      "<Session><IP>10.1.2.3</IP><USER>pc|user</USER><STIME>2024:1:15:1:8:0</STIME>"
      "<ETIME>2024:1:15:1:9:0</ETIME><Reason>0</Reason></Session>";
  std::string text = "<IPLog><Log_2024_01_14></Log_2024_01_14><Log_2024_01_15>";
  while (text.size() < 2 * DayLogAppender::kMaxMovedTail) text += entry;
  WriteFileText(path, text + "</Log_2024_01_15></IPLog>");
  const std::string victim = dir_ + "/victim";
  WriteFileText(victim, "victim");
  ASSERT_EQ(symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 1, 2), 0);
  }
  struct stat before {}, after {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  const SystemTime now = MakeTime(2024, 1, 15, 12, 0);
  DayLogWriter started(files_);
  ASSERT_TRUE(started.LogSession(MakeRecord("10.9.9.2", "night|lee", 1, MakeTime(2024, 1, 14, 23, 0), now), now));

  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  ASSERT_NE(after.st_ino, before.st_ino) << "not written by a copy";
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(after.st_uid, 1u);
    EXPECT_EQ(after.st_gid, 2u);
  }
  EXPECT_EQ(ReadFileText(victim), "victim");
  EXPECT_FALSE(FileExists(path + ".tmp"));
  std::vector<Session> s = ReadDay(path, "Log_2024_01_14");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].address, "10.9.9.2");
}

// Entries written without a flush are flushed later; a flush that cannot
// open the file (no descriptor left) is a failure, said in the diagnostic
// log, and the file is flushed by the next attempt.
TEST_F(ActivityLog, DeferredFlushThatCannotOpenTheFileFailsAndIsRetried) {
  struct ShortOfDescriptors : PosixLogFiles {
    Status Open(const std::string& path, int flags, mode_t mode, int& fd) override {
      if (full) return Status::FromErrno(EMFILE, "Cannot open " + path);
      return PosixLogFiles::Open(path, flags, mode, fd);
    }
    Status Sync(int fd) override {
      ++syncs;
      return PosixLogFiles::Sync(fd);
    }
    bool full = false;
    int syncs = 0;
  } files;
  DayLogWriter writer(files);
  const SystemTime now = MakeTime(2024, 1, 15, 12, 0);
  LogEvent e;
  e.record = MakeRecord("10.0.0.1", "pc|u", Active, MakeTime(2024, 1, 15, 11, 0), now);
  e.at = now;
  writer.LogBatch({e});  // a new file: saved whole and flushed
  writer.LogBatch({e}, /*flush=*/false);
  const int syncs = files.syncs;
  files.full = true;
  EXPECT_FALSE(writer.FlushBatches());
  EXPECT_FALSE(writer.FlushBatches());
  const std::string diag = ReadFileText(GetDiagLogPath());
  const size_t line = diag.find("Too many open files");
  EXPECT_NE(line, std::string::npos);
  EXPECT_EQ(diag.find("Too many open files", line + 1), std::string::npos) << "one line for the run";
  files.full = false;
  EXPECT_TRUE(writer.FlushBatches());
  EXPECT_EQ(files.syncs, syncs + 1);
  EXPECT_EQ(ReadDay(SessionFile(2024, 1, 15), "Log_2024_01_15").size(), 2u);
}

// After a start the writer learns a day's file from its end, and only in the
// form it writes itself; any other file that a parser reads is loaded whole,
// and either way the file keeps what it held and gains the new entry.
TEST_F(ActivityLog, DayFileIsLearntFromItsEndOnlyInTheServersOwnForm) {
  const std::string e1 =
      "<Session><IP>10.0.0.1</IP><USER>a>b|&lt;c&gt;</USER><STIME>2024:1:15:1:8:0</STIME>"
      "<ETIME>2024:1:15:1:9:0</ETIME><Reason>0</Reason></Session>";
  const std::string day = "<Log_2024_01_15>" + e1 + "</Log_2024_01_15>";
  struct Case {
    const char* what;
    std::string text;
    bool inPlace;
  } cases[] = {
      {"the server's form", "<IPLog>" + day + "</IPLog>", true},
      {"the server's form, another day before", "<IPLog><Log_2024_01_14>" + e1 + "</Log_2024_01_14>" + day + "</IPLog>", true},
      {"a line end after the root", "<IPLog>" + day + "</IPLog>\n", false},
      {"a byte-order mark", "\xEF\xBB\xBF<IPLog>" + day + "</IPLog>", false},
      {"a declaration", "<?xml version=\"1.0\"?><IPLog>" + day + "</IPLog>", false},
      {"a comment in the root", "<IPLog><!-- x -->" + day + "</IPLog>", false},
      {"blanks between the root's children", "<IPLog>\n  " + day + "\n</IPLog>", false},
      {"an attribute", "<IPLog><Log_2024_01_15 n=\"1\">" + e1 + "</Log_2024_01_15></IPLog>", false},
      {"another root", "<Logs>" + day + "</Logs>", false},
  };
  const SystemTime now = MakeTime(2024, 1, 15, 12, 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = dir_ + "/form" + std::to_string(n++) + "/";
    setenv("QUORIN_LOG_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder);
    std::string path = folder + GetSessionLogName(2024, 1, 15);
    WriteFileText(path, c.text);
    struct stat before {}, after {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    DayLogWriter started(files_);
    ASSERT_TRUE(started.LogSession(
        MakeRecord("10.0.0.2", "pc|u", 0, MakeTime(2024, 1, 15, 11, 0), now), now));
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace);
    std::string error;
    EXPECT_TRUE(IsStrictXml(ReadFileText(path), &error)) << error;
    std::vector<Session> s = ReadDay(path, "Log_2024_01_15");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].user, "a>b|<c>");
    EXPECT_EQ(s[1].address, "10.0.0.2");
  }
}

}  // namespace

}  // namespace quorin
