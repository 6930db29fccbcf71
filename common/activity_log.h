// DayLogWriter: the seat server's writer of the daily XML logs.
//
// LogSession writes one ended or refused session into the day's session log
// (Logs/SeatWardenLogYYYYMMDD.xml) under the day element of its start date;
// LogUsage writes one usage sample into the day's usage log
// (Logs/SeatWardenUsageLogYYYYMMDD.xml). The moment of writing picks the
// day's file (and for a usage sample its day element and time). Failures
// leave diagnostic lines and come back as a Status.
//
// Each event goes in place into the day's file when the writer knows the
// file (DayLogAppender), or can learn it from its end, as after a start;
// otherwise the document is loaded, extended and saved whole, and the
// appender learns the result for the next event.
//
// An entry inserted into the middle of a day's file is protected by a journal
// beside the file (insert_journal.h). Before its first write to a log folder
// the writer completes or drops every journal there, since a crash just
// before midnight hits a file that is never written again;
// RecoverInterruptedWrites does the same at once, which the server calls as
// it starts so that the console never meets a damaged file until then.
//
// One writer per process: it remembers the files it wrote. The in-place path
// reaches the disk through `files`, which must outlive the writer. Calls are
// serialised internally.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "day_log_appender.h"
#include "log_files.h"
#include "session_record.h"
#include "status.h"

namespace quorin {

// One event for the day logs: an ended or refused session, or a usage
// sample, with the moment of writing that picks the day's file.
struct LogEvent {
  bool isSession = true;
  SessionRecord record;  // sessions
  int32_t capacity = 0;  // usage samples
  int32_t inUse = 0;
  SystemTime at;
};

class DayLogWriter {
 public:
  explicit DayLogWriter(LogFiles& files);
  DayLogWriter(const DayLogWriter&) = delete;
  DayLogWriter& operator=(const DayLogWriter&) = delete;

  Status LogSession(const SessionRecord& record, const SystemTime& now);
  Status LogUsage(int32_t capacity, int32_t inUse, const SystemTime& now);

  // Writes many events as LogSession and LogUsage would, one after the
  // other, except that the events bound for one day element of one file go
  // in one write and one flush. Within each such element they keep their
  // order, so a crash leaves a leading part of them. Without `flush`, the
  // plain appends are flushed only by FlushBatches (for a caller that keeps
  // the events elsewhere until then). The first failure when an event could
  // not be written (the file refused it, or its whole save failed): such an
  // event is not in the file, unless the insert journal left beside it
  // completes it at the next load.
  Status LogBatch(const std::vector<LogEvent>& events, bool flush = true);
  // Flushes what LogBatch wrote without flushing; the failure when a file
  // could not be flushed (a diagnostic line says why, once for a run of
  // failed calls; the next call tries again).
  Status FlushBatches();

  // FlushBatches in three steps, so that the flush itself can run on
  // another thread while the writer goes on writing: TakeBatchFlush (on the
  // writing thread) takes the files LogBatch wrote without flushing so far;
  // Run flushes them (on any thread; it touches nothing of the writer but
  // the LogFiles, which must be safe to use from two threads at once);
  // FinishBatchFlush (on the writing thread again) hands back to the writer
  // the files that could not be flushed, for the next flush, and says so
  // as FlushBatches does. Only entries written before the take are flushed
  // by it.
  class BatchFlush {
   public:
    Status Run() {
      failure_ = DayLogAppender::SyncFiles(files_, paths_);
      return failure_;
    }

   private:
    friend class DayLogWriter;
    BatchFlush(LogFiles& files, std::set<std::string> paths)
        : files_(files), paths_(std::move(paths)) {}
    LogFiles& files_;
    std::set<std::string> paths_;
    Status failure_;
  };
  BatchFlush TakeBatchFlush();
  Status FinishBatchFlush(const BatchFlush& flush);

  // Completes or drops what interrupted inserts left in the log folder.
  void RecoverInterruptedWrites();

  // The last `size` bytes of the day element `day` of the file at `path`,
  // just before its closing tag, as written (empty when the file holds no
  // such element), for telling which entries a crash kept from the file.
  // Read from the file's end, so bounded whatever the file's size; false
  // when they cannot be told that way.
  bool ReadDayEnd(const std::string& path, const std::string& day, size_t size,
                  std::string& bytes);

 private:
  // The events bound for one day element of one file.
  struct EventGroup {
    std::string path;
    std::string day;
    std::vector<const LogEvent*> events;
  };
  std::vector<EventGroup> GroupByDay(const std::string& folder, const std::vector<LogEvent>& events);
  Status WriteGroup(const EventGroup& group);
  void RecoverFolder(const std::string& folder);
  bool RecoverBeforeLoad(const std::string& path);
  enum class InPlace { Written, Failed, Refused, NeedsRewrite };
  template <typename Build>
  InPlace AppendKnown(const std::string& path, const std::string& day, Build build);
  template <typename Build>
  InPlace TryInPlace(const std::string& path, const std::string& day, Build build);

  LogFiles& files_;
  std::mutex mutex_;
  DayLogAppender appender_;
  bool flushFailing_ = false;  // the last FlushBatches failed
  std::set<std::string> recoveredFolders_;  // log folders whose journals were dealt with
};

}  // namespace quorin
