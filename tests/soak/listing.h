// The Q listing split into records: five ";"-separated fields each.
#pragma once

#include <string>
#include <vector>

struct ListedRecord {
  std::string address, name;
  int count = 0;
  int status = 0;
  std::string start;
};

// False when the field count is not a multiple of five.
bool ParseListing(const std::string& text, std::vector<ListedRecord>& records);
