// Renders the main window with the server management panel chosen and saves
// it as PNG:  service_panel_screenshot <panel.png>
// Run under a display (Xvfb); the language follows the system locale (LANG).
// The service is a running one held in memory; automatic restart is on at
// 5 minutes and the idle time-out at 60.
#include <QTreeWidget>
#include <cstdio>

#include "fake_service_manager.h"
#include "fake_sources.h"
#include "idle_timeout.h"
#include "main_frame.h"
#include "resource_ids.h"
#include "screenshot_support.h"
#include "service_access.h"
#include "split_doc.h"
#include "string_table.h"
#include "temp_env.h"
#include "watch_settings.h"

using namespace quorin;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: service_panel_screenshot <panel.png>\n");
    return 2;
  }
  ScreenshotApp app(argc, argv);
  WriteTextFile(QString::fromStdString(GetIdleTimeoutFile()), "IdleTimeout=60\nEnableTimeout=1\n");
  WriteSettingsInt(QStringLiteral("AutoRestartMode"), 1);
  WriteSettingsInt(QStringLiteral("AutoRestartTime"), 5);
  FakeService service;
  service.state = 4;
  SetServiceAccess([&service] { return std::make_unique<FakeServiceManager>(service); }, nullptr);

  CSplitDoc document(std::make_unique<FakeSeatClient>(), std::make_unique<FakeLogReader>());
  CMainFrame frame(&document);
  QTreeWidget* tree = ShowMainFrame(frame, 1100, 520, 300);
  QTreeWidgetItem* panel =
      FindItem(tree, LoadText(ids::kServerManagement, QStringLiteral("Server Management")));
  if (!panel) return 1;
  tree->setCurrentItem(panel);
  Settle(300);
  return SaveShot(frame, argv[1]) ? 0 : 1;
}
