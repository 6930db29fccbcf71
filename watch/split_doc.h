// CSplitDoc: what the console shows, fetched in one place.
//
// Every view of the right pane and the navigation pane are attached to the
// one document of the main window. The document reaches the seat server only
// through its SeatClient and the log folder only through its LogReader; it
// holds the result of the last fetch of each kind and tells the views by a
// signal when that result has been replaced. Views render what the document
// holds and never fetch by themselves.
//
// Each kind of content has the same shape: a Fetch... operation that asks
// the server or reads the logs, an accessor for what it holds, and a
// ...Changed signal emitted after every fetch that ran (also when it found
// nothing). The views and panels render in their slots for these signals.
//
// A request to the seat server may show a message box; while one request
// runs, a second one (from a refresh timer firing under that box) is not
// started and its fetch returns false, so boxes never pile up.
//
// Lives as long as the main window; single-threaded (the GUI thread).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "day_log_rows.h"
#include "month_log_days.h"
#include "report_export.h"
#include "report_table.h"
#include "usage_day.h"
#include "usage_report.h"
#include "user_listing.h"

namespace quorin {

class LogReader;
class SeatClient;

class CSplitDoc : public QObject {
  Q_OBJECT
 public:
  // The program's document is made by CreateConsoleDocument (split_app.h).
  CSplitDoc(std::unique_ptr<SeatClient> seats, std::unique_ptr<LogReader> logs, QObject* parent = nullptr);
  ~CSplitDoc() override;

  // True while a request to the seat server runs.
  bool Busy() const { return busy_; }

  // ---- Current users: the Q listing --------------------------------------

  // Asks the server for its listing and holds its rows (none when the
  // server cannot be reached). False, nothing asked, while Busy.
  bool FetchCurrentUsers();
  // Stops the workstations at `addresses` (T each, in order), then fetches
  // the current users. False, nothing sent, while Busy.
  bool StopClients(const QStringList& addresses);
  const std::vector<UserRow>& CurrentUsers() const { return currentUsers_; }

  // ---- A day of the session log -------------------------------------------

  // Reads the sessions of day element `dayName` ("Log_2024_01_15") from the
  // session log of that date and holds them, newest first. False, with no
  // rows, when the name, the file or the day element cannot be read.
  bool FetchDayLog(const QString& dayName);
  const QString& DayLogName() const { return dayLogName_; }
  const std::vector<DayLogRow>& DayLog() const { return dayLog_; }

  // ---- The month's days ----------------------------------------------------

  // Day element names of every readable session log of `month` (files in
  // name order, elements in document order, each name once without regard
  // to case). Returns their number; emits MonthLogDaysChanged.
  int FetchMonthLogDays(LogMonth month);
  const QStringList& MonthLogDays() const { return monthLogDays_; }

  // ---- The seat status: the U reply ---------------------------------------

  // Asks the server for its status and holds the reply ("free|capacity"; the
  // empty text when the server cannot be reached). False, nothing asked,
  // while Busy.
  bool FetchSeatStatus();
  const QString& SeatStatus() const { return seatStatus_; }

  // ---- A day's usage --------------------------------------------------------

  // Reads the usage log of the date once and holds its capacity and
  // samples. Returns whether the day has a readable usage log.
  bool FetchUsageDay(int year, int month, int day);
  const UsageDay& UsageOfDay() const { return usageDay_; }

  // ---- The usage report ------------------------------------------------------

  // Reading the logs for a report can take long. The report's fetches hand
  // their work to the runner, which runs it (the console on a worker thread,
  // showing progress with a Cancel button, while the window keeps
  // repainting) and returns its status; without a runner the work runs
  // here. The work touches only the LogReader; what the document holds
  // changes on this thread.
  using ReportWork = std::function<ReportStatus(const ReportProgress&)>;
  using ReportRunner = std::function<ReportStatus(const ReportWork&)>;
  void SetReportRunner(ReportRunner run);

  // How much of the held report the report view shows: nothing (the view
  // has just opened), the whole result, or its totals alone (the filter has
  // changed since the result came: its rows are withdrawn, the totals stay).
  enum class ReportShown { Nothing, Whole, TotalsOnly };

  // A report view opens: nothing of a previous result is shown.
  void NewUsageReport();
  // The report of `users` over the sessions that started from `from` to
  // `to` (usage_report.h), held and shown whole. A cancelled fetch keeps
  // what was held and shown and emits nothing.
  ReportStatus FetchUsageReport(const QStringList& users, std::time_t from, std::time_t to);
  // The rows of the result shown are withdrawn; its totals stay.
  void WithdrawUsageReportRows();
  ReportShown UsageReportShown() const { return reportShown_; }
  // The last result fetched, whatever is shown of it.
  const UsageReport& UsageReportResult() const { return usageReport_; }
  // The six texts of each row the report table shows (none unless the
  // result is shown whole), in the console's language.
  const std::vector<ReportRowText>& UsageReportRows() const;
  // The totals panel's three texts; empty while nothing is shown.
  ReportTotalsText UsageReportTotals() const;
  // What an export of the table writes: the first five texts of each row
  // shown, under the range `from` to `to`.
  ReportExport UsageReportExport(std::time_t from, std::time_t to) const;

  // Every address of the session logs ("All Users"), or every address ever
  // refused a seat ("Failed Users"), sorted as the user list sorts. A
  // cancelled reading keeps the previous list and emits nothing.
  ReportStatus FetchLogAddresses(bool refusedOnly);
  const QStringList& LogAddresses() const { return logAddresses_; }

  // The addresses of the server's listing ("Current Users"): one empty entry
  // when the listing is empty or the server cannot be reached. False,
  // nothing asked, while Busy.
  bool FetchCurrentAddresses();
  const QStringList& CurrentAddresses() const { return currentAddresses_; }

 signals:
  void CurrentUsersChanged();
  void DayLogChanged();
  void MonthLogDaysChanged();
  void SeatStatusChanged();
  void UsageDayChanged();
  // The report shown has changed: a result, its rows withdrawn, or nothing.
  void UsageReportChanged();
  void LogAddressesChanged();
  void CurrentAddressesChanged();
  // The automatic restart's settings (watch_settings.h) have been changed;
  // the main window re-arms its timer.
  void AutoRestartChanged();

 private:
  class BusyScope;

  ReportStatus RunReportWork(const ReportWork& work) const;

  std::unique_ptr<SeatClient> seats_;
  std::unique_ptr<LogReader> logs_;
  bool busy_ = false;

  std::vector<UserRow> currentUsers_;
  QString dayLogName_;
  std::vector<DayLogRow> dayLog_;
  QStringList monthLogDays_;
  QString seatStatus_;
  UsageDay usageDay_;
  ReportRunner reportRunner_;
  UsageReport usageReport_;
  std::vector<ReportRowText> usageReportRows_;
  ReportShown reportShown_ = ReportShown::Nothing;
  QStringList logAddresses_;
  QStringList currentAddresses_;
};

}  // namespace quorin
