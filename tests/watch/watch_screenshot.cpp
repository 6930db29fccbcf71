// Renders the main window with live data and saves it as PNG:
//   watch_screenshot <users.png> [<daylog.png>]
// Run under a display (Xvfb) inside a network namespace of its own; the
// language follows the system locale (LANG).
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSettings>
#include <QTreeWidget>
#include <cstdio>

#include "list_view_ex.h"
#include "main_frame.h"
#include "seat_server.h"
#include "selection_dlg.h"
#include "splitter.h"
#include "split_app.h"
#include "split_doc.h"
#include "temp_env.h"

namespace quorin {

namespace {
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QTreeWidgetItem* Find(QTreeWidget* tree, const QString& label) {
  const auto items = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.first();
}
}  // namespace

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: watch_screenshot <users.png> [<daylog.png>]\n");
    return 2;
  }
  const QString root = PrepareTestEnvironment();
  QApplication app(argc, argv);
  InitApplicationIdentity();
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/xdg"));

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
  frame.resize(1100, 520);
  frame.move(0, 0);
  frame.show();
  Settle(300);

  QTreeWidget* tree = frame.NavigationPane()->Tree();
  tree->expandAll();
  frame.Splitter()->setSizes({300, 800});
  tree->setCurrentItem(tree->topLevelItem(0)->child(1)->child(0));  // Current Users
  Settle(300);
  if (!frame.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;

  if (argc > 2) {
    QTreeWidgetItem* logs = tree->topLevelItem(0)->child(2);
    tree->setCurrentItem(logs);
    tree->expandAll();
    const QString day = QDate::currentDate().toString(QStringLiteral("'Log_'yyyy_MM_dd"));
    if (QTreeWidgetItem* item = Find(tree, day)) tree->setCurrentItem(item);
    Settle(300);
    if (!frame.grab().save(QString::fromLocal8Bit(argv[2]))) return 1;
  }
  return 0;
}
