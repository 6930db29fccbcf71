/*
 * Turns usage figures into the report's display text. ReplaceInTurn substitutes printf-like
 * markers one by one with ready-made strings. FormatUsageText builds on it for hours and minutes,
 * and FormatWithTexts for titles. FormatReportRow, FormatReportRows and FormatReportTotals format
 * percentages through FormatFixed2, so the C locale never changes the decimal point.
 */
#include "report_table.h"

#include <charconv>
#include <cmath>

namespace quorin {

namespace {

// Replacing stops when markers or args run out: leftover markers stay as written and extra args
// are ignored, so "from %s to %s" with {"a"} gives "from a to %s".
std::string ReplaceInTurn(const std::string& format, const char* marker,
                          const std::vector<std::string>& args) {
  std::string out;
  const size_t m = std::char_traits<char>::length(marker);
  size_t next = 0, pos = 0;
  while (true) {
    size_t hit = format.find(marker, pos);
    if (hit == std::string::npos || next == args.size()) break;
    out.append(format, pos, hit - pos);
    out += args[next++];
    pos = hit + m;
  }
  out.append(format, pos, std::string::npos);
  return out;
}

}  // namespace

std::string FormatFixed2(double value) {
  // Values that are not finite get fixed spellings; a NaN is found because it is unequal to
  // itself.
  if (!std::isfinite(value)) return value != value ? "nan" : (value < 0 ? "-inf" : "inf");
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

std::string FormatUsageText(const std::string& format, int64_t seconds) {
  // Integer division drops the leftover seconds: 3725 seconds is 62 minutes, shown as 1 hour and 2
  // minutes.
  int64_t minutesTotal = seconds / 60;
  return ReplaceInTurn(format, "%ld",
                       {std::to_string(minutesTotal / 60), std::to_string(minutesTotal % 60)});
}

std::string FormatWithTexts(const std::string& format, const std::vector<std::string>& args) {
  return ReplaceInTurn(format, "%s", args);
}

ReportRowText FormatReportRow(const UsageData& row, const ReportTexts& texts) {
  // 0 without attempts instead of dividing by zero; 1 failure in 3 attempts gives "33.33".
  double percent = row.attempts > 0 ? row.failures * 100.0 / row.attempts : 0.0;
  return {row.address,
          row.userName,
          FormatUsageText(texts.usageFormat, row.usage),
          std::to_string(row.attempts),
          std::to_string(row.failures),
          FormatFixed2(percent)};
}

std::vector<ReportRowText> FormatReportRows(const UsageReport& report, const ReportTexts& texts) {
  std::vector<ReportRowText> rows;
  rows.reserve(report.rows.size());
  for (const UsageData& row : report.rows) rows.push_back(FormatReportRow(row, texts));
  return rows;
}

ReportTotalsText FormatReportTotals(const UsageReport& report) {
  ReportTotalsText t;
  t.attempts = std::to_string(report.totalAttempts);
  t.failures = std::to_string(report.totalFailures);
  // Fewer than one attempt shows "--"; otherwise two spaces go before the '%'.
  if (report.totalAttempts < 1)
    t.percentage = "--";
  else
    t.percentage = FormatFixed2(report.totalFailures * 100.0 / report.totalAttempts) + "  %";
  return t;
}

}  // namespace quorin
