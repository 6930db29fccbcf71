/*
 * Builds the main window and drives its two panes and the service's automatic restart. The
 * constructor creates the menu and the splitter and wires the navigation pane's chosen actions to
 * RouteAction. RouteAction swaps the right pane's view class and calls that view's entry point.
 * The constructor also arms the automatic-restart timer, which is armed again whenever the
 * document reports changed settings; each tick checks the service and restarts it when it is not
 * running. A close is refused while a service operation waits, and it must be confirmed while
 * automatic restart is on.
 */
#include "main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimerEvent>
#include <limits>
#include <ctime>
#include <string>

#include "about_dlg.h"
#include "date_picker_dlg.h"
#include "desktop_open.h"
#include "diag_log.h"
#include "list_view_ex.h"
#include "message_box.h"
#include "normal_view.h"
#include "report_panels.h"
#include "resource_ids.h"
#include "selection_dlg.h"
#include "service_access.h"
#include "split_doc.h"
#include "splitter.h"
#include "string_table.h"
#include "system_time.h"
#include "watch_settings.h"

namespace quorin {

const char* const kProductWebPage = "https://www.brellix.com/quorin/";

CMainFrame::CMainFrame(CSplitDoc* document, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainFrame"));
  setWindowTitle(QStringLiteral("Quorin Licence Manager Watch"));
  setWindowIcon(ProgramIcon());
  CreateMenu();

  splitter_ = new CSplitter(document, this);
  splitter_->CreateNavigationPane();
  setCentralWidget(splitter_);
  connect(splitter_->NavigationPane(), &CSelectionDlg::ActionChosen, this, &CMainFrame::RouteAction);
  connect(document, &CSplitDoc::AutoRestartChanged, this, [this] { ArmAutoRestart(false); });
  // The usage report's readings of the logs run with progress over this window.
  document->SetReportRunner(ProgressRunner(this));
  // The right pane starts as an empty list without columns.
  splitter_->SwitchView(0, 1, CListViewEx::staticMetaObject, QSize(width() / 2, height()));
  // The navigation pane keeps its width and the right pane gets the rest, but never less than the
  // left: 800 wide with a 250 pane gives 250 and 550, while 400 wide gives 250 and 250.
  const int left = splitter_->NavigationPane()->width();
  splitter_->setSizes({left, qMax(left, width() - left)});

  // The window is centred on the screen's available area when it has a screen.
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  // The timer is armed without a check, so startup never restarts the service at once.
  ArmAutoRestart(false);

  std::string version;
  GetProgramVersion(version);
  // The title set earlier is kept, with the version added in parentheses.
  setWindowTitle(QStringLiteral("%1 (%2)").arg(windowTitle(), QString::fromStdString(version)));
}

void CMainFrame::CreateMenu() {
  QMenuBar* bar = menuBar();
  exit_ = bar->addAction(LoadMenuText(ids::kCmdExit, QStringLiteral("E&xit")));
  // Exit goes through close, so the guards in closeEvent apply to it too.
  connect(exit_, &QAction::triggered, this, &QWidget::close);

  QMenu* help = bar->addMenu(LoadMenuText(ids::kMenuHelpPopup, QStringLiteral("&Help")));
  QAction* helpFile = help->addAction(LoadMenuText(ids::kCmdHelp, QStringLiteral("&Help")));
  helpFile->setStatusTip(LoadText(ids::kCmdHelp, QStringLiteral("Opens the help file")));
  connect(helpFile, &QAction::triggered, this, &CMainFrame::OnHelp);
  QAction* web = help->addAction(LoadMenuText(ids::kCmdWebPage, QStringLiteral("Quorin on the &Web")));
  web->setStatusTip(LoadText(ids::kCmdWebPage, QStringLiteral("Opens the program web page")));
  connect(web, &QAction::triggered, this, &CMainFrame::OnWebPage);
  help->addSeparator();
  QAction* about = help->addAction(LoadMenuText(ids::kCmdAbout, QStringLiteral("&About Watch...")));
  connect(about, &QAction::triggered, this, &CMainFrame::OnAbout);
}

CSelectionDlg* CMainFrame::NavigationPane() const { return splitter_->NavigationPane(); }

QWidget* CMainFrame::RightPane() const { return splitter_->GetPane(0, 1); }

void CMainFrame::RouteAction(ItemAction action, const QString& argument) {
  switch (action) {
    case ItemAction::None:
    case ItemAction::RefreshLogDays:  // the navigation pane's own
      break;
    case ItemAction::CurrentUsers:
      // ShowView may return null, and the action then does nothing.
      if (CListViewEx* view = splitter_->ShowView<CListViewEx>()) view->ShowCurrentUsers();
      break;
    case ItemAction::DayLog:
      if (CListViewEx* view = splitter_->ShowView<CListViewEx>()) view->ShowDayLog(argument);
      break;
    case ItemAction::ServerPanel:
      if (CNormalView* view = splitter_->ShowView<CNormalView>()) view->ShowServerPanel();
      break;
    case ItemAction::SeatStatus:
      if (CNormalView* view = splitter_->ShowView<CNormalView>()) view->ShowSeatStatus();
      break;
    case ItemAction::UsageGraphToday:
      if (CNormalView* view = splitter_->ShowView<CNormalView>()) view->ShowUsageGraph(0, 0, 0);
      break;
    case ItemAction::UsageGraphDate: {
      // The dialog starts from today by the wall clock; a cancel leaves the pane as it is.
      QDate date = QDateTime::fromMSecsSinceEpoch(WallClockMs()).date();
      if (!AskUsageGraphDate(date)) break;
      if (CNormalView* view = splitter_->ShowView<CNormalView>())
        view->ShowUsageGraph(date.day(), date.month(), date.year());
      break;
    }
    case ItemAction::UsageReport:
      if (CNormalView* view = splitter_->ShowView<CNormalView>()) view->ShowUsageReport();
      break;
  }
}

bool CMainFrame::AskUsageGraphDate(QDate& date) {
  CDatePickerDlg dialog(this);
  // The milliseconds are cut to whole seconds for the dialog's time_t.
  dialog.SetTime(static_cast<std::time_t>(WallClockMs() / 1000));
  if (dialog.DoModal() != QDialog::Accepted) return false;
  date = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(dialog.Time())).date();
  return true;
}

void CMainFrame::ArmAutoRestart(bool checkFirst) {
  autoRestartTimer_.stop();
  const AutoRestartSettings settings = ReadAutoRestartSettings();
  // Mode 0 or a period that is not positive leaves the timer stopped, so AutoRestartPeriod then
  // reads 0.
  if (settings.mode == 0 || settings.minutes <= 0) return;
  if (checkFirst) AutoRestartCheck();
  // A period beyond what a timer can count (about 24 days) is cut to that.
  const int minutes = qMin(settings.minutes, std::numeric_limits<int>::max() / 60000);
  // The cap is 35791 minutes, and 35791 × 60000 = 2147460000 ms still fits in an int; 10 minutes
  // gives 600000.
  autoRestartPeriod_ = minutes * 60000;
  autoRestartTimer_.start(autoRestartPeriod_, this);
}

bool CMainFrame::AutoRestartCheck() {
  // The state may be empty when the query fails, and that is treated like any state other than
  // running.
  std::optional<ServiceState> state = QueryServiceState();
  // Only a CNormalView in the right pane is told the state; any other view gets nothing.
  auto* view = qobject_cast<CNormalView*>(RightPane());
  if (state == ServiceState::Running) {
    // A running service is never restarted; a shown panel learns the state.
    if (view) view->ForwardServiceState(state);
    return true;
  }
  ReportEvent(QStringLiteral("Restarting..."), false);
  {
    // The wait cursor covers the restart and the query after it, and it goes at the end of the
    // scope, before the failure line is logged.
    WaitCursor wait;
    RunServiceOp(ServiceOp::Restart);  // the state afterwards tells the outcome
    state = QueryServiceState();
    // The pane is looked up again because the right pane may have changed while the restart
    // waited.
    view = qobject_cast<CNormalView*>(RightPane());
    if (view) view->ForwardServiceState(state);
  }
  if (state == ServiceState::Running) return true;
  const int number = ServiceStateNumber(state);
  // A state number of 26, for example, logs "1A(26) : Restart failed!".
  ReportEvent(QString::asprintf("%X(%d) : Restart failed!", number, number), false);
  return false;
}

void CMainFrame::timerEvent(QTimerEvent* event) {
  if (event->timerId() == autoRestartTimer_.timerId()) {
    // An operation that is waiting lets timers through to keep the window
    // painted; the check waits for the next period instead of nesting.
    if (ServiceOpRunning()) return;
    // Each tick checks the service and then starts the timer again with the settings read afresh.
    ArmAutoRestart(true);
    return;
  }
  QMainWindow::timerEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The window stays while a service operation waits: it ends on its own
  // within its time limit, and the close can be asked again then.
  if (ServiceOpRunning()) {
    event->ignore();
    return;
  }
  // The settings are read at close time, so a change made since startup counts.
  if (ReadAutoRestartSettings().mode != 0) {
    const QString question = LoadText(ids::kQuitWhileAutoRestart,
                                      QStringLiteral("Auto Restart mode is working. Are you sure you want to quit?"));
    // Any answer but Yes, including closing the box, keeps the window open.
    if (ShowAppMessage(this, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) !=
        QMessageBox::Yes) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void CMainFrame::OnHelp() {
  // The help document lies beside the program in a build tree, and among the
  // console's installed data (/usr/share/quorin-watch) once installed.
  QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Help.pdf"));
  if (!QFileInfo::exists(path))
    path = QDir(QStringLiteral(QUORIN_HELP_DIR)).filePath(QStringLiteral("Help.pdf"));
  OpenWithDesktop(QUrl::fromLocalFile(path));
}

void CMainFrame::OnWebPage() { OpenWithDesktop(QUrl(QString::fromLatin1(kProductWebPage))); }

void CMainFrame::OnAbout() {
  // exec returns only when the dialog is closed.
  CAboutDlg dialog(this);
  dialog.exec();
}

}  // namespace quorin
