#include "usage_report.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "durable_file.h"
#include "log_entries.h"
#include "log_names.h"
#include "log_values.h"
#include "seat_protocol.h"
#include "system_time.h"
#include "xml_settings.h"

namespace {

constexpr size_t kPrefixLength = sizeof(kSessionLogPrefix) - 1;

bool IsDigits(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// "SeatWardenLogYYYYMMDD.xml" and nothing else: the pattern of the folder's
// session logs, without the aside copies and journals that share the folder.
bool IsSessionLogName(const char* name) {
  size_t n = std::strlen(name);
  return n == kPrefixLength + 12 && std::strncmp(name, kSessionLogPrefix, kPrefixLength) == 0 &&
         IsDigits(name + kPrefixLength, 8) && std::strcmp(name + kPrefixLength + 8, ".xml") == 0;
}

// YYYYMMDD as one number, which orders like the dates.
int DateKey(int year, int month, int day) { return year * 10000 + month * 100 + day; }

int DateKeyOf(std::time_t t) {
  SystemTime st = ToLocalSystemTime(t);
  return DateKey(st.year, st.month, st.day);
}

int FileDateKey(const std::string& path) {
  const char* digits = path.c_str() + path.size() - 12;  // before ".xml"
  return std::atoi(std::string(digits, 8).c_str());
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The session log's time texts, as ParseSessionTime reads them, with the
// local-time conversion done once per hour of the calendar: a year of logs
// holds millions of times but only thousands of distinct hours.
class SessionTimeReader {
 public:
  std::time_t Read(std::string_view text) {
    int32_t parts[6] = {0, 0, 0, 0, 0, 0};
    size_t start = 0;
    for (int k = 0; k < 6 && start <= text.size(); ++k) {
      size_t colon = text.find(':', start);
      std::string_view piece =
          text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
      parts[k] = ParseLeadingInt(piece);
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    SystemTime st;
    st.year = static_cast<uint16_t>(parts[0]);
    st.month = static_cast<uint16_t>(parts[1]);
    st.day = static_cast<uint16_t>(parts[2]);
    st.hour = static_cast<uint16_t>(parts[4]);
    st.minute = static_cast<uint16_t>(parts[5]);
    if (st.minute >= 60) return FromLocalSystemTime(st);
    uint64_t key = (uint64_t{st.year} << 48) | (uint64_t{st.month} << 32) | (uint64_t{st.day} << 16) | st.hour;
    if (key != lastKey_ || !haveLast_) {
      auto it = hours_.find(key);
      if (it == hours_.end()) {
        SystemTime top = st;
        top.minute = 0;
        SystemTime last = st;
        last.minute = 59;
        std::time_t t0 = FromLocalSystemTime(top);
        // An hour in which the clock jumps is converted minute by minute.
        bool even = FromLocalSystemTime(last) - t0 == 59 * 60;
        it = hours_.emplace(key, even ? t0 : kUneven).first;
      }
      lastKey_ = key;
      lastHour_ = it->second;
      haveLast_ = true;
    }
    if (lastHour_ == kUneven) return FromLocalSystemTime(st);
    return lastHour_ + st.minute * 60;
  }

 private:
  static constexpr std::time_t kUneven = static_cast<std::time_t>(-2);
  std::unordered_map<uint64_t, std::time_t> hours_;
  uint64_t lastKey_ = 0;
  std::time_t lastHour_ = 0;
  bool haveLast_ = false;
};

// The text of an element without a copy when it is one text node (as the
// server writes every value); otherwise gathered into `spare`.
std::string_view TextOf(pugi::xml_node node, std::string& spare) {
  pugi::xml_node only = node.first_child();
  if (!only) return {};
  if (!only.next_sibling() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata))
    return only.value();
  spare = ElementText(node);
  return spare;
}

// One Session element, read as the console's ReadSessions does (child names
// compared without regard to case, the last of a name winning); texts are
// looked at only when the caller needs them.
struct SessionView {
  pugi::xml_node ip, user, stime, etime, reason;

  std::string_view Address() { return ip ? TextOf(ip, spareAddress) : std::string_view(); }
  std::string_view User() { return user ? TextOf(user, spareUser) : std::string_view(); }
  int32_t Reason() {
    if (!reason) return -1;
    std::string spare;
    return ParseLeadingInt(TextOf(reason, spare));
  }
  std::string spareAddress, spareUser;
};

void ReadSession(pugi::xml_node node, SessionView& s) {
  s.ip = s.user = s.stime = s.etime = s.reason = pugi::xml_node();
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    switch (name[0] | 0x20) {
      case 'i':
        if (strcasecmp(name, "IP") == 0) s.ip = child;
        break;
      case 'u':
        if (strcasecmp(name, "USER") == 0) s.user = child;
        break;
      case 's':
        if (strcasecmp(name, "STIME") == 0) s.stime = child;
        break;
      case 'e':
        if (strcasecmp(name, "ETIME") == 0) s.etime = child;
        break;
      case 'r':
        if (strcasecmp(name, "Reason") == 0) s.reason = child;
        break;
      default:
        break;
    }
  }
}

std::time_t ReadTime(SessionTimeReader& reader, pugi::xml_node node) {
  if (!node) return 0;
  std::string spare;
  return reader.Read(TextOf(node, spare));
}

void LowerInto(std::string_view text, std::string& out) {
  out.assign(text.data(), text.size());
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// Whether a log dated after the report's end may hold a session that started
// by `toKey`: a day element named for such a date (or one whose date cannot
// be read) occurs in it. Tags are found in the bytes, as '<' never stands in
// an element's text unescaped.
bool MayHoldEarlierDay(const std::string& bytes, int toKey) {
  static const char kTag[] = "<Log_";
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (true) {
    const void* hit = memmem(p, static_cast<size_t>(end - p), kTag, sizeof kTag - 1);
    if (!hit) return false;
    const char* q = static_cast<const char*>(hit) + sizeof kTag - 1;
    if (end - q < 10 || !IsDigits(q, 4) || q[4] != '_' || !IsDigits(q + 5, 2) || q[7] != '_' ||
        !IsDigits(q + 8, 2))
      return true;
    int key = std::atoi(std::string(q, 4).c_str()) * 10000 + std::atoi(std::string(q + 5, 2).c_str()) * 100 +
              std::atoi(std::string(q + 8, 2).c_str());
    if (key <= toKey) return true;
    p = q;
  }
}

// Loads one session log; false when it cannot be read or parsed.
bool LoadLog(const std::string& path, const std::string& bytes, CXMLSettings& xml) {
  return xml.SetFileBytes(path, bytes);
}

template <typename Visit>
void ForEachSession(const CXMLSettings& xml, Visit&& visit) {
  pugi::xml_node root = xml.Document().document_element();
  SessionView s;
  for (pugi::xml_node day = root.first_child(); day; day = day.next_sibling()) {
    if (day.type() != pugi::node_element) continue;
    for (pugi::xml_node node = day.first_child(); node; node = node.next_sibling()) {
      if (node.type() != pugi::node_element) continue;
      ReadSession(node, s);
      visit(s);
    }
  }
}

bool Report(const ReportProgress& progress, size_t done, size_t total) {
  return !progress || progress(done, total);
}

}  // namespace

std::vector<std::string> ListSessionLogs(const std::string& folder) {
  std::vector<std::string> paths;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return paths;
  while (struct dirent* e = readdir(dir)) {
    if (IsSessionLogName(e->d_name)) paths.push_back(folder + e->d_name);
  }
  closedir(dir);
  std::sort(paths.begin(), paths.end());
  return paths;
}

ReportStatus ComputeUsageReport(const std::string& folder, const std::vector<std::string>& users,
                                std::time_t from, std::time_t to, UsageReport& out,
                                const ReportProgress& progress) {
  out = UsageReport();
  if (users.empty()) return ReportStatus::Ok;

  // Each address once, with the rows that ask for it (a list may name an
  // address twice; each mention gets its row, as the user asked).
  struct Tally {
    UsageData data;
    bool matched = false;
  };
  std::vector<Tally> tallies(users.size());
  std::unordered_map<std::string, std::vector<size_t>> byAddress;
  for (size_t i = 0; i < users.size(); ++i) {
    tallies[i].data.userName = users[i];
    byAddress[Lower(users[i])].push_back(i);
  }

  const int fromKey = DateKeyOf(from);
  const int toKey = DateKeyOf(to);
  std::vector<std::string> paths;
  for (std::string& path : ListSessionLogs(folder)) {
    // A log holds the sessions that ended on its date, so none of an earlier
    // log started in the range.
    if (from <= to && FileDateKey(path) >= fromKey) paths.push_back(std::move(path));
  }

  if (!Report(progress, 0, paths.size())) return ReportStatus::Cancelled;
  SessionTimeReader times;
  std::string bytes;
  std::string key;
  for (size_t f = 0; f < paths.size(); ++f) {
    const std::string& path = paths[f];
    if (!ReadWholeFile(path, bytes)) {
      ++out.filesSkipped;
    } else if (FileDateKey(path) <= toKey || MayHoldEarlierDay(bytes, toKey)) {
      CXMLSettings xml;
      if (!LoadLog(path, bytes, xml)) {
        ++out.filesSkipped;
      } else {
        ++out.filesRead;
        ForEachSession(xml, [&](SessionView& s) {
          std::string_view address = s.Address();
          LowerInto(address, key);
          auto it = byAddress.find(key);
          if (it == byAddress.end()) return;
          std::time_t start = ReadTime(times, s.stime);
          if (start < from || start > to) return;
          const int32_t reason = s.Reason();
          int64_t held = 0;
          if (reason != Failed) held = static_cast<int64_t>(ReadTime(times, s.etime)) - start;
          std::string_view user = s.User();
          size_t bar = user.find('|');
          if (bar != std::string_view::npos) user.remove_prefix(bar + 1);
          for (size_t i : it->second) {
            Tally& t = tallies[i];
            t.matched = true;
            t.data.address.assign(address.data(), address.size());
            t.data.userName.assign(user.data(), user.size());
            ++t.data.attempts;
            if (reason == Failed)
              ++t.data.failures;
            else
              t.data.usage += held;
          }
        });
      }
    }
    if (!Report(progress, f + 1, paths.size())) {
      out = UsageReport();
      return ReportStatus::Cancelled;
    }
  }

  for (Tally& t : tallies) {
    if (!t.matched) continue;
    out.totalAttempts += t.data.attempts;
    out.totalFailures += t.data.failures;
    out.rows.push_back(std::move(t.data));
  }
  return ReportStatus::Ok;
}

ReportStatus CollectLogAddresses(const std::string& folder, bool refusedOnly,
                                 std::vector<std::string>& out, const ReportProgress& progress) {
  out.clear();
  std::vector<std::string> paths = ListSessionLogs(folder);
  std::unordered_map<std::string, bool> seen;
  std::vector<std::string> found;
  std::string bytes;
  std::string key;
  if (!Report(progress, 0, paths.size())) return ReportStatus::Cancelled;
  for (size_t f = 0; f < paths.size(); ++f) {
    CXMLSettings xml;
    if (ReadWholeFile(paths[f], bytes) && LoadLog(paths[f], bytes, xml)) {
      ForEachSession(xml, [&](SessionView& s) {
        if (refusedOnly && s.Reason() != Failed) return;
        std::string_view address = s.Address();
        LowerInto(address, key);
        if (seen.emplace(key, true).second) found.emplace_back(address);
      });
    }
    if (!Report(progress, f + 1, paths.size())) return ReportStatus::Cancelled;
  }
  SortUserList(found);
  out = std::move(found);
  return ReportStatus::Ok;
}

void SortUserList(std::vector<std::string>& users) {
  std::stable_sort(users.begin(), users.end(), [](const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
}

std::vector<std::string> ListingAddresses(const std::string& listing) {
  std::vector<std::string> out;
  for (const ListedRecord& r : ParseListing(listing).records) {
    size_t b = r.address.find_first_not_of(" \t\r\n\f\v");
    size_t e = r.address.find_last_not_of(" \t\r\n\f\v");
    out.push_back(b == std::string::npos ? std::string() : r.address.substr(b, e - b + 1));
  }
  // The console's list shows one empty entry for an empty listing.
  if (out.empty()) out.emplace_back();
  return out;
}
