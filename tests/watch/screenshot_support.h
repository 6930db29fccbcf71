// What the screenshot tools share: the application in the temporary test
// environment, the main window placed and sized on a display without a
// window manager, and its picture saved as PNG. The tools run under Xvfb.
#pragma once

#include <QApplication>
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quorin {

class CMainFrame;

// The application of one screenshot tool. Made first in main(): it prepares
// the test environment before the application object exists, then keeps the
// console's per-user settings inside that environment. `argc` outlives it.
class ScreenshotApp {
 public:
  ScreenshotApp(int& argc, char** argv);

 private:
  QString root_;
  QApplication app_;
};

// Lets the event loop run for `ms` so that fetches and painting finish.
void Settle(int ms);

// Shows `frame` at the display's top left at width x height (a bare X server
// places and sizes nothing), its navigation tree expanded and `treeWidth`
// pixels wide, and lets it settle; returns the navigation tree.
QTreeWidget* ShowMainFrame(CMainFrame& frame, int width, int height, int treeWidth);

// The first item of `tree` labelled exactly `label`, at any depth; null when
// there is none.
QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& label);

// Saves a picture of `widget` as PNG at `path` (a command-line argument);
// false when it cannot be written.
bool SaveShot(QWidget& widget, const char* path);

}  // namespace quorin
