// A temporary folder for one test program, and the environment that keeps
// every file the console writes or reads inside it.
#pragma once

#include <QDateTime>
#include <QString>

namespace quorin {

// Creates the folder (once) and points SystemDrive, QUORIN_LOG_DIR,
// QUORIN_CONFIG_DIR, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and HOME into it. Call before the
// application object exists.
QString PrepareTestEnvironment();

// Writes `text` to `path` (creating folders); false on failure.
bool WriteTextFile(const QString& path, const QByteArray& text);

// The log folder the console reads (QUORIN_LOG_DIR, trailing '/').
QString TestLogFolder();

// `t` as a session log writes its start and end times
// ("year:month:day:weekday:hour:minute", Sunday 0), for log fixtures.
QString SessionTimeText(const QDateTime& t);

}  // namespace quorin
