#include "selection_dlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "list_view_ex.h"
#include "main_frame.h"
#include "month_log_days.h"
#include "navigation_items.h"
#include "normal_view.h"
#include "resource_ids.h"
#include "splitter.h"

namespace {

void AddChildren(QTreeWidgetItem* parent, const NavigationNode& node) {
  for (const NavigationNode& child : node.children) {
    auto* item = new QTreeWidgetItem(parent, QStringList{child.label});
    AddChildren(item, child);
  }
}

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CSelectionDlg::CSelectionDlg(QWidget* parent) : QWidget(parent), m_tree(new QTreeWidget(this)) {
  m_tree->setObjectName(QStringLiteral("navigationTree"));
  m_tree->setHeaderHidden(true);
  m_tree->setColumnCount(1);
  m_tree->setRootIsDecorated(true);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_tree->setContextMenuPolicy(Qt::NoContextMenu);
  m_tree->setExpandsOnDoubleClick(true);
  m_tree->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tree);

  BuildTree();
  connect(m_tree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelectionChanged(current); });
  connect(m_tree, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item, int) { OnItemClicked(item); });
}

void CSelectionDlg::BuildTree() {
  const QSignalBlocker blocker(m_tree);
  m_currentBeforePress = nullptr;
  m_tree->clear();
  QStringList days;
  ListMonthLogDays(days);
  const NavigationNode root = BuildNavigationTree(days);
  auto* top = new QTreeWidgetItem(m_tree, QStringList{root.label});
  AddChildren(top, root);
  m_tree->collapseAll();
  m_tree->setCurrentItem(nullptr);
  m_tree->clearSelection();
}

int CSelectionDlg::ListMonthLogDays(QStringList& list) { return ::ListMonthLogDays(list); }

void CSelectionDlg::RefreshLogDays(QTreeWidgetItem* node) {
  const QSignalBlocker blocker(m_tree);
  if (m_currentBeforePress && m_currentBeforePress->parent() == node) m_currentBeforePress = nullptr;
  qDeleteAll(node->takeChildren());
  QStringList days;
  ListMonthLogDays(days);
  for (const QString& day : days) new QTreeWidgetItem(node, QStringList{day});
}

CMainFrame* CSelectionDlg::MainFrame() const { return qobject_cast<CMainFrame*>(window()); }

bool CSelectionDlg::AskUsageGraphDate(QDate&) { return false; }

bool CSelectionDlg::RunItemAction(QTreeWidgetItem* item) {
  CMainFrame* frame = MainFrame();
  if (!item || !frame) return false;
  CSplitter* splitter = frame->Splitter();
  const QString label = item->text(0);
  const QSize initial(10, 10);

  auto listView = [&]() -> CListViewEx* {
    splitter->SwitchView(0, 1, CListViewEx::staticMetaObject, initial);
    return qobject_cast<CListViewEx*>(splitter->GetPane(0, 1));
  };
  auto normalView = [&]() -> CNormalView* {
    splitter->SwitchView(0, 1, CNormalView::staticMetaObject, initial);
    return qobject_cast<CNormalView*>(splitter->GetPane(0, 1));
  };

  for (ItemAction action : ActionsForItem(label)) {
    switch (action) {
      case ItemAction::CurrentUsers:
        if (CListViewEx* v = listView()) v->ShowCurrentUsers();
        break;
      case ItemAction::ServerPanel:
        if (CNormalView* v = normalView()) v->ShowServerPanel();
        break;
      case ItemAction::DayLog:
        if (CListViewEx* v = listView()) v->ShowDayLog(label);
        break;
      case ItemAction::RefreshLogDays:
        RefreshLogDays(item);
        break;
      case ItemAction::UsageGraphDate: {
        QDate date = QDate::currentDate();
        if (AskUsageGraphDate(date)) {
          if (CNormalView* v = normalView()) v->ShowUsageGraph(date.day(), date.month(), date.year());
        }
        break;
      }
      case ItemAction::UsageReport:
        if (CNormalView* v = normalView()) v->ShowUsageReport();
        break;
      case ItemAction::SeatStatus:
        if (CNormalView* v = normalView()) v->ShowSeatStatus();
        break;
      case ItemAction::UsageGraphToday:
        if (CNormalView* v = normalView()) v->ShowUsageGraph(0, 0, 0);
        break;
    }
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
  // selection change; a click on the item that was selected runs it again,
  // which is how a view is refreshed by hand.
  if (!item || item != m_currentBeforePress) return;
  WaitCursor wait;
  RunItemAction(item);
}

bool CSelectionDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_tree->viewport() && event->type() == QEvent::MouseButtonPress)
    m_currentBeforePress = m_tree->currentItem();
  return QWidget::eventFilter(watched, event);
}
