// DayLogAppender: adds an entry to a day's log in place.
//
// Rewriting a whole day's file for every event makes each event cost as much
// as the day is long. The seat server is the only writer of its logs, so it
// remembers, for each file it saved, the file's stamp (device, inode, size,
// modification time) and the names of the root's children. While the stamp
// still matches, the file is known byte for byte at its end: it closes with
// "</LastDay></IPLog>". An entry for the last day element, or for a day not
// yet in the file, then replaces those closing tags by the entry followed by
// the same closing tags, in one write that is flushed to the disk. The bytes
// before the write are never touched, so a crash can only tear the new entry,
// and loading cuts a torn end back to the last whole entry.
//
// The stamp catches every change made by replacing the file (as editors and
// copies do) and every change of its length; a rewrite in place to the very
// same length within one tick of the file system's clock would pass, which
// is acceptable since nothing but the server writes these files.
//
// Anything else (an unknown or changed file, an entry for an earlier day
// element) is left to a whole-document rewrite, after which Remember learns
// the new file. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "durable_file.h"

class CXMLSettings;

class DayLogAppender {
 public:
  enum class Result {
    Appended,      // the entry is in the file
    NeedsRewrite,  // nothing written; load, change and save the document
    Failed,        // the write failed; the file is as it was before
  };

  // Adds `entry`, one element as printed by PrintElement, as the last child
  // of the root's child element `day` of the file at `path`.
  Result Append(const std::string& path, const std::string& day, const std::string& entry);

  // Learns the file that `xml` has just saved; forgets it when the save failed.
  void Remember(const CXMLSettings& xml);

  void Forget(const std::string& path) { known_.erase(path); }

 private:
  struct KnownFile {
    FileStamp stamp;
    std::string root;
    std::vector<std::string> days;  // names of the root's child elements, in order
    bool endsWithElement = false;   // the root's last child is days.back()
    uint64_t lastUse = 0;
  };

  // A day's session and usage logs, plus the previous day's around midnight;
  // the least recently used goes first.
  static constexpr size_t kMaxKnownFiles = 4;

  std::map<std::string, KnownFile> known_;
  uint64_t uses_ = 0;
};
