/*
 * Chooses the report's language from the environment and supplies its texts.
 * ReportLanguageFromEnvironment reads the locale variables in a fixed order. ReportTextsFor
 * returns one of two static text sets, and FindReportText maps a console string-table id onto
 * those same texts.
 */
#include "report_texts.h"

#include <cstdlib>
#include <cstring>

namespace quorin {

namespace {

// The first variable that is set and not empty, in the order given; nullptr when there is none.
const char* FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

}  // namespace

ReportLanguage ReportLanguageFromEnvironment() {
  const char* asked = FirstSet({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
  // Only the first two letters are compared, so "ko_KR.UTF-8" or "ko:en" selects Korean; any other
  // value, or none, gives English.
  return asked && std::strncmp(asked, "ko", 2) == 0 ? ReportLanguage::Korean : ReportLanguage::English;
}

const ReportTexts& ReportTextsFor(ReportLanguage language) {
  // Built on first use and kept for the whole program, so the returned references and c_str
  // pointers stay valid.
  static const ReportTexts english{
      {"IP Address", "User Name", "Total Usage", "Connection Attempt", "Failure", "Failure %"},
      "%ld Hours and %ld Minutes",
      "Usage Report As on %s",
      "Usage Report from %s to %s",
      {"Total Success Count:", "Total Failure Count:", "Failure Percentage:"},
  };
  static const ReportTexts korean{
      {"IP 주소", "사용자명", "총 사용량", "연결 시도", "실패", "실패 %"},
      "%ld시간 %ld분",
      "사용자 리포트 %s",
      "사용자 리포트 %s - %s",
      {"총 성공 횟수:", "총 실패 횟수:", "실패 백분율:"},
  };
  return language == ReportLanguage::Korean ? korean : english;
}

const char* FindReportText(ReportLanguage language, int id) {
  const ReportTexts& t = ReportTextsFor(language);
  // Column ids are checked in table order, then the three formats; the totals labels have no id
  // and give nullptr.
  for (int i = 0; i < 6; ++i)
    if (report_ids::kColumns[i] == id) return t.columns[i].c_str();
  if (id == report_ids::kUsageFormat) return t.usageFormat.c_str();
  if (id == report_ids::kTitleAsOn) return t.titleAsOn.c_str();
  if (id == report_ids::kTitleFromTo) return t.titleFromTo.c_str();
  return nullptr;
}

}  // namespace quorin
