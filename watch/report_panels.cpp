#include "report_panels.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <thread>

#include "desktop_open.h"
#include "filter_dlg.h"
#include "message_box.h"
#include "report_ids.h"
#include "report_texts.h"
#include "string_table.h"

namespace quorin {

namespace {

const ReportTexts& RunningTexts() {
  return ReportTextsFor(CurrentUiLanguage() == UiLanguage::Korean ? ReportLanguage::Korean
                                                                   : ReportLanguage::English);
}

// The report's texts as the string table gives them, so that a text of the
// table overrides its shared default.
ReportTexts LoadedTexts() {
  ReportTexts t = RunningTexts();
  for (int i = 0; i < 6; ++i)
    t.columns[i] = LoadText(report_ids::kColumns[i], QString::fromStdString(t.columns[i])).toStdString();
  t.usageFormat = LoadText(report_ids::kUsageFormat, QString::fromStdString(t.usageFormat)).toStdString();
  t.titleAsOn = LoadText(report_ids::kTitleAsOn, QString::fromStdString(t.titleAsOn)).toStdString();
  t.titleFromTo = LoadText(report_ids::kTitleFromTo, QString::fromStdString(t.titleFromTo)).toStdString();
  return t;
}

QString TotalsText(int control, const char* english) {
  return LoadDialogText(ids::kTotalsPanel, control, QString::fromUtf8(english));
}

}  // namespace

CReportTable::CReportTable(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("ctl%1").arg(ids::kReportTable));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::Box);
  header()->setSectionsClickable(false);
  header()->setStretchLastSection(false);
  setGeometry(0, 0, 400, 200);
  ResetColumns(false);
}

void CReportTable::ResetColumns(bool afterComputation) {
  clear();
  const ReportTexts texts = LoadedTexts();
  QStringList labels;
  for (const std::string& c : texts.columns) labels << QString::fromStdString(c);
  setColumnCount(6);
  setHeaderLabels(labels);
  static const int kOpening[6] = {150, 150, 150, 130, 100, 100};
  for (int c = 0; c < 6; ++c) setColumnWidth(c, afterComputation ? 150 : kOpening[c]);
  headerItem()->setTextAlignment(0, Qt::AlignCenter);
}

void CReportTable::ShowRows(const std::vector<ReportRowText>& rows) {
  QList<QTreeWidgetItem*> items;
  for (const ReportRowText& row : rows) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < 6; ++c) item->setText(c, QString::fromStdString(row[c]));
    item->setTextAlignment(0, Qt::AlignCenter);
    items << item;
  }
  addTopLevelItems(items);
}

std::vector<ReportExportRow> CReportTable::ExportRows() const {
  std::vector<ReportExportRow> rows;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = topLevelItem(i);
    ReportExportRow row;
    for (int c = 0; c < 5; ++c) row[c] = item->text(c).toStdString();
    rows.push_back(row);
  }
  return rows;
}

CTotalsPanel::CTotalsPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("totalsPanel"));
  setFont(ReportPanelFont());
  resize(DialogUnitsRect(0, 0, 470, 80).size());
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
    label->setGeometry(DialogUnitsRect(30, l.y, 85, 8));
  }
  auto value = [this](int id, int y, int width) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("ctl%1").arg(id));
    label->setGeometry(DialogUnitsRect(120, y, width, 8));
    return label;
  };
  success_ = value(ids::kSuccessCountValue, 10, 240);
  failure_ = value(ids::kFailureCountValue, 25, 160);
  percentage_ = value(ids::kFailurePercentValue, 40, 160);
}

void CTotalsPanel::ShowTotals(const ReportTotalsText& totals) {
  success_->setText(QString::fromStdString(totals.attempts));
  failure_->setText(QString::fromStdString(totals.failures));
  percentage_->setText(QString::fromStdString(totals.percentage));
}

QString CTotalsPanel::SuccessCount() const { return success_->text(); }
QString CTotalsPanel::FailureCount() const { return failure_->text(); }
QString CTotalsPanel::FailurePercentage() const { return percentage_->text(); }

CSplitDoc::ReportRunner ProgressRunner(QWidget* parent) {
  QPointer<QWidget> owner(parent);
  return [owner](const CSplitDoc::ReportWork& work) {
    std::atomic<size_t> done{0}, total{0};
    std::atomic<bool> cancel{false}, finished{false};
    ReportStatus status = ReportStatus::Ok;
    std::thread worker([&] {
      status = work([&](size_t d, size_t n) {
        done = d;
        total = n;
        return !cancel.load();
      });
      finished = true;
    });

    // Short work shows no dialog; input waits until it is over.
    QElapsedTimer clock;
    clock.start();
    while (!finished && clock.elapsed() < 400) {
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
      if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished) {
      const bool korean = CurrentUiLanguage() == UiLanguage::Korean;
      QProgressDialog dialog(korean ? QStringLiteral("세션 로그를 읽는 중...") : QStringLiteral("Reading the session logs..."),
                             korean ? QStringLiteral("취소") : QStringLiteral("Cancel"), 0, 0, owner);
      dialog.setObjectName(QStringLiteral("reportProgress"));
      dialog.setWindowModality(Qt::ApplicationModal);
      dialog.setMinimumDuration(0);
      dialog.setAutoClose(false);
      dialog.setAutoReset(false);
      QObject::connect(&dialog, &QProgressDialog::canceled, [&] { cancel = true; });
      QEventLoop loop;
      QTimer poll;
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
    worker.join();
    return status;
  };
}

bool ExportToCsv(const CReportTable& table, const QString& path, std::time_t from, std::time_t to) {
  ReportExport report{from, to, table.ExportRows()};
  std::string error;
  return WriteFileBytes(path.toStdString(), BuildReportCsv(report, LoadedTexts()), &error) == ExportStatus::Ok;
}

QString ExportToExcel(QWidget* parent, const CReportTable& table, std::time_t from, std::time_t to) {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/reports");
  QString path;
  bool ok = QDir().mkpath(folder);
  if (ok) {
    const QString stem = folder + QStringLiteral("/Usage Report ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    path = stem + QStringLiteral(".xlsx");
    for (int n = 2; QFileInfo::exists(path); ++n) path = stem + QStringLiteral(" (%1).xlsx").arg(n);
    std::string error;
    ok = WriteReportWorkbook(path.toStdString(), ReportExport{from, to, table.ExportRows()}, &error) ==
         ExportStatus::Ok;
  }
  if (ok) ok = OpenWithDesktop(QUrl::fromLocalFile(path));
  if (!ok) {
    MessageBoxRequest box;
    box.parent = parent;
    box.text = QStringLiteral("Couldn't start Excel and get Application object.");
    box.caption = LoadText(57344, QStringLiteral("Quorin Watch"));
    box.icon = QMessageBox::Warning;
    ShowMessageBox(box);
    return QString();
  }
  return path;
}

UsageReportPanels CreateUsageReportPanels(QWidget* view, CSplitDoc* document) {
  UsageReportPanels p;
  p.totals = new CTotalsPanel(view);
  CFilterDlg::Host host;
  QPointer<QWidget> owner(view);
  p.table = new CReportTable(view);
  QPointer<CReportTable> table(p.table);
  QPointer<CTotalsPanel> totals(p.totals);
  host.run = ProgressRunner(view);
  host.deleteRows = [table] {
    if (table) table->clear();
  };
  host.computeUsageReport = [table, totals, document, run = host.run](const QStringList& users, std::time_t from,
                                                                        std::time_t to) {
    // No user chosen: the table and totals keep what they showed.
    if (users.isEmpty()) return true;
    if (document->FetchUsageReport(users, from, to, run) != ReportStatus::Ok) return false;
    if (!table || !totals) return true;
    const UsageReport& report = document->UsageReportResult();
    table->ResetColumns(true);
    table->ShowRows(FormatReportRows(report, LoadedTexts()));
    totals->ShowTotals(FormatReportTotals(report));
    return true;
  };
  host.exportToCsv = [table](const QString& path, std::time_t from, std::time_t to) {
    if (table) ExportToCsv(*table, path, from, to);
  };
  host.exportToExcel = [table, owner](std::time_t from, std::time_t to) {
    if (table) ExportToExcel(owner, *table, from, to);
  };
  p.filter = new CFilterDlg(document, std::move(host), view);
  for (QWidget* w : std::initializer_list<QWidget*>{p.totals, p.filter, p.table}) w->show();
  return p;
}

}  // namespace quorin
