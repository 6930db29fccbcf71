// The usage report's panels below the filter: the report table (six columns,
// one row per address) and the totals panel (template 135), the reading of
// the logs under a progress dialog, and the two exports of the table.
//
// CreateUsageReportPanels builds the filter panel, the table and the totals
// panel as children of the report view and wires them: "Show result" has
// the document compute the report (on a worker thread, with progress and
// Cancel, the window repainting meanwhile) and the table and totals show
// it; the exports read the table's texts. GUI thread only.
#pragma once

#include <QTreeWidget>
#include <QWidget>
#include <ctime>
#include <vector>

#include "report_export.h"
#include "report_table.h"
#include "split_doc.h"

class QLabel;

namespace quorin {

class CFilterDlg;

// The report table: a list in report view with a border, control id 1.
class CReportTable : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CReportTable(QWidget* parent = nullptr);
  // Deletes every row and column and inserts the six columns again: 150,
  // 150, 150, 130, 100, 100 wide when the view opens, all 150 after a
  // computation; column 0 centred.
  void ResetColumns(bool afterComputation);
  void ShowRows(const std::vector<ReportRowText>& rows);
  // The texts of columns 0 to 4 of every row, top to bottom.
  std::vector<ReportExportRow> ExportRows() const;
};

// The totals panel: three labels and their three values (1018, 1017, 1019).
class CTotalsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CTotalsPanel(QWidget* parent = nullptr);
  void ShowTotals(const ReportTotalsText& totals);
  QString SuccessCount() const;
  QString FailureCount() const;
  QString FailurePercentage() const;

 private:
  QLabel* success_;
  QLabel* failure_;
  QLabel* percentage_;
};

struct UsageReportPanels {
  CFilterDlg* filter = nullptr;
  CReportTable* table = nullptr;
  CTotalsPanel* totals = nullptr;
};

// Creates and shows the three panels in `view`; the caller lays them out.
UsageReportPanels CreateUsageReportPanels(QWidget* view, CSplitDoc* document);

// Runs report work on a worker thread. User input is held back for the
// first moments; after them a modal progress dialog with Cancel shows how
// many logs have been read, and the window keeps repainting throughout.
CSplitDoc::ReportRunner ProgressRunner(QWidget* parent);

// Writes the table as a CSV file; false when the file cannot be written.
bool ExportToCsv(const CReportTable& table, const QString& path, std::time_t from, std::time_t to);
// Writes the table as a new workbook in the user's cache folder and hands
// it to the desktop's default application; shows "Couldn't start Excel and
// get Application object." when either fails. Returns the workbook's path,
// empty on failure.
QString ExportToExcel(QWidget* parent, const CReportTable& table, std::time_t from, std::time_t to);

}  // namespace quorin
