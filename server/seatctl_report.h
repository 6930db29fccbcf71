// seatctl report: the console's usage report without a desktop.
//
//   seatctl report --from YYYY-MM-DD --to YYYY-MM-DD
//                  [--users all|failed|current|ADDR[,ADDR...]]
//                  [--csv FILE] [--xlsx FILE]
//
// Reads the console's log folder, prints the table (a heading line, then one
// line per address, cells separated by tabs) and the three totals lines, and
// writes the same CSV file and workbook the console's exports write for the
// same report. Exit codes: 0 done, 1 an export could not be written,
// 2 a wrong command line, 3 the seat server could not be reached (users
// "current").
#pragma once

namespace quorin {

// `argc` and `argv` start after the word "report".
int RunReportCommand(int argc, char** argv);

}  // namespace quorin
