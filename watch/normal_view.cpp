/*
 * Draws the right pane's seat status disc and day usage graph, and hosts the report panels and the
 * server panel as children, choosing by display_. Each Show* entry point first removes the panels
 * of the state it leaves, then sets the new state, schedules a repaint and asks CSplitDoc for
 * data. Document signals call update() only while the matching state is shown. paintEvent reads
 * only what the document holds now. Shapes and positions come from helpers such as SeatDiscFor,
 * GraphFrameFor and MapSample, and painting only turns their IntRect and IntPoint results into Qt
 * shapes.
 */
#include "normal_view.h"

#include <QDate>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QResizeEvent>

#include "date_text.h"
#include "graph_geometry.h"
#include "message_box.h"
#include "filter_dlg.h"
#include "report_panels.h"
#include "resource_ids.h"
#include "server_mngr_dlg.h"
#include "split_doc.h"
#include "string_table.h"
#include "system_time.h"

namespace quorin {

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kPaleGreen(128, 255, 128);
const QColor kLavender(128, 128, 192);

}  // namespace

QFont DrawingFont(bool italic) {
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setWeight(QFont::Normal);
  font.setItalic(italic);
  // Tries pixel sizes from 16 down to 8 and stops at the first whose line height is at most 16. If
  // even 8 is too tall, the loop ends at 8 and that size stays.
  for (int px = 16; px >= 8; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).height() <= 16) break;
  }
  return font;
}

namespace {

// Text with the top left of its cell at (x, y).
void TextAt(QPainter& painter, int x, int y, const QString& text) {
  // drawText takes the baseline, so the ascent is added to put the top of the text cell at y.
  painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

// A one-pixel outline over the pixels left..right−1, top..bottom−1.
void Outline(QPainter& painter, const IntRect& r, const QColor& colour) {
  painter.save();
  painter.setPen(QPen(colour, 1, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  // With a one-pixel pen, drawRect covers one pixel more than the QRect's width and height.
  // Subtracting one keeps the outline on left..right−1: for left 10, right 110 it runs over x
  // 10..109.
  painter.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
  painter.restore();
}

// The box of an ellipse over the pixels left..right−1, top..bottom−1.
QRect EllipseBox(const IntRect& r) { return QRect(r.left, r.top, r.Width() - 1, r.Height() - 1); }

// A table text with one "%s" filled in.
QString WithArgument(QString format, const QString& argument) {
  const int at = format.indexOf(QLatin1String("%s"));
  // Only the first "%s" is filled in; a format without one comes back unchanged.
  if (at >= 0) format.replace(at, 2, argument);
  return format;
}

IntRect ClientRect(const QWidget& widget) { return {0, 0, widget.width(), widget.height()}; }

}  // namespace

CNormalView::CNormalView(CSplitDoc* document, QWidget* parent) : QWidget(parent), document_(document) {
  setAutoFillBackground(false);
  // Each connection repaints only while its own state is shown, so a reply meant for the other
  // display does not redraw the pane.
  connect(document_, &CSplitDoc::SeatStatusChanged, this, [this] {
    if (display_ == NormalDisplay::SeatStatus) update();
  });
  connect(document_, &CSplitDoc::UsageDayChanged, this, [this] {
    if (display_ == NormalDisplay::UsageGraph) update();
  });
}

CNormalView::~CNormalView() { DestroyPanels(); }

void CNormalView::DestroyPanels() {
  // If the panel is already gone, QPointer gives null and delete does nothing. Resetting each
  // pointer records that the state hosts no panel.
  delete serverPanel_.data();
  serverPanel_ = nullptr;
  for (QPointer<QWidget>* panel : {&totalsPanel_, &filterPanel_, &reportTable_}) {
    delete panel->data();
    *panel = nullptr;
  }
}

void CNormalView::ShowSeatStatus() {
  // update() schedules a paint of the status text the document holds now. SeatStatusChanged
  // repaints again when the document's text changes.
  DestroyPanels();
  display_ = NormalDisplay::SeatStatus;
  update();
  document_->FetchSeatStatus();
}

void CNormalView::ShowUsageGraph(int day, int month, int year) {
  // Only states that host panels need cleanup. Coming from SeatStatus, or from another graph,
  // there is nothing to destroy.
  if (display_ == NormalDisplay::UsageReport) {
    DestroyPanels();
  } else if (display_ == NormalDisplay::ServerPanel) {
    delete serverPanel_.data();
    serverPanel_ = nullptr;
  }
  display_ = NormalDisplay::UsageGraph;
  // Any single zero selects today's local date, so day 15 with month 0 still draws today.
  if (day == 0 || month == 0 || year == 0) {
    const QDate today = QDateTime::fromMSecsSinceEpoch(WallClockMs()).date();
    day = today.day();
    month = today.month();
    year = today.year();
  }
  update();
  // A false return only adds the message box; the state stays UsageGraph, and painting draws
  // whatever day the document holds.
  if (!document_->FetchUsageDay(year, month, day))
    ShowAppMessage(this, LoadText(ids::kNoUsageLog, QStringLiteral("UsageLog is not available of specified date.")));
}

// These accessors read the document on every call, so each paint uses its current contents.
const QString& CNormalView::ViewText() const { return document_->SeatStatus(); }
const std::vector<Usage>& CNormalView::Samples() const { return document_->UsageOfDay().samples; }
int CNormalView::GraphCapacity() const { return document_->UsageOfDay().capacity; }
int CNormalView::GraphDay() const { return document_->UsageOfDay().day; }
int CNormalView::GraphMonth() const { return document_->UsageOfDay().month; }
int CNormalView::GraphYear() const { return document_->UsageOfDay().year; }

void CNormalView::ShowUsageReport() {
  DestroyPanels();
  display_ = NormalDisplay::UsageReport;
  // The panels are children of this view. Their QPointers turn null by themselves if a panel is
  // deleted elsewhere.
  const UsageReportPanels panels = CreateUsageReportPanels(this, document_);
  totalsPanel_ = panels.totals;
  filterPanel_ = panels.filter;
  reportTable_ = panels.table;
  // The panels are laid out now, because resizeEvent handles only later size changes.
  LayoutReport();
  update();
}

void CNormalView::ShowServerPanel() {
  DestroyPanels();
  display_ = NormalDisplay::ServerPanel;
  auto* panel = new CServerMngrDlg(this);
  serverPanel_ = panel;
  // This connects one signal to another: the panel's AutoRestartChanged is re-emitted by the
  // document.
  connect(panel, &CServerMngrDlg::AutoRestartChanged, document_, &CSplitDoc::AutoRestartChanged);
  // The panel is sized to the full view here; resizeEvent keeps it that way afterwards.
  panel->setGeometry(0, 0, width(), height());
  panel->show();
  update();
}

CServerMngrDlg* CNormalView::ServerPanel() const { return serverPanel_.data(); }

void CNormalView::ForwardServiceState(std::optional<ServiceState> state) {
  // After the panel is destroyed the QPointer tests false, so a state that arrives outside
  // ServerPanel is dropped.
  if (serverPanel_) serverPanel_->UpdateServerButtons(state);
}

void CNormalView::LayoutReport() {
  // Worked layout for a height of 600: the filter panel covers y 0..150, the table 150..500
  // (height h−250 = 350) and the totals panel 500..600.
  const int w = width();
  const int h = height();
  if (filterPanel_) filterPanel_->setGeometry(0, 0, w, 150);
  if (reportTable_) reportTable_->setGeometry(0, 150, w, h - 250);
  if (totalsPanel_) totalsPanel_->setGeometry(0, h - 100, w, 100);
}

void CNormalView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (display_ == NormalDisplay::ServerPanel && serverPanel_) {
    serverPanel_->setGeometry(0, 0, width(), height());
  } else if (display_ == NormalDisplay::UsageReport) {
    LayoutReport();
  }
}

void CNormalView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The background fill is done here because autoFillBackground is off. For the None, report and
  // server states only this white shows under any children.
  painter.fillRect(rect(), Qt::white);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setPen(Qt::black);
  switch (display_) {
    case NormalDisplay::SeatStatus:
      PaintSeatStatus(painter);
      break;
    case NormalDisplay::UsageGraph:
      PaintUsageGraph(painter);
      break;
    default:
      break;
  }
}

void CNormalView::PaintSeatStatus(QPainter& painter) {
  const IntRect client = ClientRect(*this);
  // The seat counts are parsed from the document's status text on every paint.
  const SeatCounts counts = ReadSeatCounts(ViewText().toStdString());
  const SeatDisc disc = SeatDiscFor(client);
  const int w = client.Width();

  painter.setFont(DrawingFont(false));
  // The legend outline covers pixels 10..w−1 across and 10..104 down.
  Outline(painter, {10, 10, w, 105}, kBlue);

  painter.fillRect(QRect(15, 15, 35, 35), kBlue);
  painter.setPen(Qt::black);
  const QString used = UsedLegend(LoadText(ids::kUsedLicence, QStringLiteral("Used License")), counts);
  painter.drawText(QRect(75, 20, w - 75, 45), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, used);
  painter.fillRect(QRect(15, 65, 35, 35), kPaleGreen);
  const QString free = FreeLegend(LoadText(ids::kFreeLicence, QStringLiteral("Free License")), counts);
  painter.drawText(QRect(75, 70, w - 75, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, free);

  // DiscWedgesFor decides what is drawn. The used wedge is drawn only when drawUsed is set. The
  // free part is drawn as the whole disc or as a wedge; any other value draws no free part.
  const DiscWedges wedges = DiscWedgesFor(counts);
  const QRect box = EllipseBox(disc.box);
  if (wedges.drawUsed) {
    painter.setPen(QPen(kBlue, 1, Qt::SolidLine));
    painter.setBrush(kBlue);
    // drawPie takes its angles in sixteenths of a degree, which matches the 16 suffix on the wedge
    // fields.
    painter.drawPie(box, wedges.usedStart16, wedges.usedSpan16);
  }
  // The free part gets a red outline over its pale green fill.
  painter.setPen(QPen(kRed, 1, Qt::SolidLine));
  painter.setBrush(kPaleGreen);
  if (wedges.free == DiscWedges::Free::WholeDisc) {
    painter.drawEllipse(box);
  } else if (wedges.free == DiscWedges::Free::Wedge) {
    painter.drawPie(box, wedges.freeStart16, wedges.freeSpan16);
  }
  // The brush is reset so later drawing with this painter does not fill shapes.
  painter.setBrush(Qt::NoBrush);
}

void CNormalView::PaintUsageGraph(QPainter& painter) {
  // GraphFrameFor gives the plot box, the origin where the axes meet, and the axis lengths. Screen
  // y grows downward, so the seat axis runs from y0 up to y0−gh.
  const GraphFrame frame = GraphFrameFor(ClientRect(*this));
  const int x0 = frame.origin.x;
  const int y0 = frame.origin.y;
  const int gw = frame.width;
  const int gh = frame.height;

  Outline(painter, frame.plot, kBlue);

  painter.setPen(QPen(kRed, 2, Qt::SolidLine));
  painter.drawLine(x0, y0, x0 + gw, y0);
  painter.drawLine(x0, y0, x0, y0 - gh);
  painter.setPen(Qt::black);  // ticks use the plain pen

  const QFont font = DrawingFont(true);
  painter.setFont(font);
  const QColor ticks = Qt::black;

  // The seat axis caption runs upward, the top of its text toward the axis.
  painter.setPen(kBlue);
  painter.save();
  // Moving the origin to (30, y0−gh/3) and turning by −90° makes the caption's text run upward
  // from that point.
  painter.translate(30, y0 - gh / 3);
  painter.rotate(-90);
  TextAt(painter, 0, 0, QStringLiteral("%1 --- >").arg(LoadText(ids::kLicenceAxis, QStringLiteral("No of Licence"))));
  painter.restore();
  TextAt(painter, x0 + gw / 2, y0 + 20, QStringLiteral("%1 --- >").arg(LoadText(ids::kTimeAxis, QStringLiteral("Time"))));

  // The title box is 250 pixels wide and 80 tall, in the plot's top right corner.
  const IntRect title{frame.plot.right - 250, frame.plot.top, frame.plot.right, frame.plot.top + 80};
  Outline(painter, title, kRed);
  painter.setPen(kLavender);
  TextAt(painter, frame.plot.right - 230, frame.plot.top + 10,
         WithArgument(LoadText(ids::kGraphDateTitle, QStringLiteral("Server Usage As On %s")),
                      GetDateCaption(GraphYear(), GraphMonth(), GraphDay())));
  TextAt(painter, frame.plot.right - 230, frame.plot.top + 40,
         LoadText(ids::kGraphTitle, QStringLiteral("Licence Used Vs Time Graph")));

  // Without a known capacity there is nothing to scale the seats by. (A
  // negative one, from a damaged file, would draw the graph upside down.)
  const int capacity = GraphCapacity();
  if (capacity <= 0) return;

  // There are 25 hour ticks, 0 through 24. Hour k is 60·k minutes, mapped at seat 0, so only the x
  // of the result is used.
  for (int k = 0; k <= 24; ++k) {
    const IntPoint p = MapSample(frame, capacity, 60LL * k, 0);
    painter.setPen(ticks);
    painter.drawLine(p.x, y0 - 2, p.x, y0 + 2);
    painter.setPen(kBlue);
    TextAt(painter, p.x - 5, y0 + 5, HourLabel(k));
  }
  for (int v : SeatScaleValues(capacity)) {
    // Mapped at minute 0, so only y is used; the label sits 20 pixels left of the axis.
    const IntPoint p = MapSample(frame, capacity, 0, v);
    painter.setPen(ticks);
    painter.drawLine(x0 - 2, p.y, x0 + 2, p.y);
    painter.setPen(kBlue);
    TextAt(painter, x0 - 20, p.y - 7, QString::number(v));
  }

  const std::vector<Usage>& samples = Samples();
  const UsageCurve curve = UsageCurveOf(samples);
  // A polyline needs at least two points. With fewer plotted samples, neither the curve nor the
  // maximum marker is drawn.
  if (curve.plotted.size() < 2) return;
  QPolygon points;
  points.reserve(static_cast<int>(curve.plotted.size()));
  for (size_t i : curve.plotted) {
    const IntPoint p = MapSample(frame, capacity, *SampleMinutes(samples[i]), samples[i].clients);
    points << QPoint(p.x, p.y);
  }
  painter.setPen(QPen(kGreen, 1, Qt::SolidLine));
  painter.drawPolyline(points);

  // maximum is an index into samples, and negative when there is none. From the peak, dashed lines
  // run left to the seat axis and down to the time axis.
  if (curve.maximum < 0) return;
  const Usage& top = samples[static_cast<size_t>(curve.maximum)];
  const IntPoint m = MapSample(frame, capacity, *SampleMinutes(top), top.clients);
  painter.setPen(QPen(kRed, 1, Qt::DashLine));
  painter.drawLine(m.x, m.y, x0, m.y);
  painter.drawLine(m.x, m.y, m.x, y0);
  painter.setPen(kLavender);
  // The caption is placed 30 pixels left of and above the peak.
  TextAt(painter, m.x - 30, m.y - 30, MaximumCaption(top.clients, top.time));
}

}  // namespace quorin
