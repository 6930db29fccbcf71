// CMainFrame: the main window. Menu, title with the program version, the
// two-pane splitter, the close question while automatic restart is on, and
// the automatic-restart timer. It routes the actions the navigation pane
// chooses to the right pane: it switches the view class through the
// splitter and calls the view's entry point, which asks the document.
#pragma once

#include <QBasicTimer>
#include <QDate>
#include <QMainWindow>
#include <QUrl>

#include "navigation_items.h"

class QAction;

namespace quorin {

class CSplitDoc;
class CSplitter;
class CSelectionDlg;

// Address of the product's web page (menu "Quorin on the Web").
extern const char* const kProductWebPage;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(CSplitDoc* document, QWidget* parent = nullptr);

  CSplitter* Splitter() const { return splitter_; }
  CSelectionDlg* NavigationPane() const;
  QWidget* RightPane() const;

  // Stops the automatic-restart timer and starts it again with the period of
  // the settings when automatic restart is on; with `checkFirst` the service
  // is checked first.
  void ArmAutoRestart(bool checkFirst);
  // One check of the seat server's service: restarts it when it is not
  // running, with the diagnostic lines "[Manager] Restarting..." and, when
  // that fails, "[Manager] <state hex>(<state>) : Restart failed!". True when
  // the service runs afterwards. Never shows a message box.
  virtual bool AutoRestartCheck();
  int AutoRestartTimerId() const { return autoRestartTimer_.timerId(); }
  // Period of the running automatic-restart timer in ms; 0 when none runs.
  int AutoRestartPeriod() const { return autoRestartTimer_.isActive() ? autoRestartPeriod_ : 0; }

  // Menu commands.
  void OnHelp();
  void OnWebPage();
  void OnAbout();

  QAction* ExitAction() const { return exit_; }

  // Shows in the right pane what a navigation item's action asks for;
  // `argument` is the day element name of ItemAction::DayLog.
  void RouteAction(ItemAction action, const QString& argument);
  // The date of "Usage Graph...", asked with the date dialog preset to now:
  // false when it is cancelled.
  virtual bool AskUsageGraphDate(QDate& date);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void CreateMenu();

  CSplitter* splitter_;
  QBasicTimer autoRestartTimer_;
  int autoRestartPeriod_ = 0;
  QAction* exit_ = nullptr;
};

}  // namespace quorin
