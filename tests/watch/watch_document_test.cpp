// The console's document against fake sources: what it asks the seat server
// and the logs, and what it holds and signals afterwards.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "document_fixture.h"

namespace quorin {

namespace {

using Request = std::pair<QString, QString>;

class DocumentTest : public ::testing::Test, public DocumentOverFakes {};

}  // namespace

TEST_F(DocumentTest, CurrentUsersHoldTheListingRows) {
  QSignalSpy changed(doc.get(), &CSplitDoc::CurrentUsersChanged);
  server->replies[RequestCode::Listing] =
      QStringLiteral("10.0.0.5;PC05|kim;2;1;2024:01:15:01:09:05;10.0.0.7;PC07;1;2;2024:03:05:02:14:07");
  ASSERT_TRUE(doc->FetchCurrentUsers());
  EXPECT_EQ(server->sent, (std::vector<Request>{{"Q", ""}}));
  EXPECT_EQ(changed.count(), 1);
  const std::vector<UserRow>& rows = doc->CurrentUsers();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].address, "10.0.0.5");
  EXPECT_EQ(rows[0].user, "kim");
  EXPECT_EQ(rows[0].instances, "2");
  EXPECT_EQ(rows[0].status, "Timed Out");
  EXPECT_EQ(rows[0].start, Local(2024, 1, 15, 9, 5));
  EXPECT_EQ(rows[1].user, "PC07");
  EXPECT_EQ(rows[1].status, "Terminated");

  // A server that cannot be reached leaves no rows, and the views are told.
  server->replies.clear();
  ASSERT_TRUE(doc->FetchCurrentUsers());
  EXPECT_TRUE(doc->CurrentUsers().empty());
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(DocumentTest, StopClientsStopsEachInOrderThenFetches) {
  QSignalSpy changed(doc.get(), &CSplitDoc::CurrentUsersChanged);
  server->replies[RequestCode::Listing] = QStringLiteral("10.0.0.2;B|b;1;0;2024:1:2:3:4:5");
  ASSERT_TRUE(doc->StopClients({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.3")}));
  EXPECT_EQ(server->sent, (std::vector<Request>{{"T", "10.0.0.1"}, {"T", "10.0.0.3"}, {"Q", ""}}));
  EXPECT_EQ(doc->CurrentUsers().size(), 1u);
  EXPECT_EQ(changed.count(), 1);

  // Nothing selected: only the listing.
  server->sent.clear();
  ASSERT_TRUE(doc->StopClients({}));
  EXPECT_EQ(server->sent, (std::vector<Request>{{"Q", ""}}));
}

TEST_F(DocumentTest, NoSecondRequestWhileOneIsUnderWay) {
  // A refresh that comes due while a request shows its error box must not
  // start another request (and another box).
  QSignalSpy changed(doc.get(), &CSplitDoc::CurrentUsersChanged);
  bool nestedFetch = true, nestedStop = true;
  server->duringSend = [&] {
    EXPECT_TRUE(doc->Busy());
    nestedFetch = doc->FetchCurrentUsers();
    nestedStop = doc->StopClients({QStringLiteral("10.0.0.9")});
  };
  ASSERT_TRUE(doc->StopClients({QStringLiteral("10.0.0.1")}));
  EXPECT_FALSE(nestedFetch);
  EXPECT_FALSE(nestedStop);
  EXPECT_EQ(server->sent, (std::vector<Request>{{"T", "10.0.0.1"}, {"Q", ""}}));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(doc->Busy());
  server->duringSend = nullptr;
  EXPECT_TRUE(doc->FetchCurrentUsers());
}

TEST_F(DocumentTest, DayLogReadsTheDaysFileNewestFirst) {
  QSignalSpy changed(doc.get(), &CSplitDoc::DayLogChanged);
  const Session a{"10.0.0.1", 0, "PC01|kim", Local(2024, 1, 15, 8, 0), Local(2024, 1, 15, 9, 0)};
  const Session b{"10.0.0.2", 1, "PC02|lee", Local(2024, 1, 15, 8, 5), Local(2024, 1, 15, 9, 5)};
  const Session c{"10.0.0.3", -1, "PC03", Local(2024, 1, 15, 9, 0), Local(2024, 1, 15, 9, 10)};
  const Session late{"10.0.0.4", 2, "PC04|choi", Local(2024, 1, 14, 23, 0), Local(2024, 1, 15, 0, 10)};
  folder->sessionLogs["SeatWardenLog20240115.xml"] =
      std::vector<SessionLogDay>{{"Log_2024_01_14", {late}}, {"Log_2024_01_15", {a, b, c}}};
  folder->sessionLogs["SeatWardenLog20240116.xml"] = std::vector<SessionLogDay>{{"Log_2024_01_15", {late}}};

  ASSERT_TRUE(doc->FetchDayLog(QStringLiteral("Log_2024_01_15")));
  EXPECT_EQ(folder->reads, (std::vector<std::string>{"SeatWardenLog20240115.xml"}));
  EXPECT_EQ(doc->DayLogName(), "Log_2024_01_15");
  const std::vector<DayLogRow>& rows = doc->DayLog();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].address, "10.0.0.3");
  EXPECT_EQ(rows[0].user, "PC03");
  EXPECT_EQ(rows[0].endType, QString(QChar(0xFF)));  // no Reason
  EXPECT_EQ(rows[1].user, "lee");
  EXPECT_EQ(rows[1].endType, "Time out");
  EXPECT_EQ(rows[2].user, "kim");
  EXPECT_EQ(rows[2].endType, "Closed");
  EXPECT_EQ(rows[2].start, Local(2024, 1, 15, 8, 0));
  EXPECT_EQ(rows[2].end, Local(2024, 1, 15, 9, 0));
  EXPECT_EQ(changed.count(), 1);

  // The 14th's file does not exist, though the 15th's holds a session of it.
  EXPECT_FALSE(doc->FetchDayLog(QStringLiteral("Log_2024_01_14")));
  EXPECT_TRUE(doc->DayLog().empty());
  // A file without that day element, an unreadable file, a name that is no
  // day: no rows, and the views are told each time.
  folder->sessionLogs["SeatWardenLog20240117.xml"] = std::vector<SessionLogDay>{{"Log_2024_01_16", {a}}};
  folder->sessionLogs["SeatWardenLog20240118.xml"] = std::nullopt;
  for (const char* name : {"Log_2024_01_17", "Log_2024_01_18", "Usage_2024_01_15"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(doc->FetchDayLog(QString::fromLatin1(name)));
    EXPECT_TRUE(doc->DayLog().empty());
    EXPECT_EQ(doc->DayLogName(), QString::fromLatin1(name));
  }
  EXPECT_EQ(changed.count(), 5);
  EXPECT_TRUE(server->sent.empty());  // logs never ask the server
}

TEST_F(DocumentTest, MonthDaysOnceFromEveryReadableFileOfTheMonth) {
  folder->sessionLogs["SeatWardenLog20240114.xml"] = std::vector<SessionLogDay>{{"Log_2024_01_14", {}}};
  folder->sessionLogs["SeatWardenLog20240115.xml"] =
      std::vector<SessionLogDay>{{"Log_2024_01_14", {}}, {"Log_2024_01_15", {}}};
  folder->sessionLogs["SeatWardenLog20240116.xml"] = std::vector<SessionLogDay>{{"log_2024_01_14", {}}};
  folder->sessionLogs["SeatWardenLog20240117.xml"] = std::nullopt;
  folder->sessionLogs["SeatWardenLog20240201.xml"] = std::vector<SessionLogDay>{{"Log_2024_02_01", {}}};
  folder->sessionLogs["SeatWardenUsageLog20240118.xml"] = std::vector<SessionLogDay>{{"Usage_2024_01_18", {}}};

  EXPECT_EQ(doc->FetchMonthLogDays(LogMonth{2024, 1}), 2);
  EXPECT_EQ(doc->MonthLogDays(), (QStringList{"Log_2024_01_14", "Log_2024_01_15"}));
  EXPECT_EQ(folder->reads, (std::vector<std::string>{"SeatWardenLog20240114.xml", "SeatWardenLog20240115.xml",
                                                     "SeatWardenLog20240116.xml", "SeatWardenLog20240117.xml"}));
  EXPECT_EQ(doc->FetchMonthLogDays(LogMonth{2023, 12}), 0);
  EXPECT_TRUE(doc->MonthLogDays().isEmpty());
}

// The report the report view shows: nothing when it opens, the whole result
// after a fetch, its totals alone once the filter withdraws the rows; a
// cancelled fetch changes nothing. The exports take exactly the rows shown.
TEST_F(DocumentTest, UsageReportShownWholeThenTotalsOnlyAndExportedAsShown) {
  const std::time_t from = Local(2024, 1, 15, 0, 0), to = Local(2024, 1, 15, 23, 59) + 59;
  folder->sessionLogs["SeatWardenLog20240115.xml"] = std::vector<SessionLogDay>{
      {"Log_2024_01_15",
       {{"10.0.0.9", 0, "PC-09|lee", Local(2024, 1, 15, 9, 0), Local(2024, 1, 15, 10, 30)},
        {"10.0.0.10", 3, "PC-10|kim", Local(2024, 1, 15, 11, 0), Local(2024, 1, 15, 11, 0)}}}};
  QSignalSpy changed(doc.get(), &CSplitDoc::UsageReportChanged);
  using Shown = CSplitDoc::ReportShown;

  doc->NewUsageReport();
  EXPECT_EQ(doc->UsageReportShown(), Shown::Nothing);
  EXPECT_TRUE(doc->UsageReportRows().empty());
  EXPECT_EQ(doc->UsageReportTotals().attempts, "");
  EXPECT_EQ(doc->UsageReportTotals().percentage, "");

  ASSERT_EQ(doc->FetchUsageReport({"10.0.0.10", "10.0.0.9"}, from, to), ReportStatus::Ok);
  EXPECT_EQ(doc->UsageReportShown(), Shown::Whole);
  ASSERT_EQ(doc->UsageReportRows().size(), 2u);
  EXPECT_EQ(doc->UsageReportRows()[0],
            (ReportRowText{"10.0.0.10", "kim", "0 Hours and 0 Minutes", "1", "1", "100.00"}));
  EXPECT_EQ(doc->UsageReportRows()[1], (ReportRowText{"10.0.0.9", "lee", "1 Hours and 30 Minutes", "1", "0", "0.00"}));
  EXPECT_EQ(doc->UsageReportTotals().attempts, "2");
  EXPECT_EQ(doc->UsageReportTotals().percentage, "50.00  %");
  ReportExport exported = doc->UsageReportExport(from, to);
  EXPECT_EQ(exported.from, from);
  EXPECT_EQ(exported.to, to);
  ASSERT_EQ(exported.rows.size(), 2u);
  EXPECT_EQ(exported.rows[1], (ReportExportRow{"10.0.0.9", "lee", "1 Hours and 30 Minutes", "1", "0"}));

  // A change of filter withdraws the rows; the totals and the result stay.
  doc->WithdrawUsageReportRows();
  EXPECT_EQ(doc->UsageReportShown(), Shown::TotalsOnly);
  EXPECT_TRUE(doc->UsageReportRows().empty());
  EXPECT_TRUE(doc->UsageReportExport(from, to).rows.empty());
  EXPECT_EQ(doc->UsageReportTotals().attempts, "2");
  EXPECT_EQ(doc->UsageReportResult().rows.size(), 2u);

  // A cancelled reading neither shows nor signals anything.
  const int signalled = changed.count();
  doc->SetReportRunner([](const CSplitDoc::ReportWork& work) { return work([](size_t, size_t) { return false; }); });
  EXPECT_EQ(doc->FetchUsageReport({"10.0.0.9"}, from, to), ReportStatus::Cancelled);
  EXPECT_EQ(changed.count(), signalled);
  EXPECT_EQ(doc->UsageReportShown(), Shown::TotalsOnly);
  EXPECT_EQ(doc->UsageReportResult().rows.size(), 2u);

  // The runner runs every reading of the logs; the next view starts blank.
  int runs = 0;
  doc->SetReportRunner([&](const CSplitDoc::ReportWork& work) {
    ++runs;
    return work(ReportProgress());
  });
  ASSERT_EQ(doc->FetchUsageReport({"10.0.0.9"}, from, to), ReportStatus::Ok);
  ASSERT_EQ(doc->FetchLogAddresses(true), ReportStatus::Ok);
  EXPECT_EQ(doc->LogAddresses(), QStringList{"10.0.0.10"});
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(doc->UsageReportRows().size(), 1u);
  doc->NewUsageReport();
  EXPECT_TRUE(doc->UsageReportRows().empty());
  EXPECT_EQ(doc->UsageReportTotals().attempts, "");
  EXPECT_EQ(changed.count(), 5);  // new, fetch, withdraw, fetch, new
}

// The month's days and the report's user lists reach their panes by
// signals like everything else: one after every fetch that ran, none for a
// cancelled reading or a request not sent while another runs.
TEST_F(DocumentTest, MonthDaysAndUserListsAreSignalled) {
  QSignalSpy days(doc.get(), &CSplitDoc::MonthLogDaysChanged);
  QSignalSpy logged(doc.get(), &CSplitDoc::LogAddressesChanged);
  QSignalSpy current(doc.get(), &CSplitDoc::CurrentAddressesChanged);
  folder->sessionLogs["SeatWardenLog20240115.xml"] =
      std::vector<SessionLogDay>{{"Log_2024_01_15", {{"10.0.0.9", 3, "PC-09|lee", 1, 1}}}};
  server->replies[RequestCode::Listing] = QStringLiteral("10.0.0.7;WS-7|alice;1;0;2024:1:2:3:4:5");

  EXPECT_EQ(doc->FetchMonthLogDays(LogMonth{2023, 12}), 0);
  EXPECT_EQ(days.count(), 1);
  ASSERT_EQ(doc->FetchLogAddresses(true), ReportStatus::Ok);
  EXPECT_EQ(logged.count(), 1);
  EXPECT_EQ(doc->LogAddresses(), QStringList{"10.0.0.9"});
  ASSERT_TRUE(doc->FetchCurrentAddresses());
  EXPECT_EQ(current.count(), 1);
  EXPECT_EQ(doc->CurrentAddresses(), QStringList{"10.0.0.7"});

  doc->SetReportRunner([](const CSplitDoc::ReportWork& work) { return work([](size_t, size_t) { return false; }); });
  EXPECT_EQ(doc->FetchLogAddresses(false), ReportStatus::Cancelled);
  EXPECT_EQ(logged.count(), 1);
  EXPECT_EQ(doc->LogAddresses(), QStringList{"10.0.0.9"});
  server->duringSend = [&] { EXPECT_FALSE(doc->FetchCurrentAddresses()); };
  ASSERT_TRUE(doc->FetchCurrentAddresses());
  EXPECT_EQ(current.count(), 2);
}

}  // namespace quorin
