/*
 * Builds and reads the journal as tab-separated text lines. The Append helpers and CommitLine
 * produce a batch's bytes. ParseRegistryJournal splits each line with SplitTabs and reads it with
 * ReadBatchLine into a PendingBatch, which it applies only when CommittedSequence accepts the
 * commit line that follows. RegistryJournal collects lines in batch_ between turns, appends them
 * with Commit at the file's current end, and replaces the whole file through Rewrite. sequence_,
 * confirmable_ and pendingConfirm_ tie batches to the "D" lines that later confirm them;
 * needsSnapshot_ makes every Commit fail until a Rewrite succeeds.
 */
#include "registry_journal.h"

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checksum.h"
#include "diag_log.h"
#include "durable_file.h"
#include "log_names.h"
#include "paths.h"
#include "system_time.h"

namespace quorin {

namespace {

// The parser compares the file's first bytes with this text, without its terminating zero.
constexpr char kHeader[] = "QuorinRegistryJournal 1\n";
constexpr mode_t kJournalMode = 0600;  // workstation and user names: owner only

// Texts are kept on one line: "%", tab, control bytes and DEL become %XX.
void AppendEscaped(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    // Example: "a%b" becomes "a%25b" and a tab becomes "%09", so no field can hold the tab that
    // separates fields. Bytes from 0x80 up pass unchanged.
    if (c < 0x20 || c == 0x7f || c == '%') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // A "%" needs two more bytes. For "ab%4" (size 4, i 2), i + 2 is 4, so the text is refused.
    if (i + 2 >= in.size()) return false;
    // Only uppercase hex digits are accepted, which is what AppendEscaped writes.
    auto val = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = val(in[i + 1]), lo = val(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

void AppendTime(std::string& out, const SystemTime& t) {
  char buf[96];
  // Eight comma-separated decimal fields, in the order ParseTime reads them back.
  std::snprintf(buf, sizeof buf, "%u,%u,%u,%u,%u,%u,%u,%u", t.year, t.month, t.dayOfWeek, t.day,
                t.hour, t.minute, t.second, t.milliseconds);
  out += buf;
}

bool ParseTime(std::string_view text, SystemTime& t) {
  uint16_t v[8];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 8; ++i) {
    if (i > 0) {
      if (p == end || *p != ',') return false;
      ++p;
    }
    // from_chars into uint16_t refuses a value above 65535, a sign or a missing digit, and any of
    // these fails the whole time. Text after the eighth field is refused below.
    auto [next, ec] = std::from_chars(p, end, v[i]);
    if (ec != std::errc() || next == p) return false;
    p = next;
  }
  if (p != end) return false;
  t.year = v[0];
  t.month = v[1];
  t.dayOfWeek = v[2];
  t.day = v[3];
  t.hour = v[4];
  t.minute = v[5];
  t.second = v[6];
  t.milliseconds = v[7];
  return true;
}

bool ParseInt(std::string_view text, int64_t& value) {
  // At most 20 characters, enough for a sign and the 19 digits of any int64_t. from_chars reports
  // overflow as an error, and a trailing byte leaves next short of the end.
  if (text.empty() || text.size() > 20) return false;
  auto [next, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && next == text.data() + text.size();
}

// Fields of a record: address, count, status, start, end, name.
void AppendRecord(std::string& out, const SessionRecord& r) {
  // Only the two texts are escaped; the numbers and times hold no tab or newline.
  AppendEscaped(out, r.address);
  out += '\t';
  out += std::to_string(r.count);
  out += '\t';
  out += std::to_string(r.status);
  out += '\t';
  AppendTime(out, r.startTime);
  out += '\t';
  AppendTime(out, r.endTime);
  out += '\t';
  AppendEscaped(out, r.name);
}

bool ParseRecord(const std::vector<std::string_view>& f, size_t at, SessionRecord& r) {
  // The record must be exactly the last six fields. For a "P" or "L" line `at` is 2, so the line
  // has 8 fields.
  if (f.size() != at + 6) return false;
  int64_t count = 0, status = 0;
  if (!Unescape(f[at], r.address) || r.address.empty() || r.address.size() > kMaxAddressLength)
    return false;
  // count is parsed as int64_t first so the range check runs before narrowing to int32_t.
  if (!ParseInt(f[at + 1], count) || count < INT32_MIN || count > INT32_MAX) return false;
  // status may be 0 up to Failed. ReadBatchLine further limits a "P" holder to Terminated.
  if (!ParseInt(f[at + 2], status) || status < 0 || status > Failed) return false;
  if (!ParseTime(f[at + 3], r.startTime) || !ParseTime(f[at + 4], r.endTime)) return false;
  if (!Unescape(f[at + 5], r.name) || r.name.size() > kMaxNameLength) return false;
  r.count = static_cast<int32_t>(count);
  r.status = static_cast<uint8_t>(status);
  return true;
}

void SplitTabs(std::string_view line, std::vector<std::string_view>& f) {
  f.clear();
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // Every line yields at least one field, even an empty one, so callers may read f[0]. "a\t\tb"
    // gives "a", "", "b".
    f.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return;
    start = tab + 1;
  }
}

// An "L" line is the kind, the entry's time and the six record fields: 8 fields, as ReadBatchLine
// expects.
void AppendSessionLine(std::string& out, const SessionRecord& record, const SystemTime& at) {
  out += "L\t";
  AppendTime(out, at);
  out += '\t';
  AppendRecord(out, record);
  out += '\n';
}

// A "U" line has 4 fields: kind, time, capacity and seats in use.
void AppendUsageLine(std::string& out, int32_t capacity, int32_t inUse, const SystemTime& at) {
  out += "U\t";
  AppendTime(out, at);
  out += '\t';
  out += std::to_string(capacity);
  out += '\t';
  out += std::to_string(inUse);
  out += '\n';
}

// The checksum covers exactly the bytes passed in, not the commit line itself. It is printed as 16
// hex digits, which CommittedSequence reads back in base 16.
std::string CommitLine(uint64_t sequence, const std::string& batch) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "C\t%" PRIu64 "\t%016" PRIx64 "\n", sequence,
                Fnv1a64(batch.data(), batch.size()));
  return buf;
}

}  // namespace

namespace {

// A batch read up to its commit line.
struct PendingBatch {
  std::vector<std::pair<bool, JournalHolder>> changes;  // true: put, false: remove
  std::vector<JournalLogEntry> entries;
  // The highest sequence named by the batch's "D" lines; a lower one read later does not lower it.
  uint64_t confirms = 0;
};

// Reads one P, X, L, U or D line into the open batch; false when it does
// not parse.
bool ReadBatchLine(const std::vector<std::string_view>& f, PendingBatch& batch) {
  const std::string_view kind = f[0];
  bool ok = false;
  // The field count is checked together with the kind. A line of a known kind with the wrong
  // number of fields, or of an unknown kind, counts as unreadable.
  if (kind == "P" && f.size() == 8) {
    JournalHolder h;
    int64_t ms = 0;
    ok = ParseInt(f[1], ms) && ParseRecord(f, 2, h.record) && h.record.status <= Terminated;
    h.lastActiveMs = ms;
    if (ok) batch.changes.emplace_back(true, std::move(h));
  } else if (kind == "X" && f.size() == 2) {
    JournalHolder h;
    ok = Unescape(f[1], h.record.address);
    if (ok) batch.changes.emplace_back(false, std::move(h));
  } else if (kind == "L" && f.size() == 8) {
    JournalLogEntry e;
    ok = ParseTime(f[1], e.at) && ParseRecord(f, 2, e.record);
    if (ok) batch.entries.push_back(std::move(e));
  } else if (kind == "U" && f.size() == 4) {
    JournalLogEntry e;
    e.isSession = false;
    int64_t cap = 0, use = 0;
    ok = ParseTime(f[1], e.at) && ParseInt(f[2], cap) && ParseInt(f[3], use) &&
         cap >= INT32_MIN && cap <= INT32_MAX && use >= INT32_MIN && use <= INT32_MAX;
    e.capacity = static_cast<int32_t>(cap);
    e.inUse = static_cast<int32_t>(use);
    if (ok) batch.entries.push_back(std::move(e));
  } else if (kind == "D" && f.size() == 2) {
    int64_t seq = 0;
    // A "D" line must name a positive sequence.
    ok = ParseInt(f[1], seq) && seq > 0;
    if (ok && static_cast<uint64_t>(seq) > batch.confirms) batch.confirms = static_cast<uint64_t>(seq);
  }
  return ok;
}

// The sequence number of commit line `f` when it closes `batch` (the bytes
// of the batch's other lines) after `lastSequence`; 0 when it does not.
uint64_t CommittedSequence(const std::vector<std::string_view>& f, std::string_view batch,
                           uint64_t lastSequence) {
  int64_t seq = 0;
  uint64_t sum = 0;
  // The commit is accepted only with exactly 3 fields, a positive sequence above the previous
  // commit's, and a checksum equal to the Fnv1a64 of the batch's bytes. Any mismatch gives 0,
  // which the parser treats as damage.
  if (f.size() != 3 || !ParseInt(f[1], seq) || seq <= 0 ||
      std::from_chars(f[2].data(), f[2].data() + f[2].size(), sum, 16).ec != std::errc() ||
      sum != Fnv1a64(batch.data(), batch.size()) || static_cast<uint64_t>(seq) <= lastSequence)
    return 0;
  return static_cast<uint64_t>(seq);
}

// Applies a committed batch's holder changes to `holders`.
void ApplyChanges(PendingBatch& batch, std::map<std::string, JournalHolder>& holders) {
  // Changes apply in file order. A "P" then an "X" of the same address in one batch leaves it
  // removed, and a later "P" replaces an earlier one whole.
  for (auto& [put, h] : batch.changes) {
    if (put)
      holders[h.record.address] = std::move(h);
    else
      holders.erase(h.record.address);
  }
}

}  // namespace

Status ParseRegistryJournal(const std::string& bytes, JournalContents& out) {
  out = JournalContents{};
  const size_t headerLen = sizeof kHeader - 1;
  out.validBytes = headerLen;
  // A file shorter than the header compares unequal here and is refused.
  if (bytes.compare(0, headerLen, kHeader) != 0)
    return Status::Error(EINVAL, "it does not begin with the journal's header");
  uint64_t confirmed = 0;
  // Batches with log entries, by sequence.
  std::vector<std::pair<uint64_t, std::vector<JournalLogEntry>>> withEntries;
  size_t batchStart = headerLen;
  size_t pos = headerLen;
  size_t lineNo = 1;
  PendingBatch batch;
  std::vector<std::string_view> f;
  size_t badLine = 0;  // the first line of the open batch that did not parse
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    if (nl == std::string::npos) break;  // torn last line: the batch is not committed
    ++lineNo;
    std::string_view line(bytes.data() + pos, nl - pos);
    size_t lineStart = pos;
    pos = nl + 1;
    SplitTabs(line, f);
    if (f[0] != "C") {
      // Damage only if a commit line follows.
      if (!ReadBatchLine(f, batch) && badLine == 0) badLine = lineNo;
      continue;
    }
    // The checksummed bytes run from batchStart to the start of this commit line: every line read
    // since the previous commit.
    const uint64_t seq = CommittedSequence(
        f, std::string_view(bytes.data() + batchStart, lineStart - batchStart), out.lastSequence);
    if (seq == 0) {
      return Status::Error(EINVAL, "the batch that ends at line " + std::to_string(lineNo) +
                                       " does not match its checksum");
    }
    // The checksum is checked first, so a bad line in a batch whose checksum also fails is
    // reported as a checksum failure.
    if (badLine != 0) return Status::Error(EINVAL, "line " + std::to_string(badLine) + " cannot be read");
    ApplyChanges(batch, out.holders);
    if (batch.confirms > confirmed) confirmed = batch.confirms;
    out.lastSequence = seq;
    // Entries are kept per batch because the "D" line that confirms a batch comes in a later
    // batch. Whether they are confirmed is settled only after the whole file is read.
    if (!batch.entries.empty()) withEntries.emplace_back(seq, std::move(batch.entries));
    batch = PendingBatch{};
    batchStart = pos;
    // validBytes advances only at commit lines, so whole lines after the last commit count as torn
    // too.
    out.validBytes = pos;
  }
  for (auto& [seq, entries] : withEntries) {
    // Example: batches 3, 4 and 5 carry entries and batch 6 holds "D 4". Only batch 5's entries
    // come back as unconfirmed.
    if (seq <= confirmed) continue;
    for (JournalLogEntry& e : entries) out.unconfirmed.push_back(std::move(e));
  }
  return Status::Ok();
}

std::string RegistryJournal::DefaultPath() { return GetLogFolder(true) + "SeatWardenRegistry.journal"; }

RegistryJournal::RegistryJournal(std::string path, LogFiles& files)
    : path_(std::move(path)), files_(files) {}

RegistryJournal::~RegistryJournal() = default;

void RegistryJournal::Load(JournalContents& out) {
  out = JournalContents{};
  std::string bytes;
  // ENOENT, the state after Discard, is silent. Other read failures are logged, and either way the
  // server starts with empty contents.
  if (Status read = files_.ReadWhole(path_, bytes); !read.ok()) {
    if (read.code() != ENOENT) {
      WriteLog("Registry journal " + path_ + " cannot be read. Error: " +
               std::to_string(read.code()) + "; starting with no holders.");
    }
    return;
  }
  const Status parsed = ParseRegistryJournal(bytes, out);
  if (parsed.ok()) {
    sequence_ = out.lastSequence;
    // Leftover bytes after the last commit would be counted in the next appended batch's checksum,
    // so the file is not appendable and a Rewrite must come first.
    appendable_ = out.validBytes == bytes.size();
    // appended_ counts the whole file, header included, so a large leftover journal can ask for
    // compaction at once.
    appended_ = bytes.size();
    snapshotBytes_ = 0;
    // Pointing confirmable_ at the last commit lets one Confirm() settle every restored batch with
    // a single "D" line.
    if (!out.unconfirmed.empty()) confirmable_ = out.lastSequence;
    return;
  }
  out = JournalContents{};
  std::string aside;
  // When the file is kept aside, the path is removed and its folder synced. Otherwise the damaged
  // file is left at the path.
  if (KeepFileAside(path_, aside).ok()) {
    files_.Remove(path_);
    files_.SyncFolderOf(path_);
    WriteLog("Registry journal " + path_ + " is damaged (" + parsed.message() + "); kept as " + aside +
             "; starting with no holders.");
  } else {
    WriteLog("Registry journal " + path_ + " is damaged (" + parsed.message() +
             ") and could not be kept aside; starting with no holders.");
  }
}

Status RegistryJournal::Rewrite(const std::vector<JournalHolder>& holders,
                              const std::vector<JournalLogEntry>& unconfirmed) {
  // The snapshot holds the holders as they are now: refreshes still waiting
  // are older, and must not follow it.
  batch_.clear();
  batchEntries_ = 0;
  std::string batch;
  // 128 bytes per holder is the same rough size WantsCompaction assumes for a snapshot.
  batch.reserve(holders.size() * 128);
  for (const JournalHolder& h : holders) {
    batch += "P\t";
    batch += std::to_string(h.lastActiveMs);
    batch += '\t';
    AppendRecord(batch, h.record);
    batch += '\n';
  }
  // Entries not yet confirmed on the disk in the day logs go with the
  // holders, still unconfirmed: a later "D" line (or a restart) settles them.
  for (const JournalLogEntry& e : unconfirmed) {
    if (e.isSession)
      AppendSessionLine(batch, e.record, e.at);
    else
      AppendUsageLine(batch, e.capacity, e.inUse, e.at);
  }
  // The snapshot is itself one committed batch after the header, so the parser reads it like any
  // other. Its sequence continues the count and is used up even if the write fails.
  ++sequence_;
  std::string bytes = kHeader + batch + CommitLine(sequence_, batch);
  const size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    CreateFolderPath(path_.substr(0, slash), 0755);  // the log folder, if it went
  }
  // Through WriteFileAtomically the new bytes are flushed and then put in place, so the file at
  // the path is either the old journal or the whole snapshot.
  Status written = WriteFileAtomically(files_, path_, bytes, nullptr, kJournalMode);
  if (!written.ok()) {
    WriteLog("Registry journal " + path_ + " could not be written. Error: " +
             std::to_string(written.code()));
    needsSnapshot_ = true;
    return written;
  }
  snapshotBytes_ = bytes.size();
  // appended_ restarts at 0, so only bytes appended after the snapshot count toward compaction.
  appended_ = 0;
  needsSnapshot_ = false;
  appendable_ = true;
  // A snapshot that carries entries becomes the batch a later Confirm() settles. The pending "D"
  // line is dropped, since the batches it named are no longer in the file.
  confirmable_ = unconfirmed.empty() ? 0 : sequence_;
  pendingConfirm_.clear();
  return Status::Ok();
}

void RegistryJournal::Put(const JournalHolder& holder) {
  batch_ += "P\t";
  batch_ += std::to_string(holder.lastActiveMs);
  batch_ += '\t';
  AppendRecord(batch_, holder.record);
  batch_ += '\n';
}

void RegistryJournal::Remove(const std::string& address) {
  batch_ += "X\t";
  AppendEscaped(batch_, address);
  batch_ += '\n';
}

void RegistryJournal::AddSession(const SessionRecord& record, const SystemTime& at) {
  AppendSessionLine(batch_, record, at);
  ++batchEntries_;
}

void RegistryJournal::AddUsage(int32_t capacity, int32_t inUse, const SystemTime& at) {
  AppendUsageLine(batch_, capacity, inUse, at);
  ++batchEntries_;
}

Status RegistryJournal::Commit(bool flush) {
  // A pending "D" line alone is enough to write a batch.
  if (batch_.empty() && pendingConfirm_.empty()) return Status::Ok();
  // Refreshes alone (keep-alives) wait to go with the next batch, for up to
  // a second: a crash then costs a holder at most that much of its idle time.
  const int64_t now = MonotonicMs();
  if (!flush && batchEntries_ == 0 && batch_.size() < kMaxLazyBytes &&
      now - lastWriteMs_ < kMaxLazyMs)
    return Status::Ok();
  lastWriteMs_ = now;
  // The "D" line goes first, so the commit's checksum and sequence cover it like any other line.
  std::string batch = pendingConfirm_ + batch_;
  const bool hasEntries = batchEntries_ > 0;
  // The lines leave batch_ before the needsSnapshot_ check, so while a snapshot is owed they are
  // not kept for a later Commit.
  batch_.clear();
  batchEntries_ = 0;
  if (needsSnapshot_)
    return Status::Error(EIO, "Registry journal " + path_ + " waits for a snapshot after a failed batch");
  // Opened for each batch and closed after it, as the day logs are: no
  // file of the log folder stays open between turns.
  int fd = -1;
  FileStamp stamp;
  // There is no O_CREAT, so the file must already exist. A missing file fails here and sets
  // needsSnapshot_.
  Status opened = files_.Open(path_, O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0, fd);
  // The stamp's size is the offset at which the batch is appended.
  if (Status s = opened.ok() ? files_.Stamp(fd, stamp) : opened; !s.ok()) {
    WriteLog("Registry journal " + path_ + " could not be opened. Error: " + std::to_string(s.code()));
    if (opened.ok()) files_.Close(fd);
    needsSnapshot_ = true;
    return s;
  }
  // The sequence is taken only after the open succeeds, so a failed open uses no number.
  ++sequence_;
  batch += CommitLine(sequence_, batch);  // its checksum covers the lines before it
  const off_t at = static_cast<off_t>(stamp.size);
  if (Status s = files_.WriteAt(fd, batch.data(), batch.size(), at); !s.ok()) {
    WriteLog("Registry journal " + path_ + " could not be written. Error: " + std::to_string(s.code()));
    files_.Truncate(fd, at);  // if this fails too, the snapshot that follows replaces the file
    files_.Close(fd);
    needsSnapshot_ = true;
    return s;
  }
  appended_ += batch.size();
  pendingConfirm_.clear();
  // Only batches with log entries move confirmable_; a batch of refreshes alone leaves the earlier
  // value.
  if (hasEntries) confirmable_ = sequence_;
  // Without flush, the bytes are written but not synced before the file is closed.
  const Status flushed = flush ? files_.Sync(fd) : Status::Ok();
  files_.Close(fd);
  if (!flushed.ok()) {
    WriteLog("Registry journal " + path_ + " could not be flushed. Error: " +
             std::to_string(flushed.code()));
    needsSnapshot_ = true;
    return flushed;
  }
  return Status::Ok();
}

void RegistryJournal::Confirm() { Confirm(confirmable_); }

void RegistryJournal::Confirm(uint64_t sequence) {
  if (sequence == 0) return;
  // A newer call replaces a "D" line that has not been committed yet.
  pendingConfirm_ = "D\t" + std::to_string(sequence) + "\n";
  // confirmable_ is cleared only if no batch with entries committed after `sequence`. Example:
  // ConfirmableSequence 7 is taken and batch 9 then commits entries; Confirm(7) writes "D 7" and
  // confirmable_ stays 9.
  if (confirmable_ <= sequence) confirmable_ = 0;
}

bool RegistryJournal::WantsCompaction(size_t holders) const {
  // Example: 100 holders give 100 * 128 + 256 = 13056 bytes, so more than 1 MiB of appends is the
  // deciding bound. From 2047 holders, four times the estimate exceeds 1 MiB and becomes the
  // bound.
  const uint64_t snapshot = static_cast<uint64_t>(holders) * 128 + 256;
  return appended_ > (uint64_t{1} << 20) && appended_ > 4 * snapshot;
}

void RegistryJournal::Discard() {
  // Syncing the folder makes the removal itself reach the disk, so a crash just after a clean stop
  // does not bring the holders back.
  if (Status removed = files_.Remove(path_); removed.ok()) {
    files_.SyncFolderOf(path_);
  } else {
    WriteLog("Registry journal " + path_ + " could not be removed. Error: " +
             std::to_string(removed.code()));
  }
  batch_.clear();
  batchEntries_ = 0;
  pendingConfirm_.clear();
}

}  // namespace quorin
