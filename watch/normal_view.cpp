#include "normal_view.h"

#include <QPainter>

#include "server_mngr_dlg.h"

CNormalView::CNormalView(CSplitDoc* document, QWidget* parent) : QWidget(parent), document_(document) {
  setAutoFillBackground(false);
}

void CNormalView::SetDisplay(NormalDisplay display) {
  if (display != NormalDisplay::ServerPanel) delete serverPanel_.data();
  display_ = display;
  update();
}

void CNormalView::ShowSeatStatus() { SetDisplay(NormalDisplay::SeatStatus); }

void CNormalView::ShowUsageGraph(int, int, int) { SetDisplay(NormalDisplay::UsageGraph); }

void CNormalView::ShowUsageReport() { SetDisplay(NormalDisplay::UsageReport); }

void CNormalView::ShowServerPanel() {
  delete serverPanel_.data();
  auto* panel = new CServerMngrDlg(this);
  serverPanel_ = panel;
  panel->setGeometry(0, 0, width(), height());
  panel->show();
  SetDisplay(NormalDisplay::ServerPanel);
}

void CNormalView::ForwardServiceState(int state) {
  if (serverPanel_) serverPanel_->UpdateServerButtons(state);
}

void CNormalView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
}
