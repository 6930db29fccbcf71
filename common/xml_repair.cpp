#include "xml_repair.h"

#include <vector>

namespace quorin {

namespace {

// Levels at or above which a cut leaves no entry half written: the root is
// level 1, day elements and Licences level 2.
constexpr size_t kEntryDepth = 2;

bool IsNameChar(char c) {
  return c != '>' && c != '/' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0';
}

// Position after the '>' that ends a tag starting at `i`, honouring quoted
// attribute values; npos when the text ends first.
size_t EndOfTag(std::string_view text, size_t i) {
  char quote = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') return std::string_view::npos;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

bool FindIntactPrefix(std::string_view text, IntactPrefix& result) {
  std::vector<std::string_view> open;
  std::vector<std::string_view> openAtCut;
  size_t cut = std::string_view::npos;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\0') break;  // zeros are what a lost block reads as
    if (c != '<') {
      ++i;
      continue;
    }
    std::string_view rest = text.substr(i);
    size_t end;
    if (rest.starts_with("<!--")) {
      size_t close = rest.find("-->");
      if (close == std::string_view::npos) break;
      i += close + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      size_t close = rest.find("]]>");
      if (close == std::string_view::npos) break;
      i += close + 3;
      continue;
    }
    if (rest.starts_with("<?")) {
      size_t close = rest.find("?>");
      if (close == std::string_view::npos) break;
      i += close + 2;
      continue;
    }
    if (rest.starts_with("<!")) {
      end = EndOfTag(text, i + 2);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    bool closing = rest.starts_with("</");
    size_t nameStart = i + (closing ? 2 : 1);
    size_t nameEnd = nameStart;
    while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
    if (nameEnd == nameStart) break;
    std::string_view name = text.substr(nameStart, nameEnd - nameStart);
    end = EndOfTag(text, nameEnd);
    if (end == std::string_view::npos) break;
    if (closing) {
      if (open.empty() || open.back() != name) break;
      open.pop_back();
    } else if (text[end - 2] != '/') {
      open.push_back(name);
    }
    i = end;
    bool entryDone = (closing || text[end - 2] == '/') && open.size() <= kEntryDepth;
    if (entryDone) {
      cut = i;
      openAtCut = open;
    }
    if (open.empty()) break;  // the root is complete; anything after it is dropped
  }
  if (cut == std::string_view::npos) return false;
  result.keptBytes = cut;
  result.document.assign(text.substr(0, cut));
  for (auto it = openAtCut.rbegin(); it != openAtCut.rend(); ++it) {
    result.document += "</";
    result.document += *it;
    result.document += '>';
  }
  return true;
}

}  // namespace quorin
