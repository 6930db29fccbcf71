// The console's per-user settings: QSettings of the organisation "Brellix"
// and the application "Quorin Watch", section "Settings".
#pragma once

#include <QString>

namespace quorin {

constexpr const char* kSettingsOrganisation = "Brellix";
constexpr const char* kSettingsApplication = "Quorin Watch";

int ReadSettingsInt(const QString& key, int defaultValue);
void WriteSettingsInt(const QString& key, int value);

struct AutoRestartSettings {
  int mode = 0;     // AutoRestartMode: nonzero when on
  int minutes = 10; // AutoRestartTime
};

AutoRestartSettings ReadAutoRestartSettings();

}  // namespace quorin
