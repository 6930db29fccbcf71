/*
 * Builds a screenshot tool's application inside the test environment, places and sizes the main
 * frame, waits for pending events and saves a grab of a widget.
 */
#include "screenshot_support.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QSettings>
#include <QTreeWidget>

#include "main_frame.h"
#include "selection_dlg.h"
#include "split_app.h"
#include "splitter.h"
#include "temp_env.h"

namespace quorin {

ScreenshotApp::ScreenshotApp(int& argc, char** argv)
    : root_(PrepareTestEnvironment()), app_(argc, argv) {
  InitApplicationIdentity();
  // Native per-user settings go under the test root's xdg folder, not the real user's.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root_ + QStringLiteral("/xdg"));
}

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QTreeWidget* ShowMainFrame(CMainFrame& frame, int width, int height, int treeWidth) {
  frame.resize(width, height);
  frame.move(0, 0);
  frame.show();
  Settle(300);
  QTreeWidget* tree = frame.NavigationPane()->Tree();
  tree->expandAll();
  // Gives the tree treeWidth pixels and the other pane the rest, e.g. 260 and 940 for a 1200-wide
  // frame.
  frame.Splitter()->setSizes({treeWidth, width - treeWidth});
  return tree;
}

QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& label) {
  const auto items = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.first();
}

bool SaveShot(QWidget& widget, const char* path) {
  return widget.grab().save(QString::fromLocal8Bit(path));
}

}  // namespace quorin
