// Entry point of the widget tests: a temporary folder for everything the
// console writes, the offscreen platform, and the settings store inside the
// temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include "split_app.h"
#include "temp_env.h"

using namespace quorin;

int main(int argc, char** argv) {
  const QString root = PrepareTestEnvironment();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitApplicationIdentity();
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/xdg"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/xdg"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
