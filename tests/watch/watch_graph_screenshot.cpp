// Renders the drawn view with live data and saves it as PNG:
//   watch_graph_screenshot <status.png> <graph.png>
// The seat status comes from a real SeatWarden with seats taken; the graph
// is a busy working day's usage log, chosen through "Usage Graph...". Run
// under a display (Xvfb) inside a network namespace of its own; the language
// follows the system locale (LANG).
#include <QDate>
#include <QDateEdit>
#include <QTreeWidget>
#include <cstdio>

#include "date_picker_dlg.h"
#include "log_names.h"
#include "main_frame.h"
#include "screenshot_support.h"
#include "seat_server.h"
#include "split_app.h"
#include "split_doc.h"
#include "temp_env.h"

namespace quorin {

namespace {
// A working day of a ten-seat office: the morning rush, a dip at lunch, the
// afternoon peak and the evening.
QByteArray BusyDay(const QDate& date) {
  const int samples[][3] = {
      {7, 42, 1}, {8, 5, 2}, {8, 31, 4},  {8, 50, 6}, {9, 12, 7},  {9, 40, 8},  {10, 15, 7}, {10, 58, 8},
      {11, 30, 7}, {12, 5, 5}, {12, 20, 3}, {12, 55, 4}, {13, 18, 7}, {13, 47, 8}, {14, 12, 9}, {14, 40, 9},
      {15, 3, 8}, {15, 36, 9}, {16, 20, 7}, {17, 2, 6}, {17, 35, 4}, {18, 10, 2}, {18, 55, 1}, {19, 30, 0},
  };
  const QByteArray day = date.toString(QStringLiteral("'Usage_'yyyy_MM_dd")).toLatin1();
  QByteArray x = "<IPLog><Licences>10</Licences><" + day + ">";
  for (const auto& s : samples)
    x += "<Usage><Time>" + QByteArray::number(s[0]) + ":" + QByteArray::number(s[1]) + "</Time><Clients>" +
         QByteArray::number(s[2]) + "</Clients></Usage>";
  return x + "</" + day + "></IPLog>";
}
}  // namespace

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: watch_graph_screenshot <status.png> <graph.png>\n");
    return 2;
  }
  ScreenshotApp app(argc, argv);

  SeatServer server;
  if (!server.Start(10)) {
    std::fprintf(stderr, "SeatWarden did not start\n");
    return 1;
  }
  for (int i = 1; i <= 7; ++i)
    Workstation("I", QStringLiteral("192.168.10.%1;DESIGN-%1|user%1").arg(20 + i));

  const QDate busy(2024, 3, 5);
  const QString log = TestLogFolder() + QString::fromStdString(GetUsageLogName(busy.year(), busy.month(), busy.day()));
  if (!WriteTextFile(log, BusyDay(busy))) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(log));
    return 1;
  }
  SetDatePickerHook([&](CDatePickerDlg& dialog) {
    dialog.Picker()->setDate(busy);
    dialog.accept();
    return static_cast<int>(QDialog::Accepted);
  });

  const std::unique_ptr<CSplitDoc> document = CreateConsoleDocument();
  CMainFrame frame(document.get());
  QTreeWidget* tree = ShowMainFrame(frame, 1200, 720, 260);
  QTreeWidgetItem* top = tree->topLevelItem(0);
  tree->setCurrentItem(top->child(1)->child(1));  // License Status
  Settle(300);
  if (!SaveShot(frame, argv[1])) return 1;

  tree->setCurrentItem(top->child(3)->child(1));  // Usage Graph...
  Settle(300);
  if (!SaveShot(frame, argv[2])) return 1;
  return 0;
}
