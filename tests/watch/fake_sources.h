// In-memory stand-ins for the console's two sources, the seat server and the
// log folder, so that the document is tested without a server or files.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log_reader.h"
#include "seat_client.h"

namespace quorin {

// Answers each request code with a set reply (the empty text, as for a
// server that cannot be reached, when none is set) and records every request.
class FakeSeatClient : public SeatClient {
 public:
  QString Send(RequestCode code, const QString& argument) override {
    sent.emplace_back(QString::fromStdString(CodeText(code)), argument);
    if (duringSend) duringSend();
    const auto it = replies.find(code);
    return it == replies.end() ? QString() : it->second;
  }

  std::map<RequestCode, QString> replies;
  // Each request as its code letter and argument.
  std::vector<std::pair<QString, QString>> sent;
  std::function<void()> duringSend;  // runs while a request is under way
};

// Session and usage logs by file name; a file set to nullopt exists but
// cannot be read.
class FakeLogReader : public LogReader {
 public:
  std::vector<std::string> ListFiles(const std::string& pattern) override {
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(QString::fromStdString(pattern)));
    std::vector<std::string> names;
    for (const auto& [name, days] : sessionLogs)
      if (re.match(QString::fromStdString(name)).hasMatch()) names.push_back(name);
    return names;
  }
  bool ReadSessionLog(const std::string& fileName, std::vector<SessionLogDay>& days) override {
    days.clear();
    reads.push_back(fileName);
    const auto it = sessionLogs.find(fileName);
    if (it == sessionLogs.end() || !it->second) return false;
    days = *it->second;
    return true;
  }

  bool ReadUsageLog(const std::string& fileName, const std::string& dayName, UsageLogDay& usage) override {
    usage = UsageLogDay{};
    reads.push_back(fileName);
    const auto it = usageLogs.find(fileName);
    if (it == usageLogs.end() || !it->second) return false;
    usage.licences = it->second->licences;
    const auto day = it->second->days.find(dayName);
    usage.hasDay = day != it->second->days.end();
    if (usage.hasDay) usage.samples = day->second;
    return true;
  }

  std::map<std::string, std::optional<std::vector<SessionLogDay>>> sessionLogs;
  struct UsageFile {
    std::string licences;
    std::map<std::string, std::vector<Usage>> days;
  };
  // Usage logs by file name; nullopt for a file that cannot be read.
  std::map<std::string, std::optional<UsageFile>> usageLogs;
  std::vector<std::string> reads;
};

}  // namespace quorin
