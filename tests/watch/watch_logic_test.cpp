// The console's logic apart from its widgets: the Q listing, status texts and
// row colours, day log rows, the log folder read from real files, the
// navigation items and the two string tables.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <ctime>

#include "date_text.h"
#include "day_log_rows.h"
#include "document_fixture.h"
#include "log_reader.h"
#include "month_log_days.h"
#include "navigation_items.h"
#include "resource_ids.h"
#include "row_colours.h"
#include "seat_client.h"
#include "split_doc.h"
#include "string_table.h"
#include "system_time.h"
#include "temp_env.h"
#include "user_listing.h"

namespace quorin {

namespace {

// A session element exactly as the server writes it: no blanks, no declaration.
QByteArray SessionXml(const char* ip, const char* user, const char* stime, const char* etime, const char* reason) {
  // The pieces are joined without blanks or a declaration, so the reader is tested on the same
  // bytes the server writes.
  QByteArray x = "<Session><IP>" + QByteArray(ip) + "</IP><USER>" + user + "</USER><STIME>" + stime +
                 "</STIME><ETIME>" + etime + "</ETIME>";
  // A null reason leaves out the Reason element; the reader then gives the row the same end type
  // text as reason -1.
  if (reason) x += "<Reason>" + QByteArray(reason) + "</Reason>";
  return x + "</Session>";
}

}  // namespace

// An empty reply, as from a server that cannot be reached, parses to no rows rather than one empty
// row.
TEST(UserListing, EmptyReplyGivesNoRows) { EXPECT_TRUE(ParseUserListing(QString()).empty()); }

TEST(UserListing, TwoRecordsInListingOrder) {
  // Each record is five fields separated by semicolons (address, host|user, instances, status
  // code, start time), and records follow each other in the same list with no other separator.
  const auto rows = ParseUserListing(QStringLiteral(
      "10.0.0.5;PC05|kim;1;0;2024:01:15:01:09:05;10.0.0.7;PC07;2;2;2024:03:05:02:14:07"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].address, "10.0.0.5");
  EXPECT_EQ(rows[0].user, "kim");
  EXPECT_EQ(rows[0].instances, "1");
  EXPECT_EQ(rows[0].status, "Active");
  // The start time reads year:month:day:weekday:hour:minute, so 2024:01:15:01:09:05 skips the 01
  // and gives 15 January 2024 at 09:05 local time.
  EXPECT_EQ(rows[0].start, Local(2024, 1, 15, 9, 5));  // the fourth number is the weekday
  EXPECT_EQ(rows[1].address, "10.0.0.7");
  EXPECT_EQ(rows[1].user, "PC07");  // no bar: the whole text
  EXPECT_EQ(rows[1].instances, "2");
  EXPECT_EQ(rows[1].status, "Terminated");
  EXPECT_EQ(rows[1].start, Local(2024, 3, 5, 14, 7));
}

TEST(UserListing, ListingCutShortKeepsTheRowsItNames) {
  // The second record ends after its user field; it still becomes a row with the address and user
  // it names.
  const auto rows = ParseUserListing(QStringLiteral("10.0.0.5;a|b;1;0;2024:1:2:3:4:5;10.0.0.6;x|y"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].address, "10.0.0.6");
  EXPECT_EQ(rows[1].user, "y");
  EXPECT_FALSE(rows[1].hasStart);
  // A missing status field stays empty, while an empty status code passed to StatusText reads
  // "Active" (see the next test).
  EXPECT_EQ(rows[1].status, "");
}

TEST(UserListing, StatusTextsAndRowColours) {
  struct Case {
    const char* code;
    const char* text;
    QColor colour;
  };
  // Codes are trimmed first, so " 2 " still reads Terminated; any code that is neither 1 nor 2,
  // including 3, "x" and empty, reads Active.
  const Case cases[] = {
      {"0", "Active", QColor(0, 255, 0)},         {"1", "Timed Out", QColor(255, 0, 0)},
      {"2", "Terminated", QColor(232, 224, 248)}, {" 2 ", "Terminated", QColor(232, 224, 248)},
      {"3", "Active", QColor(0, 255, 0)},         {"x", "Active", QColor(0, 255, 0)},
      {"", "Active", QColor(0, 255, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const QString text = StatusText(QString::fromLatin1(c.code));
    EXPECT_EQ(text, QString::fromLatin1(c.text));
    // The colour is looked up from the text just produced, so each case ties a code to its text
    // and its row colour in one step.
    EXPECT_EQ(RowBackground(ListMode::CurrentUsers, 0, text), c.colour);
  }
}

TEST(RowColours, ByModeRowAndStatusText) {
  struct Case {
    ListMode mode;
    int row;
    const char* status;
    QColor colour;
  };
  // In the current users list the colour follows the status text, trimmed and compared without
  // case, with white for any other text; in the day log it alternates by row parity whatever the
  // status; with no list mode it is always white.
  const Case cases[] = {
      {ListMode::CurrentUsers, 3, "  timed out ", QColor(255, 0, 0)},  // trimmed, any case
      {ListMode::CurrentUsers, 0, "Unknown", QColor(255, 255, 255)},
      {ListMode::DayLog, 0, "Active", QColor(252, 203, 180)},
      {ListMode::DayLog, 1, "Active", QColor(179, 250, 253)},
      {ListMode::DayLog, 2, "", QColor(252, 203, 180)},
      {ListMode::None, 1, "Active", QColor(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(RowBackground(c.mode, c.row, QString::fromLatin1(c.status)), c.colour);
  }
}

TEST(TimeText, ListingStartTimesReadLeniently) {
  struct Case {
    const char* text;
    std::time_t expected;
  };
  const Case cases[] = {
      {"2024:01:15:01:09:05", Local(2024, 1, 15, 9, 5)},
      {"2024:1:15:1:9:5", Local(2024, 1, 15, 9, 5)},
      {"2024:1:15:1:9:5:59:7", Local(2024, 1, 15, 9, 5)},  // extra pieces ignored
      {"2024:1:15", Local(2024, 1, 15, 0, 0)},             // missing pieces are 0
      {"2024:1:15:1:x:30", Local(2024, 1, 15, 0, 30)},     // not a number reads 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each time is appended as the fifth field of a one-record listing, so it goes through the
    // same parsing as a real reply.
    const auto rows = ParseUserListing(QStringLiteral("10.0.0.1;a|b;1;0;") + QString::fromLatin1(c.text));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].start, c.expected);
  }
}

TEST(TimeText, DateAndTimeTextCarriesFullYearAndSeconds) {
  // The text follows the locale's format, so only the pieces every format must carry are checked:
  // the four-digit year, the day and seconds after a two-digit minute.
  const QString text = FormatDateTime(Local(2024, 1, 15, 9, 5));
  EXPECT_TRUE(text.contains(QLatin1String("2024"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("15"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("9:05:00"))) << text.toStdString();
  const QString caption = GetDateCaption(2024, 1, 15);
  EXPECT_TRUE(caption.contains(QLatin1String("2024")) && caption.contains(QLatin1String("15")))
      << caption.toStdString();
  // The caption names a date only, so it holds no time separator.
  EXPECT_FALSE(caption.contains(QLatin1Char(':')));
}

TEST(DayLog, EndTypeTexts) {
  struct Case {
    int reason;
    QString text;
  };
  // Only the low byte of the reason counts, so 256 reads as 0 and 0x102 as 2; a low byte outside 0
  // to 3 becomes the single character of that byte, so 0x41 gives "A" and -1 gives U+00FF.
  const Case cases[] = {
      {0, "Closed"},     {1, "Time out"},       {2, "Terminated"},           {3, "Failed"},
      {256, "Closed"},   {0x41, "A"},           {-1, QString(QChar(0xFF))},  {0x102, "Terminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(EndTypeText(c.reason), c.text);
  }
}

TEST(DayLog, RowsAreNewestFirstWithUserPart) {
  std::vector<Session> sessions(3);
  sessions[0] = {"10.0.0.1", 0, "PC01|kim", Local(2024, 1, 15, 8, 0), Local(2024, 1, 15, 9, 0)};
  sessions[1] = {"10.0.0.2", 2, "PC02|lee", Local(2024, 1, 15, 8, 30), Local(2024, 1, 15, 9, 30)};
  sessions[2] = {"10.0.0.3", 3, "PC03", Local(2024, 1, 15, 10, 0), Local(2024, 1, 15, 10, 0)};
  // The rows come out in reverse of the sessions given, which here are in start order, and the
  // user column keeps only the part after the bar.
  const auto rows = BuildDayLogRows(sessions);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].address, "10.0.0.3");
  EXPECT_EQ(rows[0].user, "PC03");
  EXPECT_EQ(rows[0].endType, "Failed");
  EXPECT_EQ(rows[1].user, "lee");
  EXPECT_EQ(rows[1].endType, "Terminated");
  EXPECT_EQ(rows[2].user, "kim");
  EXPECT_EQ(rows[2].start, Local(2024, 1, 15, 8, 0));
  EXPECT_EQ(rows[2].end, Local(2024, 1, 15, 9, 0));
}

TEST(DayLog, DayNames) {
  int y = 0, m = 0, d = 0;
  // Only names of the form Log_yyyy_mm_dd are day names; usage log names and names without month
  // and day are refused.
  EXPECT_TRUE(ParseDayName(QStringLiteral("Log_2024_01_15"), y, m, d));
  // Packing the three numbers into one lets a single comparison check them: 2024, 1, 15 gives
  // 20240115.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240115);
  EXPECT_FALSE(ParseDayName(QStringLiteral("Usage_2024_01_15"), y, m, d));
  EXPECT_FALSE(ParseDayName(QStringLiteral("Log_2024"), y, m, d));
}

// The document over the real log folder (and no seat server).
class LogFolderTest : public ::testing::Test {
 protected:
  // Every request gets an empty reply, so only the log folder can give the document anything.
  class NoServer : public SeatClient {
   public:
    QString Send(RequestCode, const QString&) override { return QString(); }
  };

  void SetUp() override {
    QDir dir(TestLogFolder());
    // The folder is emptied before each test, so files written by one test never reach another's
    // month listing.
    for (const QString& f : dir.entryList(QDir::Files)) dir.remove(f);
  }
  static void Write(const char* name, const QByteArray& body) {
    ASSERT_TRUE(WriteTextFile(TestLogFolder() + QString::fromLatin1(name), body));
  }

  // The document reads real files from the test log folder through FolderLogReader.
  CSplitDoc doc{std::make_unique<NoServer>(), std::make_unique<FolderLogReader>()};
};

TEST_F(LogFolderTest, DayLogReadsTheFileOfTheDayNewestFirst) {
  Write("SeatWardenLog20240115.xml",
        "<IPLog><Log_2024_01_15>" + SessionXml("10.0.0.1", "PC01|kim", "2024:1:15:1:8:0", "2024:1:15:1:9:0", "0") +
            SessionXml("10.0.0.2", "PC02|lee", "2024:1:15:1:8:5", "2024:1:15:1:9:5", "1") +
            SessionXml("10.0.0.3", "PC03|park", "2024:1:15:1:9:0", "2024:1:15:1:9:10", nullptr) +
            "</Log_2024_01_15></IPLog>");
  // A day name is read from the file of that date, here SeatWardenLog20240115.xml, and from its
  // element of the same name.
  ASSERT_TRUE(doc.FetchDayLog(QStringLiteral("Log_2024_01_15")));
  const std::vector<DayLogRow>& rows = doc.DayLog();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].address, "10.0.0.3");
  EXPECT_EQ(rows[0].endType, QString(QChar(0xFF)));  // no Reason element
  EXPECT_EQ(rows[1].endType, "Time out");
  EXPECT_EQ(rows[2].user, "kim");
  EXPECT_EQ(rows[2].start, Local(2024, 1, 15, 8, 0));

  // Missing file, missing day element: no rows.
  EXPECT_FALSE(doc.FetchDayLog(QStringLiteral("Log_2024_01_16")));
  EXPECT_TRUE(doc.DayLog().empty());
  // The 17th's file exists but holds only the 16th's element, so finding the file is not enough:
  // the element named after the day must be in it.
  Write("SeatWardenLog20240117.xml", "<IPLog><Log_2024_01_16></Log_2024_01_16></IPLog>");
  EXPECT_FALSE(doc.FetchDayLog(QStringLiteral("Log_2024_01_17")));
  EXPECT_TRUE(doc.DayLog().empty());
}

TEST_F(LogFolderTest, MonthDaysAreListedOnceFromEveryReadableFileOfTheMonth) {
  Write("SeatWardenLog20240114.xml",
        "<IPLog><Log_2024_01_14>" + SessionXml("a", "b", "2024:1:14:0:8:0", "2024:1:14:0:9:0", "0") +
            "</Log_2024_01_14></IPLog>");
  // A session that ran past midnight: the 15th's file holds the 14th's element too.
  Write("SeatWardenLog20240115.xml",
        "<IPLog>\n  <Log_2024_01_14>" + SessionXml("a", "b", "2024:1:14:0:23:50", "2024:1:15:1:0:10", "0") +
            "</Log_2024_01_14>\n  <Log_2024_01_15>" +
            SessionXml("c", "d", "2024:1:15:1:8:0", "2024:1:15:1:9:0", "0") + "</Log_2024_01_15>\n</IPLog>\n");
  // An element whose name differs only in case is not listed a second time.
  Write("SeatWardenLog20240116.xml", "<IPLog><log_2024_01_14></log_2024_01_14></IPLog>");  // same name, other case
  // The file ends inside its elements, so it cannot be read as a whole document.
  Write("SeatWardenLog20240117.xml", "<IPLog><Log_2024_01_17>");                         // cannot be read whole
  Write("SeatWardenLog20240201.xml", "<IPLog><Log_2024_02_01></Log_2024_02_01></IPLog>");  // other month
  // The usage log has another prefix and falls outside the pattern, although its date is in
  // January.
  Write("SeatWardenUsageLog20240118.xml", "<IPLog><Licences>10</Licences><Usage_2024_01_18></Usage_2024_01_18></IPLog>");

  const int n = doc.FetchMonthLogDays(LogMonth{2024, 1});
  const QStringList days = doc.MonthLogDays();
  // The torn file may be read up to its last whole element; it then adds its own day.
  QStringList expected{QStringLiteral("Log_2024_01_14"), QStringLiteral("Log_2024_01_15")};
  // Whether the torn file gives its day depends on how far the reader gets before the break, so
  // both outcomes are accepted.
  if (days.size() == 3) expected << QStringLiteral("Log_2024_01_17");
  EXPECT_EQ(days, expected);
  // The count returned equals the number of days listed.
  EXPECT_EQ(n, days.size());

  // No file of December 2023 exists, so the count is 0.
  EXPECT_EQ(doc.FetchMonthLogDays(LogMonth{2023, 12}), 0);
}

TEST_F(LogFolderTest, MissingFolderGivesNothing) {
  // The log folder is taken from QUORIN_LOG_DIR; the saved value is put back so that later tests
  // read the test folder again.
  const QByteArray saved = qgetenv("QUORIN_LOG_DIR");
  qputenv("QUORIN_LOG_DIR", QByteArray(TestLogFolder().toLocal8Bit() + "no-such-folder/"));
  EXPECT_EQ(doc.FetchMonthLogDays(LogMonth{2024, 1}), 0);
  EXPECT_FALSE(doc.FetchDayLog(QStringLiteral("Log_2024_01_15")));
  qputenv("QUORIN_LOG_DIR", saved);
}

TEST_F(LogFolderTest, ReaderListsByPatternAndReadsEveryDayOnce) {
  Write("SeatWardenLog20240115.xml",
        "<IPLog><Log_2024_01_14>" + SessionXml("a", "b", "2024:1:14:0:23:50", "2024:1:15:1:0:10", "3") +
            "</Log_2024_01_14><Log_2024_01_15></Log_2024_01_15><Log_2024_01_14></Log_2024_01_14></IPLog>");
  Write("SeatWardenLog20240103.xml", "<IPLog></IPLog>");
  Write("SeatWardenUsageLog20240115.xml", "<IPLog></IPLog>");
  FolderLogReader reader;
  // Only files matching the wildcard are listed, in name order; the usage log falls outside the
  // pattern.
  EXPECT_EQ(reader.ListFiles("SeatWardenLog202401*.xml"),
            (std::vector<std::string>{"SeatWardenLog20240103.xml", "SeatWardenLog20240115.xml"}));
  std::vector<SessionLogDay> days;
  ASSERT_TRUE(reader.ReadSessionLog("SeatWardenLog20240115.xml", days));
  // The second Log_2024_01_14 element is skipped, so the first one, with its session, is the one
  // kept.
  ASSERT_EQ(days.size(), 2u);  // an element name met twice is read once
  EXPECT_EQ(days[0].name, "Log_2024_01_14");
  ASSERT_EQ(days[0].sessions.size(), 1u);
  EXPECT_EQ(days[0].sessions[0].reason, 3);
  EXPECT_EQ(days[1].name, "Log_2024_01_15");
  EXPECT_TRUE(days[1].sessions.empty());
  // A file that does not exist returns false and clears the vector, which still held two days from
  // the read before.
  EXPECT_FALSE(reader.ReadSessionLog("SeatWardenLog20240116.xml", days));
  EXPECT_TRUE(days.empty());
}

TEST(MonthLogDays, MergeComparesWithoutCase) {
  QStringList list{QStringLiteral("Log_2024_01_02")};
  // Names already present, compared without case, are not added again, and repeats in the new list
  // are added once, in the order given.
  MergeDayNames(list, {"log_2024_01_02", "Log_2024_01_01", "Log_2024_01_01", "Log_2024_01_03"});
  EXPECT_EQ(list, (QStringList{"Log_2024_01_02", "Log_2024_01_01", "Log_2024_01_03"}));
}

TEST(MonthLogDays, MonthFollowsTheLocalDateAtTheTurnOfTheMonth) {
  // Files are named after the local date, so the month listed must be the
  // local one even while universal time is still in the old month (and the
  // other way round west of Greenwich).
  const char* saved = std::getenv("TZ");
  // TZ is copied before the test changes it, since the pointer from getenv may not stay valid once
  // the variable is set again.
  const std::string savedTz = saved ? saved : "";
  struct Case {
    const char* tz;
    std::time_t utc;
    LogMonth expected;
  };
  const std::time_t jan31noonUtc = 1706702400;  // 2024-01-31 12:00:00 UTC
  const std::time_t feb1hour2Utc = 1706752800;  // 2024-02-01 02:00:00 UTC
  // POSIX TZ offsets count the other way round, so "UTC-14" is 14 hours ahead of universal time
  // and "UTC+5" 5 hours behind it.
  const Case cases[] = {
      {"UTC-14", jan31noonUtc, {2024, 2}},  // local 2024-02-01 02:00
      {"UTC+5", feb1hour2Utc, {2024, 1}},   // local 2024-01-31 21:00
      {"UTC0", feb1hour2Utc, {2024, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    // tzset makes the local time conversion read the new TZ; without it the old zone could still
    // be used.
    tzset();
    const LogMonth m = LogMonthAt(c.utc);
    EXPECT_EQ(m.year, c.expected.year);
    EXPECT_EQ(m.month, c.expected.month);
  }
  // TZ is restored, or removed if it was unset, so the other tests run in the zone they started
  // in.
  if (saved)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Navigation, TreeHoldsEveryItemInOrder) {
  // Day names are placed under the logs item in the order given, without sorting.
  const NavigationNode root = BuildNavigationTree({QStringLiteral("Log_2024_01_15"), QStringLiteral("Log_2024_01_14")});
  EXPECT_EQ(root.label, "Localhost");
  ASSERT_EQ(root.children.size(), 4u);
  EXPECT_EQ(root.children[0].label, "Server Management");
  EXPECT_TRUE(root.children[0].children.empty());
  EXPECT_EQ(root.children[1].label, "Watch");
  ASSERT_EQ(root.children[1].children.size(), 3u);
  EXPECT_EQ(root.children[1].children[0].label, "Current Users");
  EXPECT_EQ(root.children[1].children[1].label, "License Status");
  EXPECT_EQ(root.children[1].children[2].label, "License Usage Graph<For Today>");
  EXPECT_EQ(root.children[2].label, "Logs <For Current Month>");
  ASSERT_EQ(root.children[2].children.size(), 2u);
  EXPECT_EQ(root.children[2].children[0].label, "Log_2024_01_15");  // order given, not sorted
  EXPECT_EQ(root.children[3].label, "Reports");
  ASSERT_EQ(root.children[3].children.size(), 2u);
  EXPECT_EQ(root.children[3].children[0].label, "Usage");
  EXPECT_EQ(root.children[3].children[1].label, "Usage Graph...");
}

TEST(Navigation, EveryItemCarriesItsAction) {
  using A = ItemAction;
  // "Notes" is not a day element's name, so its node gets no action while still appearing in the
  // tree.
  const NavigationNode root = BuildNavigationTree({QStringLiteral("Log_2024_01_15"), QStringLiteral("Notes")});
  EXPECT_EQ(root.action, A::None);
  const std::vector<std::pair<const NavigationNode*, ItemAction>> expected = {
      {&root.children[0], A::ServerPanel},
      {&root.children[1], A::None},
      {&root.children[1].children[0], A::CurrentUsers},
      {&root.children[1].children[1], A::SeatStatus},
      {&root.children[1].children[2], A::UsageGraphToday},
      {&root.children[2], A::RefreshLogDays},
      {&root.children[2].children[0], A::DayLog},
      {&root.children[2].children[1], A::None},  // not a day element's name
      {&root.children[3], A::None},
      {&root.children[3].children[0], A::UsageReport},
      {&root.children[3].children[1], A::UsageGraphDate},
  };
  for (const auto& [node, action] : expected) {
    SCOPED_TRACE(node->label.toStdString());
    EXPECT_EQ(node->action, action);
  }
  // Any label starting with "Log_" in exactly that case gets the day log action, even "Log_"
  // alone; "log_" in lower case gets none.
  EXPECT_EQ(DayLogNode(QStringLiteral("Log_")).action, A::DayLog);
  EXPECT_EQ(DayLogNode(QStringLiteral("log_2024_01_15")).action, A::None);
}

TEST(StringTables, BothLanguagesHoldTheSameIds) {
  // Every id the shell and the lists use must exist in both languages' string tables; a gap would
  // leave one language without that text.
  const int ids[] = {ids::kCmdHelp,         ids::kCmdWebPage,     ids::kLocalhost,      ids::kServerManagement,
                     ids::kWatch,           ids::kCurrentUsers,   ids::kLicenseStatus,  ids::kUsageGraphToday,
                     ids::kLogsCurrentMonth, ids::kReports,       ids::kUsage,          ids::kUsageGraphDate,
                     ids::kQuitWhileAutoRestart, ids::kColAddress, ids::kColUserName,   ids::kColInstances,
                     ids::kColStatus,       ids::kColStartTime,   ids::kColEndTime,     ids::kColEndType,
                     ids::kAppName};
  for (int id : ids) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(FindText(UiLanguage::English, TextTable::Strings, id).has_value());
    EXPECT_TRUE(FindText(UiLanguage::Korean, TextTable::Strings, id).has_value());
  }
  const int menu[] = {ids::kCmdExit, ids::kMenuHelpPopup, ids::kCmdHelp, ids::kCmdWebPage, ids::kCmdAbout,
                      ids::kCmdStopClient};
  for (int id : menu) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(FindText(UiLanguage::English, TextTable::Menu, id).has_value());
    EXPECT_TRUE(FindText(UiLanguage::Korean, TextTable::Menu, id).has_value());
  }
}

TEST(StringTables, KoreanTexts) {
  struct Case {
    TextTable table;
    int id;
    const char* text;
  };
  const Case cases[] = {
      {TextTable::Strings, ids::kLocalhost, "로컬 호스트"},
      {TextTable::Strings, ids::kUsageGraphToday, "라이센스 사용량 그래프<오늘>"},
      {TextTable::Strings, ids::kLogsCurrentMonth, "로그 <이번 달>"},
      {TextTable::Strings, ids::kUsageGraphDate, "사용량 그래프 ..."},
      {TextTable::Strings, ids::kQuitWhileAutoRestart, "자동 재시작 모드가 작동 중입니다. 종료 하시겠습니까?"},
      {TextTable::Strings, ids::kColInstances, "Quorin 사용"},
      {TextTable::Strings, ids::kColEndType, "종료 유형"},
      {TextTable::Strings, ids::kAppName, "Quorin Watch"},
      {TextTable::Strings, ids::kCmdHelp, "도움말 파일을 엽니다."},
      {TextTable::Menu, ids::kCmdExit, "종료(&X)"},
      {TextTable::Menu, ids::kCmdWebPage, "Quorin 웹페이지(&W)"},
      {TextTable::Menu, ids::kCmdAbout, "Watch 정보(&A)..."},
      {TextTable::Menu, ids::kCmdStopClient, "클라이언트 중지"},
      {TextTable::Dialog, DialogTextId(ids::kAboutBox, kDialogTitle), "Quorin 네트워크 라이선스 관리"},
      {TextTable::Dialog, DialogTextId(ids::kAboutBox, ids::kAboutVersionText), "Quorin 네트워크 라이선스 관리, 버전"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // value_or turns a missing id into an empty text, so the comparison fails for it instead of
    // throwing.
    EXPECT_EQ(FindText(UiLanguage::Korean, c.table, c.id).value_or(QString()), QString::fromUtf8(c.text));
  }
}

TEST(StringTables, MissingIdGivesTheEnglishDefault) {
  EXPECT_FALSE(FindText(UiLanguage::Korean, TextTable::Strings, 1).has_value());
  // LoadText gives the text passed to it when the id is found in no table.
  EXPECT_EQ(LoadText(1, QStringLiteral("Fallback")), "Fallback");
}

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  // The test environment is prepared before any test is registered or run.
  PrepareTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
