#include "day_log_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "insert_journal.h"
#include "log_entries.h"
#include "xml_settings.h"

namespace {

// Closes fd without disturbing errno.
void CloseQuietly(LogFiles& files, int fd) {
  int saved = errno;
  files.Close(fd);
  errno = saved;
}

// A lower bound of the bytes `node` takes when saved, counted only until it
// passes `limit`: every element takes at least its start and end tags and
// every text at least its own length. Cheap where printing is not, for a day
// element of tens of thousands of entries.
size_t PrintedSizeAtLeast(pugi::xml_node node, size_t limit) {
  size_t size = 0;
  pugi::xml_node n = node;
  while (n && size <= limit) {
    if (n.type() == pugi::node_element)
      size += 2 * std::strlen(n.name()) + 5;
    else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
      size += std::strlen(n.value());
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != node && !n.next_sibling()) n = n.parent();
    if (n == node) break;
    n = n.next_sibling();
  }
  return size;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

DayLogAppender::Result DayLogAppender::Append(const std::string& path, const std::string& day,
                                              const std::string& entry) {
  auto it = known_.find(path);
  if (it == known_.end()) return Result::NeedsRewrite;
  KnownFile& known = it->second;
  if (InsertJournalExists(files_, path)) {
    // An insert was interrupted: it is completed while the file is loaded.
    known_.erase(it);
    return Result::NeedsRewrite;
  }

  const std::string closing = "</" + known.root + ">";
  const std::string dayClose = "</" + day + ">";
  auto target = std::find_if(known.days.begin(), known.days.end(),
                             [&](const KnownDay& d) { return d.name == day; });
  const bool newDay = target == known.days.end();
  const std::string insert = newDay ? "<" + day + ">" + entry + dayClose : entry;
  const int64_t tailSize = newDay ? static_cast<int64_t>(closing.size()) : target->tail;
  if (tailSize < 0 || tailSize > kMaxMovedTail) return Result::NeedsRewrite;
  // Where only closing tags follow, a torn write is cut back on loading;
  // anywhere else whole entries follow and the journal protects them.
  const bool journaled =
      !newDay && tailSize != static_cast<int64_t>(dayClose.size() + closing.size());

  int fd = files_.Open(path, O_RDWR, 0);
  if (fd < 0) {
    known_.erase(it);
    return Result::NeedsRewrite;
  }
  FileStamp stamp;
  const off_t at = static_cast<off_t>(known.stamp.size) - static_cast<off_t>(tailSize);
  const size_t guardSize = journaled ? std::min<size_t>(kInsertGuardBytes, at < 0 ? 0 : at) : 0;
  std::string found;
  if (!files_.Stamp(fd, stamp) || !(stamp == known.stamp) || at < 0 ||
      !files_.ReadAt(fd, found, guardSize + static_cast<size_t>(tailSize),
                     at - static_cast<off_t>(guardSize)) ||
      !EndsWith(found, closing) ||
      (newDay ? found != closing : found.compare(guardSize, dayClose.size(), dayClose) != 0)) {
    CloseQuietly(files_, fd);
    known_.erase(it);
    return Result::NeedsRewrite;
  }
  const std::string tail = found.substr(guardSize);

  bool journalLeft = false;
  if (journaled) {
    PendingInsert pending;
    pending.device = stamp.device;
    pending.inode = stamp.inode;
    pending.sizeBefore = static_cast<uint64_t>(stamp.size);
    pending.offset = static_cast<uint64_t>(at);
    pending.guard = found.substr(0, guardSize);
    pending.bytes = insert + tail;
    if (!WriteInsertJournal(files_, path, pending).ok()) {
      CloseQuietly(files_, fd);
      known_.erase(it);
      return Result::Failed;
    }
    if (!ApplyInsert(files_, fd, pending).ok()) {
      // Put the old tail back so that the file stays as it was; the journal
      // goes only once it has. Should that fail too, the journal completes
      // the entry before the file is next written.
      if (files_.WriteAt(fd, tail.data(), tail.size(), at) &&
          files_.Truncate(fd, static_cast<off_t>(stamp.size)) && files_.Sync(fd))
        RemoveInsertJournal(files_, path);
      files_.Close(fd);
      known_.erase(it);
      return Result::Failed;
    }
    // A journal that cannot be removed is replayed, harmlessly, at the next
    // load; until then nothing more is written in place.
    journalLeft = !RemoveInsertJournal(files_, path).ok();
  } else {
    std::string data = insert + tail;
    bool written = files_.WriteAt(fd, data.data(), data.size(), at);
    if (written && deferSync_)
      unsynced_.insert(path);  // flushed by SyncDeferred
    else if (written)
      written = files_.Sync(fd);
    if (!written) {
      // Put the closing tags back so that the file stays as it was; the space
      // they need was the file's before. Should that fail too, the next load
      // cuts the torn end.
      int saved = errno;
      if (files_.WriteAt(fd, tail.data(), tail.size(), at)) {
        if (files_.Truncate(fd, static_cast<off_t>(known.stamp.size))) files_.Sync(fd);
      }
      files_.Close(fd);
      known_.erase(it);
      errno = saved;
      return Result::Failed;
    }
  }

  known.lastUse = ++uses_;
  if (journalLeft || !files_.Stamp(fd, known.stamp)) {
    known_.erase(it);
  } else {
    // Everything before the insertion point now has that much more after it.
    const int64_t grown = static_cast<int64_t>(insert.size());
    auto end = newDay ? known.days.end() : target;
    for (auto d = known.days.begin(); d != end; ++d)
      if (d->tail >= 0) d->tail = d->tail + grown > kMaxMovedTail ? -1 : d->tail + grown;
    if (newDay) known.days.push_back({day, static_cast<int64_t>(dayClose.size() + closing.size())});
  }
  files_.Close(fd);
  return Result::Appended;
}

bool DayLogAppender::SyncDeferred() {
  bool ok = true;
  for (const std::string& path : unsynced_) {
    // A flush through any descriptor of the file writes all of its data.
    int fd = files_.Open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) continue;  // gone: replaced whole, which was flushed then
    if (!files_.Sync(fd)) ok = false;
    files_.Close(fd);
  }
  unsynced_.clear();
  return ok;
}

void DayLogAppender::Remember(const CXMLSettings& xml) {
  const std::string& path = xml.GetPath();
  known_.erase(path);
  pugi::xml_node root = xml.Document().document_element();
  if (!xml.LastSaveSucceeded() || !root) return;
  if (known_.size() >= kMaxKnownFiles) {
    known_.erase(std::min_element(known_.begin(), known_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    }));
  }
  KnownFile known;
  known.lastUse = ++uses_;
  known.stamp = xml.SavedStamp();
  known.root = root.name();
  // From the end backwards: what follows each child, as long as it stays
  // short enough to be moved; the children are printed as the save did.
  int64_t after = static_cast<int64_t>(known.root.size()) + 3;  // "</root>"
  for (pugi::xml_node child = root.last_child(); child; child = child.previous_sibling()) {
    if (child.type() == pugi::node_element) {
      int64_t tail = after + static_cast<int64_t>(std::strlen(child.name())) + 3;
      known.days.push_back({child.name(), after < 0 || tail > kMaxMovedTail ? -1 : tail});
    }
    if (after < 0) continue;
    size_t room = static_cast<size_t>(kMaxMovedTail - after);
    if (PrintedSizeAtLeast(child, room) > room) {
      after = -1;
      continue;
    }
    after += static_cast<int64_t>(PrintElement(child).size());
    if (after > kMaxMovedTail) after = -1;
  }
  std::reverse(known.days.begin(), known.days.end());
  known_.emplace(path, std::move(known));
}
