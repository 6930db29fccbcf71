#include "graph_geometry.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <numbers>

#include "seat_protocol.h"

namespace quorin {

namespace {

constexpr int kFullTurn16 = 360 * 16;
// Plotted offsets are held within this many pixels of the origin: far off
// any screen, and far from the int range.
constexpr double kPlotBound = 1.0e6;

int ClampToInt(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// One "%d" of scanf: blanks, an optional sign, at least one digit. The
// value saturates at the int range. Advances `pos` past what it read.
std::optional<int> ScanInt(const std::string& text, size_t& pos) {
  size_t i = pos;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits) return std::nullopt;
  pos = i;
  return ClampToInt(negative ? -value : value);
}

int TruncBounded(double v) { return static_cast<int>(std::clamp(std::trunc(v), -kPlotBound, kPlotBound)); }

}  // namespace

int SeatCounts::Used() const { return ClampToInt(static_cast<long long>(capacity) - free); }

std::optional<int> ScanDecimal(const std::string& text) {
  size_t pos = 0;
  return ScanInt(text, pos);
}

SeatCounts ReadSeatCounts(const std::string& reply) {
  SeatCounts counts;
  SeatStatusReply whole;
  if (ParseSeatStatus(reply, whole)) return {whole.free, whole.capacity};
  // Anything else is read as far as it goes.
  size_t pos = 0;
  const auto free = ScanInt(reply, pos);
  if (!free) return counts;
  counts.free = *free;
  if (pos >= reply.size() || reply[pos] != '|') return counts;
  ++pos;
  if (const auto capacity = ScanInt(reply, pos)) counts.capacity = *capacity;
  return counts;
}

QString UsedLegend(const QString& label, const SeatCounts& counts) {
  return QStringLiteral("%1   = %2 / %3").arg(label, QString::number(counts.Used()), QString::number(counts.capacity));
}

QString FreeLegend(const QString& label, const SeatCounts& counts) {
  return QStringLiteral("%1   = %2").arg(label, QString::number(counts.free));
}

SeatDisc SeatDiscFor(const IntRect& client) {
  const int t = client.top + 100;
  const int m = std::min(client.Width(), client.bottom - t);
  SeatDisc disc;
  disc.radius = m / 4;
  disc.centre = {(client.left + client.right) / 2, (t + client.bottom) / 2};
  disc.box = {disc.centre.x - disc.radius, disc.centre.y - disc.radius, disc.centre.x + disc.radius,
              disc.centre.y + disc.radius};
  return disc;
}

double FreeWedgeAngle(const SeatCounts& counts) {
  if (counts.capacity >= 1) return counts.free * 44.0 / (7.0 * counts.capacity);
  return 44.0 / 7.0;
}

IntPoint WedgeEndPoint(const SeatDisc& disc, double a) {
  return {disc.centre.x + static_cast<int>(std::trunc(disc.radius * std::cos(a))),
          disc.centre.y + static_cast<int>(std::trunc(disc.radius * std::sin(a)))};
}

DiscWedges DiscWedgesFor(const SeatCounts& counts) {
  DiscWedges w;
  if (counts.Used() <= 0) {
    w.free = DiscWedges::Free::WholeDisc;
    return w;
  }
  if (counts.free <= 0) {
    // Every seat used: the used wedge closes on itself, a whole disc.
    w.drawUsed = true;
    w.usedSpan16 = kFullTurn16;
    w.free = DiscWedges::Free::Nothing;
    return w;
  }
  // The free wedge is laid out from the angle itself rather than from the
  // rim point P: P is rounded to whole pixels, and for a sliver of a wedge
  // on a large capacity it falls on three o'clock, where a pie between two
  // equal points would become a whole disc of the wrong colour.
  const double a = std::clamp(FreeWedgeAngle(counts), 0.0, 2.0 * std::numbers::pi);
  const int freeSweep = std::clamp(static_cast<int>(std::lround(a * 180.0 / std::numbers::pi * 16.0)), 0, kFullTurn16);
  w.usedSpan16 = kFullTurn16 - freeSweep;
  w.drawUsed = w.usedSpan16 > 0;
  w.freeStart16 = kFullTurn16 - freeSweep;
  w.freeSpan16 = freeSweep;
  w.free = freeSweep > 0 ? DiscWedges::Free::Wedge : DiscWedges::Free::Nothing;
  return w;
}

GraphFrame GraphFrameFor(const IntRect& client) {
  GraphFrame f;
  f.plot = {client.left + 10, client.top + 10, client.right - 10, client.bottom - 10};
  f.width = f.plot.Width() - 80;
  f.height = f.plot.Height() - 80;
  f.origin = {f.plot.left + 60, f.plot.bottom - 60};
  return f;
}

IntPoint MapSample(const GraphFrame& frame, int capacity, long long minutes, long long seats) {
  const double perMinute = frame.width / 1440.0;
  const double perSeat = frame.height / static_cast<double>(std::max(capacity, 1));
  return {frame.origin.x + TruncBounded(perMinute * static_cast<double>(minutes)),
          frame.origin.y - TruncBounded(perSeat * static_cast<double>(seats))};
}

QString HourLabel(int k) {
  if (k == 0) return QString::asprintf("%dAM", 12);
  if (k < 12) return QString::asprintf("%d", k);
  if (k == 12) return QString::asprintf("%dPM", 12);
  return QString::asprintf("%d", k - 12);
}

std::vector<int> SeatScaleValues(int capacity) {
  std::vector<int> values;
  for (int i = 0; i <= 10; ++i) values.push_back(static_cast<int>(static_cast<long long>(i) * capacity / 10));
  return values;
}

std::optional<HourMinute> ScanHourMinute(const std::string& time) {
  size_t pos = 0;
  const auto hour = ScanInt(time, pos);
  if (!hour || pos >= time.size() || time[pos] != ':') return std::nullopt;
  ++pos;
  const auto minute = ScanInt(time, pos);
  if (!minute) return std::nullopt;
  return HourMinute{*hour, *minute};
}

std::optional<long long> SampleMinutes(const Usage& sample) {
  const auto hm = ScanHourMinute(sample.time);
  if (!hm) return std::nullopt;
  return static_cast<long long>(hm->hour) * 60 + hm->minute;
}

UsageCurve UsageCurveOf(const std::vector<Usage>& samples) {
  UsageCurve curve;
  int best = -1;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (!SampleMinutes(samples[i])) continue;
    curve.plotted.push_back(i);
    if (samples[i].clients > best) {
      best = samples[i].clients;
      curve.maximum = static_cast<int>(i);
    }
  }
  return curve;
}

QString MaximumCaption(int count, const std::string& time) {
  const auto hm = ScanHourMinute(time);
  if (!hm) return {};
  const int h = hm->hour;
  if (h < 12) return QString::asprintf("Maximum usage of %d Licences at %d:%02d AM", count, h, hm->minute);
  return QString::asprintf("Maximum usage of %d Licences at %d:%02d PM", count, h == 12 ? 12 : h - 12, hm->minute);
}

}  // namespace quorin
