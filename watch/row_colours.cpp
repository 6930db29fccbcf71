/*
 * Maps a list row to its background colour: current users by their trimmed status text, a day's
 * log by alternating row index, anything else white.
 */
#include "row_colours.h"

namespace quorin {

QColor RowBackground(ListMode mode, int row, const QString& statusText) {
  switch (mode) {
    case ListMode::CurrentUsers: {
      const QString s = statusText.trimmed();
      if (s.compare(QLatin1String("Active"), Qt::CaseInsensitive) == 0) return QColor(0, 255, 0);
      if (s.compare(QLatin1String("Timed Out"), Qt::CaseInsensitive) == 0) return QColor(255, 0, 0);
      if (s.compare(QLatin1String("Terminated"), Qt::CaseInsensitive) == 0) return QColor(232, 224, 248);
      return QColor(255, 255, 255);
    }
    case ListMode::DayLog:
      // Row 0 takes peach, row 1 light cyan, and so on.
      return (row % 2) ? QColor(179, 250, 253) : QColor(252, 203, 180);
    case ListMode::None:
    default:
      return QColor(255, 255, 255);
  }
}

}  // namespace quorin
