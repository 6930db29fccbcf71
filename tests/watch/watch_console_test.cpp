// The console's main window on the offscreen platform against the real
// SeatWarden (in the test's own network namespace) and real log files in a
// temporary folder.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <utility>
#include <QTreeWidget>

#include "about_dlg.h"
#include "console_fixture.h"
#include "list_model.h"
#include "list_view_ex.h"
#include "main_frame.h"
#include "normal_view.h"
#include "seat_server.h"
#include "selection_dlg.h"
#include "split_app.h"
#include "temp_env.h"
#include "watch_request.h"
#include "watch_settings.h"

namespace quorin {

namespace {

// The row backgrounds the list is expected to use. The current users list uses green for active
// rows and lavender for terminated ones. The day log alternates peach and cyan, starting with
// peach.
const QColor kGreen(0, 255, 0);
const QColor kLavender(232, 224, 248);
const QColor kPeach(252, 203, 180);
const QColor kCyan(179, 250, 253);

const QStringList kUsers{"Localhost", "Watch", "Current Users"};
const QStringList kLogs{"Localhost", "Logs <For Current Month>"};

// The tree's name for today's day item, for example a name such as Log_yyyy_MM_dd filled in with
// the current date.
QString TodayDayName() { return QDate::currentDate().toString(QStringLiteral("'Log_'yyyy_MM_dd")); }

// Today's session log file in the test log folder, the file the server writes and the console
// reads.
QString TodaySessionLog() {
  return TestLogFolder() + QDate::currentDate().toString(QStringLiteral("'SeatWardenLog'yyyyMMdd'.xml'"));
}

// One Session element in which start and end carry the same time text.
QByteArray SessionXml(const char* ip, const char* user, const QByteArray& time, const char* reason) {
  return "<Session><IP>" + QByteArray(ip) + "</IP><USER>" + user + "</USER><STIME>" + time + "</STIME><ETIME>" +
         time + "</ETIME><Reason>" + reason + "</Reason></Session>";
}

}  // namespace

// Starts SeatWarden with 10 seats before each test. The server is stopped after the console
// fixture's tear-down, so the console is gone before its server.
class ServedConsoleTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_TRUE(server.Start(10)) << "SeatWarden did not start";
  }
  void TearDown() override {
    ConsoleTest::TearDown();
    server.Stop();
  }
  SeatServer server;
};

// A fresh console: a title carrying a four-part version number, one collapsed "Localhost" item
// with nothing selected, and a list with no mode, no columns and no refresh timer.
TEST_F(ConsoleTest, StartShowsCollapsedLocalhostAndAnEmptyList) {
  OpenConsole();
  EXPECT_TRUE(frame->windowTitle().contains(
      QRegularExpression(QStringLiteral("^Quorin Licence Manager Watch \\(\\d+\\.\\d+\\.\\d+\\.\\d+\\)$"))))
      << frame->windowTitle().toStdString();

  ASSERT_EQ(Tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* top = Tree()->topLevelItem(0);
  EXPECT_EQ(top->text(0), "Localhost");
  EXPECT_FALSE(top->isExpanded());
  EXPECT_EQ(Tree()->currentItem(), nullptr);
  EXPECT_TRUE(Tree()->selectedItems().isEmpty());
  QStringList children;
  for (int i = 0; i < top->childCount(); ++i) children << top->child(i)->text(0);
  EXPECT_EQ(children, (QStringList{"Server Management", "Watch", "Logs <For Current Month>", "Reports"}));
  EXPECT_EQ(Item({"Localhost", "Watch"})->childCount(), 3);
  EXPECT_EQ(Item({"Localhost", "Reports"})->childCount(), 2);
  EXPECT_EQ(Item(kLogs)->childCount(), 0);  // no logs this month

  ASSERT_NE(ListView(), nullptr);
  EXPECT_EQ(ListView()->Mode(), ListMode::None);
  EXPECT_EQ(ListView()->Model()->columnCount(), 0);
  EXPECT_EQ(ListView()->RefreshTimerId(), 0);  // nothing fetched yet
  EXPECT_TRUE(boxes.empty());

  // Menu: Exit at the top, then Help with its three commands.
  const QList<QAction*> bar = frame->menuBar()->actions();
  ASSERT_EQ(bar.size(), 2);
  EXPECT_EQ(bar[0]->text(), "E&xit");
  EXPECT_EQ(bar[1]->text(), "&Help");
  QStringList help;
  // Separators are written as "-", so the list records the layout of the menu as well as its
  // texts.
  for (QAction* a : bar[1]->menu()->actions()) help << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(help, (QStringList{"&Help", "Quorin on the &Web", "-", "&About Watch..."}));
}

TEST_F(ConsoleTest, ItemsOfLaterDisplaysSwitchToTheDrawnView) {
  OpenConsole();
  struct Case {
    QStringList path;
    NormalDisplay display;
  };
  // Each item switches the right pane to a CNormalView with the matching display, and the view
  // works on the fixture's document.
  const Case cases[] = {
      {{"Localhost", "Server Management"}, NormalDisplay::ServerPanel},
      {{"Localhost", "Watch", "License Status"}, NormalDisplay::SeatStatus},
      {{"Localhost", "Watch", "License Usage Graph<For Today>"}, NormalDisplay::UsageGraph},
      {{"Localhost", "Reports", "Usage"}, NormalDisplay::UsageReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.join('/').toStdString());
    Select(Item(c.path));
    auto* view = qobject_cast<CNormalView*>(RightPane());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Display(), c.display);
    EXPECT_EQ(view->GetDocument(), document.get());
  }
  // The same class is kept: the view object stays.
  QWidget* before = RightPane();
  Select(Item({"Localhost", "Watch", "License Status"}));
  // Selecting an item whose view has the same class keeps the existing view object.
  EXPECT_EQ(RightPane(), before);
  // Without a server and a usage log: the status request's error (twice) and
  // the missing log of today.
  QStringList captions;
  for (const MessageBoxRequest& box : boxes) captions << box.caption;
  // In order: the first License Status error, the usage graph's missing log for today, then the
  // second License Status error.
  EXPECT_EQ(captions, (QStringList{"Error", "Quorin Watch", "Error"}));
  EXPECT_EQ(boxes[1].text, "UsageLog is not available of specified date.");
}

TEST_F(ConsoleTest, GroupItemsAndUsageGraphDialogLeaveTheRightPane) {
  OpenConsole();
  Select(Item({"Localhost", "Reports", "Usage"}));
  QWidget* pane = RightPane();
  for (const QStringList& path : {QStringList{"Localhost"}, QStringList{"Localhost", "Watch"},
                                  QStringList{"Localhost", "Reports"}, QStringList{"Localhost", "Reports", "Usage Graph..."}}) {
    SCOPED_TRACE(path.join('/').toStdString());
    Select(Item(path));
    EXPECT_EQ(RightPane(), pane);
    EXPECT_EQ(qobject_cast<CNormalView*>(pane)->Display(), NormalDisplay::UsageReport);
  }
}

// A single click both selects the item and runs its action. The fetch still runs only once, so
// exactly one error box appears. The columns and the 60-second refresh period are set even though
// the fetch failed.
TEST_F(ConsoleTest, UnreachableServerShowsOneBoxAtATime) {
  OpenConsole();
  Click(Item(kUsers));  // selects and clicks: the action runs once
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_TRUE(boxes[0].text.startsWith("[127.0.0.1] Connect to the server failed. Error: ")) << boxes[0].text.toStdString();
  EXPECT_EQ(Headers(), (QStringList{"IP Address", "User Name", "Quorin Instance", "Status", "Start Time"}));
  EXPECT_EQ(ListView()->Model()->rowCount(), 0);
  EXPECT_EQ(ListView()->RefreshPeriod(), 60000);

  // The next refresh comes due while its error box is still open: it must
  // not open a second box on top of the first.
  boxes.clear();
  int open = 0, most = 0;
  // `open` counts the boxes open at one time and `most` records the peak. A peak of 1 shows that
  // the two ticks fired inside the open box showed nothing.
  onBox = [&](const MessageBoxRequest&) {
    ++open;
    most = std::max(most, open);
    if (open == 1) {  // two timer ticks while the first box is up
      FireRefreshTimer();
      FireRefreshTimer();
    }
    --open;
  };
  FireRefreshTimer();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(most, 1);
  onBox = nullptr;
  // Once the box is closed, the following refresh tries again.
  FireRefreshTimer();
  EXPECT_EQ(boxes.size(), 2u);

  // The same while "Stop Client" reports its failures.
  ListView()->Model()->appendRow({new QStandardItem(QStringLiteral("10.0.0.1"))});
  ListView()->selectAll();
  boxes.clear();
  open = most = 0;
  onBox = [&](const MessageBoxRequest&) {
    ++open;
    most = std::max(most, open);
    if (open == 1) FireRefreshTimer();
    --open;
  };
  ListView()->StopSelectedClients();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(boxes.size(), 2u);  // the stop request, then the refresh after it
}

// Runs without a server. With the last argument false, a failed request returns 0, leaves the
// reply as it was and shows nothing. With true, it shows exactly one "Error" box with Ok.
TEST(WatchRequest, ReplyStaysAsSetWhenNoConnectionIsMade) {
  std::vector<MessageBoxRequest> seen;
  MessageBoxHook saved = SetMessageBoxHook([&](const MessageBoxRequest& r) {
    seen.push_back(r);
    return QMessageBox::Ok;
  });
  QString reply = QStringLiteral("untouched");
  EXPECT_EQ(SendRequest(QStringLiteral("U"), QString(), reply, false), 0);
  EXPECT_EQ(reply, "untouched");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(SendRequest(QStringLiteral("U"), QString(), reply, true), 0);
  EXPECT_EQ(reply, "untouched");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "Error");
  EXPECT_EQ(seen[0].buttons, QMessageBox::Ok);
  SetMessageBoxHook(saved);
}

// With 10 seats, one "I" request answers "9" and "U" then answers "9|10". The "Q" reply carries
// the non-ASCII user name unchanged.
TEST_F(ServedConsoleTest, WideRequestsReachTheServer) {
  QString reply;
  SendRequest(QStringLiteral("I"), QStringLiteral("10.0.0.9;PC09|최민"), reply, true);
  EXPECT_EQ(reply, "9");
  SendRequest(QStringLiteral("U"), QString(), reply, true);
  EXPECT_EQ(reply, "9|10");
  SendRequest(QStringLiteral("Q"), QString(), reply, true);
  EXPECT_TRUE(reply.startsWith(QStringLiteral("10.0.0.9;PC09|최민;1;0;"))) << reply.toStdString();
  EXPECT_TRUE(boxes.empty());
}

// A second "I" from the same address and name answers "9" again; it shows as one row with "2"
// instances. Rows are sorted by address. A workstation sent without "|name" shows its machine name
// as the user. The row ended by "T" is shown lavender.
TEST_F(ServedConsoleTest, CurrentUsersRowsAndColours) {
  ASSERT_EQ(Workstation("I", "10.0.0.5;PC05|kim"), "9");
  ASSERT_EQ(Workstation("I", "10.0.0.5;PC05|kim"), "9");  // a second instance on the same seat
  ASSERT_EQ(Workstation("I", "10.0.0.7;PC07"), "8");
  ASSERT_EQ(Workstation("I", "10.0.0.6;PC06|lee"), "7");
  Workstation("T", "10.0.0.6");
  OpenConsole();
  Select(Item(kUsers));
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(ListView()->Mode(), ListMode::CurrentUsers);
  EXPECT_EQ(Headers(), (QStringList{"IP Address", "User Name", "Quorin Instance", "Status", "Start Time"}));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(ListView()->columnWidth(c), 150);
  // The first four columns are 150 wide, and the last one grows to take the width left over.
  EXPECT_GE(ListView()->columnWidth(4), 150);  // the last column takes the spare width
  ASSERT_EQ(ListView()->Model()->rowCount(), 3);
  struct Row {
    const char* address;
    const char* user;
    const char* instances;
    const char* status;
    QColor colour;
  };
  const Row expected[] = {
      {"10.0.0.5", "kim", "2", "Active", kGreen},
      {"10.0.0.6", "lee", "1", "Terminated", kLavender},
      {"10.0.0.7", "PC07", "1", "Active", kGreen},
  };
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Cell(r, 0), expected[r].address);
    EXPECT_EQ(Cell(r, 1), expected[r].user);
    EXPECT_EQ(Cell(r, 2), expected[r].instances);
    EXPECT_EQ(Cell(r, 3), expected[r].status);
    EXPECT_EQ(Background(r), expected[r].colour);
    EXPECT_TRUE(Cell(r, 4).contains(QString::number(QDate::currentDate().year()))) << Cell(r, 4).toStdString();
  }
  EXPECT_EQ(ListView()->RefreshPeriod(), 60000);
}

TEST_F(ServedConsoleTest, StopClientOnTwoSelectedRows) {
  for (const char* ws : {"10.0.0.1;A|a", "10.0.0.2;B|b", "10.0.0.3;C|c"}) Workstation("I", ws);
  OpenConsole();
  Select(Item(kUsers));
  CListViewEx* view = ListView();
  ASSERT_EQ(view->Model()->rowCount(), 3);

  // Rows 0 and 2, as with a click and a Ctrl+click.
  const QPoint row0 = view->visualRect(view->Model()->index(0, 1)).center();
  const QPoint row1 = view->visualRect(view->Model()->index(1, 1)).center();
  const QPoint row2 = view->visualRect(view->Model()->index(2, 1)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row0);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, row2);
  ASSERT_EQ(view->selectionModel()->selectedRows().size(), 2);

  // A right click over the unselected row changes nothing and offers "Stop Client".
  QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, row1);
  EXPECT_EQ(view->selectionModel()->selectedRows().size(), 2);
  QMenu* menu = view->ContextMenu();
  ASSERT_TRUE(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Stop Client");
  menu->actions()[0]->trigger();
  menu->close();

  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(view->Model()->rowCount(), 3);
  EXPECT_EQ(Cell(0, 3), "Terminated");
  EXPECT_EQ(Background(0), kLavender);
  EXPECT_EQ(Cell(1, 3), "Active");
  EXPECT_EQ(Background(1), kGreen);
  EXPECT_EQ(Cell(2, 3), "Terminated");
  EXPECT_EQ(Background(2), kLavender);
  EXPECT_EQ(Workstation("U", ""), "9|10");  // two of the three seats came back

  // With nothing selected, "Stop Client" sends nothing and only refreshes.
  view->clearSelection();
  Workstation("I", "10.0.0.4;D|d");
  // The new workstation is added before this call. With nothing selected, no stop is sent and the
  // list only refreshes to 4 rows. The server then reports "8|10": the new workstation and the one
  // still active.
  view->StopSelectedClients();
  EXPECT_EQ(view->Model()->rowCount(), 4);
  EXPECT_EQ(Workstation("U", ""), "8|10");
}

// The server is started again with 100 seats, so 60 workstations fit. Row 40 is selected and the
// list is scrolled halfway.
TEST_F(ServedConsoleTest, RefreshKeepsSelectionAndScrollPosition) {
  ASSERT_TRUE(server.Start(100));
  for (int i = 10; i < 70; ++i) Workstation("I", QStringLiteral("10.0.1.%1;PC%1|u%1").arg(i));
  OpenConsole();
  Select(Item(kUsers));
  CListViewEx* view = ListView();
  ASSERT_EQ(view->Model()->rowCount(), 60);
  view->selectionModel()->select(view->Model()->index(40, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the current index without changing the selection made above.
  view->selectionModel()->setCurrentIndex(view->Model()->index(40, 0), QItemSelectionModel::NoUpdate);
  ASSERT_GT(view->verticalScrollBar()->maximum(), 0);
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
  const int scroll = view->verticalScrollBar()->value();
  const QString chosen = Cell(40, 0);

  // A workstation that sorts first moves every row down by one.
  Workstation("I", "10.0.0.1;NEW|new");
  FireRefreshTimer();
  ASSERT_EQ(view->Model()->rowCount(), 61);
  const QModelIndexList selected = view->selectionModel()->selectedRows(0);
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0].data().toString(), chosen);
  EXPECT_EQ(selected[0].row(), 41);
  EXPECT_EQ(view->currentIndex().row(), 41);
  EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
}

// A click on the item that is already selected fetches again, so the second workstation shows up.
TEST_F(ServedConsoleTest, ClickOnTheSelectedItemFetchesAgain) {
  Workstation("I", "10.0.0.1;A|a");
  OpenConsole();
  Click(Item(kUsers));
  ASSERT_EQ(ListView()->Model()->rowCount(), 1);
  Workstation("I", "10.0.0.2;B|b");
  Click(Item(kUsers));
  EXPECT_EQ(ListView()->Model()->rowCount(), 2);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ServedConsoleTest, DayLogFromTheServersOwnLog) {
  Workstation("I", "10.0.0.1;PC01|kim");
  Workstation("I", "10.0.0.2;PC02|lee");
  Workstation("D", "10.0.0.1");   // Closed
  Workstation("T", "10.0.0.2");   // Terminated
  ASSERT_TRUE(QFileInfo::exists(TodaySessionLog()));

  OpenConsole();
  Select(Item(kLogs));  // re-lists the month's days
  QTreeWidgetItem* day = Item(kLogs + QStringList{TodayDayName()});
  ASSERT_NE(day, nullptr);
  Select(day);
  ASSERT_EQ(ListView()->Mode(), ListMode::DayLog);
  // The day log refreshes every three minutes (180000 ms) and lists the newest session first.
  EXPECT_EQ(ListView()->RefreshPeriod(), 180000);
  EXPECT_EQ(Headers(), (QStringList{"IP Address", "User Name", "Start Time", "End Time", "End Type"}));
  const int widths[] = {150, 250, 160, 160, 150};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(ListView()->columnWidth(c), widths[c]);
  EXPECT_GE(ListView()->columnWidth(4), widths[4]);
  ASSERT_EQ(ListView()->Model()->rowCount(), 2);
  EXPECT_EQ(Cell(0, 0), "10.0.0.2");
  EXPECT_EQ(Cell(0, 1), "lee");
  EXPECT_EQ(Cell(0, 4), "Terminated");
  EXPECT_EQ(Cell(1, 0), "10.0.0.1");
  EXPECT_EQ(Cell(1, 4), "Closed");

  // The three-minute refresh picks up what the server logged meanwhile.
  Workstation("I", "10.0.0.3;PC03|park");
  Workstation("D", "10.0.0.3");
  FireRefreshTimer();
  ASSERT_EQ(ListView()->Model()->rowCount(), 3);
  EXPECT_EQ(Cell(0, 1), "park");

  // A right click in the day log shows no menu.
  QTest::mousePress(ListView()->viewport(), Qt::RightButton, Qt::NoModifier,
                    ListView()->visualRect(ListView()->Model()->index(0, 0)).center());
  // In the day log, a right click opens no context menu.
  EXPECT_FALSE(ListView()->ContextMenu()->isVisible());
}

TEST_F(ConsoleTest, DayLogRowsInReverseOrderWithEndTypes) {
  const QDate today = QDate::currentDate();
  // A time text with weekday 0, hour 9 and minute 5; the Start Time column is expected to show it
  // as 9:05:00.
  const QByteArray t = QByteArray::number(today.year()) + ':' + QByteArray::number(today.month()) + ':' +
                       QByteArray::number(today.day()) + ":0:9:5";
  const QByteArray dayName = TodayDayName().toLatin1();
  ASSERT_TRUE(WriteTextFile(TodaySessionLog(), "<IPLog><" + dayName + ">" + SessionXml("10.0.0.1", "PC01|a", t, "0") +
                                                   SessionXml("10.0.0.2", "PC02|b", t, "1") +
                                                   SessionXml("10.0.0.3", "PC03|c", t, "2") +
                                                   SessionXml("10.0.0.4", "PC04|d", t, "3") + "</" + dayName +
                                                   "></IPLog>"));
  OpenConsole();
  QTreeWidgetItem* day = Item(kLogs + QStringList{TodayDayName()});
  ASSERT_NE(day, nullptr);  // listed when the tree is built
  Select(day);
  ASSERT_EQ(ListView()->Model()->rowCount(), 4);
  // Rows come newest first, so reasons 3, 2, 1, 0 appear in that order. By this table, reason 3 is
  // "Failed", 2 "Terminated", 1 "Time out" and 0 "Closed". The user cell shows only the part after
  // "|".
  const char* users[] = {"d", "c", "b", "a"};
  const char* types[] = {"Failed", "Terminated", "Time out", "Closed"};
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Cell(r, 1), users[r]);
    EXPECT_EQ(Cell(r, 4), types[r]);
    EXPECT_EQ(Background(r), r % 2 ? kCyan : kPeach);
    EXPECT_TRUE(Cell(r, 2).contains(QStringLiteral("9:05:00"))) << Cell(r, 2).toStdString();
  }

  // "Current Users" after a day log keeps the same view object.
  QWidget* view = RightPane();
  // No server is running here, so this fetch shows its error box, the only box in this test.
  Select(Item(kUsers));  // no server: one error box, empty list
  EXPECT_EQ(RightPane(), view);
  EXPECT_EQ(ListView()->Mode(), ListMode::CurrentUsers);
  EXPECT_EQ(ListView()->Model()->rowCount(), 0);
  EXPECT_EQ(boxes.size(), 1u);

  // A day whose file has gone shows an empty list without a message.
  QFile::remove(TodaySessionLog());
  // With the file gone, the day item still opens the day log, which is empty, and the box count
  // stays at 1.
  Select(Item(kLogs + QStringList{TodayDayName()}));
  EXPECT_EQ(ListView()->Mode(), ListMode::DayLog);
  EXPECT_EQ(ListView()->Model()->rowCount(), 0);
  EXPECT_EQ(boxes.size(), 1u);
}

// The month's days are read again when the Logs item is selected, so a file written after start-up
// appears. A second click replaces the list instead of adding to it.
TEST_F(ConsoleTest, LogsItemRelistsTheMonthsDays) {
  OpenConsole();
  EXPECT_EQ(Item(kLogs)->childCount(), 0);
  QWidget* pane = RightPane();
  const QByteArray dayName = TodayDayName().toLatin1();
  ASSERT_TRUE(WriteTextFile(TodaySessionLog(), "<IPLog><" + dayName + "></" + dayName + "></IPLog>"));
  Select(Item(kLogs));
  ASSERT_EQ(Item(kLogs)->childCount(), 1);
  EXPECT_EQ(Item(kLogs)->child(0)->text(0), TodayDayName());
  EXPECT_EQ(RightPane(), pane);  // the right pane is unchanged
  // A click on the selected item lists again without doubling the days.
  Click(Item(kLogs));
  EXPECT_EQ(Item(kLogs)->childCount(), 1);
}

TEST_F(ConsoleTest, CloseAsksOnlyWhileAutoRestartIsOn) {
  struct Case {
    int mode;
    QMessageBox::StandardButton answer;
    bool asked;
    bool closes;
  };
  const Case cases[] = {
      {0, QMessageBox::No, false, true},
      {1, QMessageBox::No, true, false},
      {1, QMessageBox::Yes, true, true},
  };
  for (const Case& c : cases) {
    // The trace value is mode × 10 plus 1 for Yes, so the cases read 0, 10 and 11.
    SCOPED_TRACE(c.mode * 10 + (c.answer == QMessageBox::Yes));
    WriteSettingsInt(QStringLiteral("AutoRestartMode"), c.mode);
    WriteSettingsInt(QStringLiteral("AutoRestartTime"), 5);
    OpenConsole();
    // The timer is armed only when the stored mode is not 0.
    EXPECT_EQ(frame->AutoRestartTimerId() != 0, c.mode != 0);
    boxes.clear();
    answer = c.answer;
    frame->ExitAction()->trigger();  // "E&xit" takes the close box's path
    EXPECT_EQ(!boxes.empty(), c.asked);
    if (c.asked) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Auto Restart mode is working. Are you sure you want to quit?");
      EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
      EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
    }
    EXPECT_EQ(frame->isVisible(), !c.closes);
    // The frame is destroyed before the next case opens a new console.
    frame.reset();
  }
}

// `opened` records the URLs the console asks to open. Help points to Help.pdf in the program's
// folder, and the web page uses https.
TEST_F(ConsoleTest, HelpWebPageAndAboutBox) {
  OpenConsole();
  frame->OnHelp();
  frame->OnWebPage();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].isLocalFile());
  EXPECT_EQ(opened[0].toLocalFile(), QCoreApplication::applicationDirPath() + QStringLiteral("/Help.pdf"));
  EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).size() > 1000) << "Help.pdf is shipped beside the program";
  EXPECT_EQ(opened[1].scheme(), "https");

  QString version, title;
  // The About dialog runs modally, so this zero-delay timer fires inside its event loop. It reads
  // the dialog and accepts it, which lets OnAbout return.
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    if (!about) return;
    title = about->windowTitle();
    version = about->VersionLabel()->text();
    about->accept();
  });
  frame->OnAbout();
  EXPECT_EQ(title, "Quorin Licence Manager Watch Utility");
  EXPECT_TRUE(version.contains(QRegularExpression(
      QStringLiteral("^Quorin Licence Watch Utility, Version  \\d+\\.\\d+\\.\\d+\\.\\d+$"))))
      << version.toStdString();
}

namespace {
class CountingFrame : public CMainFrame {
 public:
  using CMainFrame::CMainFrame;
  // Counts each check and reports success without touching any service.
  bool AutoRestartCheck() override {
    ++checks;
    return true;
  }
  int checks = 0;
};
}  // namespace

// A new frame arms the timer without checking. Each period it owns runs one check and arms again,
// and timer events with any other id are ignored.
TEST_F(ConsoleTest, AutoRestartTimerChecksAndRearms) {
  WriteSettingsInt(QStringLiteral("AutoRestartMode"), 1);
  WriteSettingsInt(QStringLiteral("AutoRestartTime"), 5);
  document = CreateConsoleDocument();
  auto* counting = new CountingFrame(document.get());
  frame.reset(counting);
  EXPECT_EQ(counting->checks, 0);  // created: armed, no check yet
  ASSERT_NE(counting->AutoRestartTimerId(), 0);

  QTimerEvent tick(counting->AutoRestartTimerId());
  QApplication::sendEvent(counting, &tick);
  EXPECT_EQ(counting->checks, 1);
  EXPECT_NE(counting->AutoRestartTimerId(), 0);

  // Other timers are not the automatic restart's.
  QTimerEvent other(counting->AutoRestartTimerId() + 1000);
  QApplication::sendEvent(counting, &other);
  EXPECT_EQ(counting->checks, 1);

  // Switched off, or with no period: the timer stops and nothing is checked.
  for (const auto& [mode, minutes] : {std::pair{0, 5}, std::pair{1, 0}}) {
    WriteSettingsInt(QStringLiteral("AutoRestartMode"), 1);
    WriteSettingsInt(QStringLiteral("AutoRestartTime"), 5);
    // The timer is re-armed under mode 1 and 5 minutes, and its id is taken. The settings are then
    // changed to off, or to 0 minutes, before the event arrives. The id becoming 0 with no check
    // shows that the period reads the settings again when it ends.
    counting->ArmAutoRestart(false);
    QTimerEvent due(counting->AutoRestartTimerId());
    WriteSettingsInt(QStringLiteral("AutoRestartMode"), mode);
    WriteSettingsInt(QStringLiteral("AutoRestartTime"), minutes);
    QApplication::sendEvent(counting, &due);
    EXPECT_EQ(counting->AutoRestartTimerId(), 0);
  }
  EXPECT_EQ(counting->checks, 1);
}

}  // namespace quorin
