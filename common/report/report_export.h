// The two exports of a usage report: a CSV file and an .xlsx workbook. Both
// take the first five cells of each table row (the failure percentage is
// not exported) and a title line with the report's dates.
//
// The title's dates are the C library's "%x" in the user's default locale
// (LC_ALL, LC_TIME, LANG), formatted through a locale object of their own:
// the process's locale is never changed. The console and seatctl call the
// same functions with the same texts, so that one report gives the same
// bytes from either.
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "report_texts.h"
#include "status.h"

namespace quorin {

using ReportExportRow = std::array<std::string, 5>;

struct ReportExport {
  std::time_t from = 0;  // 00:00:00 of the first day
  std::time_t to = 0;    // 23:59:59 of the last day
  std::vector<ReportExportRow> rows;
};

// The outcome of an export: a Status (the errno value, or EIO, and the
// reason). Two outcomes compare equal when both succeeded or both failed, so
// that any failure is CannotWrite.
class ExportStatus : public Status {
 public:
  ExportStatus(Status status) : Status(std::move(status)) {}
  static const ExportStatus Ok;
  static const ExportStatus CannotWrite;
  friend bool operator==(const ExportStatus& a, const ExportStatus& b) { return a.ok() == b.ok(); }
};

// "%x" of `t` (local time) in the user's default locale; the C locale's
// form when that locale is not installed.
std::string ReportDateText(std::time_t t);

// `asOn` with the From date when both dates read alike (case ignored), else
// `fromTo` with both.
std::string ReportTitle(std::time_t from, std::time_t to, const std::string& asOn,
                        const std::string& fromTo);

// The CSV file's bytes: the title, the five column headings of `texts` and
// one line per row, every value in double quotes, lines ended by CR LF,
// UTF-8 without byte-order mark. A double quote inside a value is doubled;
// a value that a spreadsheet would take for a formula (one that begins with
// '=', '+', '-', '@', a tab or a carriage return) gets a leading apostrophe.
std::string BuildReportCsv(const ReportExport& report, const ReportTexts& texts);

// Replaces the file at `path` with `bytes` as the logs are written
// (WriteFileAtomically; a new file gets 0666 less the umask). A failure's
// message is the system's reason.
ExportStatus WriteFileBytes(const std::string& path, const std::string& bytes);

// Writes the workbook to `path` (through a new file beside it that replaces
// `path` once complete). Sheet content: B1 the title ("Usage Report ..." in
// English, whatever the language), with A1:J1 in Book Antiqua bold italic;
// A2:E2 the fixed headings in Book Antiqua bold on RGB(252, 203, 180);
// columns A to E wide enough for the title and headings; the rows from row 3
// on. Every value is a text cell, never a formula. The workbook's creation
// stamp is `to`, so the same report always gives the same bytes. A
// failure's message is the reason.
ExportStatus WriteReportWorkbook(const std::string& path, const ReportExport& report);

// The sheet's fixed title formats and headings.
inline constexpr char kWorkbookTitleAsOn[] = "Usage Report As on %s";
inline constexpr char kWorkbookTitleFromTo[] = "Usage Report from %s to %s";
inline constexpr std::array<const char*, 5> kWorkbookHeadings = {
    "IP Address", "User Name", "Usage(in Minutes)", "Session Count", "Failure"};

}  // namespace quorin
