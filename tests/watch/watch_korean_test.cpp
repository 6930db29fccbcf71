// The console under a Korean system locale: every text of the shell, the
// lists and the close question comes from the Korean tables.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include "console_fixture.h"
#include "list_model.h"
#include "list_view_ex.h"
#include "main_frame.h"
#include "seat_server.h"
#include "string_table.h"
#include "watch_settings.h"

namespace quorin {

TEST_F(ConsoleTest, KoreanLocaleGivesKoreanTexts) {
  // Every text checked below comes from the Korean tables, so under any other locale the test
  // stops here and says which LANG to run with.
  ASSERT_EQ(CurrentUiLanguage(), UiLanguage::Korean) << "run with LANG=ko_KR.UTF-8";
  SeatServer server;
  ASSERT_TRUE(server.Start(10));
  // The user part after the bar is Korean text, so the list must carry it through unchanged; row 0
  // later shows only "김철수", without "PC05|".
  Workstation("I", "10.0.0.5;PC05|김철수");
  Workstation("I", "10.0.0.6;PC06|lee");
  Workstation("T", "10.0.0.6");
  // With AutoRestartMode at 1, the Exit action asks before closing, which the last part of the
  // test answers.
  WriteSettingsInt(QStringLiteral("AutoRestartMode"), 1);
  OpenConsole();

  // Tree.
  EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("로컬 호스트"));
  QStringList children;
  // The four children are read in tree order, so the order of the groups is checked along with
  // their labels.
  for (int i = 0; i < 4; ++i) children << Tree()->topLevelItem(0)->child(i)->text(0);
  EXPECT_EQ(children, (QStringList{"서버 관리", "감시", "로그 <이번 달>", "보고서"}));
  QTreeWidgetItem* watch = Item({"로컬 호스트", "감시"});
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->child(0)->text(0), QStringLiteral("현재 사용자"));
  EXPECT_EQ(watch->child(1)->text(0), QStringLiteral("라이선스 상태"));
  // Both spellings of "license" in the Korean labels are expected as they stand in the table.
  EXPECT_EQ(watch->child(2)->text(0), QStringLiteral("라이센스 사용량 그래프<오늘>"));
  QTreeWidgetItem* reports = Item({"로컬 호스트", "보고서"});
  EXPECT_EQ(reports->child(0)->text(0), QStringLiteral("사용량"));
  EXPECT_EQ(reports->child(1)->text(0), QStringLiteral("사용량 그래프 ..."));

  // Menu.
  const QList<QAction*> bar = frame->menuBar()->actions();
  ASSERT_EQ(bar.size(), 2);
  EXPECT_EQ(bar[0]->text(), QStringLiteral("종료(&X)"));
  EXPECT_EQ(bar[1]->text(), QStringLiteral("도움말(&H)"));
  const QList<QAction*> help = bar[1]->menu()->actions();
  ASSERT_EQ(help.size(), 4);
  EXPECT_EQ(help[0]->text(), QStringLiteral("도움말(&H)"));
  EXPECT_EQ(help[0]->statusTip(), QStringLiteral("도움말 파일을 엽니다."));
  EXPECT_EQ(help[1]->text(), QStringLiteral("Quorin 웹페이지(&W)"));
  EXPECT_EQ(help[3]->text(), QStringLiteral("Watch 정보(&A)..."));

  // The Korean label of "Current Users" runs its action; the built-in status
  // texts stay English.
  Select(Item({"로컬 호스트", "감시", "현재 사용자"}));
  ASSERT_NE(ListView(), nullptr);
  EXPECT_EQ(Headers(), (QStringList{"IP 주소", "사용자명", "Quorin 사용", "상태", "시작 일시"}));
  ASSERT_EQ(ListView()->Model()->rowCount(), 2);
  EXPECT_EQ(Cell(0, 1), QStringLiteral("김철수"));
  EXPECT_EQ(Cell(0, 3), "Active");
  EXPECT_EQ(Cell(1, 3), "Terminated");
  EXPECT_EQ(ListView()->ContextMenu()->actions()[0]->text(), QStringLiteral("클라이언트 중지"));
  EXPECT_TRUE(boxes.empty());

  // A day of the log: Korean headings, built-in End Type texts.
  Workstation("D", "10.0.0.5");
  // Selecting the log group re-reads the month's days, so the day written after the sessions ended
  // shows up as its only child.
  Select(Item({"로컬 호스트", "로그 <이번 달>"}));
  QTreeWidgetItem* logs = Item({"로컬 호스트", "로그 <이번 달>"});
  ASSERT_EQ(logs->childCount(), 1);
  Select(logs->child(0));
  EXPECT_EQ(Headers(), (QStringList{"IP 주소", "사용자명", "시작 일시", "종료 일시", "종료 유형"}));
  ASSERT_EQ(ListView()->Model()->rowCount(), 2);
  EXPECT_EQ(Cell(0, 4), "Closed");
  EXPECT_EQ(Cell(1, 4), "Terminated");

  // The close question.
  answer = QMessageBox::No;
  // The stubbed box answers No, so the frame must still be visible after Exit.
  frame->ExitAction()->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("자동 재시작 모드가 작동 중입니다. 종료 하시겠습니까?"));
  EXPECT_TRUE(frame->isVisible());
}

}  // namespace quorin
