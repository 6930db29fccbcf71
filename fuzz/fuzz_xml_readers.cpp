// Fuzzes the console's reading of a daily log: CXMLSettings SetFile on
// arbitrary bytes (including torn and damaged files), then GetNodeNames,
// FindNode, GetValue, ReadSessions and ReadUsage on everything found. A
// document that loads cleanly must also survive a save and a reload with the
// same sessions and samples.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "xml_settings.h"

namespace quorin {

namespace {

std::string g_dir;

void Require(bool ok) {
  if (!ok) std::abort();
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct Contents {
  std::vector<std::string> names;
  std::vector<Session> sessions;
  std::vector<Usage> samples;
  std::string licences;
};

Contents ReadAll(const CXMLSettings& xml) {
  Contents c;
  int n = xml.GetNodeNames(c.names);
  Require(n == static_cast<int>(c.names.size()));
  for (const std::string& name : c.names) {
    Require(xml.FindNode(name));
    Require(xml.ReadSessions(name, c.sessions));
    Require(xml.ReadUsage(name, c.samples));
    std::string text;
    xml.GetValue(name, "Session", text, ",");
  }
  xml.GetValue("", "Licences", c.licences, " ");
  Require(!xml.ReadSessions("no such day element", c.sessions) || xml.FindNode("no such day element"));
  return c;
}

bool SameSessions(const std::vector<Session>& a, const std::vector<Session>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].address != b[i].address || a[i].user != b[i].user || a[i].reason != b[i].reason ||
        a[i].start != b[i].start || a[i].end != b[i].end)
      return false;
  return true;
}

}  // namespace

}  // namespace quorin

using namespace quorin;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz_xml_XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_dir = tmpl;
  // Diagnostic lines of failed loads stay in the scratch folder.
  setenv("SystemDrive", g_dir.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = g_dir + "/SeatWardenLog20240115.xml";
  WriteBytes(path, data, size);
  CXMLSettings xml;
  bool loaded = xml.SetFile(path);
  Contents first = ReadAll(xml);
  if (!loaded) {
    Require(first.names.empty() && first.sessions.empty());
    return 0;
  }
  if (xml.GetLoadState() != CXMLSettings::LoadState::Loaded) return 0;

  // Save and read back: what the console read must not change.
  {
    CXMLSettings writer;
    writer.SetFile(path);
    writer.Save();
    Require(writer.LastSaveSucceeded());
  }
  CXMLSettings again;
  Require(again.SetFile(path));
  Contents second = ReadAll(again);
  Require(second.names == first.names);
  Require(SameSessions(second.sessions, first.sessions));
  Require(second.samples.size() == first.samples.size());
  for (size_t i = 0; i < first.samples.size(); ++i)
    Require(second.samples[i].time == first.samples[i].time &&
            second.samples[i].clients == first.samples[i].clients);
  Require(second.licences == first.licences);
  return 0;
}
