// The texts of the usage report in English and Korean: the table's column
// headings, the usage and title formats, and the totals labels. The console
// shows them from its string table and seatctl prints them from here; both
// use these very texts, so that their exports are the same file.
#pragma once

#include <array>
#include <string>

namespace quorin {

enum class ReportLanguage { English, Korean };

// Korean when the first language the environment asks for is Korean: the
// first entry of LANGUAGE, else LC_ALL, LC_MESSAGES or LANG, as the desktop
// toolkit decides.
ReportLanguage ReportLanguageFromEnvironment();

struct ReportTexts {
  // "IP Address", "User Name", "Total Usage", "Connection Attempt",
  // "Failure", "Failure %".
  std::array<std::string, 6> columns;
  std::string usageFormat;   // "%ld Hours and %ld Minutes"
  std::string titleAsOn;     // "Usage Report As on %s"
  std::string titleFromTo;   // "Usage Report from %s to %s"
  // "Total Success Count:", "Total Failure Count:", "Failure Percentage:".
  std::array<std::string, 3> totalsLabels;
};

const ReportTexts& ReportTextsFor(ReportLanguage language);

// Identifiers of the texts above in the console's string table.
namespace report_ids {
constexpr int kColumns[6] = {32790, 32791, 32795, 32796, 32797, 32798};
constexpr int kUsageFormat = 61204;
constexpr int kTitleAsOn = 61205;
constexpr int kTitleFromTo = 61206;
}  // namespace report_ids

// The string-table text of `id` among the report's texts, or nullptr.
const char* FindReportText(ReportLanguage language, int id);

}  // namespace quorin
