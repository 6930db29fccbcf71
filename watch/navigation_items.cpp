#include "navigation_items.h"

#include "resource_ids.h"
#include "string_table.h"

std::vector<ItemAction> ActionsForItem(const QString& label) {
  struct Rule {
    bool matches;
    ItemAction action;
  };
  // Every rule whose test matches is carried out, in this order.
  const Rule rules[] = {
      {label == LoadText(ids::kCurrentUsers, QStringLiteral("Current Users")), ItemAction::CurrentUsers},
      {label == LoadText(ids::kServerManagement, QStringLiteral("Server Management")),
       ItemAction::ServerPanel},
      {label.left(4) == QLatin1String("Log_"), ItemAction::DayLog},
      {label == LoadText(ids::kLogsCurrentMonth, QStringLiteral("Logs <For Current Month>")),
       ItemAction::RefreshLogDays},
      {label == LoadText(ids::kUsageGraphDate, QStringLiteral("Usage Graph...")), ItemAction::UsageGraphDate},
      {label == LoadText(ids::kUsage, QStringLiteral("Usage")), ItemAction::UsageReport},
      {label == LoadText(ids::kLicenseStatus, QStringLiteral("License Status")), ItemAction::SeatStatus},
      {label == LoadText(ids::kUsageGraphToday, QStringLiteral("License Usage Graph<For Today>")),
       ItemAction::UsageGraphToday},
  };
  std::vector<ItemAction> actions;
  for (const Rule& r : rules)
    if (r.matches) actions.push_back(r.action);
  return actions;
}

NavigationNode BuildNavigationTree(const QStringList& dayNames) {
  NavigationNode logs{LoadText(ids::kLogsCurrentMonth, QStringLiteral("Logs <For Current Month>")), {}};
  for (const QString& day : dayNames) logs.children.push_back({day, {}});

  NavigationNode watch{LoadText(ids::kWatch, QStringLiteral("Watch")),
                       {{LoadText(ids::kCurrentUsers, QStringLiteral("Current Users")), {}},
                        {LoadText(ids::kLicenseStatus, QStringLiteral("License Status")), {}},
                        {LoadText(ids::kUsageGraphToday, QStringLiteral("License Usage Graph<For Today>")), {}}}};
  NavigationNode reports{LoadText(ids::kReports, QStringLiteral("Reports")),
                         {{LoadText(ids::kUsage, QStringLiteral("Usage")), {}},
                          {LoadText(ids::kUsageGraphDate, QStringLiteral("Usage Graph...")), {}}}};
  return NavigationNode{LoadText(ids::kLocalhost, QStringLiteral("Localhost")),
                        {{LoadText(ids::kServerManagement, QStringLiteral("Server Management")), {}},
                         std::move(watch),
                         std::move(logs),
                         std::move(reports)}};
}
