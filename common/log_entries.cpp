/*
 * Builds and reads the Session and Usage elements of the daily logs with pugixml. Each append
 * function adds an element to `parent` and fills it through AppendTextElement, and it stops with a
 * failure at the first child that cannot be made. The read functions walk an element's children,
 * match their names without regard to case, and fill a Session or Usage; a child that is absent
 * leaves that field at its default. ElementText gathers an element's text for the readers, and
 * PrintElement saves one element with the log's save flags.
 */
#include "log_entries.h"

#include <strings.h>

#include <cstdio>

#include "log_values.h"
#include "xml_text.h"

namespace quorin {

pugi::xml_node AppendTextElement(pugi::xml_node parent, const char* name, const std::string& text) {
  pugi::xml_node node = parent.append_child(name);
  // A failed append_child gives an empty node, which callers test as false.
  if (!node) return node;
  std::string safe = MakeXmlSafeText(text);
  // An empty text gets no node at all, as a DOM leaves it; the saved form is
  // still "<name></name>".
  if (!safe.empty() && !node.text().set(safe.c_str())) return pugi::xml_node();
  return node;
}

bool AppendSessionElement(pugi::xml_node parent, const SessionRecord& record) {
  pugi::xml_node session = parent.append_child("Session");
  if (!session) return false;
  // Sixteen bytes hold any int in decimal; "-2147483648" needs 12 with its terminator.
  char reason[16];
  std::snprintf(reason, sizeof reason, "%d", static_cast<int>(record.status));
  // The children are appended in this order. After the first failure the rest are skipped and
  // false is returned, and the Session node already appended stays in `parent`.
  return AppendTextElement(session, "IP", record.address) &&
         AppendTextElement(session, "USER", record.name) &&
         AppendTextElement(session, "STIME", FormatSessionTime(record.startTime)) &&
         AppendTextElement(session, "ETIME", FormatSessionTime(record.endTime)) &&
         AppendTextElement(session, "Reason", reason);
}

bool AppendUsageElement(pugi::xml_node parent, int hour, int minute, int32_t inUse) {
  pugi::xml_node usage = parent.append_child("Usage");
  if (!usage) return false;
  char clients[16];
  std::snprintf(clients, sizeof clients, "%d", inUse);
  return AppendTextElement(usage, "Time", FormatUsageTime(hour, minute)) &&
         AppendTextElement(usage, "Clients", clients);
}

namespace {
struct StringWriter : pugi::xml_writer {
  std::string* out;
  explicit StringWriter(std::string* o) : out(o) {}
  void write(const void* data, size_t size) override {
    out->append(static_cast<const char*>(data), size);
  }
};

bool NameIs(pugi::xml_node node, const char* name) { return strcasecmp(node.name(), name) == 0; }
}  // namespace

std::string ElementText(pugi::xml_node node) {
  pugi::xml_node only = node.first_child();
  if (!only) return {};
  if (!only.next_sibling() && (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata))
    return only.value();  // the usual case: one text node
  std::string text;
  // This is a depth-first walk over all descendants that joins PCDATA and CDATA in document order.
  // For example, <a>x<b>y</b>z</a> gives "xyz".
  for (pugi::xml_node n = only; n && n != node;) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != node && !n.next_sibling()) n = n.parent();
    if (n != node) n = n.next_sibling();
  }
  return text;
}

std::string PrintElement(pugi::xml_node node) {
  std::string bytes;
  StringWriter writer(&bytes);
  node.print(writer, "", kLogSaveFlags, pugi::encoding_utf8);
  return bytes;
}

Session ReadSessionElement(pugi::xml_node node) {
  Session s;
  for (pugi::xml_node child : node.children()) {
    // Comments and text between the children are skipped. A name that appears twice overwrites the
    // field, so the last one wins.
    if (child.type() != pugi::node_element) continue;
    if (NameIs(child, "IP"))
      s.address = ElementText(child);
    else if (NameIs(child, "USER"))
      s.user = ElementText(child);
    else if (NameIs(child, "STIME"))
      s.start = ParseSessionTime(ElementText(child));
    else if (NameIs(child, "ETIME"))
      s.end = ParseSessionTime(ElementText(child));
    else if (NameIs(child, "Reason"))
      s.reason = ParseLeadingInt(ElementText(child));
  }
  return s;
}

Usage ReadUsageElement(pugi::xml_node node) {
  Usage u;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (NameIs(child, "Time"))
      u.time = ElementText(child);
    else if (NameIs(child, "Clients"))
      u.clients = ParseLeadingInt(ElementText(child));
  }
  return u;
}

}  // namespace quorin
