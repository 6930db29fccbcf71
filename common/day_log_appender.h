// DayLogAppender: adds an entry to a day's log in place.
//
// Rewriting a whole day's file for every event makes each event cost as much
// as the day is long. The seat server is the only writer of its logs, so it
// remembers, for each file it saved, the file's stamp (device, inode, size,
// modification time), the names of the root's children and, where known,
// the offsets of their closing tags.
// While the stamp still matches, the file is known byte for byte from each of
// those closing tags to its end, and an entry goes in place:
//
//  - for the last day element, or a day not yet in the file, only closing
//    tags follow the insertion point: they are overwritten by the entry and
//    the same closing tags, in one write flushed to the disk. The bytes
//    before are never touched, so a crash can only tear the new entry, and
//    loading cuts a torn end back to the last whole entry;
//  - for an earlier day element with at most kMaxMovedTail bytes after it
//    (typically today's element followed by a small one of yesterday, from a
//    holder that was released after midnight), the entry goes before its
//    closing tag and everything after is written again behind it, under the
//    protection of a redo journal (insert_journal.h), since a torn write
//    there would damage whole entries;
//  - for an earlier day element followed by more, the file is copied in
//    bounded chunks with the entry inserted, given the file's permissions
//    and owner, and renamed over it
//    (crash-safe as a whole save is, and with as little memory as an
//    append).
//
// The stamp catches every change made by replacing the file (as editors and
// copies do) and every change of its length; a rewrite in place to the very
// same length within one tick of the file system's clock would pass, which
// is acceptable since nothing but the server writes these files.
//
// A file the writer has not saved itself (the first event after a start, or
// a file changed by someone else) is learnt from its last kTailWindow bytes
// alone, so that the memory spent stays the same whatever the file's size:
// Learn accepts only the form the server itself writes there (tags without
// attributes, no comments or declarations, no text between elements of the
// first two levels, the root's closing tag as the last bytes). It knows the
// root's children whose closing tags lie in that window; a day element not
// among them (or one whose closing tag is not known) is looked for in one
// pass over the whole file, read in bounded chunks, before it is taken as
// new.
//
// Anything else (a file not in that form, a journal left by an interrupted
// insert) is left to a whole-document rewrite, after which Remember learns
// the new file. Every
// file operation goes through the LogFiles given at construction, which must
// outlive the appender. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "durable_file.h"
#include "log_files.h"

namespace quorin {

class CXMLSettings;

class DayLogAppender {
 public:
  explicit DayLogAppender(LogFiles& files) : files_(files) {}

  enum class Result {
    Appended,      // the entry is in the file
    NeedsRewrite,  // nothing written; load, change and save the document
    Failed,        // the write failed; the file is as it was before (or, when
                   // even that failed, its journal completes the entry at the
                   // next load)
  };

  // Adds `entry`, one element as printed by PrintElement (or several, one
  // after the other), as the last children of the root's child element `day`
  // of the file at `path`.
  Result Append(const std::string& path, const std::string& day, const std::string& entry);

  // While set, an entry written where only closing tags follow is not
  // flushed at once; SyncDeferred flushes every such file later (a caller
  // that keeps the entries elsewhere until then, as the registry journal
  // does). Inserts behind a redo journal are always flushed in order.
  void SetDeferSync(bool defer) { deferSync_ = defer; }
  // Flushes the files written since; the failure when one could not be
  // flushed (LastFailure too), which the next call tries again.
  Status SyncDeferred();
  // SyncDeferred in steps, for a flush on another thread while entries go
  // on being written: the files written since the last take (the appender
  // forgets them), ...
  std::set<std::string> TakeUnsynced();
  // ... flushed through `files` by any thread (those flushed, gone or
  // replaced leave `paths`; the failure of the last one left), ...
  static Status SyncFiles(LogFiles& files, std::set<std::string>& paths);
  // ... and those left handed back, for the next flush to try again.
  void ReturnUnsynced(const std::set<std::string>& paths, const Status& failure);

  // Why the last write that came out Failed (or the last flush that failed)
  // did so.
  const Status& LastFailure() const { return lastFailure_; }

  // Learns the file that `xml` has just saved; forgets it when the save failed.
  void Remember(const CXMLSettings& xml);

  // Learns the file at `path`, which the appender does not know, from its
  // last kTailWindow bytes. False (nothing learnt) when it is missing, cannot
  // be read, or its end is not in the form described above.
  bool Learn(const std::string& path);
  bool Knows(const std::string& path) const { return known_.count(path) != 0; }

  // The last `size` bytes before the closing tag of the root's child `day`
  // in the file at `path` (fewer when the file holds fewer), learning the
  // file first if need be; empty when the file holds no such element. False
  // when the file is not in the form the server writes.
  bool ReadBeforeDayEnd(const std::string& path, const std::string& day, size_t size,
                        std::string& bytes);

  void Forget(const std::string& path) { known_.erase(path); }

  // Longest stretch after an insertion point that is moved in place; longer
  // ones take a copy of the file, which keeps the journal small.
  static constexpr int64_t kMaxMovedTail = 64 * 1024;
  // Bytes read from the end of a file that is learnt, and the size of each
  // read of the pass that looks for a day element before them.
  static constexpr size_t kTailWindow = 128 * 1024;
  static constexpr size_t kScanChunk = 256 * 1024;

 private:
  struct KnownDay {
    std::string name;
    // Offset of its closing tag in the file; -1 when not known.
    int64_t closeAt = -1;
  };
  struct KnownFile {
    FileStamp stamp;
    std::string root;
    std::vector<KnownDay> days;  // the root's child elements, in order
    // False when only the last of them are known (learnt from the end).
    bool allDays = true;
    uint64_t lastUse = 0;
  };

  // Where Append puts an entry: the bytes inserted, and what follows them.
  struct Placement {
    bool newDay = false;     // the day element is added with the entry
    std::string insert;      // the bytes written at the insertion point
    std::string closing;     // the root's closing tag
    std::string dayClose;    // the day element's closing tag
    int64_t closeAt = -1;    // offset of the day's closing tag (known days)
    int64_t tailSize = 0;    // bytes from the insertion point to the end
    bool journaled = false;  // whole entries follow: the insert goes behind a journal
  };
  // The file opened for an append, with what was found at its tail.
  struct OpenTail {
    int fd = -1;
    FileStamp stamp;
    off_t at = 0;            // the insertion point
    size_t guardSize = 0;
    std::string guard;       // the bytes just before it (journaled inserts)
    std::string tail;        // the bytes from it to the end
  };

  bool Place(const std::string& path, const std::string& day, const std::string& entry,
             KnownFile& known, Placement& place);
  bool OpenAtTail(const std::string& path, const KnownFile& known, const Placement& place,
                  OpenTail& open);
  Status InsertJournaled(const std::string& path, const Placement& place, const OpenTail& open,
                         bool& journalLeft);
  Status AppendBeforeClosingTags(const std::string& path, const KnownFile& known,
                                 const Placement& place, const OpenTail& open);
  void NoteAppended(const std::string& path, KnownFile& known, const std::string& day,
                    const Placement& place, const OpenTail& open, bool journalLeft);
  void Keep(const std::string& path, KnownFile known);
  bool LearnEveryDay(const std::string& path, KnownFile& known);
  Result CopyWithInsert(const std::string& path, KnownFile& known, int64_t at,
                        const std::string& insert, const std::string& day);

  // A day's session and usage logs, plus the previous day's around midnight;
  // the least recently used goes first.
  static constexpr size_t kMaxKnownFiles = 4;

  LogFiles& files_;
  std::map<std::string, KnownFile> known_;
  bool deferSync_ = false;
  std::set<std::string> unsynced_;
  Status lastFailure_;
  uint64_t uses_ = 0;
};

}  // namespace quorin
