/*
 * Reads and writes integers under "Settings/<key>" in the per-user native QSettings store, each
 * call opening its own QSettings object.
 */
#include "watch_settings.h"

#include <QSettings>

namespace quorin {

namespace {
const QString kSection = QStringLiteral("Settings");

QString KeyPath(const QString& key) { return kSection + QLatin1Char('/') + key; }

QSettings Store() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kSettingsOrganisation),
                   QString::fromLatin1(kSettingsApplication));
}
}  // namespace

int ReadSettingsInt(const QString& key, int defaultValue) {
  bool ok = false;
  // toInt fails on stored text such as "abc", so the default comes back rather than 0.
  const int value = Store().value(KeyPath(key), defaultValue).toInt(&ok);
  return ok ? value : defaultValue;
}

void WriteSettingsInt(const QString& key, int value) { Store().setValue(KeyPath(key), value); }

AutoRestartSettings ReadAutoRestartSettings() {
  AutoRestartSettings s;
  s.mode = ReadSettingsInt(QStringLiteral("AutoRestartMode"), 0);
  // Ten minutes when the key is missing or not a number.
  s.minutes = ReadSettingsInt(QStringLiteral("AutoRestartTime"), 10);
  return s;
}

}  // namespace quorin
