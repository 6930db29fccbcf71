#include "month_log_days.h"

#include <QDir>
#include <QFileInfo>

#include "log_names.h"
#include "system_time.h"
#include "xml_settings.h"

LogMonth LogMonthAt(std::time_t now) {
  const SystemTime local = ToLocalSystemTime(now);
  return LogMonth{local.year, local.month};
}

LogMonth CurrentLogMonth() { return LogMonthAt(std::time(nullptr)); }

void MergeDayNames(QStringList& list, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    const QString name = QString::fromStdString(n);
    if (!list.contains(name, Qt::CaseInsensitive)) list.append(name);
  }
}

int ListMonthLogDays(QStringList& list, LogMonth month) {
  const QString folder = QString::fromStdString(GetLogFolder(false));
  const QString pattern = QString::fromStdString(GetSessionLogName(month.year, month.month, 0));
  QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  const QFileInfoList files =
      dir.entryInfoList(QStringList{pattern}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo& file : files) {
    CXMLSettings xml;
    if (!xml.SetFile(file.filePath().toStdString())) continue;
    std::vector<std::string> names;
    xml.GetNodeNames(names);
    MergeDayNames(list, names);
  }
  return static_cast<int>(list.size());
}

int ListMonthLogDays(QStringList& list) { return ListMonthLogDays(list, CurrentLogMonth()); }
