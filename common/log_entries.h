// One entry of a daily log as an XML element: building it, reading it back,
// and the exact bytes it is saved as.
//
// A Session element holds IP, USER, STIME, ETIME and Reason; a Usage element
// holds Time and Clients. Documents are saved in one fixed form: UTF-8
// without declaration, byte-order mark, indentation or self-closing tags.
// The in-place appender and the whole-document save share these functions, so
// both always produce the same bytes.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <ctime>
#include <string>

#include "session_record.h"

namespace quorin {

// The console's record of a logged session.
struct Session {
  std::string address;
  int32_t reason = -1;  // -1 when the entry has no Reason
  std::string user;
  std::time_t start = 0;  // 0 when the entry has no STIME
  std::time_t end = 0;    // 0 when the entry has no ETIME
};

// The console's record of a usage sample.
struct Usage {
  std::string time;  // "hour:minute" as written
  int32_t clients = 0;  // 0 when the sample has no Clients
};

// Flags of every save, and of printing one element in the same form.
inline constexpr unsigned kLogSaveFlags =
    pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags;

// Flags of every load. Whitespace between elements is dropped; a text made of
// blanks only is kept when it is an element's whole content.
inline constexpr unsigned kLogParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Appends a Session element for `record` as the last child of `parent`.
// Address and name are made XML-safe. False when the memory runs out.
bool AppendSessionElement(pugi::xml_node parent, const SessionRecord& record);

// Appends a Usage element ("%d:%d" time, "%d" clients) to `parent`.
bool AppendUsageElement(pugi::xml_node parent, int hour, int minute, int32_t inUse);

// Appends an element `name` with the XML-safe `text`.
pugi::xml_node AppendTextElement(pugi::xml_node parent, const char* name, const std::string& text);

// The text of an element as a DOM gives it: all text below it, in document
// order.
std::string ElementText(pugi::xml_node node);

// The bytes `node` takes in a saved document.
std::string PrintElement(pugi::xml_node node);

// A Session or Usage element read back. Child names are compared without
// regard to case; unknown children are ignored.
Session ReadSessionElement(pugi::xml_node node);
Usage ReadUsageElement(pugi::xml_node node);

}  // namespace quorin
