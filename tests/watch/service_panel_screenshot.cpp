// Renders the main window with the server management panel chosen and saves
// it as PNG:  service_panel_screenshot <panel.png>
// Run under a display (Xvfb); the language follows the system locale (LANG).
// The service is a running one held in memory; automatic restart is on at
// 5 minutes and the idle time-out at 60.
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTreeWidget>
#include <cstdio>

#include "fake_service_manager.h"
#include "fake_sources.h"
#include "idle_timeout.h"
#include "main_frame.h"
#include "selection_dlg.h"
#include "service_access.h"
#include "split_app.h"
#include "split_doc.h"
#include "splitter.h"
#include "string_table.h"
#include "resource_ids.h"
#include "temp_env.h"
#include "watch_settings.h"

namespace quorin {

namespace {
void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}
}  // namespace

}  // namespace quorin

using namespace quorin;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: service_panel_screenshot <panel.png>\n");
    return 2;
  }
  const QString root = PrepareTestEnvironment();
  QApplication app(argc, argv);
  InitApplicationIdentity();
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/xdg"));
  WriteTextFile(QString::fromStdString(GetIdleTimeoutFile()), "IdleTimeout=60\nEnableTimeout=1\n");
  WriteSettingsInt(QStringLiteral("AutoRestartMode"), 1);
  WriteSettingsInt(QStringLiteral("AutoRestartTime"), 5);
  FakeService service;
  service.state = 4;
  SetServiceAccess([&service] { return std::make_unique<FakeServiceManager>(service); }, nullptr);

  CSplitDoc document(std::make_unique<FakeSeatClient>(), std::make_unique<FakeLogReader>());
  CMainFrame frame(&document);
  frame.resize(1100, 520);
  frame.move(0, 0);
  frame.show();
  Settle(300);

  QTreeWidget* tree = frame.NavigationPane()->Tree();
  tree->expandAll();
  frame.Splitter()->setSizes({300, 800});
  const QString label = LoadText(ids::kServerManagement, QStringLiteral("Server Management"));
  const auto items = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
  if (items.isEmpty()) return 1;
  tree->setCurrentItem(items.first());
  Settle(300);
  return frame.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
