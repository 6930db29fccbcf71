// The usage report's panels below the filter: the report table (six columns,
// one row per address) and the totals panel (template 135), the reading of
// the logs under a progress dialog, and the two exports.
//
// CreateUsageReportPanels builds the filter panel, the table and the totals
// panel as children of the report view. The filter panel asks the document
// for the report; the table (a view over CReportModel) and the totals panel
// render what the document shows of it when it signals UsageReportChanged.
// The filter panel's export buttons reach the view by signals, and the
// exports take their rows from the document. GUI thread only.
#pragma once

#include <QTreeView>
#include <QWidget>
#include <ctime>

#include "split_doc.h"
#include "status.h"

class QLabel;

namespace quorin {

class CFilterDlg;
class CReportModel;

// The report table: a list in report view with a border, control id 1.
// Its columns are 150, 150, 150, 130, 100, 100 wide when the view opens and
// all 150 after each computation; the withdrawal of the rows keeps them.
class CReportTable : public QTreeView {
  Q_OBJECT
 public:
  explicit CReportTable(CSplitDoc* document, QWidget* parent = nullptr);
  CReportModel* Model() const { return model_; }

 private:
  CReportModel* model_;
};

// The totals panel: three labels and their three values (1018, 1017, 1019).
class CTotalsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CTotalsPanel(CSplitDoc* document, QWidget* parent = nullptr);
  QString SuccessCount() const;
  QString FailureCount() const;
  QString FailurePercentage() const;

 private:
  void Render();

  CSplitDoc* document_;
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
// The document shows nothing of an earlier report.
UsageReportPanels CreateUsageReportPanels(QWidget* view, CSplitDoc* document);

// Runs report work on a worker thread. User input is held back for the
// first moments; after them a modal progress dialog with Cancel shows how
// many logs have been read, and the window keeps repainting throughout.
CSplitDoc::ReportRunner ProgressRunner(QWidget* parent);

// Writes the rows the document shows as a CSV file. A file that cannot be
// written is reported in a message box over `parent` and in the diagnostic
// log; the failure is returned.
Status ExportToCsv(QWidget* parent, const CSplitDoc& document, const QString& path, std::time_t from,
                   std::time_t to);
// Writes the rows the document shows as a new workbook in the user's cache
// folder and hands it to the desktop's default application; shows "Couldn't
// start Excel and get Application object." and writes the reason to the
// diagnostic log when either fails. Returns the workbook's path, empty on
// failure.
QString ExportToExcel(QWidget* parent, const CSplitDoc& document, std::time_t from, std::time_t to);

}  // namespace quorin
