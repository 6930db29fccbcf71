#include "usage_report.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// The session log's time texts, as ParseSessionTime reads them, with the
// local-time conversion done once per hour of the calendar: a year of logs
// holds millions of times but only thousands of distinct hours.
class SessionTimeReader {
 public:
  std::time_t Read(std::string_view text) {
    int32_t parts[6] = {0, 0, 0, 0, 0, 0};
    if (!ReadPlain(text, parts)) SplitSessionTime(text, parts);
    return Convert(parts);
  }

 private:
  // Six fields of plain digits, as the server writes them.
  static bool ReadPlain(std::string_view text, int32_t* parts) {
    int k = 0, digits = 0;
    int32_t value = 0;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        if (++digits > 9) return false;
        value = value * 10 + (c - '0');
      } else if (c == ':' && digits > 0 && k < 5) {
        parts[k++] = value;
        value = 0;
        digits = 0;
      } else {
        return false;
      }
    }
    if (k != 5 || digits == 0) return false;
    parts[5] = value;
    return true;
  }

  std::time_t Convert(const int32_t* parts) {
    const SystemTime st = SessionTimeFields(parts);
    if (st.minute >= 60) return FromLocalSystemTime(st);
    const uint64_t key =
        (uint64_t{st.year} << 48) | (uint64_t{st.month} << 32) | (uint64_t{st.day} << 16) | st.hour;
    Slot& slot = slots_[(key ^ (key >> 16) ^ (key >> 32)) % kSlots];
    if (!slot.used || slot.key != key) {
      SystemTime top = st;
      top.minute = 0;
      SystemTime last = st;
      last.minute = 59;
      std::time_t t0 = FromLocalSystemTime(top);
      // An hour in which the clock jumps is converted minute by minute.
      bool even = FromLocalSystemTime(last) - t0 == 59 * 60;
      slot = Slot{key, even ? t0 : kUneven, true};
    }
    if (slot.hour == kUneven) return FromLocalSystemTime(st);
    return slot.hour + st.minute * 60;
  }

  static constexpr std::time_t kUneven = static_cast<std::time_t>(-2);
  static constexpr size_t kSlots = 1021;
  struct Slot {
    uint64_t key = 0;
    std::time_t hour = 0;
    bool used = false;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

// The texts of one Session element, as the console's ReadSessions reads
// them: child names compared without regard to case, the last of a name
// winning, a missing child read as empty. Views point into the document or
// the file's bytes, or into `spare` when a text had to be gathered.
struct SessionTexts {
  std::string_view address, user, stime, etime, reason;
  bool hasStime = false, hasEtime = false, hasReason = false;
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

// Which field a child name stands for: 0 IP, 1 USER, 2 STIME, 3 ETIME,
// 4 Reason, -1 none.
int FieldOf(const char* name, size_t length) {
  auto is = [&](const char* field) {
    const size_t n = std::char_traits<char>::length(field);
    return n == length && (std::memcmp(name, field, n) == 0 || strncasecmp(name, field, length) == 0);
  };
  switch (name[0] | 0x20) {
    case 'i': return is("IP") ? 0 : -1;
    case 'u': return is("USER") ? 1 : -1;
    case 's': return is("STIME") ? 2 : -1;
    case 'e': return is("ETIME") ? 3 : -1;
    case 'r': return is("Reason") ? 4 : -1;
    default: return -1;
  }
}

void SetField(SessionTexts& s, int field, std::string_view text) {
  switch (field) {
    case 0: s.address = text; break;
    case 1: s.user = text; break;
    case 2: s.stime = text; s.hasStime = true; break;
    case 3: s.etime = text; s.hasEtime = true; break;
    case 4: s.reason = text; s.hasReason = true; break;
    default: break;
  }
}

void Clear(SessionTexts& s) {
  s.address = s.user = s.stime = s.etime = s.reason = {};
  s.hasStime = s.hasEtime = s.hasReason = false;
}

// Every Session of a loaded document, day element by day element.
template <typename Visit>
void ForEachSession(const CXMLSettings& xml, Visit&& visit) {
  pugi::xml_node root = xml.Document().document_element();
  SessionTexts s;
  std::string spare[5];
  for (pugi::xml_node day = root.first_child(); day; day = day.next_sibling()) {
    if (day.type() != pugi::node_element) continue;
    for (pugi::xml_node node = day.first_child(); node; node = node.next_sibling()) {
      if (node.type() != pugi::node_element) continue;
      Clear(s);
      for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        int field = FieldOf(child.name(), std::strlen(child.name()));
        if (field >= 0) SetField(s, field, TextOf(child, spare[field]));
      }
      visit(s);
    }
  }
}

// Reads a session log in the one form the seat server writes it, straight
// from its bytes: <IPLog>, day elements, Session elements whose children
// hold plain text, blanks allowed between elements. Anything else (an
// entity, a comment, an attribute, an unknown child, a torn end) makes it
// give up, and the caller loads the document instead. `sessions` gets views
// into `bytes`.
class LogScanner {
 public:
  LogScanner(const std::string& bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool Scan(std::vector<SessionTexts>& sessions) {
    sessions.clear();
    SkipBlanks();
    if (!Literal("<IPLog>")) return false;
    while (true) {
      SkipBlanks();
      if (Literal("</IPLog>")) {
        SkipBlanks();
        return p_ == end_;
      }
      std::string_view day;
      if (!OpenTag(day)) return false;
      while (true) {
        SkipBlanks();
        if (CloseTag(day)) break;
        std::string_view name;
        if (!OpenTag(name) || name != "Session") return false;
        sessions.emplace_back();
        SessionTexts& s = sessions.back();
        while (true) {
          SkipBlanks();
          if (CloseTag("Session")) break;
          std::string_view child;
          if (!OpenTag(child)) return false;
          int field = FieldOf(child.data(), child.size());
          if (field < 0) return false;
          const char* text = p_;
          const void* lt = std::memchr(p_, '<', static_cast<size_t>(end_ - p_));
          if (!lt) return false;
          p_ = static_cast<const char*>(lt);
          const size_t length = static_cast<size_t>(p_ - text);
          // Entities and line ends would need the reader's translation.
          if (std::memchr(text, '&', length) || std::memchr(text, '\r', length)) return false;
          SetField(s, field, std::string_view(text, length));
          if (!CloseTag(child)) return false;
        }
      }
    }
  }

 private:
  void SkipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool Literal(std::string_view text) {
    if (static_cast<size_t>(end_ - p_) < text.size() || std::memcmp(p_, text.data(), text.size()) != 0)
      return false;
    p_ += text.size();
    return true;
  }
  static bool NameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }
  // "<name>" with a plain name.
  bool OpenTag(std::string_view& name) {
    if (p_ >= end_ || *p_ != '<') return false;
    const char* n = p_ + 1;
    const char* q = n;
    while (q < end_ && NameChar(*q)) ++q;
    if (q == n || q >= end_ || *q != '>') return false;
    name = std::string_view(n, static_cast<size_t>(q - n));
    p_ = q + 1;
    return true;
  }
  bool CloseTag(std::string_view name) {
    size_t need = name.size() + 3;
    if (static_cast<size_t>(end_ - p_) < need || p_[0] != '<' || p_[1] != '/' ||
        std::memcmp(p_ + 2, name.data(), name.size()) != 0 || p_[need - 1] != '>')
      return false;
    p_ += need;
    return true;
  }

  const char* p_;
  const char* end_;
};

// Addresses as keys, compared and hashed without regard to (ASCII) case, so
// that a session's address is looked up without a copy.
struct CaselessHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const {
    uint64_t h = 1469598103934665603ull;
    for (char c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
};
struct CaselessEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
  }
};
template <typename Value>
using CaselessMap = std::unordered_map<std::string, Value, CaselessHash, CaselessEqual>;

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

// Every session of one log's bytes: scanned directly when the log is in
// the server's form, else through the loaded document. False when the log
// cannot be parsed at all.
template <typename Visit>
bool ForEachSessionOf(const std::string& path, const std::string& bytes, std::vector<SessionTexts>& scratch,
                      Visit&& visit) {
  if (LogScanner(bytes).Scan(scratch)) {
    for (SessionTexts& s : scratch) visit(s);
    return true;
  }
  CXMLSettings xml;
  if (!xml.SetFileBytes(path, bytes)) return false;
  ForEachSession(xml, visit);
  return true;
}

bool Report(const ReportProgress& progress, size_t done, size_t total) {
  return !progress || progress(done, total);
}

}  // namespace

// The tallies of one report: each asked address once, with the rows that
// ask for it (a list may name an address twice; each mention gets its row).
struct UsageReportBuilder::Impl {
  struct Tally {
    UsageData data;
    bool matched = false;
  };
  std::vector<Tally> tallies;
  CaselessMap<std::vector<size_t>> byAddress;
  std::time_t from = 0, to = 0;
  SessionTimeReader times;

  const std::vector<size_t>* Match(std::string_view address) {
    auto it = byAddress.find(address);
    return it == byAddress.end() ? nullptr : &it->second;
  }

  void Count(const std::vector<size_t>& rows, std::string_view address, std::string_view user, int32_t reason,
             int64_t held) {
    size_t bar = user.find('|');
    if (bar != std::string_view::npos) user.remove_prefix(bar + 1);
    for (size_t i : rows) {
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
  }

  void Add(const SessionTexts& s) {
    const std::vector<size_t>* rows = Match(s.address);
    if (!rows) return;
    std::time_t start = s.hasStime ? times.Read(s.stime) : 0;
    if (start < from || start > to) return;
    const int32_t reason = s.hasReason ? ParseLeadingInt(s.reason) : -1;
    int64_t held = 0;
    if (reason != Failed) held = static_cast<int64_t>(s.hasEtime ? times.Read(s.etime) : 0) - start;
    Count(*rows, s.address, s.user, reason, held);
  }
};

UsageReportBuilder::UsageReportBuilder(const std::vector<std::string>& users, std::time_t from, std::time_t to)
    : impl_(std::make_unique<Impl>()) {
  impl_->from = from;
  impl_->to = to;
  impl_->tallies.resize(users.size());
  for (size_t i = 0; i < users.size(); ++i) {
    impl_->tallies[i].data.userName = users[i];
    impl_->byAddress[users[i]].push_back(i);
  }
}

UsageReportBuilder::~UsageReportBuilder() = default;

void UsageReportBuilder::Add(const Session& s) {
  const std::vector<size_t>* rows = impl_->Match(s.address);
  if (!rows || s.start < impl_->from || s.start > impl_->to) return;
  impl_->Count(*rows, s.address, s.user, s.reason, static_cast<int64_t>(s.end) - s.start);
}

void UsageReportBuilder::Finish(UsageReport& out) {
  out.rows.clear();
  out.totalAttempts = out.totalFailures = 0;
  for (Impl::Tally& t : impl_->tallies) {
    if (!t.matched) continue;
    out.totalAttempts += t.data.attempts;
    out.totalFailures += t.data.failures;
    out.rows.push_back(std::move(t.data));
  }
  impl_->tallies.clear();
}

bool ReportReadsLog(const std::string& fileName, std::time_t from, std::time_t to) {
  size_t slash = fileName.rfind('/');
  const char* name = fileName.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  // A log holds the sessions that ended on its date, so none of an earlier
  // log started in the range.
  return from <= to && IsSessionLogName(name) && FileDateKey(fileName) >= DateKeyOf(from);
}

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
  UsageReportBuilder builder(users, from, to);

  const int toKey = DateKeyOf(to);
  std::vector<std::string> paths;
  for (std::string& path : ListSessionLogs(folder))
    if (ReportReadsLog(path, from, to)) paths.push_back(std::move(path));

  if (!Report(progress, 0, paths.size())) return ReportStatus::Cancelled;
  std::string bytes;
  std::vector<SessionTexts> scratch;
  for (size_t f = 0; f < paths.size(); ++f) {
    const std::string& path = paths[f];
    if (!ReadWholeFile(path, bytes)) {
      ++out.filesSkipped;
    } else if (FileDateKey(path) <= toKey || MayHoldEarlierDay(bytes, toKey)) {
      if (ForEachSessionOf(path, bytes, scratch, [&](const SessionTexts& s) { builder.impl_->Add(s); }))
        ++out.filesRead;
      else
        ++out.filesSkipped;
    }
    if (!Report(progress, f + 1, paths.size())) {
      out = UsageReport();
      return ReportStatus::Cancelled;
    }
  }
  builder.Finish(out);
  return ReportStatus::Ok;
}

ReportStatus CollectLogAddresses(const std::string& folder, bool refusedOnly,
                                 std::vector<std::string>& out, const ReportProgress& progress) {
  out.clear();
  std::vector<std::string> paths = ListSessionLogs(folder);
  CaselessMap<bool> seen;
  std::vector<std::string> found;
  std::string bytes;
  std::vector<SessionTexts> scratch;
  if (!Report(progress, 0, paths.size())) return ReportStatus::Cancelled;
  for (size_t f = 0; f < paths.size(); ++f) {
    if (ReadWholeFile(paths[f], bytes)) {
      ForEachSessionOf(paths[f], bytes, scratch, [&](const SessionTexts& s) {
        if (refusedOnly && (!s.hasReason || ParseLeadingInt(s.reason) != Failed)) return;
        if (seen.find(s.address) != seen.end()) return;
        seen.emplace(std::string(s.address), true);
        found.emplace_back(s.address);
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
