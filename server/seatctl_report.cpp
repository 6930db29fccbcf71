/*
 * Produces the usage report from the command line, with no desktop. The options are parsed and
 * checked first, before the log folder or the server is touched. The dates become a local-time
 * range from midnight of --from to 23:59:59 of --to. The addresses to report on come from one of
 * three places: the log folder, the running server's listing, or a comma-separated list. The
 * report is computed once and its rows are formatted once. The same rows feed both the
 * tab-separated table on stdout and the CSV and workbook files.
 */
#include "seatctl_report.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <string>
#include <vector>

#include "log_names.h"
#include "report_export.h"
#include "report_table.h"
#include "report_texts.h"
#include "send_request.h"
#include "system_time.h"
#include "usage_report.h"

namespace quorin {

namespace {

int BadCommandLine(const std::string& why) {
  std::fprintf(stderr, "seatctl report: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: seatctl report --from YYYY-MM-DD --to YYYY-MM-DD\n"
               "                      [--users all|failed|current|ADDRESS[,ADDRESS...]]\n"
               "                      [--csv FILE] [--xlsx FILE]\n");
  return 2;
}

// A real calendar date written YYYY-MM-DD.
bool ParseDate(const std::string& text, SystemTime& date) {
  // The shape check and the digit check below run before any std::stoi call, so stoi always gets
  // digits and never throws.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)), d = std::stoi(text.substr(8, 2));
  // February allows 29 here. The leap test below then rejects 29 February of common years:
  // 2023-02-29 passes this line but fails the next test, while 2000-02-29 is kept because 2000 is
  // divisible by 400.
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1970 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return false;
  // Fields other than the date start from a default SystemTime; the caller sets the time of day.
  date = SystemTime();
  date.year = static_cast<uint16_t>(y);
  date.month = static_cast<uint16_t>(m);
  date.day = static_cast<uint16_t>(d);
  return true;
}

// Empty pieces are dropped, so "a,,b," gives {"a","b"}, and an empty or all-comma text gives an
// empty list.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The "Specific Users" choice: entries of the console's user list, which
// holds each address once and keeps them sorted.
std::vector<std::string> SpecificUsers(std::vector<std::string> users) {
  // Sorting first puts identical entries side by side, and the loop keeps only the first of any
  // run of neighbours that compare equal ignoring case; "b,a,b" gives one "b".
  SortUserList(users);
  std::vector<std::string> out;
  for (const std::string& u : users)
    if (out.empty() || strcasecmp(out.back().c_str(), u.c_str()) != 0) out.push_back(u);
  return out;
}

// What the command line asks for.
struct ReportOptions {
  // With no --users option, the report covers every address the logs hold.
  std::string users = "all";
  std::string csvPath, xlsxPath;
  // Filled only by ParseReportOptions, once both dates have been checked.
  std::time_t from = 0, to = 0;
};

// Reads the options; the exit code of a bad command line (with its lines on
// stderr), else 0.
int ParseReportOptions(int argc, char** argv, ReportOptions& options) {
  std::string fromText, toText;
  bool haveFrom = false, haveTo = false;
  for (int i = 0; i < argc; ++i) {
    std::string opt = argv[i];
    // Each option writes into its own string, so when an option is given twice the later value
    // wins.
    std::string* target = opt == "--from"    ? &fromText
                          : opt == "--to"    ? &toText
                          : opt == "--users" ? &options.users
                          : opt == "--csv"   ? &options.csvPath
                          : opt == "--xlsx"  ? &options.xlsxPath
                                             : nullptr;
    if (!target) return BadCommandLine("unknown option '" + opt + "'");
    // An option given as the last word has no value to take.
    if (i + 1 >= argc) return BadCommandLine(opt + " needs a value");
    *target = argv[++i];
    if (opt == "--from") haveFrom = true;
    if (opt == "--to") haveTo = true;
    if (target->empty()) return BadCommandLine(opt + " needs a value");
  }
  if (!haveFrom || !haveTo) return BadCommandLine("--from and --to are required");
  SystemTime fromDate, toDate;
  if (!ParseDate(fromText, fromDate)) return BadCommandLine("'" + fromText + "' is not a date YYYY-MM-DD");
  if (!ParseDate(toText, toDate)) return BadCommandLine("'" + toText + "' is not a date YYYY-MM-DD");
  // Both ends are whole days in local time: giving the same date twice covers 00:00:00 to 23:59:59
  // of that day, which passes the order check below.
  fromDate.hour = fromDate.minute = fromDate.second = 0;
  toDate.hour = 23;
  toDate.minute = toDate.second = 59;
  options.from = FromLocalSystemTime(fromDate);
  options.to = FromLocalSystemTime(toDate);
  if (options.from > options.to) return BadCommandLine("--from " + fromText + " is after --to " + toText);
  return 0;
}

// The addresses `users` names; the exit code of a failure, else 0.
int SelectUsers(const std::string& users, const std::string& folder,
                std::vector<std::string>& selected) {
  // Addresses for "all" and "failed" come from the log folder; the flag is true only for "failed".
  if (users == "all" || users == "failed") {
    CollectLogAddresses(folder, users == "failed", selected);
  } else if (users == "current") {
    std::string reply;
    // The listing request Q goes to the local seat server. An answer that carries an error is
    // still used; only a request that was not sent or could not reach the server ends the command.
    RequestOutcome outcome =
        SendRequestTo("Q", "", reply, [](const std::string&, const std::string& text) {
          std::fprintf(stderr, "seatctl report: %s\n", text.c_str());
        });
    if (outcome == RequestOutcome::NotSent || outcome == RequestOutcome::Unreachable) {
      std::fprintf(stderr, "seatctl report: the seat server cannot be reached for its current users\n");
      return 3;
    }
    selected = ListingAddresses(reply);
    // Sorted the same way as the specific list, so the report rows come out in the same order.
    SortUserList(selected);
  } else {
    selected = SpecificUsers(SplitCommas(users));
    // For example, "--users ,," splits into no address at all and is a wrong command line, exit 2.
    if (selected.empty()) return BadCommandLine("--users names no address");
  }
  return 0;
}

// The table on stdout: headings, rows and totals, tab-separated.
void PrintReportTable(const UsageReport& report, const std::vector<ReportRowText>& rows,
                      const ReportTexts& texts) {
  std::string out;
  // Joins n cells with tabs and ends the line with a newline.
  auto line = [&out](const std::string* cells, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (i) out += '\t';
      out += cells[i];
    }
    out += '\n';
  };
  line(texts.columns.data(), texts.columns.size());
  for (const ReportRowText& row : rows) line(row.data(), row.size());
  ReportTotalsText totals = FormatReportTotals(report);
  // The three totals lines each hold a label from the report texts and the formatted value.
  out += texts.totalsLabels[0] + " " + totals.attempts + "\n";
  out += texts.totalsLabels[1] + " " + totals.failures + "\n";
  out += texts.totalsLabels[2] + " " + totals.percentage + "\n";
  // The whole table is built in memory and written in one piece.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// The CSV and workbook files the options ask for; 1 when one could not be
// written (with a line on stderr), else 0.
int WriteReportFiles(const ReportOptions& options, const std::vector<ReportRowText>& rows,
                     const ReportTexts& texts) {
  ReportExport exported;
  exported.from = options.from;
  exported.to = options.to;
  // Each export row takes the first five cells of the formatted row, so the files hold the same
  // texts as the table.
  for (const ReportRowText& row : rows) exported.rows.push_back({row[0], row[1], row[2], row[3], row[4]});
  int rc = 0;
  // A failed file is reported and sets rc to 1, but does not stop the next file from being tried.
  auto check = [&rc](const std::string& path, const Status& written) {
    if (written.ok()) return;
    std::fprintf(stderr, "seatctl report: cannot write %s: %s\n", path.c_str(), written.message().c_str());
    rc = 1;
  };
  if (!options.csvPath.empty())
    check(options.csvPath, WriteFileBytes(options.csvPath, BuildReportCsv(exported, texts)));
  if (!options.xlsxPath.empty())
    check(options.xlsxPath, WriteReportWorkbook(options.xlsxPath, exported));
  return rc;
}

}  // namespace

int RunReportCommand(int argc, char** argv) {
  ReportOptions options;
  // A bad command line ends here with its exit code, before the log folder or the server is
  // touched.
  if (int rc = ParseReportOptions(argc, argv, options); rc != 0) return rc;
  const std::string folder = GetLogFolder(false);
  std::vector<std::string> selected;
  if (int rc = SelectUsers(options.users, folder, selected); rc != 0) return rc;

  UsageReport report;
  ComputeUsageReport(folder, selected, options.from, options.to, report);
  // The language comes from the environment; the same texts label the table and the CSV file.
  const ReportTexts& texts = ReportTextsFor(ReportLanguageFromEnvironment());
  std::vector<ReportRowText> rows = FormatReportRows(report, texts);
  PrintReportTable(report, rows, texts);
  // The table is already on stdout by now, so an exit code of 1 still comes with a complete table.
  return WriteReportFiles(options, rows, texts);
}

}  // namespace quorin
