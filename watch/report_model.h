// CReportModel: the report table's rows and columns, read from the
// document. Six columns with the string table's headings (column 0
// centred); one row per address of the result the document shows whole,
// none otherwise. It follows the document's UsageReportChanged and holds
// nothing of its own.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace quorin {

class CSplitDoc;

class CReportModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumns = 6;

  explicit CReportModel(const CSplitDoc* document, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // Column 0 is centred, the others keep the view's alignment.
  static QVariant Alignment(int column);

  const CSplitDoc* document_;
  QStringList headings_;
};

}  // namespace quorin
