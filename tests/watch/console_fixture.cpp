/*
 * Fixture for console window tests. SetUp clears the stored user settings and the test log folder,
 * then installs hooks that record every message box, date dialog and desktop open instead of
 * showing them. OpenConsole builds and shows the main window over a document. Helpers find tree
 * items by their label path, choose them by selection or a real mouse click, and read the right
 * pane's list model. TearDown destroys the window before the document, restores the saved hooks
 * and drains pending events.
 */
#include "console_fixture.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <QTimerEvent>
#include <QTreeWidget>

#include "desktop_open.h"
#include "list_model.h"
#include "list_view_ex.h"
#include "main_frame.h"
#include "selection_dlg.h"
#include "split_app.h"
#include "split_doc.h"
#include "temp_env.h"

namespace quorin {

void ClearLogFolder() {
  QDir dir(TestLogFolder());
  // Only files are removed; subfolders stay.
  for (const QString& f : dir.entryList(QDir::Files)) dir.remove(f);
}

void ConsoleTest::SetUp() {
  QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brellix"), QStringLiteral("Quorin Watch"))
      .clear();
  ClearLogFolder();
  // The reply is whatever answer holds when the box appears, and onBox runs before it is returned.
  // The earlier hook is kept for TearDown.
  savedHook_ = SetMessageBoxHook([this](const MessageBoxRequest& r) {
    boxes.push_back(r);
    if (onBox) onBox(r);
    return answer;
  });
  savedDateHook_ = SetDatePickerHook([this](CDatePickerDlg& dialog) {
    ++datePickers;
    // With no handler every date dialog is cancelled.
    return onDatePicker ? onDatePicker(dialog) : static_cast<int>(QDialog::Rejected);
  });
  SetDesktopOpenHook([this](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
}

void ConsoleTest::TearDown() {
  if (frame) {
    // Any box raised while the window is destroyed gets Yes.
    answer = QMessageBox::Yes;
    frame.reset();
  }
  // Reset after the frame, which was built over the raw pointer document.get().
  document.reset();
  SetMessageBoxHook(savedHook_);
  SetDatePickerHook(savedDateHook_);
  SetDesktopOpenHook({});
  // Runs events still queued by the destroyed window before the next test begins.
  QApplication::processEvents();
}

void ConsoleTest::OpenConsole(std::unique_ptr<CSplitDoc> doc) {
  // A null argument means the console's own document.
  document = doc ? std::move(doc) : CreateConsoleDocument();
  frame = std::make_unique<CMainFrame>(document.get());
  frame->resize(1000, 600);
  frame->show();
  // A failed ASSERT here only leaves this helper; the calling test goes on unless it checks
  // HasFatalFailure.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
}

QTreeWidget* ConsoleTest::Tree() const { return frame->NavigationPane()->Tree(); }

// Descends one level per label, taking the first item whose column-0 text matches. Returns null as
// soon as a label is missing, and also for an empty path.
QTreeWidgetItem* ConsoleTest::Item(const QStringList& path) const {
  QTreeWidgetItem* item = nullptr;
  for (const QString& label : path) {
    QTreeWidgetItem* next = nullptr;
    const int n = item ? item->childCount() : Tree()->topLevelItemCount();
    for (int i = 0; i < n && !next; ++i) {
      QTreeWidgetItem* c = item ? item->child(i) : Tree()->topLevelItem(i);
      if (c->text(0) == label) next = c;
    }
    if (!next) return nullptr;
    item = next;
  }
  return item;
}

void ConsoleTest::Select(QTreeWidgetItem* item) {
  ASSERT_NE(item, nullptr);
  // Only the parent is expanded; Click expands every ancestor and scrolls so the item's rectangle
  // is on screen for the mouse.
  if (item->parent()) item->parent()->setExpanded(true);
  Tree()->setCurrentItem(item);
}

void ConsoleTest::Click(QTreeWidgetItem* item) {
  ASSERT_NE(item, nullptr);
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
  Tree()->scrollToItem(item);
  const QRect r = Tree()->visualItemRect(item);
  QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

QWidget* ConsoleTest::RightPane() const { return frame->RightPane(); }

// qobject_cast returns null when the right pane is another kind of widget.
CListViewEx* ConsoleTest::ListView() const { return qobject_cast<CListViewEx*>(RightPane()); }

QString ConsoleTest::Cell(int row, int column) const {
  return ListView()->Model()->index(row, column).data().toString();
}

QColor ConsoleTest::Background(int row) const {
  // The colour is read from column 1 of the row.
  return ListView()->Model()->index(row, 1).data(Qt::BackgroundRole).value<QColor>();
}

QStringList ConsoleTest::Headers() const {
  QStringList labels;
  const auto* model = ListView()->Model();
  for (int i = 0; i < model->columnCount(); ++i) labels << model->headerData(i, Qt::Horizontal).toString();
  return labels;
}

void ConsoleTest::FireRefreshTimer() {
  CListViewEx* view = ListView();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->RefreshTimerId(), 0);
  // Sends a timer event carrying the list's own timer id straight to the view, so the refresh runs
  // without waiting for the interval.
  QTimerEvent event(view->RefreshTimerId());
  QApplication::sendEvent(view, &event);
}

}  // namespace quorin
