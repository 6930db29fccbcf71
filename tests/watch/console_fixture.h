// A fresh main window per test on the offscreen platform, with every
// message box and desktop open caught instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <ostream>
#include <vector>

#include "date_picker_dlg.h"
#include "message_box.h"
#include "main_frame.h"
#include "split_doc.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace quorin {

class CMainFrame;
class CSplitDoc;
class CListViewEx;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the main window (after the test has prepared settings and logs)
  // over `doc`, or over the console's own document when it is null.
  void OpenConsole(std::unique_ptr<CSplitDoc> doc = nullptr);

  QTreeWidget* Tree() const;
  // The item reached by following the labels from the top.
  QTreeWidgetItem* Item(const QStringList& path) const;
  // Chooses the item as the administrator does: selection, or a click on it.
  void Select(QTreeWidgetItem* item);
  void Click(QTreeWidgetItem* item);
  QWidget* RightPane() const;
  CListViewEx* ListView() const;
  // Cell text and row background of the list in the right pane.
  QString Cell(int row, int column) const;
  QColor Background(int row) const;
  QStringList Headers() const;
  // Runs the list's refresh as its timer does.
  void FireRefreshTimer();

  std::vector<MessageBoxRequest> boxes;
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  std::function<void(const MessageBoxRequest&)> onBox;  // runs while a box is "open"
  std::vector<QUrl> opened;
  // Answers each date dialog in place of the user; Cancel when empty.
  DatePickerHook onDatePicker;
  int datePickers = 0;  // date dialogs shown

  std::unique_ptr<CSplitDoc> document;
  std::unique_ptr<CMainFrame> frame;

 private:
  MessageBoxHook savedHook_;
  DatePickerHook savedDateHook_;
};

// Removes every file of the test log folder.
void ClearLogFolder();

}  // namespace quorin

// How the tests print a text that did not match (found by argument
// lookup, so it lives beside QString).
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
