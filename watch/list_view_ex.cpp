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
#include "day_log_rows.h"
#include "list_model.h"
#include "resource_ids.h"
#include "string_table.h"
#include "user_listing.h"
#include "watch_request.h"

namespace {

const std::vector<ListColumn> kUserColumns = {
    {ids::kColAddress, "IP Address", 150},      {ids::kColUserName, "User Name", 150},
    {ids::kColInstances, "Quorin Instance", 150}, {ids::kColStatus, "Status", 150},
    {ids::kColStartTime, "Start Time", 150},
};

const std::vector<ListColumn> kDayLogColumns = {
    {ids::kColAddress, "IP Address", 150}, {ids::kColUserName, "User Name", 250},
    {ids::kColStartTime, "Start Time", 160}, {ids::kColEndTime, "End Time", 160},
    {ids::kColEndType, "End Type", 150},
};

class BusyScope {
 public:
  explicit BusyScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~BusyScope() { m_flag = false; }

 private:
  bool& m_flag;
};

QStandardItem* Cell(const QString& text) {
  auto* item = new QStandardItem(text);
  item->setEditable(false);
  return item;
}

}  // namespace

CListViewEx::CListViewEx(CSplitDoc* document, QWidget* parent)
    : QTreeView(parent), m_document(document), m_model(new CListModel(this)), m_contextMenu(new QMenu(this)) {
  setModel(m_model);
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

  QAction* stop = m_contextMenu->addAction(LoadMenuText(ids::kCmdStopClient, QStringLiteral("Stop Client")));
  connect(stop, &QAction::triggered, this, &CListViewEx::StopSelectedClients);
}

ListMode CListViewEx::Mode() const { return m_model->Mode(); }

void CListViewEx::StartRefreshTimer(int periodMs) {
  m_refreshTimer.stop();
  m_refreshPeriod = periodMs;
  m_refreshTimer.start(periodMs, this);
}

void CListViewEx::SetColumns(const std::vector<ListColumn>& columns) {
  // The headers are rebuilt only when the display changes, so a refresh
  // keeps the widths the administrator gave the columns.
  QStringList labels;
  for (const ListColumn& c : columns) labels << LoadText(c.textId, QString::fromUtf8(c.defaultText));
  QStringList current;
  for (int i = 0; i < m_model->columnCount(); ++i)
    current << m_model->headerData(i, Qt::Horizontal).toString();
  if (current == labels) return;
  m_model->clear();
  m_model->setColumnCount(static_cast<int>(columns.size()));
  m_model->setHorizontalHeaderLabels(labels);
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) setColumnWidth(i, columns[i].width);
}

void CListViewEx::ShowCurrentUsers() {
  StartRefreshTimer(kUsersRefreshMs);
  FillCurrentUsers();
}

void CListViewEx::FillCurrentUsers() {
  if (m_busy) return;
  const BusyScope busy(m_busy);
  FetchCurrentUsers();
}

void CListViewEx::FetchCurrentUsers() {
  const bool wasShowingUsers = m_model->Mode() == ListMode::CurrentUsers;

  QString reply;
  SendRequest(QStringLiteral("Q"), QString(), reply, true);

  // What the administrator had chosen and where the list was scrolled to,
  // so that the refresh does not take them away.
  QSet<QString> selected;
  QString current;
  int scroll = 0;
  if (wasShowingUsers) {
    for (const QModelIndex& idx : selectionModel()->selectedRows(0)) selected.insert(idx.data().toString());
    current = currentIndex().isValid() ? m_model->index(currentIndex().row(), 0).data().toString() : QString();
    scroll = verticalScrollBar()->value();
  }

  m_model->removeRows(0, m_model->rowCount());
  m_model->SetMode(ListMode::CurrentUsers);
  SetColumns(kUserColumns);
  const std::vector<UserRow> rows = ParseUserListing(reply);
  for (const UserRow& r : rows) {
    m_model->appendRow({Cell(r.address), Cell(r.user), Cell(r.instances), Cell(r.status),
                        Cell(r.hasStart ? FormatDateTime(r.start) : QString())});
  }

  if (wasShowingUsers) {
    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row) {
      const QString address = m_model->index(row, 0).data().toString();
      if (address == current)
        selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
      if (selected.contains(address))
        selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    verticalScrollBar()->setValue(scroll);
  }
}

void CListViewEx::StopSelectedClients() {
  if (m_busy) return;
  const BusyScope busy(m_busy);
  QModelIndexList rows = selectionModel()->selectedRows(0);
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList addresses;
  for (const QModelIndex& idx : rows) addresses << idx.data().toString().trimmed();
  for (const QString& address : addresses) {
    QString reply;
    SendRequest(QStringLiteral("T"), address, reply, true);
  }
  FetchCurrentUsers();
}

void CListViewEx::ShowDayLog(const QString& dayName) {
  StartRefreshTimer(kDayLogRefreshMs);
  m_model->removeRows(0, m_model->rowCount());
  m_model->SetMode(ListMode::DayLog);
  SetColumns(kDayLogColumns);
  m_dayName = dayName;
  FillDayLog(dayName);
}

void CListViewEx::FillDayLog(const QString& dayName) {
  m_model->removeRows(0, m_model->rowCount());
  std::vector<DayLogRow> rows;
  ReadDayLog(dayName, rows);  // newest first; nothing when the file is missing
  for (const DayLogRow& r : rows) {
    m_model->appendRow({Cell(r.address), Cell(r.user), Cell(FormatDateTime(r.start)), Cell(FormatDateTime(r.end)),
                        Cell(r.endType)});
  }
}

void CListViewEx::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_refreshTimer.timerId()) {
    QTreeView::timerEvent(event);
    return;
  }
  if (m_busy) return;
  switch (m_model->Mode()) {
    case ListMode::DayLog:
      FillDayLog(m_dayName);
      break;
    case ListMode::CurrentUsers:
      FillCurrentUsers();
      break;
    default:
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
  if (m_model->Mode() == ListMode::CurrentUsers)
    m_contextMenu->popup(viewport()->mapToGlobal(event->position().toPoint()));
  event->accept();
}

void CListViewEx::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
