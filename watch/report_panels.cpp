/*
 * Builds the usage report's three child panels, runs report work on a worker thread behind a
 * delayed progress dialog, and writes exports as CSV or as a workbook. CreateUsageReportPanels
 * starts a new report in the document, makes the panels children of the view, and wires the filter
 * panel's export requests to the two export functions. The table and the totals panel follow
 * UsageReportChanged. The model resets, then the table widens its columns, and the totals labels
 * read their texts again.
 */
#include "report_panels.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <thread>

#include "desktop_open.h"
#include "diag_log.h"
#include "dialog_units.h"
#include "filter_dlg.h"
#include "message_box.h"
#include "report_dialog_texts.h"
#include "report_ids.h"
#include "report_model.h"
#include "report_texts.h"
#include "resource_ids.h"
#include "string_table.h"
#include "system_time.h"

namespace quorin {

namespace {

QString TotalsText(int control, const char* english) {
  return LoadDialogText(ids::kTotalsPanel, control, QString::fromUtf8(english));
}

}  // namespace

CReportTable::CReportTable(CSplitDoc* document, QWidget* parent)
    : QTreeView(parent), model_(new CReportModel(document, this)) {
  setObjectName(QStringLiteral("ctl%1").arg(ids::kReportTable));
  setModel(model_);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::Box);
  header()->setSectionsClickable(false);
  header()->setStretchLastSection(false);
  setGeometry(0, 0, 400, 200);
  // These opening widths stay until a whole report is shown; after that every column is 150.
  static const int kOpening[CReportModel::kColumns] = {150, 150, 150, 130, 100, 100};
  for (int c = 0; c < CReportModel::kColumns; ++c) setColumnWidth(c, kOpening[c]);
  // The model is reset first (it was connected first), then the widths.
  connect(document, &CSplitDoc::UsageReportChanged, this, [this, document] {
    // Widths change only when the document shows the whole result; any other state keeps the
    // current widths.
    if (document->UsageReportShown() != CSplitDoc::ReportShown::Whole) return;
    for (int c = 0; c < CReportModel::kColumns; ++c) setColumnWidth(c, 150);
  });
}

CTotalsPanel::CTotalsPanel(CSplitDoc* document, QWidget* parent) : QWidget(parent), document_(document) {
  setObjectName(QStringLiteral("totalsPanel"));
  setFont(ReportPanelFont());
  // The panel is 470×80 dialog units of the panel font, converted to pixels by DialogUnitsRect.
  resize(DialogUnitsRect(ReportPanelFont(), 0, 0, 470, 80).size());
  // The English texts serve only as the fallback passed to LoadDialogText.
  const ReportTexts& texts = ReportTextsFor(ReportLanguage::English);
  const struct {
    int id;
    const std::string& text;
    int y;
  } labels[] = {{ids::kSuccessCountLabel, texts.totalsLabels[0], 10},
                {ids::kFailureCountLabel, texts.totalsLabels[1], 25},
                {ids::kFailurePercentLabel, texts.totalsLabels[2], 40}};
  for (const auto& l : labels) {
    auto* label = new QLabel(TotalsText(l.id, l.text.c_str()), this);
    label->setObjectName(QStringLiteral("ctl%1").arg(l.id));
    label->setGeometry(DialogUnitsRect(ReportPanelFont(), 30, l.y, 85, 8));
  }
  auto value = [this](int id, int y, int width) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("ctl%1").arg(id));
    label->setGeometry(DialogUnitsRect(ReportPanelFont(), 120, y, width, 8));
    return label;
  };
  // The success value is 240 units wide; the other two values are 160.
  success_ = value(ids::kSuccessCountValue, 10, 240);
  failure_ = value(ids::kFailureCountValue, 25, 160);
  percentage_ = value(ids::kFailurePercentValue, 40, 160);
  // Render runs once here so the panel shows the document's current totals before any signal
  // arrives.
  Render();
  connect(document_, &CSplitDoc::UsageReportChanged, this, &CTotalsPanel::Render);
}

void CTotalsPanel::Render() {
  const ReportTotalsText totals = document_->UsageReportTotals();
  success_->setText(QString::fromStdString(totals.attempts));
  failure_->setText(QString::fromStdString(totals.failures));
  percentage_->setText(QString::fromStdString(totals.percentage));
}

QString CTotalsPanel::SuccessCount() const { return success_->text(); }
QString CTotalsPanel::FailureCount() const { return failure_->text(); }
QString CTotalsPanel::FailurePercentage() const { return percentage_->text(); }

CSplitDoc::ReportRunner ProgressRunner(QWidget* parent) {
  // Only a QPointer to the parent is kept. If the parent has been deleted, the progress dialog
  // gets a null parent.
  QPointer<QWidget> owner(parent);
  return [owner](const CSplitDoc::ReportWork& work) {
    // done, total, cancel and finished are shared with the worker thread, so they are atomics.
    // status is written by the worker and read only after join.
    std::atomic<size_t> done{0}, total{0};
    std::atomic<bool> cancel{false}, finished{false};
    ReportStatus status = ReportStatus::Ok;
    std::thread worker([&] {
      // The progress callback stores the counts and returns false once Cancel has been pressed.
      status = work([&](size_t d, size_t n) {
        done = d;
        total = n;
        return !cancel.load();
      });
      finished = true;
    });

    // Short work shows no dialog; input waits until it is over.
    const int64_t started = MonotonicMs();
    // For up to 400 ms, events other than user input are handled while finished is polled. Work
    // that ends within that time shows no dialog.
    while (!finished && MonotonicMs() - started < 400) {
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
      if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished) {
      const bool korean = CurrentUiLanguage() == UiLanguage::Korean;
      // The range 0..0 shows a busy indicator until the first total arrives.
      QProgressDialog dialog(korean ? QStringLiteral("세션 로그를 읽는 중...") : QStringLiteral("Reading the session logs..."),
                             korean ? QStringLiteral("취소") : QStringLiteral("Cancel"), 0, 0, owner);
      dialog.setObjectName(QStringLiteral("reportProgress"));
      dialog.setWindowModality(Qt::ApplicationModal);
      dialog.setMinimumDuration(0);
      // With auto close and reset off, reaching the maximum neither hides nor resets the dialog;
      // only finished ends the loop.
      dialog.setAutoClose(false);
      dialog.setAutoReset(false);
      // Cancel only sets the flag; the loop still waits for the worker to return.
      QObject::connect(&dialog, &QProgressDialog::canceled, [&] { cancel = true; });
      QEventLoop loop;
      QTimer poll;
      // Every 50 ms the counts are copied into the dialog, and the local loop quits once the
      // worker has set finished.
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (total > 0) {
          dialog.setMaximum(static_cast<int>(total.load()));
          dialog.setValue(static_cast<int>(done.load()));
        }
        if (finished) loop.quit();
      });
      poll.start(50);
      dialog.show();
      loop.exec();
    }
    // join is reached on both paths, so the worker never uses these locals after they go out of
    // scope.
    worker.join();
    return status;
  };
}

namespace {

// The exports' failures: the diagnostic log always, a message box when the
// user should see one.
void ReportExportFailure(QWidget* parent, const QString& shown, const std::string& logged) {
  ShowAppMessage(parent, shown, QMessageBox::Ok, QMessageBox::Warning);
  WriteLog("[Report] " + logged);
}

}  // namespace

Status ExportToCsv(QWidget* parent, const CSplitDoc& document, const QString& path, std::time_t from,
                   std::time_t to) {
  // The export rows for from..to become CSV bytes, using the report texts in the console's
  // language.
  const std::string bytes = BuildReportCsv(document.UsageReportExport(from, to), LoadReportTexts());
  const ExportStatus written = WriteFileBytes(path.toStdString(), bytes);
  if (written.ok()) return Status::Ok();
  const std::string& error = written.message();
  // On failure the full message is logged and returned as an EIO status. The user sees the table's
  // text followed by the error.
  const std::string what = "The CSV file " + path.toStdString() + " was not written: " + error;
  const QString text = LoadText(ids::kCsvNotWritten, QStringLiteral("Couldn't write the file %1.")).arg(path);
  ReportExportFailure(parent, QStringLiteral("%1\n%2").arg(text, QString::fromStdString(error)), what);
  return Status::Error(EIO, what);
}

QString ExportToExcel(QWidget* parent, const CSplitDoc& document, std::time_t from, std::time_t to) {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/reports");
  QString path;
  std::string error;
  if (!QDir().mkpath(folder)) {
    error = "the folder " + folder.toStdString() + " cannot be made";
  } else {
    const QString stem = folder + QStringLiteral("/Usage Report ") +
                         QDateTime::fromMSecsSinceEpoch(WallClockMs()).toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    path = stem + QStringLiteral(".xlsx");
    // A taken name gets a number added until a free one is found: if "Usage Report <stamp>.xlsx"
    // exists, "Usage Report <stamp> (2).xlsx" is tried next.
    for (int n = 2; QFileInfo::exists(path); ++n) path = stem + QStringLiteral(" (%1).xlsx").arg(n);
    const ExportStatus written = WriteReportWorkbook(path.toStdString(), document.UsageReportExport(from, to));
    // A workbook that was written still counts as a failure if no application opens it.
    if (!written.ok())
      error = path.toStdString() + ": " + written.message();
    else if (!OpenWithDesktop(QUrl::fromLocalFile(path)))
      error = "no application opens " + path.toStdString();
  }
  // Every failure, whether folder, write or open, ends in the same message box and an empty path.
  // Success returns the path.
  if (!error.empty()) {
    ReportExportFailure(parent, QStringLiteral("Couldn't start Excel and get Application object."),
                        "The workbook was not opened: " + error);
    return QString();
  }
  return path;
}

UsageReportPanels CreateUsageReportPanels(QWidget* view, CSplitDoc* document) {
  // The document's report is started before the panels exist, so their first Render and model
  // reads see the new report.
  document->NewUsageReport();
  UsageReportPanels p;
  p.totals = new CTotalsPanel(document, view);
  p.table = new CReportTable(document, view);
  p.filter = new CFilterDlg(document, view);
  // The lambdas hold the view through a QPointer. Because the view is the context object, the
  // connections also end when the view is destroyed.
  QPointer<QWidget> owner(view);
  QObject::connect(p.filter, &CFilterDlg::ExportToCsvRequested, view,
                   [owner, document](const QString& path, std::time_t from, std::time_t to) {
                     ExportToCsv(owner, *document, path, from, to);
                   });
  QObject::connect(p.filter, &CFilterDlg::ExportToExcelRequested, view,
                   [owner, document](std::time_t from, std::time_t to) { ExportToExcel(owner, *document, from, to); });
  // Children added to a widget that is already visible stay hidden until show() is called.
  for (QWidget* w : std::initializer_list<QWidget*>{p.totals, p.filter, p.table}) w->show();
  return p;
}

}  // namespace quorin
