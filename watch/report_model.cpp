/*
 * Presents the document's report rows as a flat six-column table model whose only state is the
 * headings. On UsageReportChanged it does an empty reset. Views then ask rowCount and data again,
 * and both read straight from the document.
 */
#include "report_model.h"

#include "report_dialog_texts.h"
#include "split_doc.h"

namespace quorin {

CReportModel::CReportModel(const CSplitDoc* document, QObject* parent)
    : QAbstractTableModel(parent), document_(document) {
  // The headings are read once, at construction, in the console's language at that moment.
  for (const std::string& heading : LoadReportTexts().columns) headings_ << QString::fromStdString(heading);
  connect(document_, &CSplitDoc::UsageReportChanged, this, [this] {
    beginResetModel();
    endResetModel();
  });
}

int CReportModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would mean a child level. The table is flat, so no item has children.
  return parent.isValid() ? 0 : static_cast<int>(document_->UsageReportRows().size());
}

int CReportModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant CReportModel::Alignment(int column) {
  return column == 0 ? QVariant(static_cast<int>(Qt::AlignCenter)) : QVariant();
}

QVariant CReportModel::data(const QModelIndex& index, int role) const {
  const std::vector<ReportRowText>& rows = document_->UsageReportRows();
  // Rows are read fresh on each call. An index past the current row count, left over from before a
  // reset, gives an empty QVariant.
  if (!index.isValid() || index.row() >= static_cast<int>(rows.size()) || index.column() >= kColumns)
    return QVariant();
  if (role == Qt::DisplayRole)
    return QString::fromStdString(rows[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())]);
  if (role == Qt::TextAlignmentRole) return Alignment(index.column());
  return QVariant();
}

QVariant CReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return QVariant();
  // section was already checked against kColumns, and the constructor loaded one heading per
  // column text.
  if (role == Qt::DisplayRole) return headings_[section];
  if (role == Qt::TextAlignmentRole) return Alignment(section);
  return QVariant();
}

}  // namespace quorin
