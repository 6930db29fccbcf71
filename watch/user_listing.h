// The seat server's Q listing turned into the rows of the current users list.
#pragma once

#include <QString>
#include <ctime>
#include <vector>

namespace quorin {

struct UserRow {
  QString address;    // column 0
  QString user;       // column 1: identification text after its first '|'
  QString instances;  // column 2, as sent
  QString status;     // column 3: StatusText of the code
  std::time_t start = 0;
  bool hasStart = false;  // false when the listing ended before the time field
};

// "Timed Out" for "1", "Terminated" for "2", "Active" for anything else
// (the code is trimmed first).
QString StatusText(const QString& code);

// The part of a workstation's identification text ("host|user") after the
// first '|', or the whole text when it holds none.
QString UserPart(const QString& identification);

// The rows of a Q listing (ParseListing), in listing order. A listing cut
// short still shows the workstations it names; an empty listing gives no
// rows.
std::vector<UserRow> ParseUserListing(const QString& listing);

}  // namespace quorin
