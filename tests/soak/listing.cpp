/*
 * Cuts the text at every ";" and turns each run of five pieces into one record, reading the third
 * and fourth pieces as numbers.
 */
#include "listing.h"

#include <cstdlib>

bool ParseListing(const std::string& text, std::vector<ListedRecord>& records) {
  records.clear();
  // Empty text means no records; without this the loop would yield one empty field and fail the
  // multiple-of-five test.
  if (text.empty()) return true;
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    size_t semi = text.find(';', from);
    // At the last piece semi is npos, so the substring runs to the end: "a;b;" gives three fields,
    // the last one empty.
    fields.push_back(text.substr(from, semi - from));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  if (fields.size() % 5 != 0) return false;
  for (size_t i = 0; i < fields.size(); i += 5) {
    ListedRecord r;
    r.address = fields[i];
    r.name = fields[i + 1];
    r.count = std::atoi(fields[i + 2].c_str());
    r.status = std::atoi(fields[i + 3].c_str());
    r.start = fields[i + 4];
    records.push_back(r);
  }
  return true;
}
