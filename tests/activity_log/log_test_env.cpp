/*
 * Fixture and helpers for the activity log tests. Each test gets a fresh temporary folder that the
 * config, log and system drive variables point at, plus a fixed time zone, and the folder is
 * removed afterwards. The helpers read and write whole files byte for byte, list a folder, check
 * XML with expat, and build local times and session records.
 */
#include "log_test_env.h"

#include <dirent.h>
#include <expat.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace quorin {

void LogTestEnv::SetUp() {
  std::string tmpl = ::testing::TempDir() + "activity_log_XXXXXX";
  // mkdtemp fills in the XXXXXX of the template in place, so tmpl becomes the path of the folder
  // it created.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  logDir_ = dir_ + "/Logs/";
  setenv("SystemDrive", dir_.c_str(), 1);
  setenv("QUORIN_CONFIG_DIR", dir_.c_str(), 1);
  setenv("QUORIN_LOG_DIR", logDir_.c_str(), 1);
  // Central European time, with daylight saving, spelled out so that no time
  // zone database is needed.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // tzset makes mktime and the local time conversions see the new TZ at once.
  tzset();
}

void LogTestEnv::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened yields an empty string.
  s << in.rdbuf();
  return s.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a missing folder gives an empty list instead of throwing; the names are
  // sorted so comparisons are stable.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsStrictXml(const std::string& text, std::string* error) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  if (!ok && error) *error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return ok;
}

bool IsStrictXmlFile(const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  XML_Parser parser = XML_ParserCreate("UTF-8");
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), f);
    // A short read marks the final chunk, so a file of exactly 1 MiB ends with a further zero-byte
    // final parse.
    bool last = n < buf.size();
    ok = XML_Parse(parser, buf.data(), static_cast<int>(n), last) == XML_STATUS_OK;
    if (!ok || last) break;
  }
  if (!ok && error) *error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  std::fclose(f);
  return ok;
}

SystemTime MakeTime(int year, int month, int day, int hour, int minute) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // -1 lets mktime choose daylight saving, so MakeTime(2024, 7, 14, 0, 0) is taken as summer time
  // under the fixture's zone.
  t.tm_isdst = -1;
  return ToLocalSystemTime(mktime(&t));
}

SessionRecord MakeRecord(const std::string& address, const std::string& name, uint8_t status,
                         const SystemTime& start, const SystemTime& end) {
  SessionRecord r;
  r.address = address;
  r.name = name;
  r.status = status;
  r.startTime = start;
  r.endTime = end;
  return r;
}

}  // namespace quorin
