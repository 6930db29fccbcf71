// RegistryJournal: the seat server's holders on disk, so that a crash loses
// none of them.
//
// One append-only text file beside the day logs. Each turn of the listener
// appends one batch: the holders it created or changed ("P" lines), the
// addresses it removed ("X"), the log entries it is about to write ("L" for a
// session, "U" for a usage sample), then a commit line carrying the batch's
// sequence number and a checksum of its bytes. A batch counts only with its
// commit line, so a write torn by a crash is ignored as a whole; the
// requests in it were never answered. Once a batch's entries are in the day
// logs and flushed there (which may be a few turns later), a "D" line
// confirms it and every batch before it (written with the next batch). The
// log entries of unconfirmed batches are handed back at start so that those
// missing from the day logs can be written again.
//
// Holders carry the wall-clock time of their last activity, since the tick
// counter means nothing after a restart. The file is replaced whole by a
// snapshot (the holders, and the log entries not yet confirmed) at start,
// after a batch that failed, and whenever it has grown well past what the
// holders need (compaction); after a clean stop it is removed, so nothing is
// restored.
// A journal that cannot be read (bad header, a checksum that does not match,
// a line that does not parse before the last commit) is kept aside under a
// new name, with a diagnostic line, and the server starts with no holders.
//
// Not thread-safe; the listener's thread owns it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "activity_log.h"
#include "log_files.h"
#include "session_record.h"
#include "status.h"
#include "system_time.h"

namespace quorin {

// One holder as the journal keeps it.
struct JournalHolder {
  SessionRecord record;      // lastTick is not kept
  int64_t lastActiveMs = 0;  // wall clock (ms since 1970) of the last activity
};

// A log entry of a committed batch.
using JournalLogEntry = LogEvent;

struct JournalContents {
  std::map<std::string, JournalHolder> holders;
  // Entries of the batches whose writing to the day logs was not confirmed,
  // in the order written.
  std::vector<JournalLogEntry> unconfirmed;
  uint64_t lastSequence = 0;
  // Bytes up to the end of the last committed batch; anything after is torn.
  size_t validBytes = 0;
};

// Reads journal bytes. A failure (EINVAL, the message saying what is
// wrong) when they are damaged; a torn last batch is not damage.
Status ParseRegistryJournal(const std::string& bytes, JournalContents& out);

class RegistryJournal {
 public:
  // The journal's usual place: the log folder's "SeatWardenRegistry.journal".
  static std::string DefaultPath();

  // Batches reach the disk through `files`, which must outlive the journal.
  RegistryJournal(std::string path, LogFiles& files);
  ~RegistryJournal();
  RegistryJournal(const RegistryJournal&) = delete;
  RegistryJournal& operator=(const RegistryJournal&) = delete;

  const std::string& path() const { return path_; }

  // Reads what the last run left. A missing file gives empty contents; a
  // damaged one is kept aside (diagnostic line) and gives empty contents.
  void Load(JournalContents& out);

  // True after a Load that found a whole journal (no torn end): batches may
  // go on being appended to it without a snapshot first.
  bool Appendable() const { return appendable_; }

  // Replaces the file with a snapshot of `holders` (flushed, then put in
  // place). Later batches are appended to it. `unconfirmed` are the log
  // entries whose flush in the day logs has not succeeded yet: the snapshot
  // keeps them, unconfirmed, until the next Confirm. The failure, with a
  // diagnostic line; then the next Commit tries a snapshot again through
  // the caller.
  Status Rewrite(const std::vector<JournalHolder>& holders,
               const std::vector<JournalLogEntry>& unconfirmed = {});

  // The batch being built.
  void Put(const JournalHolder& holder);
  void Remove(const std::string& address);
  void AddSession(const SessionRecord& record, const SystemTime& at);
  void AddUsage(int32_t capacity, int32_t inUse, const SystemTime& at);
  bool BatchEmpty() const { return batch_.empty(); }
  bool BatchHasLogEntries() const { return batchEntries_ > 0; }

  // Appends the batch with its commit line; when `flush`, the file is flushed
  // to the disk before this returns. A batch of refreshes only (no `flush`,
  // no log entries) may instead wait, up to a second, to go with the next
  // one. The failure when the batch could not be written (diagnostic
  // line); the caller then writes a snapshot.
  Status Commit(bool flush);
  // The entries of every batch committed so far are in the day logs, on the disk.
  void Confirm();
  // The same for the batches up to `sequence` (a value of ConfirmableSequence
  // taken earlier); 0 confirms nothing.
  void Confirm(uint64_t sequence);
  // The last committed batch with log entries not yet confirmed; 0 when none.
  uint64_t ConfirmableSequence() const { return confirmable_; }
  // True when a snapshot of `holders` holders would be much smaller than the file.
  bool WantsCompaction(size_t holders) const;
  bool NeedsSnapshot() const { return needsSnapshot_; }

  // After a clean stop: the file goes, so the next start restores nothing.
  void Discard();

  // Bytes appended since the last snapshot (for tests and figures).
  uint64_t appendedBytes() const { return appended_; }

 private:
  static constexpr int64_t kMaxLazyMs = 1000;
  static constexpr size_t kMaxLazyBytes = 256 * 1024;

  std::string path_;
  LogFiles& files_;
  int64_t lastWriteMs_ = 0;
  std::string batch_;
  size_t batchEntries_ = 0;
  uint64_t sequence_ = 0;
  uint64_t confirmable_ = 0;  // sequence of the last batch with log entries
  std::string pendingConfirm_;  // "D" line for the next batch
  uint64_t appended_ = 0;
  uint64_t snapshotBytes_ = 0;
  bool needsSnapshot_ = false;
  bool appendable_ = false;
};

}  // namespace quorin
