// A console document over the in-memory seat server and log folder, with
// the fakes at hand, and the local times the rows it holds carry.
#pragma once

#include <ctime>
#include <memory>

#include "fake_sources.h"
#include "split_doc.h"
#include "system_time.h"

namespace quorin {

// The document owns its sources; `server` and `folder` point at them for
// the test to set replies and files and to read what was asked.
struct DocumentOverFakes {
  DocumentOverFakes() {
    auto seats = std::make_unique<FakeSeatClient>();
    auto logs = std::make_unique<FakeLogReader>();
    server = seats.get();
    folder = logs.get();
    doc = std::make_unique<CSplitDoc>(std::move(seats), std::move(logs));
  }

  FakeSeatClient* server;
  FakeLogReader* folder;
  std::unique_ptr<CSplitDoc> doc;
};

// The moment of a local calendar time, to the minute.
inline std::time_t Local(int year, int month, int day, int hour, int minute) {
  SystemTime st;
  st.year = year;
  st.month = month;
  st.day = day;
  st.hour = hour;
  st.minute = minute;
  return FromLocalSystemTime(st);
}

}  // namespace quorin
