/*
 * Holds one daily log as a pugixml document. SetFile or SetFileBytes loads it, retrying a failed
 * parse on the FindIntactPrefix repair and otherwise starting a fresh IPLog root; callers then add
 * or read day elements, and Save writes the whole text back through the LogFiles layer. The
 * loadState_ set at load decides at save whether the old file is first kept aside; a successful
 * save resets it to Loaded, so later saves write directly.
 */
#include "xml_settings.h"

#include <cerrno>
#include <new>

#include "diag_log.h"
#include "xml_repair.h"

namespace quorin {

namespace {
const char kRootName[] = "IPLog";

bool Parse(pugi::xml_document& doc, const std::string& bytes) {
  pugi::xml_parse_result r =
      doc.load_buffer(bytes.data(), bytes.size(), kLogParseFlags, pugi::encoding_auto);
  // Both a parse error and a document without a root element count as failure.
  return r && doc.document_element();
}

// One PosixLogFiles shared by every default-constructed instance, created on first use.
PosixLogFiles& RealDisk() {
  static PosixLogFiles files;
  return files;
}

// Appends one entry with `append` under the day element `day`, adding the
// day first if needed; `failure` goes to the diagnostic log when the entry
// cannot be appended.
template <typename Append>
bool AppendToDay(CXMLSettings& settings, const std::string& day, const char* failure, Append append) {
  // A day that cannot be appended makes AddNode throw bad_alloc; that throw and a false from
  // `append` both end in the `failure` log line, while a day still not found returns false without
  // it.
  try {
    settings.AddNode(day);
    pugi::xml_node dayNode;
    if (!settings.FindNode(day, &dayNode)) return false;
    if (append(dayNode)) return true;
  } catch (const std::exception&) {
  }
  WriteLog(failure);
  return false;
}

// Appends `read` of each child element of the day element `day` to
// `entries`; false when there is no such day element.
template <typename Entry, typename Read>
bool ReadDay(const CXMLSettings& settings, const std::string& day, std::vector<Entry>& entries, Read read) {
  pugi::xml_node dayNode;
  if (!settings.FindNode(day, &dayNode)) return false;
  // Comments, text and other non-element children are skipped, so each pushed entry comes from one
  // element.
  for (pugi::xml_node child : dayNode.children())
    if (child.type() == pugi::node_element) entries.push_back(read(child));
  return true;
}
}  // namespace

CXMLSettings::CXMLSettings() : files_(&RealDisk()) {}
CXMLSettings::CXMLSettings(LogFiles& files) : files_(&files) {}
CXMLSettings::~CXMLSettings() = default;

void CXMLSettings::BeginNewDocument() {
  // reset discards every node, so the new document holds only an empty IPLog root.
  doc_.reset();
  doc_.append_child(kRootName);
}

pugi::xml_node CXMLSettings::Root() {
  if (!doc_.document_element()) BeginNewDocument();
  return doc_.document_element();
}

// Unlike Root this never adds a root; on an empty document it yields a null node whose children
// are empty, so readers simply find nothing.
pugi::xml_node CXMLSettings::RootOrNull() const { return doc_.document_element(); }

bool CXMLSettings::SetFile(const std::string& path) {
  path_ = path;
  // Reset first so a count from an earlier repaired load does not carry into this one.
  droppedBytes_ = 0;
  try {
    std::string bytes;
    if (Status read = files_->ReadWhole(path, bytes); !read.ok()) {
      // Only a missing file or directory counts as a new log; any other read error makes the state
      // Unreadable, so Save tries to keep the file aside before overwriting it.
      if (read.code() != ENOENT && read.code() != ENOTDIR) return LoadFailed(&read);
      loadState_ = LoadState::Missing;
      BeginNewDocument();
      return false;
    }
    return LoadBytes(bytes);
  } catch (const std::exception&) {
    return LoadFailed(nullptr);
  }
}

bool CXMLSettings::LoadFailed(const Status* why) {
  loadState_ = LoadState::Unreadable;
  WriteLog(path_);
  WriteLog("SetFile failed!");
  if (why) WriteLog(why->message());
  BeginNewDocument();
  return false;
}

bool CXMLSettings::LoadBytes(const std::string& bytes) {
  if (Parse(doc_, bytes)) {
    loadState_ = LoadState::Loaded;
    return true;
  }
  IntactPrefix prefix;
  // The repaired text is parsed instead; droppedBytes_ is the difference, e.g. a 1000-byte file
  // kept to 940 bytes drops 60.
  if (FindIntactPrefix(bytes, prefix) && Parse(doc_, prefix.document)) {
    loadState_ = LoadState::Repaired;
    droppedBytes_ = bytes.size() - prefix.keptBytes;
    return true;
  }
  loadState_ = LoadState::Unreadable;
  BeginNewDocument();
  return false;
}

bool CXMLSettings::SetFileBytes(const std::string& path, const std::string& bytes) {
  path_ = path;
  droppedBytes_ = 0;
  try {
    return LoadBytes(bytes);
  } catch (const std::exception&) {
    return LoadFailed(nullptr);
  }
}

// A damaged file must outlive the save that replaces it.
bool CXMLSettings::KeepDamagedFile() {
  std::string aside;
  if (Status kept = KeepFileAside(path_, aside); !kept.ok()) {
    // ENOENT means there is no old file left to protect, so the save may go ahead.
    if (kept.code() == ENOENT) return true;  // gone meanwhile: nothing to keep
    WriteLog("Cannot keep the damaged log " + path_ + " aside (" + kept.message() +
             "); it is left as it is");
    return false;
  }
  if (loadState_ == LoadState::Repaired)
    WriteLog("Log " + path_ + " ended in an unfinished entry (" + std::to_string(droppedBytes_) +
             " bytes); it is rewritten without it and the damaged file kept as " + aside);
  else
    WriteLog("Log " + path_ + " cannot be parsed; it is kept as " + aside +
             " and a new document takes its place");
  // Remembered so that Save can pass the aside name to DropAsideName if the write then fails.
  keptAside_ = aside;
  return true;
}

Status CXMLSettings::Save() {
  lastSaveOk_ = false;
  keptAside_.clear();
  // Why it failed; the write's own status once it was tried.
  Status failure = Status::Error(EIO, path_ + " could not be saved");
  bool written = false;  // the write was tried and failure holds its status
  try {
    bool damaged = loadState_ == LoadState::Repaired || loadState_ == LoadState::Unreadable;
    // A damaged file that cannot be kept aside is never overwritten; the save stops with its own
    // reason.
    if (damaged && !KeepDamagedFile()) {
      failure = Status::Error(EIO, "The damaged log " + path_ + " could not be kept aside");
    } else {
      std::string bytes;
      struct Writer : pugi::xml_writer {
        std::string* out;
        void write(const void* data, size_t size) override {
          out->append(static_cast<const char*>(data), size);
        }
      } writer;
      writer.out = &bytes;
      // The document is serialised into `bytes` first so WriteFileAtomically receives the whole
      // text at once.
      doc_.save(writer, "", kLogSaveFlags, pugi::encoding_utf8);
      Status saved = WriteFileAtomically(*files_, path_, bytes, &savedStamp_);
      lastSaveOk_ = saved.ok();
      failure = saved;
      written = true;
      if (lastSaveOk_) {
        loadState_ = LoadState::Loaded;  // the file now holds this document
      } else if (!keptAside_.empty()) {
        DropAsideName(keptAside_);
      }
    }
  } catch (const std::exception&) {
    lastSaveOk_ = false;
  }
  if (lastSaveOk_) return Status::Ok();
  WriteLog(path_);
  WriteLog("Save failed!");
  // Only a tried write has a reason of its own to log; a failed keep-aside was already logged by
  // KeepDamagedFile.
  if (written && !failure.ok()) WriteLog(failure.message());
  // A failed save never returns an ok Status, even if `failure` somehow holds one.
  return failure.ok() ? Status::Error(EIO, path_ + " could not be saved") : failure;
}

bool CXMLSettings::FindNode(const std::string& name, pugi::xml_node* node) const {
  pugi::xml_node root = RootOrNull();
  // Only direct children of the root are searched, and the first element whose name matches
  // exactly wins.
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element && name == child.name()) {
      if (node) *node = child;
      return true;
    }
  }
  return false;
}

bool CXMLSettings::AddNode(const std::string& name) {
  if (!FindNode(name)) {
    // A failed append is reported as bad_alloc, which AppendToDay catches; otherwise the result is
    // true.
    if (!Root().append_child(name.c_str())) throw std::bad_alloc();
  }
  return true;
}

pugi::xml_node CXMLSettings::ParentNamed(const std::string& parent) const {
  // An empty parent means the root; an unknown parent leaves `node` null, which callers test or
  // iterate as empty.
  if (parent.empty()) return RootOrNull();
  pugi::xml_node node;
  FindNode(parent, &node);
  return node;
}

bool CXMLSettings::AddValue(const std::string& parent, const std::string& name,
                            const std::string& text) {
  pugi::xml_node where = parent.empty() ? Root() : ParentNamed(parent);
  if (!where) return false;
  return static_cast<bool>(AppendTextElement(where, name.c_str(), text));
}

bool CXMLSettings::DumpSession(const std::string& day, const SessionRecord& record) {
  return AppendToDay(*this, day, "DumpSession failed!",
                     [&](pugi::xml_node dayNode) { return AppendSessionElement(dayNode, record); });
}

bool CXMLSettings::DumpUsage(const std::string& day, int hour, int minute, int32_t inUse) {
  return AppendToDay(*this, day, "DumpUsage failed!", [&](pugi::xml_node dayNode) {
    return AppendUsageElement(dayNode, hour, minute, inUse);
  });
}

int CXMLSettings::GetNodeNames(std::vector<std::string>& list) const {
  int count = 0;
  for (pugi::xml_node child : RootOrNull().children()) {
    if (child.type() != pugi::node_element) continue;
    list.emplace_back(child.name());
    ++count;
  }
  return count;
}

bool CXMLSettings::GetValue(const std::string& parent, const std::string& name, std::string& text,
                            const std::string& separator) const {
  pugi::xml_node where = ParentNamed(parent);
  bool found = false;
  std::string joined;
  for (pugi::xml_node child : where.children(name.c_str())) {
    // The separator goes only between texts, e.g. texts A, B and C with ", " give "A, B, C".
    if (found) joined += separator;
    joined += ElementText(child);
    found = true;
  }
  if (found) text = joined;
  return found;
}

bool CXMLSettings::ReadSessions(const std::string& day, std::vector<Session>& sessions) const {
  return ReadDay(*this, day, sessions, ReadSessionElement);
}

bool CXMLSettings::ReadUsage(const std::string& day, std::vector<Usage>& samples) const {
  return ReadDay(*this, day, samples, ReadUsageElement);
}

}  // namespace quorin
