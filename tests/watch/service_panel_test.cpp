// The server management panel and the automatic restart, offscreen, on a
// service manager in memory; message boxes are answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimerEvent>

#include "diag_log.h"
#include "fake_service_manager.h"
#include "fake_waiter.h"
#include "fake_sources.h"
#include "idle_timeout.h"
#include "main_frame.h"
#include "message_box.h"
#include "normal_view.h"
#include "server_mngr_dlg.h"
#include "service_access.h"
#include "split_doc.h"
#include "string_table.h"
#include "resource_ids.h"
#include "splitter.h"
#include "temp_env.h"
#include "watch_settings.h"

namespace quorin {

namespace {

// Returns each line of the diagnostic log with its first 22 characters cut off, so expectations
// compare only the text that follows them. A trailing CR is dropped, and lines of 22 characters or
// fewer are skipped. A log that cannot be opened gives an empty list, which tests use to check
// that nothing was logged.
std::vector<std::string> DiagTexts() {
  QFile file(QString::fromStdString(GetDiagLogPath()));
  std::vector<std::string> texts;
  if (!file.open(QIODevice::ReadOnly)) return texts;
  for (QByteArray line : file.readAll().split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.size() > 22) texts.push_back(line.mid(22).toStdString());
  }
  return texts;
}

// ASSERT_TRUE inside a helper ends only this function on failure; the calling test goes on but is
// marked failed.
void WriteIdleSettings(const char* text) {
  ASSERT_TRUE(WriteTextFile(QString::fromStdString(GetIdleTimeoutFile()), text));
}

// Before each test: an empty settings store, no diagnostic log, an enabled 60-minute idle
// time-out, and a service factory that builds a FakeServiceManager from the fixture's `service` on
// every access. Tests therefore set `service` fields before they act. Every message box goes to
// the hook: it is recorded in `boxes`, and any box that is not a plain Ok box is answered with
// `answer`.
class ServicePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the user-scope store so that settings such as AutoRestartMode written by an earlier
    // test do not reach this one.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brellix"),
              QStringLiteral("Quorin Watch"))
        .clear();
    QFile::remove(QString::fromStdString(GetDiagLogPath()));
    WriteIdleSettings("IdleTimeout=60\nEnableTimeout=1\n");
    SetServiceAccess([this] { return std::make_unique<FakeServiceManager>(service); }, &waiter);
    // The previous hook is kept in savedHook_ and put back in TearDown, so tests outside this
    // fixture see the hook they had before.
    savedHook_ = SetMessageBoxHook([this](const MessageBoxRequest& r) {
      boxes.push_back(r);
      return r.buttons == QMessageBox::Ok ? QMessageBox::Ok : answer;
    });
  }
  // Tear-down order matters. `answer` is set to Yes before the frame goes, so any question the
  // frame asks on its way out is accepted, even when a test left it at No. The document is
  // destroyed after the frame because the frame was built on document.get().
  void TearDown() override {
    panel.reset();
    if (frame) {
      answer = QMessageBox::Yes;
      frame.reset();
    }
    document.reset();
    SetMessageBoxHook(savedHook_);
    // An empty factory and no waiter, so nothing later reaches this test's `service`.
    SetServiceAccess({}, nullptr);
  }

  // Replacing the unique_ptr destroys the previous panel, so each case of a table test gets a new
  // panel that reads the service state as it is now.
  CServerMngrDlg* OpenPanel() {
    panel = std::make_unique<CServerMngrDlg>();
    panel->resize(600, 400);
    return panel.get();
  }
  // The main window with the server panel in its right pane.
  CServerMngrDlg* OpenConsolePanel() {
    document = std::make_unique<CSplitDoc>(std::make_unique<FakeSeatClient>(), std::make_unique<FakeLogReader>());
    frame = std::make_unique<CMainFrame>(document.get());
    frame->resize(1000, 600);
    // The right pane is switched to a CNormalView before the server panel is requested. If the
    // pane is not a CNormalView, the caller gets null and asserts on it.
    frame->Splitter()->SwitchView(0, 1, CNormalView::staticMetaObject, QSize(600, 600));
    auto* view = qobject_cast<CNormalView*>(frame->RightPane());
    if (!view) return nullptr;
    view->ShowServerPanel();
    return view->findChild<CServerMngrDlg*>();
  }
  // Delivers a QTimerEvent carrying the frame's automatic restart timer id straight to the frame,
  // so one period runs at once instead of after minutes. Id 0 means the timer is not armed, so the
  // helper asserts on it first.
  void FireAutoRestartTimer() {
    ASSERT_NE(frame->AutoRestartTimerId(), 0);
    QTimerEvent event(frame->AutoRestartTimerId());
    QApplication::sendEvent(frame.get(), &event);
  }
  // Texts of the recorded boxes, in the order they were shown.
  std::vector<QString> Texts() const {
    std::vector<QString> texts;
    for (const auto& b : boxes) texts.push_back(b.text);
    return texts;
  }

  FakeService service;
  FakeWaiter waiter;
  std::vector<MessageBoxRequest> boxes;
  // The reply to every box that offers more than Ok; tests set No to decline a question.
  QMessageBox::StandardButton answer = QMessageBox::Yes;
  // A test uses either `panel` alone, through OpenPanel, or `document` and `frame` together,
  // through OpenConsolePanel.
  std::unique_ptr<CServerMngrDlg> panel;
  std::unique_ptr<CSplitDoc> document;
  std::unique_ptr<CMainFrame> frame;

 private:
  MessageBoxHook savedHook_;
};

// Each case sets the state and the installed flag and then opens a new panel. For example, state 2
// while installed gives a disabled Start/Stop button, an enabled Restart button and the caption
// "Start Server". Not installed at state 1 also disables Start/Stop.
TEST_F(ServicePanelTest, ButtonsFollowTheState) {
  struct Case {
    int state;
    bool installed;
    bool startStopEnabled;
    bool restartEnabled;
    const char* caption;
  };
  for (const Case& c : {Case{4, true, true, true, "Stop Server"}, Case{3, true, true, true, "Stop Server"},
                        Case{1, true, true, false, "Start Server"}, Case{2, true, false, true, "Start Server"},
                        Case{1, false, false, true, "Start Server"}}) {
    // Two cases share state 1; failures are told apart by the installed expectations.
    SCOPED_TRACE(c.state);
    service.state = c.state;
    service.installed = c.installed;
    CServerMngrDlg* p = OpenPanel();
    EXPECT_EQ(p->StartStopButton()->isEnabled(), c.startStopEnabled);
    EXPECT_EQ(p->RestartButton()->isEnabled(), c.restartEnabled);
    EXPECT_EQ(p->StartStopButton()->text(), c.caption);
  }
  // A state learnt later: a start still pending leaves Restart as it was.
  CServerMngrDlg* p = panel.get();
  // Running first enables Restart. The StartPending call then disables Start/Stop and sets its
  // caption to "Start Server", but does not change Restart. Stopped enables Start and disables
  // Restart.
  p->UpdateServerButtons(ServiceState::Running);
  p->UpdateServerButtons(ServiceState::StartPending);
  EXPECT_FALSE(p->StartStopButton()->isEnabled());
  EXPECT_TRUE(p->RestartButton()->isEnabled());
  EXPECT_EQ(p->StartStopButton()->text(), "Start Server");
  p->UpdateServerButtons(ServiceState::Stopped);
  EXPECT_TRUE(p->StartStopButton()->isEnabled());
  EXPECT_FALSE(p->RestartButton()->isEnabled());
}

// A node of a seat server cluster names its role above the buttons, from the
// service's status line; a server that runs alone shows nothing more.
TEST_F(ServicePanelTest, AClusterNodeShowsItsRoleAndASingleServerNothing) {
  struct Case {
    const char* text;
    bool shown;
  };
  // In these cases only the lines that begin with "Cluster" show the label, and its text is the
  // whole line. The other lines leave it hidden and empty, the empty line included.
  const Case cases[] = {
      {"", false},
      {"3 of 10 seats in use, 7 free", false},
      {"Start pending, check point 2, wait hint 5000 ms", false},
      {"Cluster leader (fencing token 71): 3 of 10 seats in use, 7 free", true},
      {"Cluster standby (leader n2): 3 of 10 seats in use, 7 free", true},
      {"Cluster node joining: etcd at http://192.0.2.1:2379 cannot be reached", true},
  };
  service.state = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    service.text = c.text;
    CServerMngrDlg* p = OpenPanel();
    // isVisible is true only if the widget and all its ancestors are shown, so the panel must be
    // shown before the label's visibility means anything.
    p->show();
    EXPECT_EQ(p->ClusterRoleLabel()->isVisible(), c.shown);
    EXPECT_EQ(p->ClusterRoleLabel()->text(), c.shown ? QString::fromUtf8(c.text) : QString());
  }
  // A restart on which another node took the lead: the line follows.
  service.text = "Cluster leader (fencing token 71): 3 of 10 seats in use, 7 free";
  CServerMngrDlg* p = OpenPanel();
  p->show();
  // Runs on every status query. Once a start has happened during the restart, the status line
  // changes to the standby text, so the label checked below shows that the panel reads the status
  // again after the restart.
  service.onQuery = [this] {
    if (service.starts > 0) service.text = "Cluster standby (leader n2): 3 of 10 seats in use, 7 free";
  };
  QTest::mouseClick(p->RestartButton(), Qt::LeftButton);
  EXPECT_EQ(p->ClusterRoleLabel()->text(), "Cluster standby (leader n2): 3 of 10 seats in use, 7 free");
  // The hook is cleared so that later queries in this test leave the status text as it is.
  service.onQuery = nullptr;
}

// With No as the answer, each button asks "Are you sure?" once, and nothing is started or stopped.
// The state stays at 4 and the diagnostic log stays empty.
TEST_F(ServicePanelTest, AreYouSureNoDoesNothing) {
  service.state = 4;
  CServerMngrDlg* p = OpenPanel();
  answer = QMessageBox::No;
  QTest::mouseClick(p->StartStopButton(), Qt::LeftButton);
  QTest::mouseClick(p->RestartButton(), Qt::LeftButton);
  // Exactly two boxes, one per click: after No there is no outcome message.
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& b : boxes) {
    EXPECT_EQ(b.text, "Are you sure?");
    EXPECT_EQ(b.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(b.icon, QMessageBox::Question);
  }
  EXPECT_EQ(service.stops + service.starts, 0);
  EXPECT_EQ(service.state, 4);
  EXPECT_TRUE(DiagTexts().empty());
}

// Each outcome of the two buttons: the message after "Are you sure?" (Yes),
// the same text in the diagnostic log, and the buttons afterwards.
TEST_F(ServicePanelTest, EachOutcomeHasItsMessage) {
  struct Case {
    const char* what;
    int state;
    bool restart;  // else Start/Stop
    const char* refuseStart;
    const char* refuseStop;
    const char* message;
    const char* caption;
    bool restartEnabled;
  };
  // A refused operation puts the fake's refusal text on a second line of the failure message. For
  // example, "stop refused" gives "Can't stop Licence Server!\nAccess denied". A restart fails
  // with the restart message whether its stop or its start is refused.
  const Case cases[] = {
      {"stop", 4, false, "", "", "Licence Server stopped Successfully.", "Start Server", false},
      {"start", 1, false, "", "", "Licence Server started Successfully.", "Stop Server", true},
      {"restart", 4, true, "", "", "Licence Server Restarted Successfully.", "Stop Server", true},
      {"start refused", 1, false, "Access denied", "", "Can't start Licence Server!\nAccess denied",
       "Start Server", false},
      {"stop refused", 4, false, "", "Access denied", "Can't stop Licence Server!\nAccess denied",
       "Stop Server", true},
      {"restart refused", 4, true, "", "Access denied", "Can't restart Licence Server!\nAccess denied",
       "Stop Server", true},
      {"restart fails to start", 4, true, "Access denied", "", "Can't restart Licence Server!\nAccess denied",
       "Stop Server", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The service is reset to its defaults for each case, together with the recorded boxes and the
    // diagnostic log, so counters and refusals from the previous case do not carry over.
    service = FakeService{};
    service.state = c.state;
    service.refuseStart = c.refuseStart;
    service.refuseStop = c.refuseStop;
    boxes.clear();
    QFile::remove(QString::fromStdString(GetDiagLogPath()));
    CServerMngrDlg* p = OpenPanel();
    QTest::mouseClick(c.restart ? p->RestartButton() : p->StartStopButton(), Qt::LeftButton);
    // Box 0 is "Are you sure?", answered Yes; box 1 is the outcome, shown with Ok only.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, c.message);
    EXPECT_EQ(boxes[1].buttons, QMessageBox::Ok);
    EXPECT_EQ(p->StartStopButton()->text(), c.caption);
    EXPECT_EQ(p->RestartButton()->isEnabled(), c.restartEnabled);
    std::vector<std::string> log = DiagTexts();
    ASSERT_FALSE(log.empty());
    // The log line is "[Manager] " followed by the message, with its newline written as a
    // backslash and an n. For example: "[Manager] Can't stop Licence Server!\nAccess denied" on
    // one line.
    EXPECT_EQ(log.back(), "[Manager] " + QString(c.message).replace("\n", "\\n").toStdString());
  }
  // Checked once after every case: no override cursor may be left behind, even after a failure.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor ends with the operation";
}

// The stored minutes are matched against the start of each item's text. 6 selects "60" at index 2
// and 1 selects "15" at index 0, while 45 matches no item and leaves no selection. With
// EnableTimeout=0 the check box is off and the list is disabled.
TEST_F(ServicePanelTest, IdleTimeoutSelectsByTextPrefix) {
  struct Case {
    const char* settings;
    int index;
    bool enabled;
  };
  for (const Case& c : {Case{"IdleTimeout=45\nEnableTimeout=1\n", -1, true},
                        Case{"IdleTimeout=6\nEnableTimeout=1\n", 2, true},
                        Case{"IdleTimeout=1\nEnableTimeout=1\n", 0, true},
                        Case{"IdleTimeout=240\nEnableTimeout=0\n", 8, false}}) {
    SCOPED_TRACE(c.settings);
    WriteIdleSettings(c.settings);
    CServerMngrDlg* p = OpenPanel();
    EXPECT_EQ(p->IdleTimeoutList()->currentIndex(), c.index);
    EXPECT_EQ(p->IdleTimeoutCheck()->isChecked(), c.enabled);
    EXPECT_EQ(p->IdleTimeoutList()->isEnabled(), c.enabled);
  }
  EXPECT_EQ(panel->IdleTimeoutList()->itemText(2), "60");
  EXPECT_EQ(panel->IdleTimeoutList()->itemText(0), "15");
}

TEST_F(ServicePanelTest, IdleTimeoutIsWrittenAtOnce) {
  WriteIdleSettings("IdleTimeout=45\nEnableTimeout=1\n");
  CServerMngrDlg* p = OpenPanel();
  // Without a selection a click on the check box writes nothing.
  QTest::mouseClick(p->IdleTimeoutCheck(), Qt::LeftButton);
  // The first click turned the time-out off, and with no selection it wrote nothing. As these
  // expectations show, ReadIdleTimeout returns -1 while the time-out is off and still passes back
  // the stored minutes.
  uint32_t minutes = 0;
  EXPECT_EQ(ReadIdleTimeout(&minutes), 45);
  // Choosing an item writes at once, even though the list is disabled after the click above.
  p->IdleTimeoutList()->setCurrentIndex(3);  // "90", as a choice in the list
  EXPECT_EQ(ReadIdleTimeout(&minutes), -1);
  EXPECT_EQ(minutes, 90u);
  EXPECT_FALSE(p->IdleTimeoutList()->isEnabled());
  // Turning the time-out back on writes it as enabled, so the read now returns 90.
  QTest::mouseClick(p->IdleTimeoutCheck(), Qt::LeftButton);
  EXPECT_EQ(ReadIdleTimeout(&minutes), 90);
  EXPECT_TRUE(p->IdleTimeoutList()->isEnabled());

  // A settings file that went away is not created again; the diagnostic log says so.
  QFile::remove(QString::fromStdString(GetIdleTimeoutFile()));
  p->IdleTimeoutList()->setCurrentIndex(1);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(GetIdleTimeoutFile())));
  EXPECT_TRUE(boxes.empty());
  const std::vector<std::string> diag = DiagTexts();
  ASSERT_FALSE(diag.empty());
  // rfind with position 0 finds the text only at the start, so a result of 0 means the line begins
  // with this prefix.
  EXPECT_EQ(diag.back().rfind("[Manager] The idle time-out was not saved: ", 0), 0u) << diag.back();
  EXPECT_NE(diag.back().find(GetIdleTimeoutFile()), std::string::npos) << diag.back();
}

// Return and Escape would normally accept or reject a dialog. The panel must stay visible and must
// open no box.
TEST_F(ServicePanelTest, KeysDoNotCloseThePanel) {
  CServerMngrDlg* p = OpenPanel();
  p->show();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) QTest::keyClick(p, key);
  EXPECT_TRUE(p->isVisible());
  EXPECT_TRUE(boxes.empty());
}

// The list offers 60 items, and a stored 100 matches none of them, so the list shows "1". The
// frame still arms the stored period: 100 minutes are 6,000,000 ms.
TEST_F(ServicePanelTest, StoredPeriodOutsideTheListShowsOne) {
  WriteSettingsInt(QStringLiteral("AutoRestartMode"), 1);
  WriteSettingsInt(QStringLiteral("AutoRestartTime"), 100);
  CServerMngrDlg* p = OpenConsolePanel();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->AutoRestartList()->count(), 60);
  EXPECT_EQ(p->AutoRestartList()->currentText(), "1");
  EXPECT_TRUE(p->AutoRestartCheck()->isChecked());
  EXPECT_TRUE(p->AutoRestartList()->isEnabled());
  EXPECT_EQ(frame->AutoRestartPeriod(), 100 * 60000);
}

// By default automatic restart is off: no period, a disabled list showing "10".
TEST_F(ServicePanelTest, TurningAutoRestartOnArmsTheTimer) {
  CServerMngrDlg* p = OpenConsolePanel();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(frame->AutoRestartPeriod(), 0);
  EXPECT_FALSE(p->AutoRestartList()->isEnabled());
  EXPECT_EQ(p->AutoRestartList()->currentText(), "10");
  // A choice made while the feature is off is still saved, as 5, but arms nothing.
  p->AutoRestartList()->setCurrentIndex(4);  // "5"; still off
  EXPECT_EQ(ReadSettingsInt(QStringLiteral("AutoRestartTime"), -1), 5);
  EXPECT_EQ(frame->AutoRestartPeriod(), 0);
  QTest::mouseClick(p->AutoRestartCheck(), Qt::LeftButton);
  EXPECT_EQ(ReadSettingsInt(QStringLiteral("AutoRestartMode"), -1), 1);
  EXPECT_EQ(ReadSettingsInt(QStringLiteral("AutoRestartTime"), -1), 5);
  // Turning the feature on saves mode 1 and arms 5 × 60000 = 300000 ms; turning it off again
  // disarms it to 0.
  EXPECT_EQ(frame->AutoRestartPeriod(), 300000);
  EXPECT_TRUE(p->AutoRestartList()->isEnabled());
  QTest::mouseClick(p->AutoRestartCheck(), Qt::LeftButton);
  EXPECT_EQ(frame->AutoRestartPeriod(), 0);
}

// What one period of the timer does, by the state it finds: its only traces
// are diagnostic lines, and a shown panel learns the state.
TEST_F(ServicePanelTest, AutoRestartTimer) {
  struct Case {
    const char* what;
    int state;
    bool installed;
    const char* refuseStart;
    std::vector<std::string> log;
    const char* caption;
  };
  // Every case uses a period of 2 minutes (120000 ms). When the state is 4 nothing is logged.
  // Otherwise a restart is logged, followed by the start lines, and a start that is refused or a
  // service that is not installed ends with a "Restart failed!" line. In no case does a box
  // appear.
  const Case cases[] = {
      {"running", 4, true, "", {}, "Stop Server"},
      {"stopped", 1, true, "", {"[Manager] Restarting...", "Starting Quorin Service..."}, "Stop Server"},
      {"stays stopped", 1, true, "Access denied",
       {"[Manager] Restarting...", "Starting Quorin Service...", "[13] StartService failed!",
        "[Manager] 1(1) : Restart failed!"},
       "Start Server"},
      {"not installed", 1, false, "",
       {"[Manager] Restarting...", "[Manager] 0(0) : Restart failed!"}, "Start Server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service = FakeService{};
    service.state = c.state;
    service.installed = c.installed;
    service.refuseStart = c.refuseStart;
    WriteSettingsInt(QStringLiteral("AutoRestartMode"), 1);
    WriteSettingsInt(QStringLiteral("AutoRestartTime"), 2);
    CServerMngrDlg* p = OpenConsolePanel();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(frame->AutoRestartPeriod(), 120000);
    // The log is removed after the console is open, so the comparison covers only what this single
    // period writes.
    QFile::remove(QString::fromStdString(GetDiagLogPath()));
    boxes.clear();
    FireAutoRestartTimer();
    EXPECT_EQ(DiagTexts(), c.log);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(p->StartStopButton()->text(), c.caption);
    EXPECT_EQ(frame->AutoRestartPeriod(), 120000) << "the next period starts after the check";
    answer = QMessageBox::Yes;
    // The frame is destroyed here because OpenConsolePanel replaces the document before it builds
    // the next frame, and this frame was built on the current document.
    frame.reset();
  }
}

// Checks string-table and dialog entries, the dialog ones keyed by DialogTextId of the panel and a
// control, in English and Korean. A missing entry becomes an empty QString through value_or and so
// fails against the expected text.
TEST(ServicePanelTexts, EveryPanelTextInBothLanguages) {
  struct Case {
    TextTable table;
    int id;
    const char* english;
    const char* korean;
  };
  const int t = ids::kServerMngrDlg;
  const Case cases[] = {
      {TextTable::Strings, ids::kStopServer, "Stop Server", "서버 중지"},
      {TextTable::Strings, ids::kStartServer, "Start Server", "서버 시작"},
      {TextTable::Strings, ids::kAreYouSure, "Are you sure?", "진행 하시겠습니까?"},
      {TextTable::Strings, ids::kCannotRestart, "Can't restart Licence Server!", "라이선스 서버를 재시작할 수 없습니다!"},
      {TextTable::Dialog, DialogTextId(t, ids::kStartStopButton), "Start Server", "서버 시작"},
      {TextTable::Dialog, DialogTextId(t, ids::kRestartButton), "Restart Server", "서버 재시작"},
      {TextTable::Dialog, DialogTextId(t, ids::kIdleTimeoutCheck), "Idle Timeout (in Minutes):", "유휴 시간초과 (분):"},
      {TextTable::Dialog, DialogTextId(t, ids::kAutoRestartCheck), "Auto Restart (in Minutes):", "자동 재시작 (분):"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindText(UiLanguage::English, c.table, c.id).value_or(QString()), QString::fromUtf8(c.english));
    EXPECT_EQ(FindText(UiLanguage::Korean, c.table, c.id).value_or(QString()), QString::fromUtf8(c.korean));
  }
}

// A window that counts the paints it gets while a service operation waits.
class PaintProbe : public QWidget {
 public:
  int paintsWhileWaiting = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    // Counts only the paints that arrive while a service operation is in progress.
    if (ServiceOpRunning()) ++paintsWhileWaiting;
  }
};

// While an operation waits, windows keep painting under the wait cursor,
// and the automatic restart does not nest another operation.
TEST_F(ServicePanelTest, WaitKeepsPaintingUnderTheWaitCursor) {
  // Unlike SetUp, this factory is given no FakeWaiter.
  SetServiceAccess([this] { return std::make_unique<FakeServiceManager>(service); }, nullptr);
  WriteSettingsInt(QStringLiteral("AutoRestartMode"), 1);
  // A period of one minute arms the timer, so the frame has a timer id to send while the operation
  // waits.
  WriteSettingsInt(QStringLiteral("AutoRestartTime"), 1);
  CServerMngrDlg* p = OpenConsolePanel();
  ASSERT_NE(p, nullptr);
  frame->show();
  PaintProbe probe;
  probe.resize(100, 100);
  probe.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
  service.state = 4;
  service.afterStop = 3;  // stops slowly: two polls
  int waitCursor = 0, polls = 0, closed = 0;
  // Runs on each status query, but only while an operation is in progress. It counts the wait
  // cursor, asks the probe to paint, tries to close the frame, and sends a due automatic restart
  // event.
  service.onQuery = [&] {
    if (!ServiceOpRunning()) return;
    if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor) ++waitCursor;
    probe.update();  // something to paint
    if (frame->close()) ++closed;  // the window manager's close is refused meanwhile
    // `polls` counts the queries that find state 3. On the second one the state becomes 1 and the
    // stop completes.
    if (service.state == 3 && ++polls == 2) service.state = 1;
    // A timer period that ends now must not start a second operation.
    QTimerEvent event(frame->AutoRestartTimerId());
    QApplication::sendEvent(frame.get(), &event);
  };
  QTest::mouseClick(p->StartStopButton(), Qt::LeftButton);
  EXPECT_GT(probe.paintsWhileWaiting, 0);
  EXPECT_GT(waitCursor, 0);
  // Every close attempted during the wait was refused, so the frame is still shown.
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(service.stops, 1);
  // Exactly one stop and no start: the timer event sent during the wait did not begin a restart.
  EXPECT_EQ(service.starts, 0);
  EXPECT_EQ(boxes.back().text, "Licence Server stopped Successfully.");
  // The override cursor is removed once the operation ends.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace

}  // namespace quorin
