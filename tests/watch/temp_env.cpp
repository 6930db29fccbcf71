/*
 * Keeps one temporary folder per test program and points the console's environment variables into
 * it, so that logs, configuration and settings are all read and written there.
 * PrepareTestEnvironment must run before the application object exists, because it sets the
 * variables the application reads. The other helpers write fixture files and format session times.
 */
#include "temp_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace quorin {

namespace {
// The function-local static creates the folder on the first call and keeps it for the whole
// program; a QTemporaryDir removes its folder when it is destroyed at exit.
QTemporaryDir& Folder() {
  static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorinwatch-test-XXXXXX"));
  return dir;
}
}  // namespace

QString PrepareTestEnvironment() {
  const QString root = Folder().path();
  const QString logs = root + QStringLiteral("/Logs/");
  const QString config = root + QStringLiteral("/config");
  const QString xdg = root + QStringLiteral("/xdg");
  const QString runtime = root + QStringLiteral("/runtime");
  QDir().mkpath(runtime);
  // Qt expects XDG_RUNTIME_DIR to be readable, writable and searchable by its owner only, and
  // warns about other permissions.
  QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit().constData(), 1);
  QDir().mkpath(logs);
  QDir().mkpath(config);
  QDir().mkpath(xdg);
  setenv("SystemDrive", root.toLocal8Bit().constData(), 1);
  setenv("QUORIN_LOG_DIR", logs.toLocal8Bit().constData(), 1);
  setenv("QUORIN_CONFIG_DIR", config.toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", xdg.toLocal8Bit().constData(), 1);
  setenv("HOME", root.toLocal8Bit().constData(), 1);
  return root;
}

QString TestLogFolder() { return QString::fromLocal8Bit(std::getenv("QUORIN_LOG_DIR")); }

bool WriteTextFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // A short write counts as a failure, as does a file that cannot be opened.
  return f.write(text) == text.size();
}

// QDate numbers weekdays from Monday 1 to Sunday 7, so % 7 turns Sunday into 0. Fields are not
// padded, so a Sunday at 9:05 ends in ":0:9:5".
QString SessionTimeText(const QDateTime& t) {
  return QStringLiteral("%1:%2:%3:%4:%5:%6")
      .arg(t.date().year())
      .arg(t.date().month())
      .arg(t.date().day())
      .arg(t.date().dayOfWeek() % 7)
      .arg(t.time().hour())
      .arg(t.time().minute());
}

}  // namespace quorin
