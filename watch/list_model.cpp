/*
 * Gives each row a background colour through QStandardItemModel: data answers BackgroundRole from
 * the mode and the row's status text, and SetMode repaints every background when the mode changes.
 */
#include "list_model.h"

namespace quorin {

void CListModel::SetMode(ListMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  if (rowCount() > 0 && columnCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

QVariant CListModel::data(const QModelIndex& idx, int role) const {
  if (role == Qt::BackgroundRole && idx.isValid()) {
    const QStandardItem* status = item(idx.row(), kStatusColumn);
    return RowBackground(mode_, idx.row(), status ? status->text() : QString());
  }
  return QStandardItemModel::data(idx, role);
}

}  // namespace quorin
