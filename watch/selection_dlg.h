// The left pane: the navigation tree. Choosing an item (a new selection, or
// a click on the item already selected) carries out its action on the right
// pane.
#pragma once

#include <QDate>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class CMainFrame;

class CSelectionDlg : public QWidget {
  Q_OBJECT
 public:
  explicit CSelectionDlg(QWidget* parent = nullptr);

  QTreeWidget* Tree() const { return m_tree; }

  // Builds the tree anew: "Localhost" collapsed, nothing selected.
  void BuildTree();

  bool RunItemAction(QTreeWidgetItem* item);

  // Day element names of the current month's logs; returns their number.
  int ListMonthLogDays(QStringList& list);
  void RefreshLogDays(QTreeWidgetItem* node);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnSelectionChanged(QTreeWidgetItem* current);
  void OnItemClicked(QTreeWidgetItem* item);
  // Date for "Usage Graph...": false when none is chosen. The date dialog
  // is not part of the console yet, so no date is ever chosen.
  bool AskUsageGraphDate(QDate& date);
  CMainFrame* MainFrame() const;

  QTreeWidget* m_tree;
  QTreeWidgetItem* m_currentBeforePress = nullptr;
};
