// Background colour of a row of CListViewEx.
#pragma once

#include <QColor>
#include <QString>

namespace quorin {

// What the list shows: nothing chosen yet, the current users, a day's log.
enum class ListMode { None = 0, CurrentUsers = 1, DayLog = 2 };

// Current users: by the status column's text (trimmed, any case): "Active"
// green, "Timed Out" red, "Terminated" lavender, else white. Day log:
// alternating by row index (even peach, odd light cyan). Otherwise white.
QColor RowBackground(ListMode mode, int row, const QString& statusText);

}  // namespace quorin
