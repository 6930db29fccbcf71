/*
 * Builds session-log files for report tests and reads them back as a report. Sessions are grouped
 * into day elements by start date, in first-seen order, with their times in the server's
 * colon-separated form. DocumentReport walks every log in a folder. It counts the sessions of
 * files that ReportReadsLog accepts, and gathers the address lists from all loaded files.
 * DescribeReport flattens a result into one comparable string.
 */
#include "report_fixture.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

#include "log_entries.h"
#include "system_time.h"
#include "xml_settings.h"

namespace quorin {

namespace {

SystemTime Parse(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Fields that are missing keep their zero, so "YYYY-MM-DD HH:MM" gets second 0.
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  SystemTime st;
  st.year = static_cast<uint16_t>(y);
  st.month = static_cast<uint16_t>(mo);
  st.day = static_cast<uint16_t>(d);
  st.hour = static_cast<uint16_t>(h);
  st.minute = static_cast<uint16_t>(mi);
  st.second = static_cast<uint16_t>(s);
  return st;
}

std::string LogTime(const std::string& text) {
  // The round trip through a time value fills dayOfWeek, which the log format includes.
  SystemTime st = ToLocalSystemTime(FromLocalSystemTime(Parse(text)));
  char buf[64];
  // Unpadded year:month:day:weekday:hour:minute, with no seconds, e.g. 2024:1:15:1:9:0 for a
  // Monday 09:00.
  std::snprintf(buf, sizeof buf, "%d:%d:%d:%d:%d:%d", st.year, st.month, st.day, st.dayOfWeek, st.hour,
                st.minute);
  return buf;
}

// Only <, & and > are replaced, which is enough for element text; quotes are kept as they are.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '&') out += "&amp;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

}  // namespace

long LocalTime(const std::string& text) { return static_cast<long>(FromLocalSystemTime(Parse(text))); }

std::string SessionLogXml(const std::vector<LoggedSession>& sessions) {
  // The map holds each day's sessions, and the vector keeps the order days first appear, since map
  // iteration would sort them.
  std::vector<std::string> order;
  std::map<std::string, std::string> days;
  for (const LoggedSession& s : sessions) {
    SystemTime st = Parse(s.start);
    char day[32];
    std::snprintf(day, sizeof day, "Log_%04d_%02d_%02d", st.year, st.month, st.day);
    if (!days.count(day)) order.push_back(day);
    days[day] += "<Session><IP>" + Escape(s.address) + "</IP><USER>" + Escape(s.user) + "</USER><STIME>" +
                 LogTime(s.start) + "</STIME><ETIME>" + LogTime(s.end) + "</ETIME><Reason>" +
                 std::to_string(s.reason) + "</Reason></Session>";
  }
  std::string xml = "<IPLog>";
  for (const std::string& day : order) xml += "<" + day + ">" + days[day] + "</" + day + ">";
  return xml + "</IPLog>";
}

void WriteSessionLog(const std::string& folder, const std::string& date,
                     const std::vector<LoggedSession>& sessions) {
  // Binary mode keeps the bytes exactly as built, with no newline translation.
  std::ofstream(folder + "/SeatWardenLog" + date + ".xml", std::ios::binary) << SessionLogXml(sessions);
}

UsageReport DocumentReport(const std::string& folder, const std::vector<std::string>& users, std::time_t from,
                           std::time_t to, std::vector<std::string>* all, std::vector<std::string>* failed) {
  UsageReport out;
  UsageReportBuilder builder(users, from, to);
  // Compares byte by byte, ignoring ASCII case, so note keeps only the first spelling of an
  // address.
  auto sameText = [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  auto note = [&](std::vector<std::string>& list, const std::string& address) {
    for (const std::string& known : list)
      if (sameText(known, address)) return;
    list.push_back(address);
  };
  all->clear();
  failed->clear();
  for (const std::string& path : ListSessionLogs(folder)) {
    CXMLSettings xml;
    const bool loaded = xml.SetFile(path);
    const bool counted = ReportReadsLog(path, from, to);
    // Only files in the report's range count as read or skipped, but every loaded file still feeds
    // the all and failed lists.
    if (counted) ++(loaded ? out.filesRead : out.filesSkipped);
    if (!loaded) continue;
    for (pugi::xml_node day = xml.Document().document_element().first_child(); day; day = day.next_sibling())
      for (pugi::xml_node node = day.first_child(); day.type() == pugi::node_element && node;
           node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        const Session s = ReadSessionElement(node);
        if (counted) builder.Add(s);
        note(*all, s.address);
        if (s.reason == static_cast<int32_t>(SessionStatus::Failed)) note(*failed, s.address);
      }
  }
  builder.Finish(out);
  SortUserList(*all);
  SortUserList(*failed);
  return out;
}

std::string DescribeReport(const UsageReport& r) {
  std::string text = "read " + std::to_string(r.filesRead) + " skipped " + std::to_string(r.filesSkipped) +
                     " totals " + std::to_string(r.totalAttempts) + "/" + std::to_string(r.totalFailures);
  for (const UsageData& d : r.rows)
    text += "\n[" + d.address + "] [" + d.userName + "] " + std::to_string(d.usage) + " " +
            std::to_string(d.attempts) + " " + std::to_string(d.failures);
  return text;
}

}  // namespace quorin
