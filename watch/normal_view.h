// The drawn view of the right pane. One display state selects what it
// shows: nothing (a new view), the seat status disc, the usage graph of a
// day, the usage report (filter panel, table and totals panel hosted as
// children) or the server management panel (hosted full size).
//
// An entry point sets the display state and asks the document; the view
// repaints when the document signals SeatStatusChanged or UsageDayChanged,
// and painting draws only what the document holds (the status reply, the
// day's samples and capacity), so repaints never reach the seat server or
// the log folder. The hosted panels are children of the view: created by
// the entry point of their state, destroyed on leaving it and with the view.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "log_entries.h"
#include "service_manager.h"

class QFont;
class QPainter;

namespace quorin {

class CServerMngrDlg;
class CSplitDoc;

// The font of the view's texts: Arial, regular, sans-serif (where Arial
// itself is missing the hint leads to its metric twin, Liberation Sans),
// italic on the graph. Its character cell (ascent plus descent) is 16
// pixels high, so the em is as large as fits that cell.
QFont DrawingFont(bool italic);

// The display states, each with its fixed number.
enum class NormalDisplay {
  None = 0,         // initial: nothing drawn
  SeatStatus = 3,   // legend and disc of the last status reply
  UsageGraph = 4,   // seats in use against the time of day
  UsageReport = 5,  // hosted report panels
  ServerPanel = 6,  // hosted server management panel
};

class CNormalView : public QWidget {
  Q_OBJECT
 public:
  Q_INVOKABLE explicit CNormalView(CSplitDoc* document, QWidget* parent = nullptr);
  ~CNormalView() override;

  CSplitDoc* GetDocument() const { return document_; }

  // Asks the seat server for its status (U) and draws it.
  void ShowSeatStatus();
  // Reads the day's usage log and draws its graph; all three 0 (or any of
  // them) for today's local date. A day without a readable log is reported
  // in a message box and drawn without scales or curve.
  void ShowUsageGraph(int day, int month, int year);
  void ShowUsageReport();
  // A fresh server management panel filling the view.
  void ShowServerPanel();
  // Destroys the hosted panels: server panel, totals panel, filter panel,
  // report table, in this order.
  void DestroyPanels();
  // Hands the service state to a shown server panel, which brings its
  // buttons up to date; nothing without one.
  void ForwardServiceState(std::optional<ServiceState> state);

  NormalDisplay Display() const { return display_; }
  // What the seat status and the graph draw, as the document holds it.
  const QString& ViewText() const;
  const std::vector<Usage>& Samples() const;
  int GraphCapacity() const;
  int GraphDay() const;
  int GraphMonth() const;
  int GraphYear() const;
  QWidget* ReportTable() const { return reportTable_; }
  QWidget* FilterPanel() const { return filterPanel_; }
  CServerMngrDlg* ServerPanel() const;
  QWidget* TotalsPanel() const { return totalsPanel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PaintSeatStatus(QPainter& painter);
  void PaintUsageGraph(QPainter& painter);
  // Filter panel on top, table in the middle, totals panel at the bottom.
  void LayoutReport();

  CSplitDoc* document_;
  NormalDisplay display_ = NormalDisplay::None;
  QPointer<QWidget> reportTable_;
  QPointer<QWidget> filterPanel_;
  QPointer<CServerMngrDlg> serverPanel_;
  QPointer<QWidget> totalsPanel_;
};

}  // namespace quorin
