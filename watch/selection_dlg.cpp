/*
 * Builds the navigation tree from NavigationNode data, each item keeping its action in a data
 * role, and runs an item's action when it becomes current or is clicked while already current. A
 * viewport event filter records the current item at each mouse press so the click handler can tell
 * a repeat click from a new selection. The month's log days come from the document and are rebuilt
 * under the log item on MonthLogDaysChanged.
 */
#include "selection_dlg.h"

#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "month_log_days.h"
#include "service_access.h"
#include "split_doc.h"

namespace quorin {

namespace {

// Where a tree item keeps its action.
constexpr int kActionRole = Qt::UserRole + 1;

// Adds the node and, recursively, every child under `parent`, storing the node's action as an int
// in kActionRole.
QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const NavigationNode& node) {
  auto* item = new QTreeWidgetItem(parent, QStringList{node.label});
  item->setData(0, kActionRole, static_cast<int>(node.action));
  for (const NavigationNode& child : node.children) AddItem(item, child);
  return item;
}

}  // namespace

CSelectionDlg::CSelectionDlg(CSplitDoc* document, QWidget* parent)
    : QWidget(parent), document_(document), tree_(new QTreeWidget(this)) {
  tree_->setObjectName(QStringLiteral("navigationTree"));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setRootIsDecorated(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setContextMenuPolicy(Qt::NoContextMenu);
  tree_->setExpandsOnDoubleClick(true);
  // The filter sees viewport presses before the tree handles them and changes the current item.
  tree_->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);

  connect(document_, &CSplitDoc::MonthLogDaysChanged, this, &CSelectionDlg::RenderMonthLogDays);
  BuildTree();
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelectionChanged(current); });
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnItemClicked(item); });
}

void CSelectionDlg::BuildTree() {
  // Blocks the tree's signals so clearing and resetting the current item run no action.
  const QSignalBlocker blocker(tree_);
  // Reset before clear() deletes the items, so the click handler never compares against a freed
  // item.
  currentBeforePress_ = nullptr;
  tree_->clear();
  logItem_ = nullptr;
  const NavigationNode root = BuildNavigationTree(QStringList());
  auto* top = new QTreeWidgetItem(tree_, QStringList{root.label});
  top->setData(0, kActionRole, static_cast<int>(root.action));
  for (const NavigationNode& child : root.children) AddItem(top, child);
  // The first direct child of the top item whose action is RefreshLogDays becomes the log item; it
  // stays null when none has it, and then day lists are never rendered.
  for (int i = 0; i < top->childCount() && !logItem_; ++i)
    if (ActionOf(top->child(i)) == ItemAction::RefreshLogDays) logItem_ = top->child(i);
  document_->FetchMonthLogDays(CurrentLogMonth());
  tree_->collapseAll();
  tree_->setCurrentItem(nullptr);
  tree_->clearSelection();
}

void CSelectionDlg::RefreshLogDays() { document_->FetchMonthLogDays(CurrentLogMonth()); }

void CSelectionDlg::RenderMonthLogDays() {
  if (!logItem_) return;
  const QSignalBlocker blocker(tree_);
  // Forgets the remembered press item when it is a day about to be deleted, so the next click
  // compares no dangling pointer.
  if (currentBeforePress_ && currentBeforePress_->parent() == logItem_) currentBeforePress_ = nullptr;
  // takeChildren detaches the old days and qDeleteAll frees them before the new days are added.
  qDeleteAll(logItem_->takeChildren());
  for (const QString& day : document_->MonthLogDays()) AddItem(logItem_, DayLogNode(day));
}

ItemAction CSelectionDlg::ActionOf(const QTreeWidgetItem* item) {
  return item ? static_cast<ItemAction>(item->data(0, kActionRole).toInt()) : ItemAction::None;
}

bool CSelectionDlg::RunItemAction(QTreeWidgetItem* item) {
  if (!item) return false;
  const ItemAction action = ActionOf(item);
  // RefreshLogDays is handled in the pane; DayLog carries the item's text, other actions an empty
  // argument; None does nothing yet still returns true.
  switch (action) {
    case ItemAction::None:
      break;
    case ItemAction::RefreshLogDays:
      RefreshLogDays();
      break;
    case ItemAction::DayLog:
      emit ActionChosen(action, item->text(0));
      break;
    default:
      emit ActionChosen(action, QString());
      break;
  }
  return true;
}

void CSelectionDlg::OnSelectionChanged(QTreeWidgetItem* current) {
  if (!current) return;
  WaitCursor wait;
  RunItemAction(current);
}

void CSelectionDlg::OnItemClicked(QTreeWidgetItem* item) {
  // A click that selected a new item has already run its action through the
  // selection change; a click on the item that was selected runs it again.
  if (!item || item != currentBeforePress_) return;
  WaitCursor wait;
  RunItemAction(item);
}

bool CSelectionDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress)
    currentBeforePress_ = tree_->currentItem();
  return QWidget::eventFilter(watched, event);
}

}  // namespace quorin
