/*
 * Implements the console document. Server fetches go through the SeatClient under the busy flag,
 * log fetches go through the LogReader, and each fetch stores its result and then emits the
 * matching Changed signal. Report fetches hand a closure to the installed runner, or run it in
 * place, and replace what is held only on Ok. The three-state reportShown_ decides what
 * UsageReportRows and UsageReportTotals return, and the export is built from those visible rows.
 */
#include "split_doc.h"

#include <algorithm>

#include "log_names.h"
#include "log_reader.h"
#include "report_dialog_texts.h"
#include "seat_client.h"

namespace quorin {

// Sets the referenced flag for its lifetime and clears it in the destructor, so busy_ is reset
// even when a Send inside the scope throws.
class CSplitDoc::BusyScope {
 public:
  explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& flag_;
};

CSplitDoc::CSplitDoc(std::unique_ptr<SeatClient> seats, std::unique_ptr<LogReader> logs, QObject* parent)
    : QObject(parent), seats_(std::move(seats)), logs_(std::move(logs)) {}

CSplitDoc::~CSplitDoc() = default;

bool CSplitDoc::FetchCurrentUsers() {
  if (busy_) return false;
  {
    const BusyScope busy(busy_);
    currentUsers_ = ParseUserListing(seats_->Send(RequestCode::Listing, QString()));
  }
  emit CurrentUsersChanged();
  return true;
}

bool CSplitDoc::StopClients(const QStringList& addresses) {
  if (busy_) return false;
  {
    const BusyScope busy(busy_);
    // The Terminate replies are discarded. Only the listing requested afterwards is stored for the
    // views.
    for (const QString& address : addresses) seats_->Send(RequestCode::Terminate, address);
    currentUsers_ = ParseUserListing(seats_->Send(RequestCode::Listing, QString()));
  }
  emit CurrentUsersChanged();
  return true;
}

bool CSplitDoc::FetchDayLog(const QString& dayName) {
  // The new name and an empty list are stored before reading, so a failed read still emits the
  // signal with that name and no rows.
  dayLogName_ = dayName;
  dayLog_.clear();
  bool found = false;
  int year = 0, month = 0, day = 0;
  std::vector<SessionLogDay> days;
  if (ParseDayName(dayName, year, month, day) && logs_->ReadSessionLog(GetSessionLogName(year, month, day), days)) {
    const std::string name = dayName.toStdString();
    for (const SessionLogDay& d : days) {
      // Only the first day element whose name equals dayName exactly, including case, supplies the
      // rows.
      if (d.name != name) continue;
      dayLog_ = BuildDayLogRows(d.sessions);
      found = true;
      break;
    }
  }
  emit DayLogChanged();
  return found;
}

int CSplitDoc::FetchMonthLogDays(LogMonth month) {
  monthLogDays_.clear();
  // Passing day 0 names the month's files. Unreadable files are skipped, and MergeDayNames folds
  // each file's names into the list whose size is returned.
  for (const std::string& file : logs_->ListFiles(GetSessionLogName(month.year, month.month, 0))) {
    std::vector<SessionLogDay> days;
    if (!logs_->ReadSessionLog(file, days)) continue;
    std::vector<std::string> names;
    for (const SessionLogDay& d : days) names.push_back(d.name);
    MergeDayNames(monthLogDays_, names);
  }
  emit MonthLogDaysChanged();
  return static_cast<int>(monthLogDays_.size());
}

bool CSplitDoc::FetchSeatStatus() {
  if (busy_) return false;
  {
    const BusyScope busy(busy_);
    seatStatus_ = seats_->Send(RequestCode::Status, QString());
  }
  emit SeatStatusChanged();
  return true;
}

bool CSplitDoc::FetchUsageDay(int year, int month, int day) {
  usageDay_ = ReadUsageDay(*logs_, year, month, day);
  emit UsageDayChanged();
  return usageDay_.found;
}
namespace {

std::vector<std::string> ToStd(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(list.size()));
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

QStringList ToQt(const std::vector<std::string>& list) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(list.size()));
  for (const std::string& s : list) out.push_back(QString::fromStdString(s));
  return out;
}

}  // namespace

void CSplitDoc::SetReportRunner(ReportRunner run) { reportRunner_ = std::move(run); }

ReportStatus CSplitDoc::RunReportWork(const ReportWork& work) const {
  // Without a runner, the work runs synchronously here with a default-constructed progress.
  return reportRunner_ ? reportRunner_(work) : work(ReportProgress());
}

void CSplitDoc::NewUsageReport() {
  reportShown_ = ReportShown::Nothing;
  emit UsageReportChanged();
}

ReportStatus CSplitDoc::FetchUsageReport(const QStringList& users, std::time_t from, std::time_t to) {
  UsageReport result;
  const std::vector<std::string> asked = ToStd(users);
  LogReader* logs = logs_.get();
  // The closure refers to asked and result on this stack, so the runner must not return before the
  // work has ended.
  const ReportStatus status = RunReportWork([&, logs](const ReportProgress& progress) {
    return logs->ComputeReport(asked, from, to, result, progress);
  });
  // A non-Ok status, such as a cancel, returns before anything held changes or any signal is
  // emitted.
  if (status != ReportStatus::Ok) return status;
  usageReport_ = std::move(result);
  usageReportRows_ = FormatReportRows(usageReport_, LoadReportTexts());
  reportShown_ = ReportShown::Whole;
  emit UsageReportChanged();
  return status;
}

void CSplitDoc::WithdrawUsageReportRows() {
  // Only Whole becomes TotalsOnly; Nothing stays Nothing. The signal is emitted in every case.
  if (reportShown_ == ReportShown::Whole) reportShown_ = ReportShown::TotalsOnly;
  emit UsageReportChanged();
}

const std::vector<ReportRowText>& CSplitDoc::UsageReportRows() const {
  // A static empty vector lets the accessor return a reference while the rows are hidden.
  static const std::vector<ReportRowText> kNone;
  return reportShown_ == ReportShown::Whole ? usageReportRows_ : kNone;
}

ReportTotalsText CSplitDoc::UsageReportTotals() const {
  return reportShown_ == ReportShown::Nothing ? ReportTotalsText() : FormatReportTotals(usageReport_);
}

ReportExport CSplitDoc::UsageReportExport(std::time_t from, std::time_t to) const {
  ReportExport out{from, to, {}};
  for (const ReportRowText& row : UsageReportRows()) {
    ReportExportRow cells;
    // Copies the first cells.size() texts of each row, which per the header is five of its six.
    std::copy_n(row.begin(), cells.size(), cells.begin());
    out.rows.push_back(std::move(cells));
  }
  return out;
}

ReportStatus CSplitDoc::FetchLogAddresses(bool refusedOnly) {
  std::vector<std::string> found;
  LogReader* logs = logs_.get();
  const ReportStatus status = RunReportWork([&, logs](const ReportProgress& progress) {
    return logs->CollectAddresses(refusedOnly, found, progress);
  });
  if (status != ReportStatus::Ok) return status;
  logAddresses_ = ToQt(found);
  emit LogAddressesChanged();
  return status;
}

bool CSplitDoc::FetchCurrentAddresses() {
  if (busy_) return false;
  {
    const BusyScope busy(busy_);
    currentAddresses_ = ToQt(ListingAddresses(seats_->Send(RequestCode::Listing, QString()).toStdString()));
  }
  emit CurrentAddressesChanged();
  return true;
}

}  // namespace quorin
