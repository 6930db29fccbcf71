// Renders the usage report view with a result and saves it as PNG:
//   report_screenshot <report.png>
// Run under a display (Xvfb) inside a network namespace of its own; the
// language follows the system locale (LANG).
#include <QDate>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <cstdio>

#include "filter_dlg.h"
#include "main_frame.h"
#include "report_ids.h"
#include "screenshot_support.h"
#include "resource_ids.h"
#include "seat_server.h"
#include "selection_dlg.h"
#include "split_app.h"
#include "split_doc.h"
#include "splitter.h"
#include "string_table.h"
#include "temp_env.h"

namespace quorin {

namespace {
// A month of sessions of a small design office.
void WriteMonth() {
  // Six workstations, each an address and a "machine|user" text; the inner loop's index p picks
  // the row, so p runs 0 to 5.
  const char* people[][2] = {{"192.168.10.21", "DESIGN-01|kim.minji"}, {"192.168.10.22", "DESIGN-02|김철수"},
                             {"192.168.10.35", "CAD-LAB-5|park.j"},    {"192.168.10.40", "CAD-LAB-9|lee.s"},
                             {"192.168.10.51", "PLOT-01|operator"},    {"192.168.10.9", "LAPTOP-9|choi.y"}};
  // One log file per day, from 30 days ago up to today, 31 in all.
  for (int d = 30; d >= 0; --d) {
    const QDate day = QDate::currentDate().addDays(-d);
    QString body;
    for (int p = 0; p < 6; ++p) {
      // Skips at most one workstation a day, the one whose p makes d + p divisible by 7, e.g. p =
      // 5 when d = 9.
      if ((d + p) % 7 == 0) continue;
      // Workstation p starts at hour 8 + p; for d = 3, p = 2 the minute is (21 + 22) % 60 = 43, so
      // 10:43.
      const QDateTime start(day, QTime(8 + p, (d * 7 + p * 11) % 60));
      const bool refused = (d + 2 * p) % 9 == 0;
      // Refused sessions (reason 3) have zero length; others last 30 to 329 minutes, e.g. d = 1, p
      // = 1: 30 + 42 = 72, so none reaches midnight.
      const QDateTime end = refused ? start : start.addSecs(60 * (30 + (d * 13 + p * 29) % 300));
      body += QStringLiteral("<Session><IP>%1</IP><USER>%2</USER><STIME>%3</STIME><ETIME>%4</ETIME>"
                             "<Reason>%5</Reason></Session>")
                  .arg(QString::fromUtf8(people[p][0]), QString::fromUtf8(people[p][1]), SessionTimeText(start),
                       SessionTimeText(end))
                  .arg(refused ? 3 : 0);
    }
    // The day's sessions sit under an element named after the day, in a file named after the same
    // day.
    const QString name = day.toString(QStringLiteral("'Log_'yyyy_MM_dd"));
    WriteTextFile(TestLogFolder() + day.toString(QStringLiteral("'SeatWardenLog'yyyyMMdd'.xml'")),
                  QStringLiteral("<IPLog><%1>%2</%1></IPLog>").arg(name, body).toUtf8());
  }
}
}  // namespace

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_screenshot <report.png>\n");
    return 2;
  }
  // Made before anything else, so the test environment exists before the application object does.
  ScreenshotApp app(argc, argv);
  WriteMonth();
  SeatServer server;
  if (!server.Start(10)) {
    std::fprintf(stderr, "SeatWarden did not start\n");
    return 1;
  }

  const std::unique_ptr<CSplitDoc> document = CreateConsoleDocument();
  CMainFrame frame(document.get());
  QTreeWidget* tree = ShowMainFrame(frame, 1200, 640, 260);
  QTreeWidgetItem* usage = FindItem(tree, LoadText(ids::kUsage, QStringLiteral("Usage")));
  if (!usage) return 1;
  tree->setCurrentItem(usage);
  Settle(300);
  auto* filter = frame.findChild<CFilterDlg*>();
  if (!filter) return 1;
  // All users and a start 30 days back cover every day WriteMonth wrote.
  filter->findChild<QRadioButton*>(QStringLiteral("ctl%1").arg(ids::kAllUsersRadio))->click();
  filter->findChild<QDateEdit*>(QStringLiteral("ctl%1").arg(ids::kFromDate))->setDate(QDate::currentDate().addDays(-30));
  filter->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(ids::kShowResult))->click();
  Settle(400);
  return SaveShot(frame, argv[1]) ? 0 : 1;
}
