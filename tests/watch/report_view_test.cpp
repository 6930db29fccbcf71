// The usage report in the console: the filter panel's controls and their
// lists, "Show result" against the real seat server, the table and totals,
// the export buttons, both exports, and the same files from seatctl.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <thread>

#include "console_fixture.h"
#include "desktop_open.h"
#include "diag_log.h"
#include "filter_dlg.h"
#include "log_reader.h"
#include "normal_view.h"
#include "report_ids.h"
#include "resource_ids.h"
#include "report_panels.h"
#include "seat_server.h"
#include "string_table.h"
#include "temp_env.h"
#include "watch_request.h"

namespace quorin {

namespace {

struct Logged {
  const char* address;
  const char* user;
  int daysAgo;
  const char* start;  // "HH:MM"
  int minutes;
  int reason;
};

// Each session goes into the log of its end date, under its start date.
void WriteLogs(const std::vector<Logged>& sessions) {
  std::map<QDate, std::map<QDate, QString>> files;
  for (const Logged& s : sessions) {
    const QDate day = QDate::currentDate().addDays(-s.daysAgo);
    const QDateTime start(day, QTime::fromString(QString::fromLatin1(s.start), QStringLiteral("HH:mm")));
    const QDateTime end = start.addSecs(60 * s.minutes);
    files[end.date()][day] += QStringLiteral("<Session><IP>%1</IP><USER>%2</USER><STIME>%3</STIME><ETIME>%4</ETIME>"
                                             "<Reason>%5</Reason></Session>")
                                  .arg(QString::fromUtf8(s.address), QString::fromUtf8(s.user), SessionTimeText(start),
                                       SessionTimeText(end))
                                  .arg(s.reason);
  }
  for (const auto& [fileDate, days] : files) {
    QString xml = QStringLiteral("<IPLog>");
    for (const auto& [day, body] : days) {
      const QString name = day.toString(QStringLiteral("'Log_'yyyy_MM_dd"));
      xml += QStringLiteral("<%1>%2</%1>").arg(name, body);
    }
    xml += QStringLiteral("</IPLog>");
    ASSERT_TRUE(WriteTextFile(TestLogFolder() + fileDate.toString(QStringLiteral("'SeatWardenLog'yyyyMMdd'.xml'")),
                              xml.toUtf8()));
  }
}

const std::vector<Logged> kSessions = {
    {"10.0.0.9", "PC-09|lee", 1, "09:00", 30, 0},       {"10.0.0.10", "PC-10|kim", 1, "10:00", 60, 0},
    {"10.0.0.11", "PC-11|choi", 1, "11:00", 0, 3},      {"10.0.0.9", "PC-09|lee", 0, "00:10", 45, 1},
    {"10.0.0.9", "PC-09|lee", 3, "09:00", 600, 0},      {"10.0.0.12", "PC-12|=cmd", 3, "09:00", 0, 3},
};

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The log folder, except that while `stall` is set a report reads on and
// on (reporting progress) until it is told to stop, or for 30 s at most.
class StallingLogReader : public LogReader {
 public:
  std::vector<std::string> ListFiles(const std::string& pattern) override { return folder.ListFiles(pattern); }
  bool ReadSessionLog(const std::string& fileName, std::vector<SessionLogDay>& days) override {
    return folder.ReadSessionLog(fileName, days);
  }
  bool ReadUsageLog(const std::string& fileName, const std::string& dayName, UsageLogDay& usage) override {
    return folder.ReadUsageLog(fileName, dayName, usage);
  }
  ReportStatus ComputeReport(const std::vector<std::string>& users, std::time_t from, std::time_t to,
                             UsageReport& out, const ReportProgress& progress) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (size_t done = 0; stall && std::chrono::steady_clock::now() < end; ++done) {
      if (progress && !progress(done % 1000, 1000)) {
        ++cancelled;
        out = UsageReport();
        return ReportStatus::Cancelled;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return folder.ComputeReport(users, from, to, out, progress);
  }
  ReportStatus CollectAddresses(bool refusedOnly, std::vector<std::string>& out,
                                const ReportProgress& progress) override {
    return folder.CollectAddresses(refusedOnly, out, progress);
  }

  FolderLogReader folder;
  std::atomic<bool> stall{false};
  std::atomic<int> cancelled{0};
};

class ReportViewTest : public ConsoleTest {
 protected:
  void OpenReport(std::unique_ptr<CSplitDoc> doc = nullptr) {
    OpenConsole(std::move(doc));
    Select(Item({LoadText(ids::kLocalhost, "Localhost"), LoadText(ids::kReports, "Reports"),
                 LoadText(ids::kUsage, "Usage")}));
    view = qobject_cast<CNormalView*>(RightPane());
    ASSERT_NE(view, nullptr);
    filter = view->findChild<CFilterDlg*>();
    table = view->findChild<CReportTable*>();
    totals = view->findChild<CTotalsPanel*>();
    ASSERT_TRUE(filter && table && totals);
  }
  template <typename T>
  T* Control(int id) const {
    return filter->findChild<T*>(QStringLiteral("ctl%1").arg(id));
  }
  QStringList ListEntries() const {
    QStringList out;
    auto* list = Control<QListWidget>(ids::kUserList);
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  // The table as its model gives it to the view.
  int RowCount() const { return table->model()->rowCount(); }
  QStringList Row(int i) const {
    QStringList out;
    for (int c = 0; c < 6; ++c) out << table->model()->index(i, c).data().toString();
    return out;
  }
  QStringList TableHeaders() const {
    QStringList out;
    for (int c = 0; c < 6; ++c) out << table->model()->headerData(c, Qt::Horizontal).toString();
    return out;
  }
  bool ExportsEnabled() const {
    bool excel = Control<QPushButton>(ids::kExportExcel)->isEnabled();
    EXPECT_EQ(excel, Control<QPushButton>(ids::kExportCsv)->isEnabled());
    return excel;
  }
  void Choose(int radio) { Control<QRadioButton>(radio)->click(); }
  void ShowResult() { Control<QPushButton>(ids::kShowResult)->click(); }

  CNormalView* view = nullptr;
  CFilterDlg* filter = nullptr;
  CReportTable* table = nullptr;
  CTotalsPanel* totals = nullptr;
};

TEST_F(ReportViewTest, ShowResultWithTheDefaultsAgainstTheServerAndBothExports) {
  WriteLogs(kSessions);
  SeatServer server;
  ASSERT_TRUE(server.Start(5));
  Workstation("I", QStringLiteral("10.0.0.9;PC-09|lee"));
  Workstation("I", QStringLiteral("10.0.0.11;PC-11|choi"));
  OpenReport();

  // The panel as it opens.
  EXPECT_TRUE(Control<QRadioButton>(ids::kCurrentUsersRadio)->isChecked());
  EXPECT_FALSE(Control<QListWidget>(ids::kUserList)->isVisible());
  EXPECT_FALSE(Control<QLabel>(ids::kSelectUsersLabel)->isVisible());
  EXPECT_FALSE(Control<QCheckBox>(ids::kSelectAll)->isVisible());
  EXPECT_FALSE(ExportsEnabled());
  EXPECT_EQ(Control<QDateEdit>(ids::kFromDate)->date(), QDate::currentDate().addDays(-1));
  EXPECT_EQ(Control<QDateEdit>(ids::kToDate)->date(), QDate::currentDate());
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(table->columnWidth(3), 130);
  EXPECT_EQ(totals->SuccessCount(), "");
  EXPECT_EQ(filter->geometry(), QRect(0, 0, view->width(), 150));
  EXPECT_EQ(totals->geometry(), QRect(0, view->height() - 100, view->width(), 100));

  ShowResult();
  ASSERT_EQ(RowCount(), 2);
  EXPECT_EQ(Row(0), (QStringList{"10.0.0.11", "choi", "0 Hours and 0 Minutes", "1", "1", "100.00"}));
  EXPECT_EQ(Row(1), (QStringList{"10.0.0.9", "lee", "1 Hours and 15 Minutes", "2", "0", "0.00"}));
  EXPECT_EQ(table->columnWidth(3), 150);
  EXPECT_EQ(totals->SuccessCount(), "3");
  EXPECT_EQ(totals->FailureCount(), "1");
  EXPECT_EQ(totals->FailurePercentage(), "33.33  %");
  EXPECT_TRUE(ExportsEnabled());

  // Export To CSV through the save dialog; Export To Excel to the desktop.
  const QString csv = TestLogFolder() + QStringLiteral("../console.csv");
  CFilterDlg::SetSaveFileHook([&](QWidget*) { return csv; });
  Control<QPushButton>(ids::kExportCsv)->click();
  CFilterDlg::SetSaveFileHook({});
  Control<QPushButton>(ids::kExportExcel)->click();
  ASSERT_EQ(opened.size(), 1u);
  const QString xlsx = opened[0].toLocalFile();
  EXPECT_TRUE(xlsx.endsWith(QStringLiteral(".xlsx")));
  EXPECT_TRUE(boxes.empty());

  // seatctl writes the same bytes for the same report.
  const QString cliCsv = TestLogFolder() + QStringLiteral("../cli.csv");
  const QString cliXlsx = TestLogFolder() + QStringLiteral("../cli.xlsx");
  QProcess cli;
  cli.start(QStringLiteral(SEATCTL_PATH),
            {"report", "--from", QDate::currentDate().addDays(-1).toString(Qt::ISODate), "--to",
             QDate::currentDate().toString(Qt::ISODate), "--users", "current", "--csv", cliCsv, "--xlsx", cliXlsx});
  ASSERT_TRUE(cli.waitForFinished(20000));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()),
            "IP Address\tUser Name\tTotal Usage\tConnection Attempt\tFailure\tFailure %\n"
            "10.0.0.11\tchoi\t0 Hours and 0 Minutes\t1\t1\t100.00\n"
            "10.0.0.9\tlee\t1 Hours and 15 Minutes\t2\t0\t0.00\n"
            "Total Success Count: 3\nTotal Failure Count: 1\nFailure Percentage: 33.33  %\n");
  EXPECT_FALSE(ReadAll(csv).isEmpty());
  EXPECT_EQ(ReadAll(csv), ReadAll(cliCsv));
  EXPECT_FALSE(ReadAll(xlsx).isEmpty());
  EXPECT_EQ(ReadAll(xlsx), ReadAll(cliXlsx));

  // A workbook no application takes: the message, and nothing opened.
  SetDesktopOpenHook([](const QUrl&) { return false; });
  Control<QPushButton>(ids::kExportExcel)->click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Couldn't start Excel and get Application object.");
}

TEST_F(ReportViewTest, EachChoiceFillsItsListAndChangesEmptyTheTable) {
  WriteLogs(kSessions);
  OpenReport();
  // No server: "Show result" with Current Users reports the failure, the
  // list holds one empty entry and no row appears.
  ShowResult();
  EXPECT_FALSE(boxes.empty());
  EXPECT_EQ(ListEntries(), QStringList{""});
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(totals->SuccessCount(), "0");
  EXPECT_EQ(totals->FailurePercentage(), "--");

  Choose(ids::kAllUsersRadio);
  EXPECT_EQ(ListEntries(), (QStringList{"10.0.0.10", "10.0.0.11", "10.0.0.12", "10.0.0.9"}));
  EXPECT_FALSE(Control<QListWidget>(ids::kUserList)->isVisible());
  EXPECT_FALSE(ExportsEnabled());
  ShowResult();
  EXPECT_EQ(RowCount(), 3);  // 10.0.0.12 only before the range
  EXPECT_EQ(totals->SuccessCount(), "4");
  EXPECT_TRUE(ExportsEnabled());

  // A change of choice empties the table, keeps the totals, disables exports.
  Choose(ids::kFailedUsersRadio);
  EXPECT_EQ(ListEntries(), (QStringList{"10.0.0.11", "10.0.0.12"}));
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(totals->SuccessCount(), "4");
  EXPECT_FALSE(ExportsEnabled());

  Choose(ids::kSpecificUsersRadio);
  auto* list = Control<QListWidget>(ids::kUserList);
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(Control<QCheckBox>(ids::kSelectAll)->isVisible());
  EXPECT_EQ(ListEntries(), (QStringList{"10.0.0.10", "10.0.0.11", "10.0.0.12", "10.0.0.9"}));
  Control<QCheckBox>(ids::kSelectAll)->click();
  EXPECT_EQ(list->selectedItems().size(), 4);
  Control<QCheckBox>(ids::kSelectAll)->click();
  EXPECT_EQ(list->selectedItems().size(), 0);
  list->item(0)->setSelected(true);
  ShowResult();
  ASSERT_EQ(RowCount(), 1);
  EXPECT_EQ(Row(0), (QStringList{"10.0.0.10", "kim", "1 Hours and 0 Minutes", "1", "0", "0.00"}));

  // No user selected: nothing is computed, the table stays, exports enabled.
  list->clearSelection();
  ShowResult();
  EXPECT_EQ(RowCount(), 1);
  EXPECT_TRUE(ExportsEnabled());

  // A date change empties the table and disables exports; totals stay.
  Control<QDateEdit>(ids::kFromDate)->setDate(QDate::currentDate().addDays(-5));
  EXPECT_EQ(RowCount(), 0);
  EXPECT_FALSE(ExportsEnabled());
  EXPECT_EQ(totals->SuccessCount(), "1");
  list->item(3)->setSelected(true);
  list->item(0)->setSelected(false);
  ShowResult();
  ASSERT_EQ(RowCount(), 1);
  EXPECT_EQ(Row(0)[3], "3");  // 10.0.0.9 from three days ago on
}

TEST_F(ReportViewTest, CancelDuringALongReadingKeepsTheLastResultAndTheWindowUsable) {
  WriteLogs(kSessions);
  auto reader = std::make_unique<StallingLogReader>();
  StallingLogReader* logs = reader.get();
  OpenReport(std::make_unique<CSplitDoc>(std::make_unique<RequestSeatClient>(), std::move(reader)));
  Choose(ids::kAllUsersRadio);
  ShowResult();
  ASSERT_EQ(RowCount(), 3);
  const QStringList firstRow = Row(0);
  const QString attempts = totals->SuccessCount();
  const size_t held = document->UsageReportResult().rows.size();

  // Presses Cancel of the progress dialog once it shows, as the user does.
  struct Seen {
    int dialogs = 0;
    bool modal = false;
    QString label;
  } seen;
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, [&] {
    if (seen.dialogs > 0) return;  // pressed: the dialog closes once the reading has stopped
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QProgressDialog*>(w);
      if (!dialog || !dialog->isVisible() || dialog->objectName() != QLatin1String("reportProgress")) continue;
      ++seen.dialogs;
      seen.modal = QApplication::activeModalWidget() == dialog;
      seen.label = dialog->labelText();
      auto* cancel = dialog->findChild<QPushButton*>();
      ASSERT_NE(cancel, nullptr);
      QTest::mouseClick(cancel, Qt::LeftButton);
      return;
    }
  });
  presser.start(50);
  struct Case {
    const char* what;
    bool changeDateFirst;  // the table emptied and the exports disabled before
  };
  for (const Case& c : {Case{"over a shown result", false}, Case{"after a change of date", true}}) {
    SCOPED_TRACE(c.what);
    if (c.changeDateFirst) Control<QDateEdit>(ids::kFromDate)->setDate(QDate::currentDate().addDays(-5));
    const bool exportsBefore = ExportsEnabled();
    const int rowsBefore = RowCount();
    const int cancelsBefore = logs->cancelled;
    seen = Seen();
    logs->stall = true;
    ShowResult();
    logs->stall = false;
    EXPECT_EQ(seen.dialogs, 1);  // shown, and pressed
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.label, QStringLiteral("Reading the session logs..."));
    EXPECT_EQ(logs->cancelled, cancelsBefore + 1);
    // Nothing of the abandoned reading is shown or kept.
    EXPECT_EQ(RowCount(), rowsBefore);
    if (rowsBefore > 0) {
      EXPECT_EQ(Row(0), firstRow);
    }
    EXPECT_EQ(totals->SuccessCount(), attempts);
    EXPECT_EQ(document->UsageReportResult().rows.size(), held);
    EXPECT_EQ(ExportsEnabled(), exportsBefore);
    // No dialog is left over and the window takes input again.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_TRUE(boxes.empty());
  }
  presser.stop();

  // The next Show result reads and shows the new range: from five days ago,
  // 10.0.0.12 appears and 10.0.0.9 has three sessions.
  QTest::mouseClick(Control<QPushButton>(ids::kShowResult), Qt::LeftButton);
  ASSERT_EQ(RowCount(), 4);
  EXPECT_EQ(Row(3)[0], "10.0.0.9");
  EXPECT_EQ(Row(3)[3], "3");
  EXPECT_TRUE(ExportsEnabled());
  EXPECT_EQ(logs->cancelled, 2);
}

// The table and the totals render what the document shows: a result they
// did not ask for appears in them, and a report view opened again starts
// blank although the document still holds the last result.
TEST_F(ReportViewTest, TableAndTotalsRenderTheDocumentsReport) {
  WriteLogs(kSessions);
  OpenReport();
  const std::time_t from = QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0)).toSecsSinceEpoch();
  const std::time_t to = QDateTime(QDate::currentDate(), QTime(23, 59, 59)).toSecsSinceEpoch();
  ASSERT_EQ(document->FetchUsageReport({"10.0.0.10", "10.0.0.9"}, from, to), ReportStatus::Ok);
  ASSERT_EQ(RowCount(), 2);
  EXPECT_EQ(Row(0), (QStringList{"10.0.0.10", "kim", "1 Hours and 0 Minutes", "1", "0", "0.00"}));
  EXPECT_EQ(totals->SuccessCount(), "3");
  EXPECT_EQ(table->columnWidth(3), 150);
  EXPECT_FALSE(ExportsEnabled());  // enabled by "Show result" alone

  Select(Item({LoadText(ids::kLocalhost, "Localhost"), LoadText(ids::kWatch, "Watch"),
               LoadText(ids::kLicenseStatus, "License Status")}));
  boxes.clear();  // no seat server to ask
  Select(Item({LoadText(ids::kLocalhost, "Localhost"), LoadText(ids::kReports, "Reports"),
               LoadText(ids::kUsage, "Usage")}));
  ASSERT_EQ(RightPane(), view);
  table = view->findChild<CReportTable*>();
  totals = view->findChild<CTotalsPanel*>();
  filter = view->findChild<CFilterDlg*>();
  ASSERT_TRUE(table && totals && filter);
  EXPECT_EQ(document->UsageReportResult().rows.size(), 2u);
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(totals->SuccessCount(), "");
  EXPECT_EQ(table->columnWidth(3), 130);
  EXPECT_FALSE(ExportsEnabled());
}

// A CSV file that cannot be written and a workbook no application takes:
// each is shown in a message box and written to the diagnostic log.
TEST_F(ReportViewTest, ExportFailuresAreShownAndLogged) {
  WriteLogs(kSessions);
  OpenReport();
  Choose(ids::kAllUsersRadio);
  ShowResult();
  ASSERT_EQ(RowCount(), 3);
  QFile::remove(QString::fromStdString(GetDiagLogPath()));

  const QString missing = TestLogFolder() + QStringLiteral("no such folder/report.csv");
  CFilterDlg::SetSaveFileHook([&](QWidget*) { return missing; });
  Control<QPushButton>(ids::kExportCsv)->click();
  CFilterDlg::SetSaveFileHook({});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Couldn't write the file " + missing + ".\nNo such file or directory");
  EXPECT_EQ(boxes[0].caption, "Quorin Watch");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_FALSE(QFileInfo::exists(missing));

  SetDesktopOpenHook([](const QUrl&) { return false; });
  Control<QPushButton>(ids::kExportExcel)->click();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Couldn't start Excel and get Application object.");

  const QString log = QString::fromUtf8(ReadAll(QString::fromStdString(GetDiagLogPath())));
  EXPECT_TRUE(log.contains("[Report] The CSV file " + missing + " was not written: No such file or directory"))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("[Report] The workbook was not opened: no application opens "))) << log.toStdString();
  // The table and the exports stay as they were.
  EXPECT_EQ(RowCount(), 3);
  EXPECT_TRUE(ExportsEnabled());
}

// Runs in both languages: every text fits its control whole, no two
// controls of a panel overlap (group boxes hold the others), and at the
// window's width of the screenshots the panels lie within the view.
TEST_F(ReportViewTest, TextsFitTheirControlsInEnglishAndKorean) {
  OpenReport();
  frame->resize(1200, 640);
  QApplication::processEvents();
  Choose(ids::kSpecificUsersRadio);  // shows the user list, its label and Select All
  std::vector<QWidget*> controls;
  for (QWidget* w : filter->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->objectName().startsWith(QLatin1String("ctl"))) controls.push_back(w);
  ASSERT_EQ(controls.size(), 16u);
  for (QWidget* w : totals->findChildren<QLabel*>()) controls.push_back(w);
  for (QWidget* w : controls) {
    SCOPED_TRACE(w->objectName().toStdString());
    int needed = w->sizeHint().width();
    QString text;
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
      needed = group->minimumSizeHint().width();
      text = group->title();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = button->text();
    } else if (auto* date = qobject_cast<QDateEdit*>(w)) {
      text = date->text();
      // The longest date of the format, with the drop-down button; the date
      // shown has half a character's room beside the line edit's margins.
      needed = date->sizeHint().width();
      auto* edit = date->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      EXPECT_GE(edit->width() - 4, date->fontMetrics().horizontalAdvance(text) +
                                       date->fontMetrics().averageCharWidth() / 2);
    } else {
      continue;  // the user list
    }
    SCOPED_TRACE(text.toStdString());
    EXPECT_GE(w->width(), needed);
    EXPECT_GE(w->height(), w->fontMetrics().height());
    EXPECT_LT(w->mapTo(view, QPoint(w->width() - 1, 0)).x(), view->width());
  }
  for (QWidget* a : controls)
    for (QWidget* b : controls) {
      if (a == b || a->parentWidget() != b->parentWidget()) continue;
      if (qobject_cast<QGroupBox*>(a)) {
        // What starts within a group box lies wholly within it.
        if (a->geometry().contains(b->geometry().topLeft())) {
          EXPECT_TRUE(a->geometry().contains(b->geometry()))
              << b->objectName().toStdString() << " sticks out of " << a->objectName().toStdString();
        }
      } else if (a < b && !qobject_cast<QGroupBox*>(b)) {
        EXPECT_FALSE(a->geometry().intersects(b->geometry()))
            << a->objectName().toStdString() << " overlaps " << b->objectName().toStdString();
      }
    }
}

TEST_F(ReportViewTest, KoreanTexts) {
  if (CurrentUiLanguage() != UiLanguage::Korean) GTEST_SKIP() << "runs under a Korean locale";
  OpenReport();
  EXPECT_EQ(Control<QRadioButton>(ids::kAllUsersRadio)->text(), "전체 사용자");
  EXPECT_EQ(Control<QRadioButton>(ids::kCurrentUsersRadio)->text(), "현재 사용자");
  EXPECT_EQ(Control<QRadioButton>(ids::kFailedUsersRadio)->text(), "실패한 사용자");
  EXPECT_EQ(Control<QRadioButton>(ids::kSpecificUsersRadio)->text(), "특정 사용자");
  EXPECT_EQ(Control<QGroupBox>(ids::kUserFilterGroup)->title(), "사용자 필터:");
  EXPECT_EQ(Control<QGroupBox>(ids::kBetweenDatesGroup)->title(), "날짜 범위:");
  EXPECT_EQ(Control<QLabel>(ids::kFromDateLabel)->text(), "시작일:");
  EXPECT_EQ(Control<QLabel>(ids::kToDateLabel)->text(), "종료일:");
  EXPECT_EQ(Control<QLabel>(ids::kSelectUsersLabel)->text(), "사용자 선택:");
  EXPECT_EQ(Control<QCheckBox>(ids::kSelectAll)->text(), "전체 선택");
  EXPECT_EQ(Control<QPushButton>(ids::kShowResult)->text(), "결과 보기");
  EXPECT_EQ(Control<QPushButton>(ids::kExportExcel)->text(), "엑셀로 내보내기");
  EXPECT_EQ(Control<QPushButton>(ids::kExportCsv)->text(), "CSV로 내보내기");
  EXPECT_EQ(TableHeaders(), (QStringList{"IP 주소", "사용자명", "총 사용량", "연결 시도", "실패", "실패 %"}));
  EXPECT_EQ(totals->findChild<QLabel*>(QStringLiteral("ctl%1").arg(ids::kSuccessCountLabel))->text(), "총 성공 횟수:");
  EXPECT_EQ(totals->findChild<QLabel*>(QStringLiteral("ctl%1").arg(ids::kFailureCountLabel))->text(), "총 실패 횟수:");
  EXPECT_EQ(totals->findChild<QLabel*>(QStringLiteral("ctl%1").arg(ids::kFailurePercentLabel))->text(), "실패 백분율:");

  WriteLogs(kSessions);
  Choose(ids::kAllUsersRadio);
  ShowResult();
  ASSERT_EQ(RowCount(), 3);
  EXPECT_EQ(Row(0)[2], "1시간 0분");
}

}  // namespace

}  // namespace quorin
