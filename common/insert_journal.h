// Crash-safe insertion into the middle of a daily log.
//
// An entry for a day element that is not the last one in the file goes just
// before that element's closing tag. Everything from there to the end of the
// file (the "tail": usually a small element of an earlier day and the
// closing tags) is then rewritten in place as the new entry followed by the
// old tail. A crash in the middle of that write could leave the tail half
// overwritten, which no repair of a torn end can undo, so the write is first
// announced in a small redo journal beside the file, "<log>.journal":
//
//   1. the journal (what the file is, where the bytes go, the bytes, the
//      final size and a checksum) is written and flushed, and so is the
//      folder, so that its name survives a power loss;
//   2. the bytes are written into the file at their offset and flushed;
//   3. the journal is removed and the folder flushed.
//
// Before the server next loads or writes the file, RecoverInsert looks for a
// journal. A complete one is replayed: the bytes are written again at the
// offset and the file is cut to its final size, which changes nothing when
// step 2 had finished. A journal that is incomplete or damaged was torn
// during step 1, before the file was touched, and is dropped.
//
// The journal also holds a few bytes that precede the offset (which the
// insert never changes) and the file sizes before and after; a journal that
// does not fit the file it lies beside (replaced or changed since) is never
// replayed. Its name ends in ".journal", so the console's "*.xml" searches
// never list it. Readers that meet the file between steps 2 and 3 may see a
// torn file, as with any in-place append; the server itself never loses an
// entry whose journal was complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "log_files.h"
#include "status.h"

namespace quorin {

// One insertion: `bytes` replace everything from `offset` to the end of the
// file, which grows from `sizeBefore` to offset + bytes.size().
struct PendingInsert {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t sizeBefore = 0;
  uint64_t offset = 0;
  std::string guard;  // the file's bytes just before `offset`, at most kInsertGuardBytes
  std::string bytes;  // new entry followed by the old tail

  uint64_t SizeAfter() const { return offset + bytes.size(); }
};

inline constexpr size_t kInsertGuardBytes = 64;

// Every step goes through `files`, which a test may replace to stop the
// process between two writes.
std::string InsertJournalPath(const std::string& logPath);
bool InsertJournalExists(LogFiles& files, const std::string& logPath);

// Step 1. On failure no journal is left behind that could be replayed, and
// the log file is untouched.
Status WriteInsertJournal(LogFiles& files, const std::string& logPath, const PendingInsert& insert);

// Step 2: writes insert.bytes at insert.offset of the open log file and
// flushes it.
Status ApplyInsert(LogFiles& files, int fd, const PendingInsert& insert);

// Step 3. A failure means the journal is still there.
Status RemoveInsertJournal(LogFiles& files, const std::string& logPath);

// The journal's bytes for `insert` (exposed for tests).
std::string EncodeInsertJournal(const PendingInsert& insert);
// False when `data` is not one whole, undamaged journal.
bool DecodeInsertJournal(const std::string& data, PendingInsert& insert);

enum class InsertRecovery {
  NoJournal,  // nothing was pending
  Replayed,   // an interrupted insert was completed
  Dropped,    // a torn journal, or one that does not fit the file, was removed
  Failed,     // a journal is still there: the file must not be written now
};

// Completes or drops what an interrupted insert left beside `logPath`, and
// reports what it did to the diagnostic log.
InsertRecovery RecoverInsert(LogFiles& files, const std::string& logPath);

}  // namespace quorin
