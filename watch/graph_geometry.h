// Geometry of the drawn view's two pictures, apart from any painting: the
// seat status disc and the usage graph of a day.
//
// Every function is pure. Coordinates are client pixels, origin top left,
// y growing downward; integer divisions and float-to-integer conversions
// truncate toward zero. Values that come from the wire or from a log file
// may be anything: results stay bounded (no overflow), so a hostile reply or
// a damaged log draws a strange picture at worst.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "log_entries.h"

namespace quorin {

struct IntPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const IntPoint&, const IntPoint&) = default;
};

// Edges as a window rectangle has them: right and bottom are one past the
// last pixel.
struct IntRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const IntRect&, const IntRect&) = default;
};

// ---- Seat status ----------------------------------------------------------

// The U reply read as "%d|%d": free seats, then the capacity. A number that
// cannot be read stays 0.
struct SeatCounts {
  int free = 0;
  int capacity = 0;
  // capacity − free, kept within the int range.
  int Used() const;
  friend bool operator==(const SeatCounts&, const SeatCounts&) = default;
};
SeatCounts ReadSeatCounts(const std::string& reply);

// The first number of a text as "%d" reads it (blanks, sign, digits), or
// nothing when the text does not begin with one.
std::optional<int> ScanDecimal(const std::string& text);

// The legend lines: "%s   = %d / %d" (label, used, capacity) and
// "%s   = %d" (label, free).
QString UsedLegend(const QString& label, const SeatCounts& counts);
QString FreeLegend(const QString& label, const SeatCounts& counts);

// The disc of a client area: T = top + 100, m = min(width, bottom − T),
// R = m / 4, centre in the middle of the width and of T..bottom.
struct SeatDisc {
  IntPoint centre;
  int radius = 0;
  IntRect box;  // (cx − R, cy − R) to (cx + R, cy + R)
};
SeatDisc SeatDiscFor(const IntRect& client);

// Angle in radians, clockwise from three o'clock, that the free wedge spans:
// free × 44 / (7 × capacity), or 44/7 without a capacity (a full turn is
// 44/7 here).
double FreeWedgeAngle(const SeatCounts& counts);

// The point P of the disc's rim the angle `a` clockwise from three o'clock:
// (cx + trunc(R cos a), cy + trunc(R sin a)).
IntPoint WedgeEndPoint(const SeatDisc& disc, double a);

// What the disc is painted with, in angles counterclockwise from three
// o'clock in 1/16 degree (the painter's unit). The used wedge runs from
// three o'clock counterclockwise round to P, the free wedge from P on to
// three o'clock.
struct DiscWedges {
  bool drawUsed = false;
  int usedStart16 = 0;
  int usedSpan16 = 0;
  enum class Free { Nothing, WholeDisc, Wedge } free = Free::WholeDisc;
  int freeStart16 = 0;
  int freeSpan16 = 0;
};
DiscWedges DiscWedgesFor(const SeatCounts& counts);

// ---- Usage graph ----------------------------------------------------------

// The plot frame of a client area: shrunk by 10 on every side to (L, Tp) –
// (Rr, B); W = Rr − L − 80, H = B − Tp − 80; origin X0 = L + 60, Y0 = B − 60.
struct GraphFrame {
  IntRect plot;
  int width = 0;   // W
  int height = 0;  // H
  IntPoint origin;  // (X0, Y0)
};
GraphFrame GraphFrameFor(const IntRect& client);

// Where (minutes since midnight, seats) is plotted for a capacity of at
// least 1: x = X0 + trunc(W / 1440 × minutes), y = Y0 − trunc(H / capacity ×
// seats). Points far off the frame are held at a bound well outside any
// screen.
IntPoint MapSample(const GraphFrame& frame, int capacity, long long minutes, long long seats);

// The label of hour mark k (0 to 24): "12AM", "1" … "11", "12PM", "1" … "12".
QString HourLabel(int k);

// The seat values of the 11 marks of the seat scale: (i × capacity) / 10.
std::vector<int> SeatScaleValues(int capacity);

// A sample's time text scanned as "%d:%d"; nothing when either number is
// missing.
struct HourMinute {
  int hour = 0;
  int minute = 0;
};
std::optional<HourMinute> ScanHourMinute(const std::string& time);

// A sample's minutes since midnight (hour × 60 + minute), or nothing when
// its time text does not scan; such a sample is left out of the curve.
std::optional<long long> SampleMinutes(const Usage& sample);

// The samples the curve runs through, in array order: those whose time
// scans. The maximum is the first of the highest counts among them, -1
// when none has a count of 0 or more.
struct UsageCurve {
  std::vector<size_t> plotted;  // indexes into the samples
  int maximum = -1;             // index into the samples, or -1
};
UsageCurve UsageCurveOf(const std::vector<Usage>& samples);

// "Maximum usage of %d Licences at %d:%02d AM" (hour below 12, printed as it
// is, so 0:15 reads 0:15 AM) or the same with PM (12 as 12, later hours less
// 12). Empty when the time text does not scan.
QString MaximumCaption(int count, const std::string& time);

}  // namespace quorin
