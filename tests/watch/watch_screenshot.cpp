// Renders the main window with live data and saves it as PNG:
//   watch_screenshot <users.png> [<daylog.png>]
// Run under a display (Xvfb) inside a network namespace of its own; the
// language follows the system locale (LANG).
#include <QDate>
#include <QTreeWidget>
#include <cstdio>

#include "main_frame.h"
#include "screenshot_support.h"
#include "seat_server.h"
#include "split_app.h"
#include "split_doc.h"

using namespace quorin;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: watch_screenshot <users.png> [<daylog.png>]\n");
    return 2;
  }
  ScreenshotApp app(argc, argv);

  SeatServer server;
  if (!server.Start(10)) {
    std::fprintf(stderr, "SeatWarden did not start\n");
    return 1;
  }
  Workstation("I", QStringLiteral("192.168.10.21;DESIGN-01|kim.minji"));
  Workstation("I", QStringLiteral("192.168.10.22;DESIGN-02|김철수"));
  Workstation("I", QStringLiteral("192.168.10.22;DESIGN-02|김철수"));
  Workstation("I", QStringLiteral("192.168.10.35;CAD-LAB-5|park.j"));
  Workstation("I", QStringLiteral("192.168.10.40;CAD-LAB-9|lee.s"));
  Workstation("I", QStringLiteral("192.168.10.51;PLOT-01|operator"));
  Workstation("D", QStringLiteral("192.168.10.51"));
  Workstation("T", QStringLiteral("192.168.10.35"));

  const std::unique_ptr<CSplitDoc> document = CreateConsoleDocument();
  CMainFrame frame(document.get());
  QTreeWidget* tree = ShowMainFrame(frame, 1100, 520, 300);
  tree->setCurrentItem(tree->topLevelItem(0)->child(1)->child(0));  // Current Users
  Settle(300);
  if (!SaveShot(frame, argv[1])) return 1;

  if (argc > 2) {
    QTreeWidgetItem* logs = tree->topLevelItem(0)->child(2);
    tree->setCurrentItem(logs);
    tree->expandAll();
    const QString day = QDate::currentDate().toString(QStringLiteral("'Log_'yyyy_MM_dd"));
    if (QTreeWidgetItem* item = FindItem(tree, day)) tree->setCurrentItem(item);
    Settle(300);
    if (!SaveShot(frame, argv[2])) return 1;
  }
  return 0;
}
