#include "normal_view.h"

#include <QPainter>

CNormalView::CNormalView(CSplitDoc* document, QWidget* parent) : QWidget(parent), document_(document) {
  setAutoFillBackground(false);
}

void CNormalView::SetDisplay(NormalDisplay display) {
  display_ = display;
  update();
}

void CNormalView::ShowSeatStatus() { SetDisplay(NormalDisplay::SeatStatus); }

void CNormalView::ShowUsageGraph(int, int, int) { SetDisplay(NormalDisplay::UsageGraph); }

void CNormalView::ShowUsageReport() { SetDisplay(NormalDisplay::UsageReport); }

void CNormalView::ShowServerPanel() { SetDisplay(NormalDisplay::ServerPanel); }

void CNormalView::ForwardServiceState(int) {}

void CNormalView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
}
