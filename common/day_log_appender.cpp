#include "day_log_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "xml_settings.h"

namespace {

bool WriteAllAt(int fd, const std::string& data, off_t at) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool ReadExactlyAt(int fd, std::string& data, size_t size, off_t at) {
  data.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t r = pread(fd, data.data() + done, size - done, at + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Closes fd without disturbing errno.
void CloseQuietly(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

}  // namespace

DayLogAppender::Result DayLogAppender::Append(const std::string& path, const std::string& day,
                                              const std::string& entry) {
  auto it = known_.find(path);
  if (it == known_.end()) return Result::NeedsRewrite;
  KnownFile& known = it->second;

  std::string closing = "</" + known.root + ">";
  std::string tail, data;
  bool newDay = false;
  if (known.endsWithElement && !known.days.empty() && known.days.back() == day) {
    tail = "</" + day + ">" + closing;
    data = entry + tail;
  } else if (std::find(known.days.begin(), known.days.end(), day) == known.days.end()) {
    tail = closing;
    data = "<" + day + ">" + entry + "</" + day + ">" + closing;
    newDay = true;
  } else {
    return Result::NeedsRewrite;  // an earlier day element: the entry goes mid-file
  }

  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    known_.erase(it);
    return Result::NeedsRewrite;
  }
  FileStamp stamp;
  std::string found;
  off_t at = static_cast<off_t>(known.stamp.size) - static_cast<off_t>(tail.size());
  if (!GetFileStamp(fd, stamp) || !(stamp == known.stamp) || at < 0 ||
      !ReadExactlyAt(fd, found, tail.size(), at) || found != tail) {
    CloseQuietly(fd);
    known_.erase(it);
    return Result::NeedsRewrite;
  }

  if (!WriteAllAt(fd, data, at) || fdatasync(fd) != 0) {
    // Put the closing tags back so that the file stays as it was; the space
    // they need was the file's before. Should that fail too, the next load
    // cuts the torn end.
    int saved = errno;
    if (WriteAllAt(fd, tail, at)) {
      if (ftruncate(fd, static_cast<off_t>(known.stamp.size)) == 0) fdatasync(fd);
    }
    close(fd);
    known_.erase(it);
    errno = saved;
    return Result::Failed;
  }
  known.lastUse = ++uses_;
  if (!GetFileStamp(fd, known.stamp)) {
    known_.erase(it);
  } else if (newDay) {
    known.days.push_back(day);
    known.endsWithElement = true;
  }
  close(fd);
  return Result::Appended;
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
  for (pugi::xml_node child : root.children())
    if (child.type() == pugi::node_element) known.days.emplace_back(child.name());
  known.endsWithElement = root.last_child().type() == pugi::node_element;
  known_.emplace(path, std::move(known));
}
