#include "log_reader.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "log_names.h"
#include "xml_settings.h"

std::vector<std::string> FolderLogReader::ListFiles(const std::string& pattern) {
  const QString folder = QString::fromStdString(GetLogFolder(false));
  const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  std::vector<std::string> names;
  for (const QString& name :
       dir.entryList(QStringList{QString::fromStdString(pattern)}, QDir::Files | QDir::Readable, QDir::Name))
    names.push_back(name.toStdString());
  return names;
}

bool FolderLogReader::ReadSessionLog(const std::string& fileName, std::vector<SessionLogDay>& days) {
  days.clear();
  CXMLSettings xml;
  if (!xml.SetFile(GetLogFolder(false) + fileName)) return false;
  std::vector<std::string> names;
  xml.GetNodeNames(names);
  for (const std::string& name : names) {
    // A name met twice stands for the same element: its sessions count once.
    if (std::any_of(days.begin(), days.end(), [&](const SessionLogDay& d) { return d.name == name; })) continue;
    SessionLogDay day{name, {}};
    xml.ReadSessions(name, day.sessions);
    days.push_back(std::move(day));
  }
  return true;
}

bool FolderLogReader::ReadUsageLog(const std::string& fileName, const std::string& dayName, UsageLogDay& usage) {
  usage = UsageLogDay{};
  CXMLSettings xml;
  if (!xml.SetFile(GetLogFolder(false) + fileName)) return false;
  xml.GetValue("", "Licences", usage.licences, " ");
  usage.hasDay = xml.ReadUsage(dayName, usage.samples);
  return true;
}
