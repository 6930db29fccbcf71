// The rows and columns of CListViewEx. Every row's background follows the
// display and the row (RowBackground); the current users' colour is read
// from the status column.
#pragma once

#include <QStandardItemModel>

#include "row_colours.h"

namespace quorin {

class CListModel : public QStandardItemModel {
  Q_OBJECT
 public:
  explicit CListModel(QObject* parent = nullptr) : QStandardItemModel(parent) {}

  void SetMode(ListMode mode);
  ListMode Mode() const { return mode_; }

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The status column read back for the row colour.
  static constexpr int kStatusColumn = 3;

 private:
  ListMode mode_ = ListMode::None;
};

}  // namespace quorin
