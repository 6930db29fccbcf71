/*
 * Keeps a map from dialog text id to an English and Korean text pair for the report's filter and
 * totals panels. It also loads the report's own texts in the console's language, letting the
 * string table override them. The map is built once, on the first call to Table(). Its totals
 * entries point into the strings of the ReportTexts objects that ReportTextsFor returns by
 * reference.
 */
#include "report_dialog_texts.h"

#include <map>

#include "report_ids.h"
#include "report_texts.h"

namespace quorin {

namespace {

struct Entry {
  int templateId;
  int controlId;
  const char* english;
  const char* korean;
};

const std::map<int, std::pair<const char*, const char*>>& Table() {
  // The map is built on first use. C++ runs this lambda only once, even when several threads call
  // Table() at the same time.
  static const std::map<int, std::pair<const char*, const char*>> table = [] {
    // The totals entries keep c_str() pointers into these objects' strings. Those pointers stay
    // valid only while the objects live and their strings are left unchanged.
    const ReportTexts& en = ReportTextsFor(ReportLanguage::English);
    const ReportTexts& ko = ReportTextsFor(ReportLanguage::Korean);
    const Entry entries[] = {
        {ids::kFilterDlg, ids::kSelectUsersLabel, "Select User(s):", "사용자 선택:"},
        {ids::kFilterDlg, ids::kSelectAll, "Select All", "전체 선택"},
        {ids::kFilterDlg, ids::kUserFilterGroup, "User Filter:", "사용자 필터:"},
        {ids::kFilterDlg, ids::kAllUsersRadio, "All Users", "전체 사용자"},
        {ids::kFilterDlg, ids::kCurrentUsersRadio, "Current Users", "현재 사용자"},
        {ids::kFilterDlg, ids::kFailedUsersRadio, "Failed Users", "실패한 사용자"},
        {ids::kFilterDlg, ids::kSpecificUsersRadio, "Specific Users", "특정 사용자"},
        {ids::kFilterDlg, ids::kBetweenDatesGroup, "Between Dates:", "날짜 범위:"},
        {ids::kFilterDlg, ids::kFromDateLabel, "From Date:", "시작일:"},
        {ids::kFilterDlg, ids::kToDateLabel, "To Date:", "종료일:"},
        {ids::kFilterDlg, ids::kShowResult, "Show result", "결과 보기"},
        {ids::kFilterDlg, ids::kExportExcel, "Export To Excel", "엑셀로 내보내기"},
        {ids::kFilterDlg, ids::kExportCsv, "Export To CSV", "CSV로 내보내기"},
        {ids::kTotalsPanel, ids::kSuccessCountLabel, en.totalsLabels[0].c_str(), ko.totalsLabels[0].c_str()},
        {ids::kTotalsPanel, ids::kFailureCountLabel, en.totalsLabels[1].c_str(), ko.totalsLabels[1].c_str()},
        {ids::kTotalsPanel, ids::kFailurePercentLabel, en.totalsLabels[2].c_str(), ko.totalsLabels[2].c_str()},
    };
    std::map<int, std::pair<const char*, const char*>> t;
    // Each key joins template and control through DialogTextId. Since operator[] assigns, a
    // repeated key would keep the later entry.
    for (const Entry& e : entries) t[DialogTextId(e.templateId, e.controlId)] = {e.english, e.korean};
    return t;
  }();
  return table;
}

}  // namespace

const char* FindReportDialogText(UiLanguage language, int dialogTextId) {
  auto it = Table().find(dialogTextId);
  if (it == Table().end()) return nullptr;
  // Every language other than Korean gets the English text.
  return language == UiLanguage::Korean ? it->second.second : it->second.first;
}

ReportTexts LoadReportTexts() {
  // The built-in texts for the console's language are the starting point. Each is then passed to
  // LoadText as the fallback, so a string table entry replaces it.
  ReportTexts t = ReportTextsFor(CurrentUiLanguage() == UiLanguage::Korean ? ReportLanguage::Korean
                                                                          : ReportLanguage::English);
  // The loop covers six columns, indexed in step with report_ids::kColumns.
  for (int i = 0; i < 6; ++i)
    t.columns[i] = LoadText(report_ids::kColumns[i], QString::fromStdString(t.columns[i])).toStdString();
  t.usageFormat = LoadText(report_ids::kUsageFormat, QString::fromStdString(t.usageFormat)).toStdString();
  t.titleAsOn = LoadText(report_ids::kTitleAsOn, QString::fromStdString(t.titleAsOn)).toStdString();
  t.titleFromTo = LoadText(report_ids::kTitleFromTo, QString::fromStdString(t.titleFromTo)).toStdString();
  return t;
}

}  // namespace quorin
