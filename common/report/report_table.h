// The usage report as text: the six cells of each table row and the three
// values of the totals panel, formatted the same way in the console and in
// seatctl. Numbers never depend on the process's C locale: a percentage
// always has a decimal point.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "report_texts.h"
#include "usage_report.h"

namespace quorin {

using ReportRowText = std::array<std::string, 6>;

// Address, user name, usage text, attempts, failures, failure percentage.
ReportRowText FormatReportRow(const UsageData& row, const ReportTexts& texts);
std::vector<ReportRowText> FormatReportRows(const UsageReport& report, const ReportTexts& texts);

struct ReportTotalsText {
  std::string attempts;    // "%d"
  std::string failures;    // "%d"
  std::string percentage;  // "--" without attempts, else "%.2f" and "  %"
};
ReportTotalsText FormatReportTotals(const UsageReport& report);

// `format` with its first "%ld" replaced by the whole hours of `seconds` and
// its second by the minutes left over; seconds left over are dropped.
std::string FormatUsageText(const std::string& format, int64_t seconds);

// `format` with each "%s", in turn, replaced by the next of `args`.
std::string FormatWithTexts(const std::string& format, const std::vector<std::string>& args);

// "%.2f" with a decimal point.
std::string FormatFixed2(double value);

}  // namespace quorin
