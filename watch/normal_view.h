// The drawn view of the right pane. It hosts the seat status, the usage
// graphs, the usage report and the server management panel; until those
// displays are built it draws an empty page and remembers which display
// was asked for.
#pragma once

#include <QPointer>
#include <QWidget>

class CServerMngrDlg;

class CSplitDoc;

enum class NormalDisplay { None, SeatStatus, UsageGraph, UsageReport, ServerPanel };

class CNormalView : public QWidget {
  Q_OBJECT
 public:
  Q_INVOKABLE explicit CNormalView(CSplitDoc* document, QWidget* parent = nullptr);

  CSplitDoc* GetDocument() const { return document_; }

  void ShowSeatStatus();
  // All three 0 for today.
  void ShowUsageGraph(int day, int month, int year);
  void ShowUsageReport();
  void ShowServerPanel();
  // The service state learnt by the automatic restart, for a shown panel.
  void ForwardServiceState(int state);

  NormalDisplay Display() const { return display_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetDisplay(NormalDisplay display);

  CSplitDoc* document_;
  NormalDisplay display_ = NormalDisplay::None;
  QPointer<CServerMngrDlg> serverPanel_;
};
