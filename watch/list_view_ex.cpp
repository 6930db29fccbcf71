/*
 * Shows either the current users or one day's session log in a read-only tree view that selects
 * whole rows. The Show entry points set the mode, the columns and the refresh timer, then the Fill
 * methods ask the document to fetch. The document's change signals call the Render methods, which
 * rebuild the rows only while the view is still in the matching mode. Each timer tick repeats the
 * fetch for the mode in force.
 */
#include "list_view_ex.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimerEvent>
#include <algorithm>

#include "date_text.h"
#include "list_model.h"
#include "resource_ids.h"
#include "split_doc.h"
#include "string_table.h"

namespace quorin {

namespace {

// Every cell is made read-only on top of the view's NoEditTriggers.
QStandardItem* Cell(const QString& text) {
  auto* item = new QStandardItem(text);
  item->setEditable(false);
  return item;
}

}  // namespace

CListViewEx::CListViewEx(CSplitDoc* document, QWidget* parent)
    : QTreeView(parent), document_(document), model_(new CListModel(this)), contextMenu_(new QMenu(this)) {
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setFrameShape(QFrame::StyledPanel);
  header()->setStretchLastSection(true);  // the last column takes the spare width
  header()->setSectionsClickable(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  QAction* stop = contextMenu_->addAction(LoadMenuText(ids::kCmdStopClient, QStringLiteral("Stop Client")));
  connect(stop, &QAction::triggered, this, &CListViewEx::StopSelectedClients);

  // A signal that arrives after the view has switched to the other display is ignored, so late
  // data never replaces the rows shown.
  connect(document_, &CSplitDoc::CurrentUsersChanged, this, [this] {
    if (mode_ == ListMode::CurrentUsers) RenderCurrentUsers();
  });
  connect(document_, &CSplitDoc::DayLogChanged, this, [this] {
    if (mode_ == ListMode::DayLog) RenderDayLog();
  });
}

// Stopping first makes a second call restart the timer, so the next tick comes one full period
// after this call.
void CListViewEx::StartRefreshTimer(int periodMs) {
  refreshTimer_.stop();
  refreshPeriod_ = periodMs;
  refreshTimer_.start(periodMs, this);
}

void CListViewEx::SetColumns(const std::vector<Column>& columns) {
  // The headers are rebuilt only when the display changes, so a refresh
  // keeps the widths the administrator gave the columns.
  QStringList labels;
  for (const Column& c : columns) labels << LoadText(c.textId, QString::fromUtf8(c.englishText));
  QStringList current;
  for (int i = 0; i < model_->columnCount(); ++i) current << model_->headerData(i, Qt::Horizontal).toString();
  // For example, a refresh of current users rebuilds nothing, while a switch to the day log, whose
  // labels differ, clears the model and sets the widths again.
  if (current == labels) return;
  model_->clear();
  model_->setColumnCount(static_cast<int>(columns.size()));
  model_->setHorizontalHeaderLabels(labels);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) setColumnWidth(i, columns[i].width);
}

void CListViewEx::ShowCurrentUsers() {
  StartRefreshTimer(kUsersRefreshMs);
  mode_ = ListMode::CurrentUsers;
  FillCurrentUsers();
}

void CListViewEx::FillCurrentUsers() { document_->FetchCurrentUsers(); }

// Nothing is sent while the document reports itself busy. The rows are sorted so the addresses,
// taken from column 0, go out in display order and not in the order they were picked.
void CListViewEx::StopSelectedClients() {
  if (document_->Busy()) return;
  QModelIndexList rows = selectionModel()->selectedRows(0);
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList addresses;
  for (const QModelIndex& idx : rows) addresses << idx.data().toString().trimmed();
  document_->StopClients(addresses);
}

void CListViewEx::RenderCurrentUsers() {
  static const std::vector<Column> kColumns = {
      {ids::kColAddress, "IP Address", 150},        {ids::kColUserName, "User Name", 150},
      {ids::kColInstances, "Quorin Instance", 150}, {ids::kColStatus, "Status", 150},
      {ids::kColStartTime, "Start Time", 150},
  };
  // What the administrator had chosen and where the list was scrolled to,
  // so that a refresh does not take them away.
  const bool refresh = model_->Mode() == ListMode::CurrentUsers;
  QSet<QString> selected;
  QString current;
  int scroll = 0;
  if (refresh) {
    // The selection is remembered by address text and not by row number, because the rows are
    // rebuilt and may move or vanish.
    for (const QModelIndex& idx : selectionModel()->selectedRows(0)) selected.insert(idx.data().toString());
    current = currentIndex().isValid() ? model_->index(currentIndex().row(), 0).data().toString() : QString();
    scroll = verticalScrollBar()->value();
  }

  model_->removeRows(0, model_->rowCount());
  // The mode is set after `refresh` was read, so the model's mode, not the view's, tells whether
  // these rows replace a current users list.
  model_->SetMode(ListMode::CurrentUsers);
  SetColumns(kColumns);
  for (const UserRow& r : document_->CurrentUsers()) {
    model_->appendRow({Cell(r.address), Cell(r.user), Cell(r.instances), Cell(r.status),
                       Cell(r.hasStart ? FormatDateTime(r.start) : QString())});
  }

  if (!refresh) return;
  QItemSelection selection;
  for (int row = 0; row < model_->rowCount(); ++row) {
    const QString address = model_->index(row, 0).data().toString();
    // NoUpdate moves the current item without touching the selection, which is set just below.
    if (address == current) selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
    if (selected.contains(address))
      selection.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
  }
  // The selection becomes exactly the remembered addresses; an address that is no longer listed
  // drops out.
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // This is set after the rows exist so that the scroll range can hold the old value; a shorter
  // list clamps it.
  verticalScrollBar()->setValue(scroll);
}

void CListViewEx::ShowDayLog(const QString& dayName) {
  static const std::vector<Column> kColumns = {
      {ids::kColAddress, "IP Address", 150},   {ids::kColUserName, "User Name", 250},
      {ids::kColStartTime, "Start Time", 160}, {ids::kColEndTime, "End Time", 160},
      {ids::kColEndType, "End Type", 150},
  };
  StartRefreshTimer(kDayLogRefreshMs);
  // The rows are removed before the fetch so that the previous display's rows do not stay visible
  // while the document fetches.
  model_->removeRows(0, model_->rowCount());
  mode_ = ListMode::DayLog;
  model_->SetMode(ListMode::DayLog);
  SetColumns(kColumns);
  // It is kept for the timer, which fetches the same day again.
  dayName_ = dayName;
  FillDayLog(dayName);
}

void CListViewEx::FillDayLog(const QString& dayName) { document_->FetchDayLog(dayName); }

void CListViewEx::RenderDayLog() {
  model_->removeRows(0, model_->rowCount());
  for (const DayLogRow& r : document_->DayLog()) {
    model_->appendRow({Cell(r.address), Cell(r.user), Cell(FormatDateTime(r.start)), Cell(FormatDateTime(r.end)),
                       Cell(r.endType)});
  }
}

void CListViewEx::timerEvent(QTimerEvent* event) {
  // Any other timer is passed on to the base view.
  if (event->timerId() != refreshTimer_.timerId()) {
    QTreeView::timerEvent(event);
    return;
  }
  switch (mode_) {
    case ListMode::DayLog:
      FillDayLog(dayName_);
      break;
    case ListMode::CurrentUsers:
      FillCurrentUsers();
      break;
    case ListMode::None:
      break;
  }
}

void CListViewEx::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    QTreeView::mousePressEvent(event);
    return;
  }
  // A right click never changes the selection: "Stop Client" acts on the
  // rows chosen before.
  if (mode_ == ListMode::CurrentUsers) contextMenu_->popup(viewport()->mapToGlobal(event->position().toPoint()));
  event->accept();
}

// The event is swallowed so that the right-press handler is the only place where a context menu
// appears.
void CListViewEx::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace quorin
