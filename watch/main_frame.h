// The main window: menu, title with the program version, the two-pane
// splitter, the close question while automatic restart is on, and the
// automatic-restart timer.
#pragma once

#include <QBasicTimer>
#include <QMainWindow>
#include <QUrl>

class CSplitDoc;
class CSplitter;
class CSelectionDlg;
class QAction;

// Address of the product's web page (menu "Quorin on the Web").
extern const char* const kProductWebPage;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(CSplitDoc* document, QWidget* parent = nullptr);

  CSplitter* Splitter() const { return m_splitter; }
  CSelectionDlg* NavigationPane() const;
  QWidget* RightPane() const;

  // Stops the automatic-restart timer and starts it again with the period of
  // the settings when automatic restart is on; with `checkFirst` the service
  // is checked first.
  void ArmAutoRestart(bool checkFirst);
  // One check of the seat server's service, restarting it when it is not
  // running. Service control is not part of the console yet, so there is
  // nothing to check here.
  virtual bool AutoRestartCheck();
  int AutoRestartTimerId() const { return m_autoRestartTimer.timerId(); }

  // Menu commands.
  void OnHelp();
  void OnWebPage();
  void OnAbout();

  QAction* ExitAction() const { return m_exit; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void CreateMenu();

  CSplitter* m_splitter;
  QBasicTimer m_autoRestartTimer;
  QAction* m_exit = nullptr;
};
