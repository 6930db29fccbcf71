// The drawn view's geometry and texts apart from any painting: the status
// reply, the disc and its wedges, the graph frame, the mapping of samples,
// the scales, the maximum and its caption; the view's string-table entries;
// the seat status and a day's usage as the document fetches them.
#include <gtest/gtest.h>

#include <QDate>
#include <QSignalSpy>
#include <climits>
#include <cmath>
#include <numbers>

#include "date_text.h"
#include "document_fixture.h"
#include "graph_geometry.h"
#include "resource_ids.h"
#include "split_doc.h"
#include "string_table.h"

namespace quorin {

static void PrintTo(const IntPoint& p, std::ostream* os) { *os << '(' << p.x << ", " << p.y << ')'; }

TEST(SeatStatusReply, ReadsFreeThenCapacityAsScanfWould) {
  struct Case {
    const char* reply;
    int free;
    int capacity;
  };
  const Case cases[] = {
      {"7|10", 7, 10},
      {"", 0, 0},
      {"busy", 0, 0},      // no leading number: both 0
      {"5", 5, 0},         // second number missing
      {"5|x", 5, 0},
      {"5 |8", 5, 0},      // the bar must follow the number directly
      {" 3| 8\n", 3, 8},   // blanks before a number are skipped
      {"-2|+4", -2, 4},
      {"99999999999|1", INT_MAX, 1},  // saturates instead of overflowing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const SeatCounts counts = ReadSeatCounts(c.reply);
    EXPECT_EQ(counts.free, c.free);
    EXPECT_EQ(counts.capacity, c.capacity);
  }
  EXPECT_EQ((SeatCounts{7, 10}.Used()), 3);
  EXPECT_EQ((SeatCounts{INT_MIN, INT_MAX}.Used()), INT_MAX);  // no overflow
  EXPECT_EQ(UsedLegend("Used License", {7, 10}), "Used License   = 3 / 10");
  EXPECT_EQ(FreeLegend("Free License", {7, 10}), "Free License   = 7");
  EXPECT_EQ(UsedLegend("Used License", {}), "Used License   = 0 / 0");
}

TEST(SeatDisc, BoxOfAClientArea) {
  const SeatDisc disc = SeatDiscFor({0, 0, 400, 500});
  EXPECT_EQ(disc.radius, 100);
  EXPECT_EQ(disc.centre, (IntPoint{200, 300}));
  EXPECT_EQ(disc.box, (IntRect{100, 200, 300, 400}));
  // A wide, low area: the height below the legend limits the disc.
  const SeatDisc low = SeatDiscFor({0, 0, 1000, 300});
  EXPECT_EQ(low.radius, 50);
  EXPECT_EQ(low.centre, (IntPoint{500, 200}));
}

TEST(SeatDisc, WedgeAngleAndEndPoint) {
  EXPECT_NEAR(FreeWedgeAngle({7, 10}), 4.4, 1e-12);
  EXPECT_DOUBLE_EQ(FreeWedgeAngle({0, 10}), 0.0);
  EXPECT_DOUBLE_EQ(FreeWedgeAngle({0, 0}), 44.0 / 7.0);
  EXPECT_DOUBLE_EQ(FreeWedgeAngle({3, -1}), 44.0 / 7.0);
  const SeatDisc disc = SeatDiscFor({0, 0, 400, 500});
  // 4.4 rad clockwise from three o'clock is up and a little left of the centre.
  EXPECT_EQ(WedgeEndPoint(disc, 4.4), (IntPoint{170, 205}));
  EXPECT_EQ(WedgeEndPoint(disc, 0.0), (IntPoint{300, 300}));
  EXPECT_EQ(WedgeEndPoint(disc, std::numbers::pi / 2), (IntPoint{200, 400}));  // six o'clock
}

TEST(SeatDisc, WedgesOfEachShareOfSeats) {
  // 7 free of 10: green 4.4 rad clockwise from three o'clock, blue the rest.
  DiscWedges w = DiscWedgesFor({7, 10});
  const int freeSweep = static_cast<int>(std::lround(4.4 * 180 / std::numbers::pi * 16));
  EXPECT_TRUE(w.drawUsed);
  EXPECT_EQ(w.usedStart16, 0);
  EXPECT_EQ(w.usedSpan16, 5760 - freeSweep);
  EXPECT_EQ(w.free, DiscWedges::Free::Wedge);
  EXPECT_EQ(w.freeStart16, 5760 - freeSweep);
  EXPECT_EQ(w.freeSpan16, freeSweep);

  w = DiscWedgesFor({0, 10});  // all used: a whole blue disc
  EXPECT_TRUE(w.drawUsed);
  EXPECT_EQ(w.usedSpan16, 5760);
  EXPECT_EQ(w.free, DiscWedges::Free::Nothing);

  for (const SeatCounts& c : {SeatCounts{10, 10}, SeatCounts{0, 0}, SeatCounts{12, 10}}) {
    SCOPED_TRACE(c.free);
    w = DiscWedgesFor(c);  // nothing used: a whole green disc
    EXPECT_FALSE(w.drawUsed);
    EXPECT_EQ(w.free, DiscWedges::Free::WholeDisc);
  }

  // One free seat of a thousand: the wedge is thinner than a pixel at the
  // rim, yet it stays a sliver, not a whole disc of the free colour.
  w = DiscWedgesFor({1, 1000});
  EXPECT_EQ(w.free, DiscWedges::Free::Wedge);
  EXPECT_GT(w.freeSpan16, 0);
  EXPECT_LT(w.freeSpan16, 16);
  EXPECT_EQ(w.usedSpan16 + w.freeSpan16, 5760);
}

TEST(UsageGraph, FrameOfAClientArea) {
  const GraphFrame f = GraphFrameFor({0, 0, 800, 600});
  EXPECT_EQ(f.plot, (IntRect{10, 10, 790, 590}));
  EXPECT_EQ(f.width, 700);
  EXPECT_EQ(f.height, 500);
  EXPECT_EQ(f.origin, (IntPoint{70, 530}));
}

TEST(UsageGraph, SamplesMapDivisionFirstAndTruncated) {
  const GraphFrame f = GraphFrameFor({0, 0, 800, 600});
  EXPECT_EQ(MapSample(f, 10, 0, 0), f.origin);
  EXPECT_EQ(MapSample(f, 10, 24 * 60, 10), (IntPoint{770, 30}));
  // 9:05 with 3 of 10: 700/1440 × 545 = 264.93, 500/10 × 3 = 150.
  EXPECT_EQ(MapSample(f, 10, 9 * 60 + 5, 3), (IntPoint{334, 380}));
  // 1 of 3 seats: 500/3 = 166.67, truncated.
  EXPECT_EQ(MapSample(f, 3, 0, 1).y, 530 - 166);
  // Not clipped: more seats than capacity plot above the seat axis.
  EXPECT_EQ(MapSample(f, 10, 0, 12).y, 530 - 600);
  // Numbers from a damaged log stay bounded.
  const IntPoint far = MapSample(f, 1, LLONG_MAX / 2, INT_MAX);
  EXPECT_GT(far.x, 10000);
  EXPECT_LT(far.y, -10000);
}

TEST(UsageGraph, HourAndSeatScaleLabels) {
  QStringList hours;
  for (int k = 0; k <= 24; ++k) hours << HourLabel(k);
  EXPECT_EQ(hours.join(' '), "12AM 1 2 3 4 5 6 7 8 9 10 11 12PM 1 2 3 4 5 6 7 8 9 10 11 12");
  EXPECT_EQ(SeatScaleValues(5), (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));
  EXPECT_EQ(SeatScaleValues(10), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(SeatScaleValues(INT_MAX).back(), INT_MAX);
}

TEST(UsageGraph, MaximumIsTheFirstOfEqualPeaks) {
  const std::vector<Usage> samples{{"9:5", 3}, {"11:0", 2}, {"14:30", 3}};
  const UsageCurve curve = UsageCurveOf(samples);
  EXPECT_EQ(curve.plotted, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(curve.maximum, 0);
  EXPECT_EQ(MaximumCaption(3, samples[0].time), "Maximum usage of 3 Licences at 9:05 AM");
  EXPECT_EQ(*SampleMinutes(samples[0]), 545);
}

TEST(UsageGraph, MaximumCaptionAroundNoon) {
  struct Case {
    const char* time;
    const char* caption;
  };
  const Case cases[] = {
      {"12:40", "Maximum usage of 4 Licences at 12:40 PM"},
      {"13:7", "Maximum usage of 4 Licences at 1:07 PM"},
      {"0:15", "Maximum usage of 4 Licences at 0:15 AM"},
      {"11:59", "Maximum usage of 4 Licences at 11:59 AM"},
      {"23:0", "Maximum usage of 4 Licences at 11:00 PM"},
      {"noon", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(MaximumCaption(4, c.time), QString::fromLatin1(c.caption));
  }
}

TEST(UsageGraph, SamplesWhoseTimeDoesNotScanAreSkipped) {
  const std::vector<Usage> samples{
      {"x", 5}, {"", 9}, {"10", 4}, {"10:", 4}, {"9 :5", 8}, {"7:30", 1}, {" 8: 15", 2}, {"8:20", 2},
  };
  const UsageCurve curve = UsageCurveOf(samples);
  EXPECT_EQ(curve.plotted, (std::vector<size_t>{5, 6, 7}));
  EXPECT_EQ(curve.maximum, 6);  // the skipped 9 and 8 are no maximum either
  EXPECT_EQ(*SampleMinutes(samples[6]), 8 * 60 + 15);

  EXPECT_EQ(UsageCurveOf({}).maximum, -1);
  // A count below 0 is never a maximum; a count of 0 is.
  EXPECT_EQ(UsageCurveOf({{"1:0", -3}, {"2:0", -1}}).maximum, -1);
  EXPECT_EQ(UsageCurveOf({{"1:0", -3}, {"2:0", 0}}).maximum, 1);
}

TEST(DrawnViewTexts, BothLanguages) {
  struct Case {
    int id;
    const char* english;
    const char* korean;
  };
  const Case strings[] = {
      {ids::kNoUsageLog, "UsageLog is not available of specified date.", "지정된 날짜의 사용량 로그가 없습니다."},
      {ids::kUsedLicence, "Used License", "사용된 라이선스"},
      {ids::kFreeLicence, "Free License", "사용가능한 라이선스"},
      {ids::kLicenceAxis, "No of Licence", "사용된 라이선스"},
      {ids::kTimeAxis, "Time", "시간"},
      {ids::kGraphDateTitle, "Server Usage As On %s", " %s의 서버 사용량"},
      {ids::kGraphTitle, "Licence Used Vs Time Graph", "사용된 라이선스 대 시간 그래프"},
  };
  for (const Case& c : strings) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(FindText(UiLanguage::English, TextTable::Strings, c.id).value_or(QString()), QString::fromUtf8(c.english));
    EXPECT_EQ(FindText(UiLanguage::Korean, TextTable::Strings, c.id).value_or(QString()), QString::fromUtf8(c.korean));
  }
  const Case dialog[] = {
      {DialogTextId(ids::kDatePickerDlg, kDialogTitle), "Select Date", "날짜 선택"},
      {DialogTextId(ids::kDatePickerDlg, ids::kDatePickerLabel), "Date:", "날짜:"},
      {DialogTextId(ids::kDatePickerDlg, kDialogOkButton), "OK", "확인"},
      {DialogTextId(ids::kDatePickerDlg, ids::kDialogCancelButton), "Cancel", "취소"},
  };
  for (const Case& c : dialog) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(FindText(UiLanguage::English, TextTable::Dialog, c.id).value_or(QString()), QString::fromUtf8(c.english));
    EXPECT_EQ(FindText(UiLanguage::Korean, TextTable::Dialog, c.id).value_or(QString()), QString::fromUtf8(c.korean));
  }
  // The short date format always carries the whole year.
  EXPECT_TRUE(ShortDateFormat().contains(QLatin1String("yyyy"))) << ShortDateFormat().toStdString();
  EXPECT_TRUE(GetDateCaption(2024, 1, 15).contains(QLatin1String("2024")));
}

class DrawnViewDocumentTest : public ::testing::Test, public DocumentOverFakes {};

TEST_F(DrawnViewDocumentTest, SeatStatusIsOneURequest) {
  QSignalSpy changed(doc.get(), &CSplitDoc::SeatStatusChanged);
  server->replies[RequestCode::Status] = QStringLiteral("7|10");
  ASSERT_TRUE(doc->FetchSeatStatus());
  EXPECT_EQ(server->sent, (std::vector<std::pair<QString, QString>>{{"U", ""}}));
  EXPECT_EQ(doc->SeatStatus(), "7|10");
  EXPECT_EQ(changed.count(), 1);
  server->replies.clear();  // unreachable: the empty reply
  ASSERT_TRUE(doc->FetchSeatStatus());
  EXPECT_EQ(doc->SeatStatus(), "");
  EXPECT_EQ(changed.count(), 2);
  // While another request runs (its error box open), nothing is asked.
  server->duringSend = [&] { EXPECT_FALSE(doc->FetchSeatStatus()); };
  doc->FetchCurrentUsers();
  EXPECT_EQ(server->sent.size(), 3u);
}

TEST_F(DrawnViewDocumentTest, UsageDayReadsCapacityAndSamplesOnce) {
  QSignalSpy changed(doc.get(), &CSplitDoc::UsageDayChanged);
  const std::vector<Usage> samples{{"9:5", 3}, {"11:0", 2}};
  folder->usageLogs["SeatWardenUsageLog20240115.xml"] = FakeLogReader::UsageFile{"10", {{"Usage_2024_01_15", samples}}};
  ASSERT_TRUE(doc->FetchUsageDay(2024, 1, 15));
  EXPECT_EQ(folder->reads, (std::vector<std::string>{"SeatWardenUsageLog20240115.xml"}));
  EXPECT_EQ(changed.count(), 1);
  const UsageDay& day = doc->UsageOfDay();
  EXPECT_EQ(day.capacity, 10);
  ASSERT_EQ(day.samples.size(), 2u);
  EXPECT_EQ(day.samples[1].time, "11:0");
  EXPECT_EQ(day.year * 10000 + day.month * 100 + day.day, 20240115);

  struct Case {
    const char* licences;
    int capacity;
  };
  // Licences missing, empty, not a number, or followed by more text.
  for (const Case& c : {Case{"", 0}, Case{" ", 0}, Case{"ten", 0}, Case{"12 seats", 12}}) {
    SCOPED_TRACE(c.licences);
    folder->usageLogs["SeatWardenUsageLog20240116.xml"] = FakeLogReader::UsageFile{c.licences, {}};
    ASSERT_TRUE(doc->FetchUsageDay(2024, 1, 16));
    EXPECT_EQ(doc->UsageOfDay().capacity, c.capacity);
    EXPECT_TRUE(doc->UsageOfDay().samples.empty());  // no day element
  }
  // No file, and a file that cannot be read.
  folder->usageLogs["SeatWardenUsageLog20240117.xml"] = std::nullopt;
  for (int day : {17, 18}) {
    EXPECT_FALSE(doc->FetchUsageDay(2024, 1, day));
    EXPECT_FALSE(doc->UsageOfDay().found);
    EXPECT_EQ(doc->UsageOfDay().capacity, 0);
    EXPECT_TRUE(doc->UsageOfDay().samples.empty());
  }
}

}  // namespace quorin
