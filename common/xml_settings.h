// CXMLSettings: one daily log document, loaded whole, changed in memory and
// saved whole.
//
// The seat server uses SetFile, FindNode, AddNode, AddValue, DumpSession,
// DumpUsage and Save; the console uses SetFile, FindNode, GetNodeNames,
// GetValue, ReadSessions and ReadUsage. The root element is IPLog; its
// children are the day elements (and Licences in a usage log). One instance
// serves one operation. Saves are atomic; a file that cannot be parsed is
// kept aside under another name before a new document takes its place; a
// file whose end was torn by a crash is read up to its last whole entry.
// Not thread-safe.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "durable_file.h"
#include "log_entries.h"
#include "log_files.h"
#include "session_record.h"

namespace quorin {

class CXMLSettings {
 public:
  // What SetFile found at the path.
  enum class LoadState {
    None,        // SetFile not called
    Loaded,      // a well-formed document
    Repaired,    // a document read up to its last whole entry
    Missing,     // no file
    Unreadable,  // a file that could not be read or parsed
  };

  CXMLSettings();
  // Loads and saves through `files`, which must outlive the instance (the
  // server's writer passes its own; the default is the real disk).
  explicit CXMLSettings(LogFiles& files);
  virtual ~CXMLSettings();
  CXMLSettings(const CXMLSettings&) = delete;
  CXMLSettings& operator=(const CXMLSettings&) = delete;

  // Remembers `path` and loads it. False when no document could be read;
  // then a new document holding only IPLog is begun.
  bool SetFile(const std::string& path);

  // As SetFile, for the `bytes` a caller has already read from `path`.
  bool SetFileBytes(const std::string& path, const std::string& bytes);

  // Writes the whole document to the path. A failure (the file kept as it
  // was) also leaves the path, "Save failed!" and the reason in the
  // diagnostic log.
  Status Save();

  // The root's first child element named exactly `name`.
  bool FindNode(const std::string& name, pugi::xml_node* node = nullptr) const;

  // Appends an element `name` to the root unless one exists.
  bool AddNode(const std::string& name);

  // Appends an element `name` with `text` to the root (`parent` empty) or to
  // the root's child named `parent`; false when that child does not exist.
  bool AddValue(const std::string& parent, const std::string& name, const std::string& text);

  // Appends one Session under the day element `day`, adding it if needed.
  bool DumpSession(const std::string& day, const SessionRecord& record);

  // Appends one Usage sample under the day element `day`, adding it if needed.
  bool DumpUsage(const std::string& day, int hour, int minute, int32_t inUse);

  // Appends the names of the root's child elements to `list`; returns their number.
  int GetNodeNames(std::vector<std::string>& list) const;

  // Texts of all elements named `name` under the root (`parent` empty) or
  // under the root's child `parent`, joined by `separator`. False, `text`
  // unchanged, when there is none.
  bool GetValue(const std::string& parent, const std::string& name, std::string& text,
                const std::string& separator) const;

  // Appends one record per child element of the day element `day`. False,
  // `sessions` unchanged, when there is no such day element.
  bool ReadSessions(const std::string& day, std::vector<Session>& sessions) const;
  bool ReadUsage(const std::string& day, std::vector<Usage>& samples) const;

  // For the writer: what the last SetFile found and whether the last Save
  // succeeded.
  LoadState GetLoadState() const { return loadState_; }
  bool LastSaveSucceeded() const { return lastSaveOk_; }
  const FileStamp& SavedStamp() const { return savedStamp_; }
  const pugi::xml_document& Document() const { return doc_; }
  const std::string& GetPath() const { return path_; }

 private:
  pugi::xml_node Root();
  pugi::xml_node RootOrNull() const;
  pugi::xml_node ParentNamed(const std::string& parent) const;
  void BeginNewDocument();
  bool LoadBytes(const std::string& bytes);
  // A document that could not be read: the diagnostic lines (with `why`
  // when known) and a new document. Always false.
  bool LoadFailed(const Status* why);
  bool KeepDamagedFile();

  LogFiles* files_;
  std::string path_;
  pugi::xml_document doc_;
  LoadState loadState_ = LoadState::None;
  size_t droppedBytes_ = 0;
  bool lastSaveOk_ = false;
  std::string keptAside_;  // name given to the damaged file by this save
  FileStamp savedStamp_;
};

}  // namespace quorin
