// CSelectionDlg: the left pane, the navigation tree.
//
// Every tree item carries its action (NavigationNode). Choosing an item (a
// new selection, or a click on the item already selected, which is how a
// view is refreshed by hand) runs RunItemAction: the month's log item has
// the document list the month's days again, and the pane puts them under the
// item when the document signals MonthLogDaysChanged; every other action is
// handed on by the signal ActionChosen, which the main frame routes to the
// right pane. The pane knows nothing of the frame, the splitter or the
// views.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "navigation_items.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace quorin {

class CSplitDoc;

class CSelectionDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CSelectionDlg(CSplitDoc* document, QWidget* parent = nullptr);

  QTreeWidget* Tree() const { return tree_; }

  // Builds the tree anew: "Localhost" collapsed, nothing selected.
  void BuildTree();

  // Carries out the action of `item`; false when there is no item.
  bool RunItemAction(QTreeWidgetItem* item);

  // Has the document list the current month's days again; the log item
  // shows them when the document signals them.
  void RefreshLogDays();

  // The action an item carries.
  static ItemAction ActionOf(const QTreeWidgetItem* item);

 signals:
  // An item's action for the right pane; `argument` is the day element name
  // for ItemAction::DayLog and empty otherwise.
  void ActionChosen(ItemAction action, const QString& argument);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSelectionChanged(QTreeWidgetItem* current);
  void OnItemClicked(QTreeWidgetItem* item);
  // The document's month days as the children of the log item.
  void RenderMonthLogDays();

  CSplitDoc* document_;
  QTreeWidget* tree_;
  QTreeWidgetItem* currentBeforePress_ = nullptr;
  QTreeWidgetItem* logItem_ = nullptr;  // "Logs <For Current Month>"
};

}  // namespace quorin
