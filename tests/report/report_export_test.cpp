// The CSV file byte for byte and the workbook read back by openpyxl.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "../basics/temp_dir.h"
#include "report_export.h"
#include "report_fixture.h"

namespace quorin {

namespace {

// A report range covering one whole local day, which gives the single-date "As on" title.
ReportExport OneDay() {
  ReportExport r;
  r.from = LocalTime("2024-01-15 00:00:00");
  r.to = LocalTime("2024-01-15 23:59:59");
  return r;
}

// Every field is quoted, with quotes doubled and rows ended by CRLF; a value starting with =, +,
// -, @ or a tab gets an apostrophe so a spreadsheet treats it as text.
TEST(ReportCsv, TitleHeaderAndRowsByteForByte) {
  ReportExport r = OneDay();
  r.rows = {{"10.0.0.5", "kim", "1 Hours and 15 Minutes", "3", "1"},
            {"10.0.0.6", "lee, \"the\" boss", "0 Hours and 5 Minutes", "1", "0"},
            {"10.0.0.7", "=HYPERLINK(\"x\")", "0 Hours and 1 Minutes", "1", "0"},
            {"10.0.0.8", "+1", "-2", "@SUM(A1)", "\tx"}};
  const std::string date = ReportDateText(r.from);
  EXPECT_EQ(BuildReportCsv(r, ReportTextsFor(ReportLanguage::English)),
            "\"Usage Report As on " + date + "\"\r\n"
            "\"IP Address\",\"User Name\",\"Total Usage\",\"Connection Attempt\",\"Failure\"\r\n"
            "\"10.0.0.5\",\"kim\",\"1 Hours and 15 Minutes\",\"3\",\"1\"\r\n"
            "\"10.0.0.6\",\"lee, \"\"the\"\" boss\",\"0 Hours and 5 Minutes\",\"1\",\"0\"\r\n"
            "\"10.0.0.7\",\"'=HYPERLINK(\"\"x\"\")\",\"0 Hours and 1 Minutes\",\"1\",\"0\"\r\n"
            "\"10.0.0.8\",\"'+1\",\"'-2\",\"'@SUM(A1)\",\"'\tx\"\r\n");

  // Two days and Korean texts; no rows.
  r.to = LocalTime("2024-01-16 23:59:59");
  // With no rows the CSV is only the title and header; a two-day range puts both dates in the
  // title.
  EXPECT_EQ(BuildReportCsv(ReportExport{r.from, r.to, {}}, ReportTextsFor(ReportLanguage::Korean)),
            "\"사용자 리포트 " + date + " - " + ReportDateText(r.to) + "\"\r\n"
            "\"IP 주소\",\"사용자명\",\"총 사용량\",\"연결 시도\",\"실패\"\r\n");
}

// Writing truncates the older, longer file instead of overwriting only its start; a path in a
// missing directory fails with a non-empty message.
TEST(ReportCsv, WritesReplacesAndReportsFailure) {
  TempDir dir;
  std::string path = dir.Write("out.csv", "an older and much longer file that is replaced");
  ASSERT_EQ(WriteFileBytes(path, "\"a\"\r\n"), ExportStatus::Ok);
  EXPECT_EQ(dir.Read("out.csv"), "\"a\"\r\n");
  const ExportStatus failed = WriteFileBytes(dir.path() + "/missing/out.csv", "x");
  EXPECT_EQ(failed, ExportStatus::CannotWrite);
  EXPECT_FALSE(failed.message().empty());
}

TEST(ReportDates, LeaveTheProcessLocaleAlone) {
  // setlocale with nullptr only queries; the result is copied because the returned pointer may be
  // overwritten by later calls.
  std::string before = std::setlocale(LC_ALL, nullptr);
  ReportDateText(0);
  BuildReportCsv(OneDay(), ReportTextsFor(ReportLanguage::English));
  EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

std::vector<std::string> ReadWorkbook(const std::string& path) {
  // The path is single-quoted so the shell passes it as one argument; 2>&1 turns script errors
  // into lines that then fail the Has checks.
  std::string cmd = "/usr/bin/python3 " READ_WORKBOOK_PY " '" + path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> lines;
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  if (p) {
    EXPECT_EQ(pclose(p), 0);
  }
  return lines;
}

// Records a failure but returns normally, so one missing line does not hide the checks after it.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  ADD_FAILURE() << "missing: " << line;
  return false;
}

TEST(ReportWorkbook, CellsFontsFillAndWidths) {
  TempDir dir;
  ReportExport r = OneDay();
  r.to = LocalTime("2024-01-31 23:59:59");
  r.rows = {{"10.0.0.5", "=1+2", "1 Hours and 15 Minutes", "3", "1"},
            {"10.0.0.6", "박지성 \x01 \xff", "0시간 5분", "007", "0"}};
  const std::string path = dir.path() + "/report.xlsx";
  const ExportStatus written = WriteReportWorkbook(path, r);
  ASSERT_EQ(written, ExportStatus::Ok) << written.message();
  auto lines = ReadWorkbook(path);
  const std::string title =
      "Usage Report from " + ReportDateText(r.from) + " to " + ReportDateText(r.to);
  Has(lines, "cell B1 s '" + title + "'");
  Has(lines, "cell A2 s 'IP Address'");
  Has(lines, "cell B2 s 'User Name'");
  Has(lines, "cell C2 s 'Usage(in Minutes)'");
  Has(lines, "cell D2 s 'Session Count'");
  Has(lines, "cell E2 s 'Failure'");
  // Every value a text cell; a formula-like name stays text, numbers keep
  // their leading zeros, characters XML cannot carry are replaced.
  Has(lines, "cell B3 s '=1+2'");
  Has(lines, "cell D3 s '3'");
  Has(lines, "cell D4 s '007'");
  Has(lines, "cell B4 s '박지성 \xEF\xBF\xBD \xEF\xBF\xBD'");
  Has(lines, "cell C4 s '0시간 5분'");
  for (const char* ref : {"A1", "B1", "J1"}) Has(lines, std::string("font ") + ref + " Book Antiqua True True 0");
  Has(lines, "font A2 Book Antiqua True False 0");
  Has(lines, "font E2 Book Antiqua True False 0");
  Has(lines, "fill A2 solid FFFCCBB4");
  Has(lines, "fill E2 solid FFFCCBB4");
  Has(lines, "fill F2 None -");
  Has(lines, "font K1 Calibri False False 0");
  Has(lines, "font A3 Calibri False False 0");
  Has(lines, "sheets 1");
  // Widths follow the title (column B) and the headings only.
  auto width = [&](char col) {
    for (const auto& l : lines)
      if (l.rfind(std::string("width ") + col + " ", 0) == 0) return std::stod(l.substr(8));
    return 0.0;
  };
  EXPECT_GT(width('B'), static_cast<double>(title.size()));
  EXPECT_GT(width('C'), 17.0);  // "Usage(in Minutes)"
  EXPECT_LT(width('C'), 30.0);  // not the row's longer usage text
  EXPECT_GT(width('A'), 10.0);
  int cells = 0;
  for (const auto& l : lines) cells += l.rfind("cell ", 0) == 0;
  // One title cell, five headings and two rows of five cells.
  EXPECT_EQ(cells, 1 + 5 + 10);

  // The same report gives the same bytes; an empty report has B1 and row 2 only.
  const std::string again = dir.path() + "/again.xlsx";
  ASSERT_EQ(WriteReportWorkbook(again, r), ExportStatus::Ok);
  EXPECT_EQ(dir.Read("report.xlsx"), dir.Read("again.xlsx"));
  // r.from + 86399 is one second short of a full day, so the title takes the single-date form.
  ASSERT_EQ(WriteReportWorkbook(again, ReportExport{r.from, r.from + 86399, {}}), ExportStatus::Ok);
  lines = ReadWorkbook(again);
  cells = 0;
  for (const auto& l : lines) cells += l.rfind("cell ", 0) == 0;
  EXPECT_EQ(cells, 6);
  Has(lines, "cell B1 s 'Usage Report As on " + ReportDateText(r.from) + "'");
  // Nothing is left beside the file.
  int entries = 0;
  // Only report.xlsx and again.xlsx may remain, so no temporary file is left behind.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += !e.path().empty();
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(WriteReportWorkbook(dir.path() + "/missing/x.xlsx", r), ExportStatus::CannotWrite);
}

}  // namespace

}  // namespace quorin
