/*
 * Reads and rewrites small key=value settings files and checks whole decimal numbers. Trim and
 * SplitSetting turn a raw line into a key and a value, skipping blank and comment lines.
 * ReadSettingValue scans the whole file for the key. WriteSettingValues rewrites each matching
 * line in place and appends the keys it never met. It then hands the full text to
 * WriteFileAtomically with the old file's permission bits.
 */
#include "paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

#include "durable_file.h"

namespace quorin {

// Blanks here are space, tab, CR and LF only; an all-blank string gives an empty result instead of
// reaching substr with npos.
static std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; a line such as "=x" yields an
// empty key and false.
static bool SplitSetting(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == '#' || t[0] == ';') return false;
  auto eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return !key.empty();
}

bool ReadSettingValue(const std::string& file, const std::string& key, std::string& value) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line, k, v;
  bool found = false;
  // A read error part way through simply ends the loop, and whatever was found up to then is
  // returned.
  while (std::getline(in, line)) {
    if (SplitSetting(line, k, v) && strcasecmp(k.c_str(), key.c_str()) == 0) {
      value = v;  // the last occurrence wins, as an editor would expect
      found = true;
    }
  }
  return found;
}

Status WriteSettingValues(const std::string& file,
                          const std::initializer_list<std::pair<std::string, std::string>>& values) {
  struct stat st {};
  // Checking first makes a missing file fail with ENOENT instead of being created, and gives the
  // mode to carry over.
  if (stat(file.c_str(), &st) != 0) return Status::FromErrno(errno, "Cannot read settings file " + file);
  if (!S_ISREG(st.st_mode))
    return Status::Error(EINVAL, "Settings file " + file + " is not a regular file");
  // Cleared so that a failed open does not report a leftover errno value from earlier calls.
  errno = 0;
  std::ifstream in(file);
  if (!in) return Status::FromErrno(errno, "Cannot read settings file " + file);
  std::vector<std::string> lines;
  // done[i] marks the i-th pair, counted in initializer-list order, as already written in place.
  std::vector<bool> done(values.size(), false);
  std::string line, k, v;
  while (std::getline(in, line)) {
    if (SplitSetting(line, k, v)) {
      size_t i = 0;
      // The first pair with a matching key wins; a key repeated in the file is rewritten at every
      // occurrence, each time with the caller's spelling and without surrounding blanks.
      for (const auto& kv : values) {
        if (strcasecmp(k.c_str(), kv.first.c_str()) == 0) {
          line = kv.first + "=" + kv.second;
          done[i] = true;
          break;
        }
        ++i;
      }
    }
    lines.push_back(line);
  }
  // End of file sets eof and fail but not bad, so only a real read error returns here.
  if (in.bad()) return Status::FromErrno(errno, "Cannot read settings file " + file);
  in.close();
  size_t i = 0;
  for (const auto& kv : values) {
    if (!done[i]) lines.push_back(kv.first + "=" + kv.second);
    ++i;
  }
  std::string text;
  // Every line, the last included, ends in '\n'; lines kept as read still carry any CR that
  // getline left, rewritten ones do not.
  for (const auto& l : lines) text += l + "\n";

  // Keeps the administrator's permissions on the file it replaces.
  return WriteFileAtomically(file, text, nullptr, st.st_mode & 07777);
}

// Digits only, with no sign or blanks; at most 18 digits keeps v * 10 + digit below the long long
// limit, since eighteen nines is about 1e18. Example: "0042" in [1, 100] gives 42.
bool ParseWholeNumber(const std::string& text, long long lo, long long hi, long long& out) {
  if (text.empty() || text.size() > 18) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace quorin
