#include "day_log_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "insert_journal.h"
#include "log_entries.h"
#include "xml_settings.h"

namespace quorin {

namespace {

// Closes fd where nothing more can be done about a failure to.
void CloseQuietly(LogFiles& files, int fd) { files.Close(fd); }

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

// Reads the tags of a day's file in the form the server writes, fed in
// chunks of any size: start and end tags without attributes or blanks, and
// texts between them without '<'. Declarations, comments, processing
// instructions, empty-element tags and anything else a parser would have to
// judge make it fail, which leaves the file to a whole load.
class TagReader {
 public:
  struct Tag {
    bool closing = false;
    std::string_view name;  // valid during the call only
    uint64_t at = 0;        // file offset of its '<'
    bool textBefore = false;  // text between the previous tag and this one
  };

  // `chunk` holds the file's bytes from offset `at`; `onTag(const Tag&)`
  // returns false to stop. False when the bytes are not in the form above.
  template <typename OnTag>
  bool Feed(std::string_view chunk, uint64_t at, OnTag&& onTag) {
    size_t i = 0;
    if (!carry_.empty()) {
      size_t gt = chunk.find('>');
      carry_.append(chunk.substr(0, gt == std::string_view::npos ? chunk.size() : gt + 1));
      if (carry_.size() > kMaxTag) return false;
      if (gt == std::string_view::npos) return true;
      std::string tag;
      tag.swap(carry_);
      if (!Emit(tag, carryAt_, onTag)) return false;
      i = gt + 1;
    }
    while (i < chunk.size()) {
      size_t lt = chunk.find('<', i);
      if (lt != i) text_ = true;
      if (lt == std::string_view::npos) break;
      size_t gt = chunk.find('>', lt);
      if (gt == std::string_view::npos) {
        carry_.assign(chunk.substr(lt));
        carryAt_ = at + lt;
        return carry_.size() <= kMaxTag;
      }
      if (!Emit(chunk.substr(lt, gt - lt + 1), at + lt, onTag)) return false;
      i = gt + 1;
    }
    return true;
  }

  // True when the bytes fed so far end with a whole tag.
  bool EndsWithTag() const { return carry_.empty() && !text_; }

 private:
  static constexpr size_t kMaxTag = 1024;

  template <typename OnTag>
  bool Emit(std::string_view text, uint64_t at, OnTag& onTag) {
    Tag tag;
    tag.closing = text.size() > 1 && text[1] == '/';
    tag.name = text.substr(tag.closing ? 2 : 1, text.size() - (tag.closing ? 3 : 2));
    if (tag.name.empty()) return false;
    for (char c : tag.name) {
      if (std::strchr(" \t\r\n<>/=\"'!?&;", c) || c == '\0') return false;
    }
    tag.at = at;
    tag.textBefore = text_;
    text_ = false;
    return onTag(tag);
  }

  std::string carry_;  // an unfinished tag at the end of the last chunk
  uint64_t carryAt_ = 0;
  bool text_ = false;  // text seen since the last tag
};

// The root element of every day's file.
constexpr std::string_view kRootName = "IPLog";
// Deepest nesting accepted in a day's file (the server writes four levels).
constexpr size_t kMaxDepth = 16;
// Most children of the root accepted from a pass over a whole file.
constexpr size_t kMaxDays = 4096;

}  // namespace

DayLogAppender::Result DayLogAppender::Append(const std::string& path, const std::string& day,
                                              const std::string& entry) {
  auto it = known_.find(path);
  if (it == known_.end()) return Result::NeedsRewrite;
  KnownFile& known = it->second;
  Placement place;
  if (!Place(path, day, entry, known, place)) return Result::NeedsRewrite;
  if (place.tailSize > kMaxMovedTail)
    return CopyWithInsert(path, known, place.closeAt, place.insert, day);

  OpenTail open;
  if (!OpenAtTail(path, known, place, open)) {
    known_.erase(path);
    return Result::NeedsRewrite;
  }
  bool journalLeft = false;
  Status written = place.journaled ? InsertJournaled(path, place, open, journalLeft)
                                   : AppendBeforeClosingTags(path, known, place, open);
  if (!written.ok()) {
    lastFailure_ = written;
    files_.Close(open.fd);
    known_.erase(path);
    return Result::Failed;
  }
  NoteAppended(path, known, day, place, open, journalLeft);
  files_.Close(open.fd);
  return Result::Appended;
}

bool DayLogAppender::Place(const std::string& path, const std::string& day,
                           const std::string& entry, KnownFile& known, Placement& place) {
  if (InsertJournalExists(files_, path)) {
    // An insert was interrupted: it is completed while the file is loaded.
    known_.erase(path);
    return false;
  }
  auto isDay = [&](const KnownDay& d) { return d.name == day; };
  if (!known.allDays && std::none_of(known.days.begin(), known.days.end(), isDay) &&
      !LearnEveryDay(path, known)) {
    // Whether the day is new cannot be told without the whole file.
    known_.erase(path);
    return false;
  }
  place.closing = "</" + known.root + ">";
  place.dayClose = "</" + day + ">";
  auto target = std::find_if(known.days.begin(), known.days.end(), isDay);
  place.newDay = target == known.days.end();
  place.insert = place.newDay ? "<" + day + ">" + entry + place.dayClose : entry;
  if (!place.newDay && target->closeAt < 0 && LearnEveryDay(path, known))
    target = std::find_if(known.days.begin(), known.days.end(), isDay);
  if (!place.newDay && target->closeAt < 0) return false;
  place.closeAt = place.newDay ? -1 : target->closeAt;
  place.tailSize = place.newDay ? static_cast<int64_t>(place.closing.size())
                                : known.stamp.size - target->closeAt;
  // Where only closing tags follow, a torn write is cut back on loading;
  // anywhere else whole entries follow and the journal protects them.
  place.journaled = !place.newDay && place.tailSize != static_cast<int64_t>(
                                                           place.dayClose.size() +
                                                           place.closing.size());
  return true;
}

bool DayLogAppender::OpenAtTail(const std::string& path, const KnownFile& known,
                                const Placement& place, OpenTail& open) {
  if (!files_.Open(path, O_RDWR, 0, open.fd).ok()) return false;
  open.at = static_cast<off_t>(known.stamp.size) - static_cast<off_t>(place.tailSize);
  open.guardSize =
      place.journaled ? std::min<size_t>(kInsertGuardBytes, open.at < 0 ? 0 : open.at) : 0;
  std::string found;
  if (!files_.Stamp(open.fd, open.stamp).ok() || !(open.stamp == known.stamp) || open.at < 0 ||
      !files_.ReadAt(open.fd, found, open.guardSize + static_cast<size_t>(place.tailSize),
                     open.at - static_cast<off_t>(open.guardSize))
           .ok() ||
      !EndsWith(found, place.closing) ||
      (place.newDay ? found != place.closing
                    : found.compare(open.guardSize, place.dayClose.size(), place.dayClose) != 0)) {
    CloseQuietly(files_, open.fd);
    return false;
  }
  open.guard = found.substr(0, open.guardSize);
  open.tail = found.substr(open.guardSize);
  return true;
}

Status DayLogAppender::InsertJournaled(const std::string& path, const Placement& place,
                                       const OpenTail& open, bool& journalLeft) {
  PendingInsert pending;
  pending.device = open.stamp.device;
  pending.inode = open.stamp.inode;
  pending.sizeBefore = static_cast<uint64_t>(open.stamp.size);
  pending.offset = static_cast<uint64_t>(open.at);
  pending.guard = open.guard;
  pending.bytes = place.insert + open.tail;
  if (Status s = WriteInsertJournal(files_, path, pending); !s.ok()) return s;
  if (Status s = ApplyInsert(files_, open.fd, pending); !s.ok()) {
    // Put the old tail back so that the file stays as it was; the journal
    // goes only once it has. Should that fail too, the journal completes
    // the entry before the file is next written.
    if (files_.WriteAt(open.fd, open.tail.data(), open.tail.size(), open.at).ok() &&
        files_.Truncate(open.fd, static_cast<off_t>(open.stamp.size)).ok() &&
        files_.Sync(open.fd).ok())
      RemoveInsertJournal(files_, path);
    return s;
  }
  // A journal that cannot be removed is replayed, harmlessly, at the next
  // load; until then nothing more is written in place.
  journalLeft = !RemoveInsertJournal(files_, path).ok();
  return Status::Ok();
}

Status DayLogAppender::AppendBeforeClosingTags(const std::string& path, const KnownFile& known,
                                               const Placement& place, const OpenTail& open) {
  std::string data = place.insert + open.tail;
  Status written = files_.WriteAt(open.fd, data.data(), data.size(), open.at);
  if (written.ok() && deferSync_)
    unsynced_.insert(path);  // flushed by SyncDeferred
  else if (written.ok())
    written = files_.Sync(open.fd);
  if (!written.ok()) {
    // Put the closing tags back so that the file stays as it was; the space
    // they need was the file's before. Should that fail too, the next load
    // cuts the torn end.
    if (files_.WriteAt(open.fd, open.tail.data(), open.tail.size(), open.at).ok()) {
      if (files_.Truncate(open.fd, static_cast<off_t>(known.stamp.size)).ok())
        files_.Sync(open.fd);
    }
  }
  return written;
}

void DayLogAppender::NoteAppended(const std::string& path, KnownFile& known,
                                  const std::string& day, const Placement& place,
                                  const OpenTail& open, bool journalLeft) {
  known.lastUse = ++uses_;
  if (journalLeft || !files_.Stamp(open.fd, known.stamp).ok()) {
    known_.erase(path);
    return;
  }
  // Every closing tag from the insertion point on moved by the insert.
  for (KnownDay& d : known.days)
    if (d.closeAt >= open.at) d.closeAt += static_cast<int64_t>(place.insert.size());
  if (place.newDay)
    known.days.push_back(
        {day, static_cast<int64_t>(open.at + place.insert.size() - place.dayClose.size())});
}

// An entry for a day element whose closing tag lies too far from the end to
// move what follows in place: the file is copied, in bounded chunks, with
// the entry inserted, and the copy renamed over it, as a whole save would
// (the old file stays until the rename, so a crash costs only this entry).
DayLogAppender::Result DayLogAppender::CopyWithInsert(const std::string& path, KnownFile& known,
                                                      int64_t at, const std::string& insert,
                                                      const std::string& day) {
  const std::string dayClose = "</" + day + ">";
  const std::string tmp = path + ".tmp";
  int in = -1, out = -1;
  FileStamp stamp;
  if (!files_.Open(path, O_RDONLY, 0, in).ok()) {
    known_.erase(path);
    return Result::NeedsRewrite;
  }
  std::string chunk;
  bool fits = files_.Stamp(in, stamp).ok() && stamp == known.stamp &&
              files_.ReadAt(in, chunk, dayClose.size(), static_cast<off_t>(at)).ok() &&
              chunk == dayClose;
  if (!fits) {
    CloseQuietly(files_, in);
    known_.erase(path);
    return Result::NeedsRewrite;
  }
  const int fresh = O_WRONLY | O_CREAT | O_EXCL;
  Status status = files_.Open(tmp, fresh, 0644, out);
  if (status.code() == EEXIST && files_.Remove(tmp).ok()) status = files_.Open(tmp, fresh, 0644, out);
  const int64_t size = stamp.size;
  int64_t written = 0;
  auto copy = [&](int64_t from, int64_t to) {
    for (int64_t pos = from; status.ok() && pos < to; pos += static_cast<int64_t>(chunk.size())) {
      status = files_.ReadAt(in, chunk, static_cast<size_t>(std::min<int64_t>(kScanChunk, to - pos)),
                             static_cast<off_t>(pos));
      if (status.ok()) status = files_.WriteAt(out, chunk.data(), chunk.size(), written);
      written += static_cast<int64_t>(chunk.size());
    }
  };
  if (status.ok()) {
    // The copy replaces the file: it keeps who may read and write it.
    status = files_.MatchAccess(out, in);
    copy(0, at);
    if (status.ok()) status = files_.WriteAt(out, insert.data(), insert.size(), written);
    written += static_cast<int64_t>(insert.size());
    copy(at, size);
    if (status.ok()) status = files_.Sync(out);
    if (status.ok()) status = files_.Stamp(out, stamp);
    Status closed = files_.Close(out);
    if (status.ok()) status = closed;
    if (status.ok()) status = files_.Rename(tmp, path);
    if (!status.ok()) files_.Remove(tmp);
  }
  CloseQuietly(files_, in);
  if (!status.ok()) {
    lastFailure_ = status;
    known_.erase(path);
    return Result::Failed;
  }
  files_.SyncFolderOf(path);
  for (KnownDay& d : known.days)
    if (d.closeAt >= at) d.closeAt += static_cast<int64_t>(insert.size());
  known.stamp = stamp;
  known.lastUse = ++uses_;
  return Result::Appended;
}

Status DayLogAppender::SyncDeferred() {
  Status synced = SyncFiles(files_, unsynced_);
  if (!synced.ok()) lastFailure_ = synced;
  return synced;
}

std::set<std::string> DayLogAppender::TakeUnsynced() { return std::exchange(unsynced_, {}); }

void DayLogAppender::ReturnUnsynced(const std::set<std::string>& paths, const Status& failure) {
  if (paths.empty()) return;
  unsynced_.insert(paths.begin(), paths.end());
  lastFailure_ = failure;
}

Status DayLogAppender::SyncFiles(LogFiles& files, std::set<std::string>& paths) {
  Status failure;
  for (auto it = paths.begin(); it != paths.end();) {
    // A flush through any descriptor of the file writes all of its data.
    int fd = -1;
    Status s = files.Open(*it, O_RDONLY | O_CLOEXEC, 0, fd);
    if (s.code() == ENOENT || s.code() == ELOOP || s.code() == EINVAL) {
      // Gone, or no longer the regular file written: replaced whole, which
      // was flushed then, or by someone else.
      it = paths.erase(it);
      continue;
    }
    if (s.ok()) {
      s = files.Sync(fd);
      if (!s.ok()) s = Status::FromErrno(s.code(), "Cannot flush " + *it);
      CloseQuietly(files, fd);
    }
    if (s.ok()) {
      it = paths.erase(it);
      continue;
    }
    // Kept for the next attempt.
    failure = s;
    ++it;
  }
  return failure;
}

void DayLogAppender::Keep(const std::string& path, KnownFile known) {
  known_.erase(path);
  if (known_.size() >= kMaxKnownFiles) {
    known_.erase(std::min_element(known_.begin(), known_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    }));
  }
  known.lastUse = ++uses_;
  known_.emplace(path, std::move(known));
}

bool DayLogAppender::Learn(const std::string& path) {
  if (Knows(path)) return false;
  int fd = -1;
  if (!files_.Open(path, O_RDONLY, 0, fd).ok()) return false;
  KnownFile known;
  std::string window;
  bool read = files_.Stamp(fd, known.stamp).ok() && known.stamp.size > 0;
  const uint64_t size = read ? static_cast<uint64_t>(known.stamp.size) : 0;
  const uint64_t from = size > kTailWindow ? size - kTailWindow : 0;
  read = read && files_.ReadAt(fd, window, static_cast<size_t>(size - from),
                               static_cast<off_t>(from))
                     .ok();
  CloseQuietly(files_, fd);
  // Zeros are what blocks lost in a crash read as.
  if (!read || window.find('\0') != std::string::npos) return false;

  // The window's tags, from its first whole one.
  std::vector<TagReader::Tag> tags;
  TagReader reader;
  size_t first = from == 0 ? 0 : window.find('<');
  if (first == std::string::npos) return false;
  if (!reader.Feed(std::string_view(window).substr(first), from + first,
                   [&](const TagReader::Tag& t) {
                     tags.push_back(t);
                     return true;
                   }) ||
      !reader.EndsWithTag() || tags.empty() || !tags.back().closing ||
      tags.back().name != kRootName)
    return false;

  // Backwards from the root's closing tag: the end tags met directly inside
  // the root are its children's.
  known.root = std::string(tags.back().name);
  std::vector<std::string_view> open{tags.back().name};
  known.allDays = false;
  for (size_t i = tags.size() - 1; i-- > 0;) {
    const TagReader::Tag& t = tags[i];
    if (tags[i + 1].textBefore && open.size() == 1) return false;  // text in the root
    if (t.closing) {
      if (open.size() == 1) {
        known.days.push_back({std::string(t.name), static_cast<int64_t>(t.at)});
      }
      open.push_back(t.name);
      if (open.size() > kMaxDepth) return false;
      continue;
    }
    if (open.back() != t.name) return false;
    open.pop_back();
    if (open.empty()) {
      // The root's start tag: it must be the file's first bytes.
      if (i != 0 || from + first != 0 || t.textBefore) return false;
      known.allDays = true;
    }
  }
  std::reverse(known.days.begin(), known.days.end());
  Keep(path, std::move(known));
  return true;
}

bool DayLogAppender::ReadBeforeDayEnd(const std::string& path, const std::string& day,
                                      size_t size, std::string& bytes) {
  if (!Knows(path) && !Learn(path)) return false;
  KnownFile& known = known_.at(path);
  auto isDay = [&](const KnownDay& d) { return d.name == day; };
  auto target = std::find_if(known.days.begin(), known.days.end(), isDay);
  if (target == known.days.end() && !known.allDays) {
    if (!LearnEveryDay(path, known)) return false;
    target = std::find_if(known.days.begin(), known.days.end(), isDay);
  }
  if (target == known.days.end()) {
    bytes.clear();
    return true;
  }
  if (target->closeAt < 0 && LearnEveryDay(path, known))
    target = std::find_if(known.days.begin(), known.days.end(), isDay);
  if (target == known.days.end() || target->closeAt < 0) return false;
  const std::string dayClose = "</" + day + ">";
  int fd = -1;
  if (!files_.Open(path, O_RDONLY, 0, fd).ok()) return false;
  FileStamp stamp;
  const int64_t at = target->closeAt;
  const int64_t from = std::max<int64_t>(0, at - static_cast<int64_t>(size));
  bool ok = files_.Stamp(fd, stamp).ok() && stamp == known.stamp &&
            files_.ReadAt(fd, bytes, static_cast<size_t>(at - from) + dayClose.size(),
                          static_cast<off_t>(from))
                .ok() &&
            EndsWith(bytes, dayClose);
  CloseQuietly(files_, fd);
  if (ok) bytes.resize(bytes.size() - dayClose.size());
  return ok;
}

// One pass over the whole file, in bounded chunks, for the names of all of
// the root's children; the tails learnt for the last of them stay.
bool DayLogAppender::LearnEveryDay(const std::string& path, KnownFile& known) {
  int fd = -1;
  if (!files_.Open(path, O_RDONLY, 0, fd).ok()) return false;
  FileStamp stamp;
  bool ok = files_.Stamp(fd, stamp).ok() && stamp == known.stamp;
  const uint64_t size = static_cast<uint64_t>(stamp.size);
  std::vector<std::string> open;
  std::vector<KnownDay> days;
  bool rootDone = false;
  TagReader reader;
  auto onTag = [&](const TagReader::Tag& t) {
    if (rootDone || (t.textBefore && open.size() <= 1)) return false;
    if (t.closing) {
      if (open.empty() || open.back() != t.name) return false;
      if (open.size() == 2) days.back().closeAt = static_cast<int64_t>(t.at);
      open.pop_back();
      rootDone = open.empty();
      return true;
    }
    if (open.size() == 1) {
      if (days.size() >= kMaxDays) return false;
      days.push_back({std::string(t.name), -1});
    }
    open.emplace_back(t.name);
    return open.size() <= kMaxDepth;
  };
  std::string chunk;
  for (uint64_t at = 0; ok && at < size; at += chunk.size()) {
    ok = files_.ReadAt(fd, chunk, static_cast<size_t>(std::min<uint64_t>(kScanChunk, size - at)),
                       static_cast<off_t>(at))
             .ok() &&
         chunk.find('\0') == std::string::npos && reader.Feed(chunk, at, onTag);
  }
  CloseQuietly(files_, fd);
  if (!ok || !rootDone || !reader.EndsWithTag() || days.size() < known.days.size()) return false;
  // The days known already must be the last ones found.
  const size_t skip = days.size() - known.days.size();
  for (size_t i = 0; i < known.days.size(); ++i)
    if (days[skip + i].name != known.days[i].name) return false;
  known.days = std::move(days);
  known.allDays = true;
  return true;
}

void DayLogAppender::Remember(const CXMLSettings& xml) {
  const std::string& path = xml.GetPath();
  known_.erase(path);
  pugi::xml_node root = xml.Document().document_element();
  if (!xml.LastSaveSucceeded() || !root) return;
  KnownFile known;
  known.stamp = xml.SavedStamp();
  known.root = root.name();
  // From the end backwards: what follows each child, as long as it stays
  // short enough to be moved; the children are printed as the save did.
  int64_t after = static_cast<int64_t>(known.root.size()) + 3;  // "</root>"
  for (pugi::xml_node child = root.last_child(); child; child = child.previous_sibling()) {
    if (child.type() == pugi::node_element) {
      int64_t tail = after + static_cast<int64_t>(std::strlen(child.name())) + 3;
      known.days.push_back(
          {child.name(), after < 0 || tail > kMaxMovedTail ? -1 : known.stamp.size - tail});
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
  Keep(path, std::move(known));
}

}  // namespace quorin
