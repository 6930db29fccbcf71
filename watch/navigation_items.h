// The navigation tree's items and the action each one carries, apart from
// the tree widget. The action is fixed when the item is made, so choosing an
// item never depends on its text or on the language of the texts.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace quorin {

enum class ItemAction {
  None,             // groups only ("Localhost", "Watch", "Reports")
  CurrentUsers,     // list view: current users
  ServerPanel,      // drawn view: server management panel
  DayLog,           // list view: one day of the month's session log
  RefreshLogDays,   // re-list the month's days under the log item
  UsageGraphDate,   // ask for a date, then the drawn view's usage graph
  UsageReport,      // drawn view: usage report
  SeatStatus,       // drawn view: seat status
  UsageGraphToday,  // drawn view: today's usage graph
};

struct NavigationNode {
  QString label;
  ItemAction action = ItemAction::None;
  std::vector<NavigationNode> children;
};

// The item of one day element name under the month's log item: it shows
// that day's log when the name is a day element's ("Log_..."), and does
// nothing otherwise.
NavigationNode DayLogNode(const QString& dayName);

// The whole tree: "Localhost" with its groups and leaves, and one child of
// the month's log item per day element name, in the order given.
NavigationNode BuildNavigationTree(const QStringList& dayNames);

}  // namespace quorin
