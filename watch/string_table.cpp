/*
 * Holds the console's fixed texts for each language in three id-keyed tables (strings, menu,
 * dialog) and looks them up by the interface language. The language is decided once from the
 * system locale and cached. FindText searches the chosen language's table, then the report texts
 * shared with the report code, and yields none when neither has the id. The Load wrappers return
 * the caller's default when the lookup finds nothing.
 */
#include "string_table.h"

#include <QLocale>
#include <QStringList>
#include <map>

#include "report_dialog_texts.h"
#include "report_texts.h"
#include "resource_ids.h"

namespace quorin {

namespace {

using Table = std::map<int, const char*>;

// One language's texts. The dialog table is keyed by DialogTextId of a dialog template and a
// control, so one map holds every dialog's texts.
struct LanguageResources {
  Table strings;
  Table menu;
  Table dialog;
};

// Built on the first call as a function-local static and kept for the process. The literals stay
// UTF-8 and are converted only when looked up.
const LanguageResources& English() {
  static const LanguageResources res{
      {
          {ids::kCmdHelp, "Opens the help file"},
          {ids::kCmdWebPage, "Opens the program web page"},
          {ids::kLocalhost, "Localhost"},
          {ids::kServerManagement, "Server Management"},
          {ids::kWatch, "Watch"},
          {ids::kCurrentUsers, "Current Users"},
          {ids::kLicenseStatus, "License Status"},
          {ids::kUsageGraphToday, "License Usage Graph<For Today>"},
          {ids::kLogsCurrentMonth, "Logs <For Current Month>"},
          {ids::kReports, "Reports"},
          {ids::kUsage, "Usage"},
          {ids::kUsageGraphDate, "Usage Graph..."},
          {ids::kStopServer, "Stop Server"},
          {ids::kStartServer, "Start Server"},
          {ids::kAreYouSure, "Are you sure?"},
          {ids::kQuitWhileAutoRestart, "Auto Restart mode is working. Are you sure you want to quit?"},
          {ids::kCannotRestart, "Can't restart Licence Server!"},
          {ids::kColAddress, "IP Address"},
          {ids::kColUserName, "User Name"},
          {ids::kColInstances, "Quorin Instance"},
          {ids::kColStatus, "Status"},
          {ids::kColStartTime, "Start Time"},
          {ids::kColEndTime, "End Time"},
          {ids::kColEndType, "End Type"},
          {ids::kNoUsageLog, "UsageLog is not available of specified date."},
          {ids::kUsedLicence, "Used License"},
          {ids::kFreeLicence, "Free License"},
          {ids::kLicenceAxis, "No of Licence"},
          {ids::kTimeAxis, "Time"},
          {ids::kGraphDateTitle, "Server Usage As On %s"},
          {ids::kGraphTitle, "Licence Used Vs Time Graph"},
          {ids::kCsvNotWritten, "Couldn't write the file %1."},
          {ids::kAppName, "Quorin Watch"},
      },
      {
          {ids::kCmdExit, "E&xit"},
          {ids::kMenuHelpPopup, "&Help"},
          {ids::kCmdHelp, "&Help"},
          {ids::kCmdWebPage, "Quorin on the &Web"},
          {ids::kCmdAbout, "&About Watch..."},
          {ids::kCmdStopClient, "Stop Client"},
      },
      {
          {DialogTextId(ids::kAboutBox, kDialogTitle), "Quorin Licence Manager Watch Utility"},
          {DialogTextId(ids::kAboutBox, ids::kAboutVersionText), "Quorin Licence Watch Utility, Version "},
          {DialogTextId(ids::kAboutBox, ids::kAboutNoticeText),
           "Copyright (C) Brellix. All rights reserved."},
          {DialogTextId(ids::kAboutBox, kDialogOkButton), "OK"},
          {DialogTextId(ids::kServerMngrDlg, ids::kStartStopButton), "Start Server"},
          {DialogTextId(ids::kServerMngrDlg, ids::kRestartButton), "Restart Server"},
          {DialogTextId(ids::kServerMngrDlg, ids::kIdleTimeoutCheck), "Idle Timeout (in Minutes):"},
          {DialogTextId(ids::kServerMngrDlg, ids::kAutoRestartCheck), "Auto Restart (in Minutes):"},
          {DialogTextId(ids::kDatePickerDlg, kDialogTitle), "Select Date"},
          {DialogTextId(ids::kDatePickerDlg, ids::kDatePickerLabel), "Date:"},
          {DialogTextId(ids::kDatePickerDlg, kDialogOkButton), "OK"},
          {DialogTextId(ids::kDatePickerDlg, ids::kDialogCancelButton), "Cancel"},
      },
  };
  return res;
}

// Lists the same ids as English in each of its three tables. The two texts with placeholders keep
// the same %s and %1 as their English counterparts, so callers can fill them in either language.
const LanguageResources& Korean() {
  static const LanguageResources res{
      {
          {ids::kCmdHelp, "도움말 파일을 엽니다."},
          {ids::kCmdWebPage, "프로그램 웹 페이지를 엽니다."},
          {ids::kLocalhost, "로컬 호스트"},
          {ids::kServerManagement, "서버 관리"},
          {ids::kWatch, "감시"},
          {ids::kCurrentUsers, "현재 사용자"},
          {ids::kLicenseStatus, "라이선스 상태"},
          {ids::kUsageGraphToday, "라이센스 사용량 그래프<오늘>"},
          {ids::kLogsCurrentMonth, "로그 <이번 달>"},
          {ids::kReports, "보고서"},
          {ids::kUsage, "사용량"},
          {ids::kUsageGraphDate, "사용량 그래프 ..."},
          {ids::kStopServer, "서버 중지"},
          {ids::kStartServer, "서버 시작"},
          {ids::kAreYouSure, "진행 하시겠습니까?"},
          {ids::kQuitWhileAutoRestart, "자동 재시작 모드가 작동 중입니다. 종료 하시겠습니까?"},
          {ids::kCannotRestart, "라이선스 서버를 재시작할 수 없습니다!"},
          {ids::kColAddress, "IP 주소"},
          {ids::kColUserName, "사용자명"},
          {ids::kColInstances, "Quorin 사용"},
          {ids::kColStatus, "상태"},
          {ids::kColStartTime, "시작 일시"},
          {ids::kColEndTime, "종료 일시"},
          {ids::kColEndType, "종료 유형"},
          {ids::kNoUsageLog, "지정된 날짜의 사용량 로그가 없습니다."},
          {ids::kUsedLicence, "사용된 라이선스"},
          {ids::kFreeLicence, "사용가능한 라이선스"},
          {ids::kLicenceAxis, "사용된 라이선스"},
          {ids::kTimeAxis, "시간"},
          {ids::kGraphDateTitle, " %s의 서버 사용량"},
          {ids::kGraphTitle, "사용된 라이선스 대 시간 그래프"},
          {ids::kCsvNotWritten, "%1 파일을 쓸 수 없습니다."},
          {ids::kAppName, "Quorin Watch"},
      },
      {
          {ids::kCmdExit, "종료(&X)"},
          {ids::kMenuHelpPopup, "도움말(&H)"},
          {ids::kCmdHelp, "도움말(&H)"},
          {ids::kCmdWebPage, "Quorin 웹페이지(&W)"},
          {ids::kCmdAbout, "Watch 정보(&A)..."},
          {ids::kCmdStopClient, "클라이언트 중지"},
      },
      {
          {DialogTextId(ids::kAboutBox, kDialogTitle), "Quorin 네트워크 라이선스 관리"},
          {DialogTextId(ids::kAboutBox, ids::kAboutVersionText), "Quorin 네트워크 라이선스 관리, 버전"},
          {DialogTextId(ids::kAboutBox, ids::kAboutNoticeText),
           "Copyright (C) Brellix. 모든 권리 보유."},
          {DialogTextId(ids::kAboutBox, kDialogOkButton), "확인"},
          {DialogTextId(ids::kServerMngrDlg, ids::kStartStopButton), "서버 시작"},
          {DialogTextId(ids::kServerMngrDlg, ids::kRestartButton), "서버 재시작"},
          {DialogTextId(ids::kServerMngrDlg, ids::kIdleTimeoutCheck), "유휴 시간초과 (분):"},
          {DialogTextId(ids::kServerMngrDlg, ids::kAutoRestartCheck), "자동 재시작 (분):"},
          {DialogTextId(ids::kDatePickerDlg, kDialogTitle), "날짜 선택"},
          {DialogTextId(ids::kDatePickerDlg, ids::kDatePickerLabel), "날짜:"},
          {DialogTextId(ids::kDatePickerDlg, kDialogOkButton), "확인"},
          {DialogTextId(ids::kDatePickerDlg, ids::kDialogCancelButton), "취소"},
      },
  };
  return res;
}

// Any language other than Korean gets the English tables. A table value outside the three cases
// falls through default to the strings table.
const Table& Select(UiLanguage language, TextTable table) {
  const LanguageResources& res = language == UiLanguage::Korean ? Korean() : English();
  switch (table) {
    case TextTable::Menu:
      return res.menu;
    case TextTable::Dialog:
      return res.dialog;
    case TextTable::Strings:
    default:
      return res.strings;
  }
}

// Reads the cached language, so every lookup in a run uses the same language.
QString Load(TextTable table, int id, const QString& defaultText) {
  auto text = FindText(CurrentUiLanguage(), table, id);
  return text ? *text : defaultText;
}

}  // namespace

// The first preferred UI language decides: for example, a list starting with "ko-KR" gives Korean
// even if the locale's own language differs. The locale's language is used only when the list is
// empty.
UiLanguage SystemUiLanguage() {
  const QLocale system = QLocale::system();
  const QStringList ui = system.uiLanguages();
  if (!ui.isEmpty()) {
    return QLocale(ui.first()).language() == QLocale::Korean ? UiLanguage::Korean
                                                             : UiLanguage::English;
  }
  return system.language() == QLocale::Korean ? UiLanguage::Korean : UiLanguage::English;
}

UiLanguage CurrentUiLanguage() {
  // Computed on the first call and kept for the process, so a change of the system language takes
  // effect only after a restart.
  static const UiLanguage language = SystemUiLanguage();
  return language;
}

std::optional<QString> FindText(UiLanguage language, TextTable table, int id) {
  const Table& t = Select(language, table);
  auto it = t.find(id);
  // An id found in the language's own table wins over any report text with the same id.
  if (it != t.end()) return QString::fromUtf8(it->second);
  // The usage report's texts, shared with seatctl's report.
  const char* report = nullptr;
  // Menu lookups have no second source. Strings fall back to the report texts, with the language
  // mapped to the report's own enum, and dialogs fall back to the report dialog texts. A null from
  // either of these means not found.
  if (table == TextTable::Strings)
    report = FindReportText(language == UiLanguage::Korean ? ReportLanguage::Korean : ReportLanguage::English, id);
  else if (table == TextTable::Dialog)
    report = FindReportDialogText(language, id);
  if (report) return QString::fromUtf8(report);
  return std::nullopt;
}

QString LoadText(int id, const QString& defaultText) { return Load(TextTable::Strings, id, defaultText); }

QString LoadMenuText(int commandId, const QString& defaultText) {
  return Load(TextTable::Menu, commandId, defaultText);
}

// Combines template and control with DialogTextId, the same key the dialog tables are built with,
// so both sides must use that function.
QString LoadDialogText(int templateId, int controlId, const QString& defaultText) {
  return Load(TextTable::Dialog, DialogTextId(templateId, controlId), defaultText);
}

}  // namespace quorin
