#include "report_fixture.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

#include "system_time.h"

namespace quorin {

namespace {

SystemTime Parse(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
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
  SystemTime st = ToLocalSystemTime(FromLocalSystemTime(Parse(text)));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d:%d:%d:%d:%d:%d", st.year, st.month, st.day, st.dayOfWeek, st.hour,
                st.minute);
  return buf;
}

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
  std::ofstream(folder + "/SeatWardenLog" + date + ".xml", std::ios::binary) << SessionLogXml(sessions);
}

}  // namespace quorin
