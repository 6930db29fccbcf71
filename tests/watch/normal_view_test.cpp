// The drawn view on the offscreen platform: the seat status disc from the
// real SeatWarden's replies (in the test's own network namespace), usage
// graphs from real log files in a temporary folder, the hosted panels and the
// date dialog. Pictures are checked by the pixels that matter.
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QScreen>
#include <QTreeWidget>
#include <cmath>
#include <numbers>

#include "console_fixture.h"
#include "graph_geometry.h"
#include "normal_view.h"
#include "seat_server.h"
#include "server_mngr_dlg.h"
#include "temp_env.h"

namespace quorin {

namespace {

const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kPaleGreen = qRgb(128, 255, 128);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);

const QStringList kStatus{"Localhost", "Watch", "License Status"};
const QStringList kToday{"Localhost", "Watch", "License Usage Graph<For Today>"};
const QStringList kOfDate{"Localhost", "Reports", "Usage Graph..."};

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

IntRect Client(QWidget* w) { return {0, 0, w->width(), w->height()}; }

// What the screen shows of `w` once pending paints are done: only a widget
// told to repaint shows anything new.
QImage OnScreen(QWidget* w) {
  QApplication::processEvents();
  const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
  return w->screen()
      ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Colours inside the disc, away from its outline.
struct DiscPixels {
  int blue = 0;
  int green = 0;
  int red = 0;  // the free wedge's outline along its two radii
  int other = 0;
  double GreenShare() const { return double(green) / std::max(1, blue + green); }
};

DiscPixels CountDisc(const QImage& img, const SeatDisc& disc) {
  DiscPixels n;
  const int r = disc.radius - 3;
  for (int y = disc.centre.y - r; y <= disc.centre.y + r; ++y)
    for (int x = disc.centre.x - r; x <= disc.centre.x + r; ++x) {
      const int dx = x - disc.centre.x, dy = y - disc.centre.y;
      if (dx * dx + dy * dy > r * r) continue;
      const QRgb c = img.pixel(x, y) & 0xFFFFFF;
      if (c == (kBlue & 0xFFFFFF)) ++n.blue;
      else if (c == (kPaleGreen & 0xFFFFFF)) ++n.green;
      else if (c == (kRed & 0xFFFFFF)) ++n.red;
      else ++n.other;
    }
  return n;
}

// The pixel the angle `a` clockwise from three o'clock, half way out.
QRgb DiscPixelAt(const QImage& img, const SeatDisc& disc, double a) {
  return img.pixel(disc.centre.x + int(disc.radius / 2 * std::cos(a)), disc.centre.y + int(disc.radius / 2 * std::sin(a)));
}

int CountColour(const QImage& img, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == colour) ++n;
  return n;
}

// Pixels as dark as the plain pen's ticks; no text of the graph is that dark.
int CountBlack(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      if (qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40) ++n;
    }
  return n;
}

// Whether `colour` is within a pixel of (x, y).
bool Near(const QImage& img, IntPoint p, QRgb colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (img.pixel(p.x + dx, p.y + dy) == colour) return true;
  return false;
}

QByteArray UsageXml(const char* licences, const char* day, std::initializer_list<std::pair<const char*, int>> samples) {
  QByteArray x = "<IPLog>";
  if (licences) x += "<Licences>" + QByteArray(licences) + "</Licences>";
  x += "<" + QByteArray(day) + ">";
  for (const auto& [time, clients] : samples)
    x += "<Usage><Time>" + QByteArray(time) + "</Time><Clients>" + QByteArray::number(clients) + "</Clients></Usage>";
  return x + "</" + QByteArray(day) + "></IPLog>";
}

QString UsageLogPath(const QDate& d) {
  return TestLogFolder() + d.toString(QStringLiteral("'SeatWardenUsageLog'yyyyMMdd'.xml'"));
}

}  // namespace

class DrawnViewTest : public ConsoleTest {
 protected:
  CNormalView* View() const { return qobject_cast<CNormalView*>(RightPane()); }
  // Chooses the item again and again, as the administrator refreshes.
  void Choose(const QStringList& path) {
    if (Tree()->currentItem() == Item(path)) Click(Item(path));
    else Select(Item(path));
  }
};

TEST_F(DrawnViewTest, FontIsArialOrItsMetricTwinInASixteenPixelCell) {
  for (bool italic : {false, true}) {
    const QFont font = DrawingFont(italic);
    const QString family = QFontInfo(font).family();
    EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family.toStdString();
    EXPECT_EQ(QFontInfo(font).italic(), italic);
    EXPECT_LE(QFontMetrics(font).height(), 16);
    EXPECT_GE(QFontMetrics(font).height(), 14);
  }
}

TEST_F(DrawnViewTest, SeatStatusDiscForEachShareOfSeats) {
  SeatServer server;
  ASSERT_TRUE(server.Start(10));
  OpenConsole();

  struct Step {
    int take;  // seats taken before the status is fetched
    const char* reply;
    double greenShare;
  };
  const Step steps[] = {
      {0, "10|10", 1.0},
      {3, "7|10", 4.4 / (2 * std::numbers::pi)},
      {7, "0|10", 0.0},
  };
  int host = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.reply);
    for (int i = 0; i < s.take; ++i, ++host)
      ASSERT_FALSE(Workstation("I", QStringLiteral("10.0.0.%1;WS-%1|user%1").arg(host + 1)).isEmpty());
    Choose(kStatus);
    CNormalView* view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Display(), NormalDisplay::SeatStatus);
    EXPECT_EQ(view->ViewText(), s.reply);

    const QImage img = Grab(view);
    const SeatDisc disc = SeatDiscFor(Client(view));
    const DiscPixels n = CountDisc(img, disc);
    EXPECT_EQ(n.other, 0) << "inside the disc only its two colours and the free outline";
    EXPECT_NEAR(n.GreenShare(), s.greenShare, 0.01);
    EXPECT_LT(n.red, 2 * disc.radius + 10);
    // The legend squares, and the frame round the legend.
    EXPECT_EQ(img.pixel(30, 30), kBlue);
    EXPECT_EQ(img.pixel(30, 80), kPaleGreen);
    EXPECT_EQ(img.pixel(10, 60), kBlue);
    EXPECT_EQ(img.pixel(view->width() / 2, 104), kBlue);
    // The free wedge (and only it) has a red outline.
    const bool anyFree = s.greenShare > 0;
    EXPECT_EQ(CountColour(img, kRed) > 0, anyFree);
    if (std::string(s.reply) == "7|10") {
      EXPECT_EQ(DiscPixelAt(img, disc, 2.0), kPaleGreen);  // clockwise from three o'clock: free
      EXPECT_EQ(DiscPixelAt(img, disc, 4.2), kPaleGreen);
      EXPECT_EQ(DiscPixelAt(img, disc, 4.6), kBlue);
      EXPECT_EQ(DiscPixelAt(img, disc, 6.0), kBlue);
    }
  }
  EXPECT_TRUE(boxes.empty());

  // Repaints draw the stored reply: they never ask the server again.
  server.Stop();
  const QImage before = Grab(View());
  View()->resize(View()->size() + QSize(0, 1));
  View()->resize(View()->size() - QSize(0, 1));
  EXPECT_EQ(Grab(View()), before);
  EXPECT_TRUE(boxes.empty());
}

// The drawn view renders what the document holds whenever it signals, also
// after a fetch the view did not ask for; the other display ignores it.
TEST_F(DrawnViewTest, RepaintsWhenTheDocumentFetchesWhatItShows) {
  SeatServer server;
  ASSERT_TRUE(server.Start(10));
  OpenConsole();
  Choose(kStatus);
  CNormalView* view = View();
  ASSERT_NE(view, nullptr);
  const SeatDisc disc = SeatDiscFor(Client(view));
  EXPECT_NEAR(CountDisc(OnScreen(view), disc).GreenShare(), 1.0, 0.01);
  for (int i = 1; i <= 5; ++i)
    ASSERT_FALSE(Workstation("I", QStringLiteral("10.0.0.%1;WS-%1|user%1").arg(i)).isEmpty());
  ASSERT_TRUE(document->FetchSeatStatus());
  EXPECT_EQ(view->ViewText(), "5|10");
  EXPECT_NEAR(CountDisc(OnScreen(view), disc).GreenShare(), 0.5, 0.01);

  // A day's usage read while the status shows leaves the disc as it is.
  const QImage status = OnScreen(view);
  EXPECT_FALSE(document->FetchUsageDay(2024, 1, 15));
  EXPECT_EQ(OnScreen(view), status);

  // The graph of a day without a log, then that day's log appears and is
  // read again.
  const QDate date(2024, 1, 15);
  onDatePicker = [&](CDatePickerDlg& dialog) {
    dialog.Picker()->setDate(date);
    dialog.accept();
    return static_cast<int>(QDialog::Accepted);
  };
  Select(Item(kOfDate));
  ASSERT_EQ(View(), view);
  EXPECT_EQ(view->Display(), NormalDisplay::UsageGraph);
  EXPECT_EQ(CountColour(OnScreen(view), kGreen), 0);
  ASSERT_EQ(boxes.size(), 1u);  // no usage log that day
  boxes.clear();
  ASSERT_TRUE(WriteTextFile(UsageLogPath(date), UsageXml("10", "Usage_2024_01_15", {{"1:0", 1}, {"12:0", 6}})));
  ASSERT_TRUE(document->FetchUsageDay(2024, 1, 15));
  EXPECT_GT(CountColour(OnScreen(view), kGreen), 10);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DrawnViewTest, UnreachableServerGivesAWholeFreeDiscAndZeroes) {
  OpenConsole();
  Select(Item(kStatus));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  CNormalView* view = View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->ViewText(), "");
  const SeatCounts counts = ReadSeatCounts(view->ViewText().toStdString());
  EXPECT_EQ(UsedLegend("Used License", counts), "Used License   = 0 / 0");
  EXPECT_EQ(FreeLegend("Free License", counts), "Free License   = 0");
  const DiscPixels n = CountDisc(Grab(view), SeatDiscFor(Client(view)));
  EXPECT_EQ(n.blue, 0);
  EXPECT_EQ(n.other, 0);
  EXPECT_GT(n.green, 1000);
}

TEST_F(DrawnViewTest, UsageGraphOfAChosenDate) {
  const QDate date(2024, 1, 15);
  ASSERT_TRUE(WriteTextFile(UsageLogPath(date),
                            UsageXml("10", "Usage_2024_01_15", {{"9:5", 3}, {"11:0", 2}, {"14:30", 3}})));
  OpenConsole();
  onDatePicker = [&](CDatePickerDlg& dialog) {
    EXPECT_EQ(dialog.Picker()->date(), QDate::currentDate());  // preset to now
    dialog.Picker()->setDate(date);
    dialog.accept();
    return static_cast<int>(QDialog::Accepted);
  };
  Select(Item(kOfDate));
  EXPECT_EQ(datePickers, 1);
  CNormalView* view = View();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(view->Display(), NormalDisplay::UsageGraph);
  EXPECT_EQ(view->GraphDay(), 15);
  EXPECT_EQ(view->GraphMonth(), 1);
  EXPECT_EQ(view->GraphYear(), 2024);
  EXPECT_EQ(view->GraphCapacity(), 10);
  ASSERT_EQ(view->Samples().size(), 3u);
  EXPECT_EQ(view->Samples()[0].time, "9:5");

  const QImage img = Grab(view);
  const GraphFrame f = GraphFrameFor(Client(view));
  // The curve runs green from 11:00 (2 seats) to 14:30 (3 seats).
  const IntPoint a = MapSample(f, 10, 11 * 60, 2), b = MapSample(f, 10, 14 * 60 + 30, 3);
  for (double t : {0.25, 0.5, 0.75}) {
    const IntPoint p{a.x + int((b.x - a.x) * t), a.y + int((b.y - a.y) * t)};
    EXPECT_TRUE(Near(img, p, kGreen)) << "curve at " << t;
  }
  // Dashed red lines from the 9:05 maximum to both axes.
  const IntPoint m = MapSample(f, 10, 9 * 60 + 5, 3);
  int red = 0, gap = 0;
  for (int x = f.origin.x + 4; x < m.x - 1; ++x) (img.pixel(x, m.y) == kRed ? red : gap)++;
  EXPECT_GT(red, 10);
  EXPECT_GT(gap, 5);
  red = 0;
  for (int y = m.y + 1; y < f.origin.y - 4; ++y) red += img.pixel(m.x, y) == kRed;
  EXPECT_GT(red, 10);
  // Axes in red, the plot frame in blue, ticks in the plain pen.
  EXPECT_EQ(img.pixel(MapSample(f, 10, 12 * 60 + 30, 0).x, f.origin.y), kRed);  // between ticks
  EXPECT_EQ(img.pixel(f.origin.x, (MapSample(f, 10, 0, 5).y + MapSample(f, 10, 0, 6).y) / 2), kRed);
  EXPECT_EQ(img.pixel(10, view->height() / 2), kBlue);
  EXPECT_EQ(img.pixel(MapSample(f, 10, 6 * 60, 0).x, f.origin.y + 2), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(f.origin.x - 2, MapSample(f, 10, 0, 5).y), qRgb(0, 0, 0));
}

TEST_F(DrawnViewTest, DayWithoutUsageLogShowsFrameAxesAndTitleOnly) {
  OpenConsole();
  Select(Item(kToday));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "UsageLog is not available of specified date.");
  EXPECT_EQ(boxes[0].buttons, QMessageBox::Ok);
  CNormalView* view = View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Display(), NormalDisplay::UsageGraph);
  EXPECT_EQ(view->GraphCapacity(), 0);
  EXPECT_TRUE(view->Samples().empty());
  const QDate today = QDate::currentDate();
  EXPECT_EQ(QDate(view->GraphYear(), view->GraphMonth(), view->GraphDay()), today);

  const QImage img = Grab(view);
  const GraphFrame f = GraphFrameFor(Client(view));
  EXPECT_EQ(img.pixel(10, view->height() / 2), kBlue);
  EXPECT_EQ(img.pixel(f.origin.x + f.width / 2, f.origin.y), kRed);
  EXPECT_EQ(img.pixel(f.plot.right - 250, f.plot.top + 40), kRed);  // title box
  EXPECT_EQ(CountColour(img, kGreen), 0);
  EXPECT_EQ(CountBlack(img), 0) << "no ticks";

  // A log without Licences: samples are read, but with no capacity there is
  // neither scale nor curve, and no box.
  boxes.clear();
  ASSERT_TRUE(WriteTextFile(UsageLogPath(today),
                            UsageXml(nullptr, today.toString(QStringLiteral("'Usage_'yyyy_MM_dd")).toLatin1().constData(),
                                     {{"1:0", 1}, {"2:0", 2}})));
  Click(Item(kToday));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(view->Samples().size(), 2u);
  EXPECT_EQ(view->GraphCapacity(), 0);
  const QImage bare = Grab(view);
  EXPECT_EQ(CountColour(bare, kGreen), 0);
  EXPECT_EQ(CountBlack(bare), 0);

  // With a capacity and a single sample: scales, but no curve.
  ASSERT_TRUE(WriteTextFile(UsageLogPath(today),
                            UsageXml("4", today.toString(QStringLiteral("'Usage_'yyyy_MM_dd")).toLatin1().constData(),
                                     {{"1:0", 1}})));
  Click(Item(kToday));
  const QImage single = Grab(view);
  EXPECT_EQ(view->GraphCapacity(), 4);
  EXPECT_EQ(CountColour(single, kGreen), 0);
  EXPECT_GT(CountBlack(single), 25 + 11);
}

TEST_F(DrawnViewTest, HostedServerPanelFollowsTheDisplayState) {
  OpenConsole();
  Select(Item({"Localhost", "Server Management"}));
  CNormalView* view = View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Display(), NormalDisplay::ServerPanel);
  QPointer<CServerMngrDlg> first = view->ServerPanel();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parentWidget(), view);
  EXPECT_EQ(first->geometry(), view->rect());
  EXPECT_TRUE(first->isVisible());
  view->resize(view->size() + QSize(30, 20));
  EXPECT_EQ(first->geometry(), view->rect());
  view->ForwardServiceState(ServiceState::Running);

  // Choosing it again builds a fresh panel.
  Click(Item({"Localhost", "Server Management"}));
  EXPECT_FALSE(first);
  QPointer<CServerMngrDlg> second = view->ServerPanel();
  ASSERT_TRUE(second);

  // The graph and the status take the panel away.
  Select(Item(kToday));
  EXPECT_EQ(View(), view);
  EXPECT_FALSE(second);
  EXPECT_EQ(view->ServerPanel(), nullptr);
  view->ForwardServiceState(ServiceState::Running);  // no panel: nothing to tell
  Select(Item({"Localhost", "Server Management"}));
  second = view->ServerPanel();
  Select(Item(kStatus));
  EXPECT_FALSE(second);

  // And the panel goes with its view.
  Select(Item({"Localhost", "Server Management"}));
  second = view->ServerPanel();
  Select(Item({"Localhost", "Watch", "Current Users"}));
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(second);
}

TEST_F(DrawnViewTest, DateDialogShowsAndStoresTheDate) {
  CDatePickerDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Select Date");
  EXPECT_TRUE(dialog.Picker()->calendarPopup());
  EXPECT_TRUE(dialog.Picker()->displayFormat().contains(QLatin1String("yyyy")));
  const QDateTime at(QDate(2024, 3, 5), QTime(14, 20, 0));
  dialog.SetTime(static_cast<std::time_t>(at.toSecsSinceEpoch()));
  EXPECT_EQ(dialog.Picker()->date(), QDate(2024, 3, 5));

  // The calendar drops down with its right edge on the field's.
  dialog.show();
  QWidget* popup = dialog.Picker()->calendarWidget()->window();
  popup->show();
  EXPECT_EQ(popup->frameGeometry().right(), dialog.Picker()->mapToGlobal(QPoint(dialog.Picker()->width() - 1, 0)).x());
  popup->hide();

  dialog.Picker()->setDate(QDate(2024, 2, 29));
  dialog.reject();  // Cancel keeps the time
  EXPECT_EQ(dialog.Time(), at.toSecsSinceEpoch());
  dialog.Picker()->setDate(QDate(2024, 2, 29));
  dialog.accept();  // OK stores the date, with the time of day kept
  EXPECT_EQ(QDateTime::fromSecsSinceEpoch(dialog.Time()), QDateTime(QDate(2024, 2, 29), QTime(14, 20, 0)));

  // Cancelled from the tree: the right pane stays as it was.
  OpenConsole();
  QWidget* pane = RightPane();
  Select(Item(kOfDate));
  EXPECT_EQ(datePickers, 1);
  EXPECT_EQ(RightPane(), pane);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace quorin
