/*
 * Builds the console's navigation tree as plain value nodes. Each leaf takes its label from the
 * string table, with the English text as the fallback, and gets its action when it is made. The
 * month's log item gets one child per given day name, in the order given. The root holds the
 * server panel, Watch, Logs and Reports, in that order.
 */
#include "navigation_items.h"

#include "resource_ids.h"
#include "string_table.h"

namespace quorin {

namespace {

NavigationNode Leaf(int textId, const char* english, ItemAction action) {
  return NavigationNode{LoadText(textId, QString::fromLatin1(english)), action, {}};
}

}  // namespace

NavigationNode DayLogNode(const QString& dayName) {
  // The prefix test is case-sensitive, so "log_5" is listed but gets ItemAction::None and does
  // nothing.
  const bool isDay = dayName.startsWith(QLatin1String("Log_"));
  return NavigationNode{dayName, isDay ? ItemAction::DayLog : ItemAction::None, {}};
}

NavigationNode BuildNavigationTree(const QStringList& dayNames) {
  NavigationNode logs = Leaf(ids::kLogsCurrentMonth, "Logs <For Current Month>", ItemAction::RefreshLogDays);
  // Day names are added as given, so duplicates or an unsorted list show up as they are.
  for (const QString& day : dayNames) logs.children.push_back(DayLogNode(day));

  NavigationNode watch = Leaf(ids::kWatch, "Watch", ItemAction::None);
  watch.children = {Leaf(ids::kCurrentUsers, "Current Users", ItemAction::CurrentUsers),
                    Leaf(ids::kLicenseStatus, "License Status", ItemAction::SeatStatus),
                    Leaf(ids::kUsageGraphToday, "License Usage Graph<For Today>", ItemAction::UsageGraphToday)};
  NavigationNode reports = Leaf(ids::kReports, "Reports", ItemAction::None);
  reports.children = {Leaf(ids::kUsage, "Usage", ItemAction::UsageReport),
                      Leaf(ids::kUsageGraphDate, "Usage Graph...", ItemAction::UsageGraphDate)};

  NavigationNode root = Leaf(ids::kLocalhost, "Localhost", ItemAction::None);
  // watch and logs are moved into place because they are not used after this.
  root.children = {Leaf(ids::kServerManagement, "Server Management", ItemAction::ServerPanel), std::move(watch),
                   std::move(logs), std::move(reports)};
  return root;
}

}  // namespace quorin
