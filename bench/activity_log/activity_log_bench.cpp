// Cost of logging one session into a day's file that already holds N
// sessions, as the server does it (in place while it knows the file) and the
// way a plain load-change-save of the whole document does it. Every write is
// flushed to the disk, so the figures are wall-clock time.
//
// The files go to a fresh directory under $TMPDIR (default /tmp); the
// diagnostic log goes there too.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "activity_log.h"
#include "log_files.h"
#include "log_names.h"
#include "xml_settings.h"

namespace quorin {

namespace {

SystemTime Noon() {
  SystemTime t;
  t.year = 2024, t.month = 1, t.day = 15, t.dayOfWeek = 1, t.hour = 12;
  return t;
}

SessionRecord Record(int i, uint16_t startDay) {
  SessionRecord r;
  r.address = "192.168." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
  r.name = "WS-" + std::to_string(i) + "|engineer" + std::to_string(i % 97);
  r.status = static_cast<uint8_t>(i % 4);
  r.startTime = Noon();
  r.startTime.day = startDay;
  r.startTime.hour = 8;
  r.endTime = Noon();
  return r;
}

// Where the previous day's sessions sit in the file.
enum class EarlierDay {
  None,   // every session started today
  First,  // the first session started the day before: its day element comes first
  Last,   // one more session, of the day before, ended after all of today's: its
          // day element comes last, and today's entries go into the middle of the file
};

// A private log folder holding today's session log with `sessions` entries.
class DayFile {
 public:
  DayFile(int sessions, EarlierDay earlier) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/activity_log_bench_XXXXXX";
    dir_ = mkdtemp(tmpl.data());
    setenv("QUORIN_LOG_DIR", dir_.c_str(), 1);
    setenv("SystemDrive", dir_.c_str(), 1);
    path_ = GetLogFolder(true) + GetSessionLogName(2024, 1, 15);
    CXMLSettings xml;
    xml.SetFile(path_);
    for (int i = 0; i < sessions; ++i) {
      SessionRecord r = Record(i, earlier == EarlierDay::First && i == 0 ? 14 : 15);
      xml.DumpSession(GetSessionDayName(r.startTime), r);
    }
    if (earlier == EarlierDay::Last) {
      SessionRecord r = Record(sessions, 14);
      xml.DumpSession(GetSessionDayName(r.startTime), r);
    }
    xml.Save();
  }
  ~DayFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  double KiB() const {
    struct stat st {};
    stat(path_.c_str(), &st);
    return static_cast<double>(st.st_size) / 1024.0;
  }

 private:
  std::string dir_, path_;
};

// The server's way: DayLogWriter::LogSession, which appends in place once it knows the file.
void BM_LogSession(benchmark::State& state) {
  DayFile file(static_cast<int>(state.range(0)), EarlierDay::None);
  PosixLogFiles files;
  DayLogWriter writer(files);  // a fresh server
  int i = 0;
  writer.LogSession(Record(i++, 15), Noon());  // the first event after a start reads the file whole
  for (auto _ : state) writer.LogSession(Record(i++, 15), Noon());
  state.counters["file_KiB"] = file.KiB();
}

// Today's day element followed by a small one of the day before (an
// overnight holder released this morning): every session of today goes
// before "</Log_today>", in the middle of the file.
void BM_LogSessionMidFile(benchmark::State& state) {
  DayFile file(static_cast<int>(state.range(0)), EarlierDay::Last);
  PosixLogFiles files;
  DayLogWriter writer(files);  // a fresh server
  int i = 0;
  writer.LogSession(Record(i++, 15), Noon());  // the first event after a start reads the file whole
  for (auto _ : state) writer.LogSession(Record(i++, 15), Noon());
  state.counters["file_KiB"] = file.KiB();
}

// A session that started the day before, whose day element comes first and
// is followed by all of today's: what follows it is too long to move in
// place, so it takes a whole rewrite.
void BM_LogSessionOfEarlierDay(benchmark::State& state) {
  DayFile file(static_cast<int>(state.range(0)), EarlierDay::First);
  PosixLogFiles files;
  DayLogWriter writer(files);
  int i = 0;
  for (auto _ : state) writer.LogSession(Record(i++, 14), Noon());
  state.counters["file_KiB"] = file.KiB();
}

// Load, extend and save the whole document for every event.
void BM_WholeDocumentRewrite(benchmark::State& state) {
  DayFile file(static_cast<int>(state.range(0)), EarlierDay::None);
  int i = 0;
  for (auto _ : state) {
    CXMLSettings xml;
    xml.SetFile(file.path());
    SessionRecord r = Record(i++, 15);
    xml.DumpSession(GetSessionDayName(r.startTime), r);
    xml.Save();
  }
  state.counters["file_KiB"] = file.KiB();
}

#define SESSION_COUNTS Arg(1)->Arg(1000)->Arg(10000)->Arg(20000)->Arg(50000)
BENCHMARK(BM_LogSession)->SESSION_COUNTS->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogSessionMidFile)->SESSION_COUNTS->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogSessionOfEarlierDay)->SESSION_COUNTS->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeDocumentRewrite)->SESSION_COUNTS->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace quorin

BENCHMARK_MAIN();
