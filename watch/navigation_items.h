// The navigation tree's items and what choosing each one does, apart from
// the tree widget.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

enum class ItemAction {
  CurrentUsers,     // list view: current users
  ServerPanel,      // drawn view: server management panel
  DayLog,           // list view: one day of the month's session log
  RefreshLogDays,   // re-list the month's days under the log item
  UsageGraphDate,   // ask for a date, then the drawn view's usage graph
  UsageReport,      // drawn view: usage report
  SeatStatus,       // drawn view: seat status
  UsageGraphToday,  // drawn view: today's usage graph
};

// Actions of the item with this label, in the order they are carried out;
// empty for the items that only group others ("Localhost", "Watch",
// "Reports"). Labels are compared with the texts of the current language.
std::vector<ItemAction> ActionsForItem(const QString& label);

struct NavigationNode {
  QString label;
  std::vector<NavigationNode> children;
};

// The whole tree: "Localhost" with its groups and leaves, and one child of
// the month's log item per day element name, in the order given.
NavigationNode BuildNavigationTree(const QStringList& dayNames);
