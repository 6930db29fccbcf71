#include "usage_report.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <array>
#include <cstdint>
#include <ctime>

#include "durable_file.h"
#include "log_entries.h"
#include "log_names.h"
#include "log_values.h"
#include "seat_protocol.h"
#include "system_time.h"
#include "xml_settings.h"

namespace quorin {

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

// The session log's time texts, as ParseSessionTime reads them. The
// system's conversion of a local time is costly (without TZ set it looks at
// the zone file every time), so it runs about once per calendar day: on a day
// whose offset from UTC is the same from a few hours before its midnight to a
// few hours after its end, each minute of the day lies that many minutes
// after its midnight and no other moment shows the same local time. A day
// near a change of offset is converted hour by hour, and an hour in which the
// clock jumps minute by minute, exactly as the system converts each time.
class SessionTimeReader {
 public:
  std::time_t Read(std::string_view text) {
    int32_t parts[6] = {0, 0, 0, 0, 0, 0};
    if (!ReadPlain(text, parts)) SplitSessionTime(text, parts);
    return Convert(SessionTimeFields(parts));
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

  static int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
  }

  struct Day {
    int key = 0;  // DateKey; 0 is no date
    bool uniform = false;
    std::time_t midnight = 0;
    // Days near a change of offset: per hour 0 not yet converted, 1 the
    // hour's start is in `hours`, 2 the clock jumps within the hour.
    uint8_t state[24] = {};
    std::time_t hours[24] = {};
  };

  std::time_t Convert(const SystemTime& st) {
    // Fields outside the calendar are left to the system, which carries them over.
    if (st.month < 1 || st.month > 12 || st.day < 1 || st.day > DaysInMonth(st.year, st.month) ||
        st.hour > 23 || st.minute > 59)
      return FromLocalSystemTime(st);
    const int key = DateKey(st.year, st.month, st.day);
    Day& day = days_[static_cast<unsigned>(key) % kDays];
    if (day.key != key) Prepare(day, key, st);
    if (day.uniform) return day.midnight + st.hour * 3600 + st.minute * 60;
    uint8_t& state = day.state[st.hour];
    if (state == 0) {
      SystemTime top = st;
      top.minute = 0;
      SystemTime last = st;
      last.minute = 59;
      day.hours[st.hour] = FromLocalSystemTime(top);
      state = FromLocalSystemTime(last) - day.hours[st.hour] == 59 * 60 ? 1 : 2;
    }
    if (state == 1) return day.hours[st.hour] + st.minute * 60;
    return FromLocalSystemTime(st);
  }

  static void Prepare(Day& day, int key, const SystemTime& st) {
    day = Day();
    day.key = key;
    SystemTime midnight = st;
    midnight.hour = 0;
    midnight.minute = 0;
    const std::time_t t0 = FromLocalSystemTime(midnight);
    day.midnight = t0;
    struct tm at {};
    if (t0 == static_cast<std::time_t>(-1) || !localtime_r(&t0, &at) || at.tm_year + 1900 != st.year ||
        at.tm_mon + 1 != st.month || at.tm_mday != st.day || at.tm_hour != 0 || at.tm_min != 0 || at.tm_sec != 0)
      return;
    const long offset = at.tm_gmtoff;
    // Offsets change by a few hours at most, and never twice within six.
    static const long kProbes[] = {-4 * 3600, 6 * 3600, 12 * 3600, 18 * 3600, 86399, 28 * 3600};
    for (long probe : kProbes) {
      const std::time_t t = t0 + probe;
      if (!localtime_r(&t, &at) || at.tm_gmtoff != offset) return;
    }
    day.uniform = true;
  }

  static constexpr unsigned kDays = 64;
  std::vector<Day> days_ = std::vector<Day>(kDays);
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
// into `bytes`, which must outlive them.
class LogScanner {
 public:
  // The scan relies on the NUL that ends every std::string's bytes.
  explicit LogScanner(const std::string& bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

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
        if (!Literal("<Session>")) return false;
        if (!ScanSession(sessions.emplace_back())) return false;
      }
    }
  }

 private:
  // The children in the order the server writes them; from the first that
  // differs on, the children are read one by one whatever their order.
  bool ScanSession(SessionTexts& s) {
    int r = Child("<IP>", "</IP>", s.address);
    if (r > 0) r = Child("<USER>", "</USER>", s.user);
    if (r > 0) s.hasStime = (r = Child("<STIME>", "</STIME>", s.stime)) > 0;
    if (r > 0) s.hasEtime = (r = Child("<ETIME>", "</ETIME>", s.etime)) > 0;
    if (r > 0) s.hasReason = (r = Child("<Reason>", "</Reason>", s.reason)) > 0;
    if (r < 0) return false;
    while (true) {
      SkipBlanks();
      if (Literal("</Session>")) return true;
      std::string_view child, text;
      if (!OpenTag(child)) return false;
      const int field = FieldOf(child.data(), child.size());
      if (field < 0 || !Text(text) || !CloseTag(child)) return false;
      SetField(s, field, text);
    }
  }

  // 1 when the child `open` was read into `text`, 0 when the next element
  // is another (nothing taken but blanks), -1 when the log is not in form.
  template <size_t N, size_t M>
  int Child(const char (&open)[N], const char (&close)[M], std::string_view& text) {
    SkipBlanks();
    if (!Literal(open)) return 0;
    return Text(text) && Literal(close) ? 1 : -1;
  }

  // Bytes that end an element's plain text: its close tag, what the
  // document reader would translate (entities, line ends), or a NUL: the end
  // of the bytes, or damage that the document reader stops at.
  static constexpr std::array<bool, 256> kTextStops = [] {
    std::array<bool, 256> stops{};
    stops['<'] = stops['&'] = stops['\r'] = stops['\0'] = true;
    return stops;
  }();

  bool Text(std::string_view& text) {
    const char* q = p_;
    while (!kTextStops[static_cast<unsigned char>(*q)]) ++q;
    if (*q != '<') return false;
    text = std::string_view(p_, static_cast<size_t>(q - p_));
    p_ = q;
    return true;
  }
  void SkipBlanks() {
    while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') ++p_;  // the final NUL stops it
  }
  template <size_t N>
  bool Literal(const char (&text)[N]) {
    if (static_cast<size_t>(end_ - p_) < N - 1 || std::memcmp(p_, text, N - 1) != 0) return false;
    p_ += N - 1;
    return true;
  }
  static bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }
  // "<name>" with a plain name (a digit cannot begin a name).
  bool OpenTag(std::string_view& name) {
    if (p_ >= end_ || *p_ != '<') return false;
    const char* n = p_ + 1;
    if (n >= end_ || !NameStart(*n)) return false;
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

// Addresses compared as whole texts without regard to (ASCII) case, and
// looked up straight from a log's bytes: open addressing in a table kept at
// most half full. Each distinct address gets a number, in order of addition.
class AddressIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t Find(std::string_view address) const {
    if (keys_.empty()) return kNone;
    const uint32_t hash = Hash(address);
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.id == kNone) return kNone;
      if (slot.hash == hash && Same(keys_[slot.id], address)) return slot.id;
    }
  }

  // The number of `address`, which is added when new (`added` tells).
  uint32_t Insert(std::string_view address, bool* added = nullptr) {
    uint32_t id = Find(address);
    if (added) *added = id == kNone;
    if (id != kNone) return id;
    if ((keys_.size() + 1) * 2 > slots_.size()) Grow();
    id = static_cast<uint32_t>(keys_.size());
    keys_.emplace_back(address);
    Place(Slot{Hash(address), id});
    return id;
  }

  size_t size() const { return keys_.size(); }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t id = kNone;
  };

  // Eight bytes at a time, each with its 0x20 bit set, so that both cases of
  // a letter hash alike (so do a few other pairs; Same tells them apart).
  static uint32_t Hash(std::string_view text) {
    constexpr uint64_t kFold = 0x2020202020202020ull;
    uint64_t h = text.size() * 0x9E3779B97F4A7C15ull;
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ (w | kFold)) * 0xbf58476d1ce4e5b9ull;
      h ^= h >> 29;
    }
    if (n > 0) {
      uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = (h ^ (w | kFold)) * 0xbf58476d1ce4e5b9ull;
    }
    h ^= h >> 32;
    h *= 0x94d049bb133111ebull;
    return static_cast<uint32_t>(h >> 32);
  }

  static bool Same(const std::string& key, std::string_view text) {
    if (key.size() != text.size()) return false;
    // An empty view may point nowhere, which memcmp must not be given.
    if (text.empty() || std::memcmp(key.data(), text.data(), text.size()) == 0) return true;
    for (size_t i = 0; i < text.size(); ++i) {
      char a = key[i], b = text[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      if (a != b) return false;
    }
    return true;
  }

  void Place(const Slot& slot) {
    size_t i = slot.hash & (slots_.size() - 1);
    while (slots_[i].id != kNone) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
    for (const Slot& slot : old)
      if (slot.id != kNone) Place(slot);
  }

  std::vector<Slot> slots_;
  std::vector<std::string> keys_;
};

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
  AddressIndex addresses;
  std::vector<uint32_t> firstRow;  // per address number: its first row
  std::vector<uint32_t> nextRow;   // per row: the next row of its address
  std::time_t from = 0, to = 0;
  SessionTimeReader times;

  void Count(uint32_t address, std::string_view text, std::string_view user, int32_t reason, int64_t held) {
    size_t bar = user.find('|');
    if (bar != std::string_view::npos) user.remove_prefix(bar + 1);
    for (uint32_t i = firstRow[address]; i != AddressIndex::kNone; i = nextRow[i]) {
      Tally& t = tallies[i];
      t.matched = true;
      t.data.address.assign(text.data(), text.size());
      t.data.userName.assign(user.data(), user.size());
      ++t.data.attempts;
      if (reason == Failed)
        ++t.data.failures;
      else
        t.data.usage += held;
    }
  }

  void Add(const SessionTexts& s) {
    const uint32_t address = addresses.Find(s.address);
    if (address == AddressIndex::kNone) return;
    std::time_t start = s.hasStime ? times.Read(s.stime) : 0;
    if (start < from || start > to) return;
    const int32_t reason = s.hasReason ? ParseLeadingInt(s.reason) : -1;
    int64_t held = 0;
    if (reason != Failed) held = static_cast<int64_t>(s.hasEtime ? times.Read(s.etime) : 0) - start;
    Count(address, s.address, s.user, reason, held);
  }
};

UsageReportBuilder::UsageReportBuilder(const std::vector<std::string>& users, std::time_t from, std::time_t to)
    : impl_(std::make_unique<Impl>()) {
  impl_->from = from;
  impl_->to = to;
  impl_->tallies.resize(users.size());
  impl_->nextRow.assign(users.size(), AddressIndex::kNone);
  // Each address's rows chained in reverse; their order does not matter.
  for (size_t i = 0; i < users.size(); ++i) {
    impl_->tallies[i].data.userName = users[i];
    const uint32_t address = impl_->addresses.Insert(users[i]);
    if (address == impl_->firstRow.size()) impl_->firstRow.push_back(AddressIndex::kNone);
    impl_->nextRow[i] = impl_->firstRow[address];
    impl_->firstRow[address] = static_cast<uint32_t>(i);
  }
}

UsageReportBuilder::~UsageReportBuilder() = default;

void UsageReportBuilder::Add(const Session& s) {
  const uint32_t address = impl_->addresses.Find(s.address);
  if (address == AddressIndex::kNone || s.start < impl_->from || s.start > impl_->to) return;
  impl_->Count(address, s.address, s.user, s.reason, static_cast<int64_t>(s.end) - s.start);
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

const ReportStatus ReportStatus::Ok{Status::Ok()};
const ReportStatus ReportStatus::Cancelled{Status::Error(ECANCELED, "The report was cancelled")};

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
    if (!ReadWholeFile(path, bytes).ok()) {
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
  AddressIndex seen;
  std::vector<std::string> found;
  std::string bytes;
  std::vector<SessionTexts> scratch;
  if (!Report(progress, 0, paths.size())) return ReportStatus::Cancelled;
  for (size_t f = 0; f < paths.size(); ++f) {
    if (ReadWholeFile(paths[f], bytes).ok()) {
      ForEachSessionOf(paths[f], bytes, scratch, [&](const SessionTexts& s) {
        if (refusedOnly && (!s.hasReason || ParseLeadingInt(s.reason) != Failed)) return;
        bool added = false;
        seen.Insert(s.address, &added);
        if (added) found.emplace_back(s.address);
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

}  // namespace quorin
