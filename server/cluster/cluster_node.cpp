#include "cluster_node.h"

#include <errno.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "diag_log.h"
#include "durable_file.h"
#include "log_files.h"
#include "log_names.h"
#include "status_text.h"

namespace quorin {

namespace {

constexpr int64_t kFlushMs = 1000;
constexpr int64_t kReportMs = 1000;
constexpr int64_t kCompactMs = 30000;
constexpr int64_t kJoinRetryMs = 1000;

}  // namespace

const char* RoleName(ClusterRole role) {
  switch (role) {
    case ClusterRole::Leader:
      return "leader";
    case ClusterRole::Standby:
      return "standby";
    case ClusterRole::Joining:
      break;
  }
  return "joining";
}

ClusterNode::ClusterNode(const ClusterSettings& settings, ClusterStore& store,
                         LogEntryWriter& dayLogs, std::string appliedPath)
    : settings_(settings), store_(store), dayLogs_(dayLogs), appliedPath_(std::move(appliedPath)) {}

ClusterNode::~ClusterNode() {
  if (progressFd_ >= 0) close(progressFd_);
}

void ClusterNode::Problem(const std::string& line) {
  if (line == problem_) return;  // one line per change of trouble
  problem_ = line;
  WriteLog(line);
}

void ClusterNode::SetRole(ClusterRole role) {
  if (role == role_) return;
  if (role_ == ClusterRole::Leader || role == ClusterRole::Leader) roleChanged_ = true;
  role_ = role;
  WriteLog(std::string("Cluster: node \"") + store_.node() + "\" is " + RoleName(role) +
           (role == ClusterRole::Leader ? " (fencing token " + std::to_string(store_.token()) + ")" : "") +
           ".");
}

namespace {

// The kernel's identity of this boot. Read with one read(2): a file of
// /proc has no size, so a read by the file's size would find it empty.
std::string BootId() {
  const int fd = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[64];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  std::string id(buf, n > 0 ? static_cast<size_t>(n) : 0);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

int64_t Field(const std::string& text, const std::string& name) {
  size_t at = text.find(name + "=");
  return at == std::string::npos ? 0 : std::strtoll(text.c_str() + at + name.size() + 1, nullptr, 10);
}

// The progress line has one length, so that each write replaces it whole.
constexpr size_t kProgressBytes = 1024;

// The day-log file an entry goes to, as the day-log writer names it.
std::string DayLogFileName(const LogEvent& e) {
  return std::string(e.isSession ? kSessionLogPrefix : kUsageLogPrefix) + GetDateText(e.at) + ".xml";
}

// The file's size in the log folder; -1 when it does not exist.
int64_t DayLogFileSize(const std::string& name) {
  struct stat st {};
  if (lstat((GetLogFolder(false) + name).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// "name:size;name:size;" of the files `entries` go to, as they are now.
std::string DayLogSizes(const std::vector<LogEvent>& entries) {
  std::vector<std::string> names;
  for (const LogEvent& e : entries) {
    std::string name = DayLogFileName(e);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::string out;
  for (const std::string& name : names) out += name + ":" + std::to_string(DayLogFileSize(name)) + ";";
  return out;
}

// The size saved for `name` in a DayLogSizes text; false when none is.
bool SavedSize(const std::string& sizes, const std::string& name, int64_t& size) {
  size_t at = 0;
  while (at < sizes.size()) {
    size_t end = sizes.find(';', at);
    if (end == std::string::npos) break;
    const std::string item = sizes.substr(at, end - at);
    const size_t colon = item.rfind(':');
    if (colon != std::string::npos && item.compare(0, colon, name) == 0 && colon == name.size()) {
      size = std::strtoll(item.c_str() + colon + 1, nullptr, 10);
      return true;
    }
    at = end + 1;
  }
  return false;
}

std::string Text(const std::string& text, const std::string& name) {
  size_t at = text.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  size_t end = text.find_first_of(" \n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

bool ClusterNode::SaveProgress(bool sync) {
  PosixLogFiles files;
  if (progressFd_ < 0) {
    Status opened = OpenRegularFile(appliedPath_, O_RDWR | O_CREAT | O_CLOEXEC, progressFd_, 0640);
    if (!opened.ok()) {
      Problem("Cluster: the revision the day logs hold cannot be kept: " + opened.message());
      return false;
    }
  }
  std::string line = "boot=" + bootId_ + " flushed=" + std::to_string(applied_) +
                     " written=" + std::to_string(written_) + " pending=" + std::to_string(pending_);
  // The sizes of the files the turn under way goes to, before its writing:
  // after a crash of the process, a file still of that size lacks the
  // turn's entries for it, a larger one holds them (one write per file).
  if (pending_ > written_ && line.size() + 7 + pendingSizes_.size() < kProgressBytes)
    line += " sizes=" + pendingSizes_;
  line.resize(kProgressBytes - 1, ' ');
  line += '\n';
  Status saved = files.WriteAt(progressFd_, line.data(), line.size(), 0);
  if (saved.ok() && sync) saved = files.Sync(progressFd_);
  if (!saved.ok())
    Problem("Cluster: the revision the day logs hold could not be saved: " + saved.message());
  return saved.ok();
}

Status ClusterNode::Start() {
  bootId_ = BootId();
  std::string text;
  Status s = ReadWholeFile(appliedPath_, text);
  if (!s.ok() && s.code() != ENOENT) return s;
  // After a crash of the process (same boot) every write it made is in the
  // files: the day logs hold exactly the turns up to `written`, and only a
  // turn whose write was under way (up to `pending`) is uncertain. After a
  // power loss only the flushed turns are certain.
  const bool sameBoot = !bootId_.empty() && text.find("boot=" + bootId_ + " ") == 0;
  applied_ = Field(text, "flushed");
  written_ = sameBoot ? Field(text, "written") : applied_;
  const int64_t uncertainUpTo = sameBoot ? Field(text, "pending") : INT64_MAX;
  const std::string sizes = sameBoot ? Text(text, "sizes") : "";
  s = store_.LoadState(state_);
  if (!s.ok()) return s;
  // The entries of the later turns: those of uncertain turns where the day
  // logs lack them (a crash leaves a leading part written), the rest whole.
  for (;;) {
    std::vector<ClusterTurn> turns;
    s = store_.ReadTurns(written_, turns);
    if (!s.ok()) return s;
    if (turns.empty()) break;
    std::vector<LogEvent> uncertain, certain;
    for (const ClusterTurn& t : turns) {
      std::vector<LogEvent>& to = t.revision <= uncertainUpTo ? uncertain : certain;
      to.insert(to.end(), t.entries.begin(), t.entries.end());
    }
    // The turn under way at a crash: each file still of its size before the
    // writing gets the turn's entries for it; the day logs' end is compared
    // only where no size was kept.
    std::vector<LogEvent> lacking, unsure;
    for (const LogEvent& e : uncertain) {
      int64_t before = 0;
      if (!SavedSize(sizes, DayLogFileName(e), before))
        unsure.push_back(e);
      else if (DayLogFileSize(DayLogFileName(e)) == before)
        lacking.push_back(e);
    }
    if (!lacking.empty()) {
      WriteLog("Cluster: " + std::to_string(lacking.size()) +
               " entries of the turn under way at the crash were written to the day logs.");
      certain.insert(certain.begin(), lacking.begin(), lacking.end());
    }
    s = dayLogs_.WriteMissing(unsure);
    if (!s.ok()) return s;
    if (!certain.empty()) {
      Status flushed = dayLogs_.WriteAll(certain);
      if (flushed.ok()) flushed = dayLogs_.Flush();
      if (!flushed.ok())
        return Status::Error(EIO, "Cluster: the day logs could not be written and flushed: " + flushed.message());
    }
    written_ = applied_ = turns.back().revision;
  }
  pending_ = written_;
  if (!SaveProgress(true)) return Status::Error(EIO, "Cluster: the day logs' revision cannot be saved.");
  started_ = true;
  return Status::Ok();
}

bool ClusterNode::Follow(int64_t nowMs) {
  for (;;) {
    std::vector<ClusterTurn> turns;
    Status s = store_.ReadTurns(written_, turns);
    if (!s.ok()) {
      Problem(s.message());
      return false;
    }
    if (turns.empty()) break;
    CatchUp(turns);
  }
  if (unflushed_ && nowMs - flushedMs_ >= kFlushMs) Flush();
  return true;
}

void ClusterNode::CatchUp(std::vector<ClusterTurn>& turns) {
  std::vector<LogEvent> entries;
  for (const ClusterTurn& t : turns) {
    if (t.revision > state_.revision) state_.Apply(t);
    entries.insert(entries.end(), t.entries.begin(), t.entries.end());
  }
  if (!entries.empty()) {
    WriteTurns(entries, turns.back().revision);
  } else {
    written_ = turns.back().revision;
    if (!unflushed_) applied_ = written_;  // nothing to flush: the day logs hold it already
  }
}

bool ClusterNode::Tick(int64_t nowMs) {
  nowMs_ = nowMs;
  if (!started_) {
    if (startTriedMs_ != 0 && nowMs - startTriedMs_ < kJoinRetryMs) return false;
    startTriedMs_ = nowMs;
    Status s = Start();
    if (!s.ok()) {
      Problem("Cluster: node \"" + store_.node() + "\" cannot read the cluster state: " + s.message());
      return false;
    }
  }
  const int64_t ttlMs = static_cast<int64_t>(settings_.leaseSeconds) * 1000;
  if (store_.lease() == 0) {
    if (role_ == ClusterRole::Leader) SetRole(ClusterRole::Standby);
    if (renewSentMs_ == 0 || nowMs - renewSentMs_ >= kJoinRetryMs) {
      renewSentMs_ = nowMs;
      Status s = store_.Join(settings_.leaseSeconds);
      if (s.ok()) {
        renewedMs_ = nowMs;
        problem_.clear();
        if (role_ == ClusterRole::Joining) SetRole(ClusterRole::Standby);
      } else {
        Problem(s.message());
        SetRole(ClusterRole::Joining);
      }
    }
  } else if (nowMs - renewSentMs_ >= ttlMs / 3) {
    const int64_t sent = nowMs;
    renewSentMs_ = nowMs;
    bool alive = false;
    Status s = store_.Renew(alive);
    if (s.ok() && alive) {
      renewedMs_ = sent;
    } else if (s.ok()) {
      Problem("Cluster: the lease of node \"" + store_.node() + "\" ended; it joins again.");
      SetRole(ClusterRole::Joining);
    } else {
      Problem(s.message());
    }
  }
  // By this node's own clock the lease may have ended: it leads no more
  // (the fence would refuse its turns anyway) and joins afresh.
  if (store_.lease() != 0 && nowMs - renewedMs_ >= ttlMs - ttlMs / 6) {
    Problem("Cluster: node \"" + store_.node() + "\" could not renew its lease in time; it leads no more.");
    store_.Leave();
    SetRole(ClusterRole::Joining);
  }

  if (role_ == ClusterRole::Standby) {
    if (Follow(nowMs)) {
      bool won = false;
      std::string leader;
      Status s = store_.Campaign(won, leader);
      if (s.ok()) leader_ = leader;
      if (!s.ok()) {
        Problem(s.message());
      } else if (won) {
        // Nobody else can commit now: every turn of the earlier leaders is
        // in etcd. The day logs and the state catch up before serving.
        if (Follow(nowMs) && store_.LoadState(state_).ok()) {
          lastCommitted_ = written_;
          SetRole(ClusterRole::Leader);
        } else {
          store_.Leave();
          SetRole(ClusterRole::Joining);
        }
      }
    }
  } else if (role_ == ClusterRole::Leader) {
    if (unflushed_ && nowMs - flushedMs_ >= kFlushMs) Flush();
    if (nowMs - compactedMs_ >= kCompactMs) {
      compactedMs_ = nowMs;
      size_t dropped = 0;
      Status s = store_.Compact(state_, dropped);
      if (!s.ok()) Problem(s.message());
    }
  }
  if (store_.lease() != 0 &&
      (nowMs - reportedMs_ >= kReportMs || reportedApplied_ != applied_)) {
    reportedMs_ = nowMs;
    if (store_.Report(RoleName(role_), applied_).ok()) reportedApplied_ = applied_;
  }
  bool changed = roleChanged_;
  roleChanged_ = false;
  return changed;
}

bool ClusterNode::CommitTurn(const std::vector<JournalHolder>& put,
                             const std::vector<std::string>& removed,
                             const std::vector<LogEvent>& entries) {
  if (role_ != ClusterRole::Leader) return false;
  ClusterTurn turn;
  turn.put = put;
  turn.removed = removed;
  turn.entries = entries;
  if (poolText_) turn.pool = poolText_(poolContext_);
  Status s = store_.CommitTurn(turn);
  if (!s.ok()) {
    Problem(s.message() + " The turn's requests are not answered.");
    // Whether or not an unanswered turn got in, a standby reads it from etcd.
    store_.Leave();
    SetRole(ClusterRole::Joining);
    return false;
  }
  if (put.empty() && removed.empty() && entries.empty()) return true;  // the fence held
  state_.Apply(turn);
  lastCommitted_ = turn.revision;
  if (entries.empty()) {
    // Nothing of this turn goes to the day logs.
    written_ = turn.revision;
    if (!unflushed_) applied_ = written_;
  }
  return true;
}

Status ClusterNode::WriteTurns(const std::vector<LogEvent>& entries, int64_t revision) {
  // The turn is marked under way first, then written, then marked written:
  // a crash leaves at most the marked turn uncertain.
  pending_ = revision;
  pendingSizes_ = DayLogSizes(entries);
  SaveProgress(false);
  Status written = dayLogs_.WriteAll(entries);
  if (!written.ok()) Problem("Cluster: the day logs could not take a turn's entries: " + written.message());
  written_ = revision;
  SaveProgress(false);
  unflushed_ = true;
  return written;
}

Status ClusterNode::WriteAll(const std::vector<LogEvent>& entries) {
  return WriteTurns(entries, lastCommitted_);
}

Status ClusterNode::Flush() {
  flushedMs_ = nowMs_;
  Status flushed = dayLogs_.Flush();
  if (!flushed.ok()) return flushed;
  unflushed_ = false;
  if (written_ > applied_) {
    applied_ = written_;
    SaveProgress(true);
  }
  return Status::Ok();
}

Status ClusterNode::WriteMissing(const std::vector<LogEvent>& entries) {
  return dayLogs_.WriteMissing(entries);
}

std::string ClusterNode::StatusText(const SeatPool& pool) const {
  auto seats = [](int32_t free, int32_t capacity) {
    return std::to_string(capacity - free) + " of " + std::to_string(capacity) +
           " seats in use, " + std::to_string(free) + " free";
  };
  switch (role_) {
    case ClusterRole::Leader:
      return kClusterStatusPrefix + std::string("leader (fencing token ") + std::to_string(store_.token()) + "): " +
             seats(pool.free, pool.capacity);
    case ClusterRole::Standby: {
      int32_t free = pool.capacity, capacity = pool.capacity;
      const size_t bar = state_.pool.find('|');
      if (bar != std::string::npos) {
        free = std::atoi(state_.pool.c_str());
        capacity = std::atoi(state_.pool.c_str() + bar + 1);
      }
      return kClusterStatusPrefix + std::string("standby") + (leader_.empty() ? std::string() : " (leader " + leader_ + ")") +
             ": " + seats(free, capacity);
    }
    case ClusterRole::Joining:
      break;
  }
  return kClusterStatusPrefix + std::string("node joining") + (problem_.empty() ? std::string() : ": " + problem_);
}

void ClusterNode::Leave() {
  if (unflushed_) Flush();
  if (store_.lease() != 0) {
    store_.Report("stopped", applied_);
    store_.Leave();
  }
  if (role_ == ClusterRole::Leader) SetRole(ClusterRole::Joining);
}

}  // namespace quorin
