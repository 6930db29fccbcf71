// The navigation pane and the list view on their own, over a document with
// fake sources: what the pane hands on, and what the view renders of what
// the document holds.
#include <gtest/gtest.h>

#include <QDate>
#include <QSignalSpy>
#include <QTreeWidget>

#include "document_fixture.h"
#include "list_model.h"
#include "list_view_ex.h"
#include "selection_dlg.h"
#include "split_doc.h"

namespace quorin {

namespace {

QTreeWidgetItem* Find(QTreeWidget* tree, const QString& label) {
  const QList<QTreeWidgetItem*> found = tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

TEST(NavigationPane, ItemsHandOnTheActionTheyCarryWhateverTheirText) {
  DocumentOverFakes fake;
  const QDate today = QDate::currentDate();
  const std::string file = today.toString(QStringLiteral("'SeatWardenLog'yyyyMM'01.xml'")).toStdString();
  const QString day = today.toString(QStringLiteral("'Log_'yyyy_MM'_01'"));
  fake.folder->sessionLogs[file] = std::vector<SessionLogDay>{{day.toStdString(), {}}};

  CSelectionDlg pane(fake.doc.get());  // no main window above it
  QSignalSpy chosen(&pane, &CSelectionDlg::ActionChosen);
  QTreeWidget* tree = pane.Tree();
  ASSERT_NE(Find(tree, day), nullptr);

  // A changed text does not change what the item does.
  QTreeWidgetItem* users = Find(tree, QStringLiteral("Current Users"));
  ASSERT_NE(users, nullptr);
  users->setText(0, QStringLiteral("Someone else"));
  ASSERT_TRUE(pane.RunItemAction(users));
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen[0][0].value<ItemAction>(), ItemAction::CurrentUsers);
  EXPECT_EQ(chosen[0][1].toString(), QString());

  ASSERT_TRUE(pane.RunItemAction(Find(tree, day)));
  ASSERT_EQ(chosen.count(), 2);
  EXPECT_EQ(chosen[1][0].value<ItemAction>(), ItemAction::DayLog);
  EXPECT_EQ(chosen[1][1].toString(), day);

  // Groups do nothing; the month's log item re-lists its days itself.
  for (const char* group : {"Localhost", "Watch", "Reports"}) ASSERT_TRUE(pane.RunItemAction(Find(tree, QString::fromLatin1(group))));
  EXPECT_FALSE(pane.RunItemAction(nullptr));
  fake.folder->sessionLogs[file] = std::vector<SessionLogDay>{{day.toStdString(), {}}, {"Log_extra", {}}};
  QTreeWidgetItem* logs = Find(tree, QStringLiteral("Logs <For Current Month>"));
  ASSERT_TRUE(pane.RunItemAction(logs));
  EXPECT_EQ(chosen.count(), 2);
  ASSERT_EQ(logs->childCount(), 2);
  EXPECT_EQ(CSelectionDlg::ActionOf(logs->child(1)), ItemAction::DayLog);
  EXPECT_TRUE(fake.server->sent.empty());
}

TEST(ListView, RendersWhatTheDocumentHolds) {
  DocumentOverFakes fake;
  fake.server->replies[RequestCode::Listing] = QStringLiteral("10.0.0.5;PC05|kim;1;0;2024:01:15:01:09:05");
  CListViewEx view(fake.doc.get());
  view.ShowCurrentUsers();
  ASSERT_EQ(view.Model()->rowCount(), 1);
  EXPECT_EQ(view.Model()->index(0, 1).data().toString(), "kim");
  EXPECT_EQ(view.Model()->index(0, 3).data().toString(), "Active");
  EXPECT_EQ(view.Model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 255, 0));

  // Whoever makes the document fetch, the view shows the new rows.
  fake.server->replies[RequestCode::Listing] = QStringLiteral("10.0.0.5;PC05|kim;1;1;2024:01:15:01:09:05;10.0.0.6;x;1;2;");
  fake.doc->FetchCurrentUsers();
  ASSERT_EQ(view.Model()->rowCount(), 2);
  EXPECT_EQ(view.Model()->index(0, 3).data().toString(), "Timed Out");
  EXPECT_EQ(view.Model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(232, 224, 248));

  // A day's log fetched for another view does not replace the users.
  fake.doc->FetchDayLog(QStringLiteral("Log_2024_01_15"));
  EXPECT_EQ(view.Model()->rowCount(), 2);
  EXPECT_EQ(view.Mode(), ListMode::CurrentUsers);

  // "Stop Client" on the selected rows goes through the document.
  view.selectAll();
  fake.server->sent.clear();
  view.StopSelectedClients();
  EXPECT_EQ(fake.server->sent, (std::vector<std::pair<QString, QString>>{
                                   {"T", "10.0.0.5"}, {"T", "10.0.0.6"}, {"Q", ""}}));
}

}  // namespace quorin
