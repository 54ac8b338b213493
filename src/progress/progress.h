#pragma once

// What a measuring process is doing, said on standard error while it runs:
// where it stands every interval, when a file operation has gone without an
// answer for the stall bound (and when it answers), and when its operations
// mostly fail. In a job, rank 0 says one line for all of its workers.
//
// The thread that measures posts what it begins and ends, outside its timed
// stretches, and inside them stores counts in ProgressCounts. A thread of
// its own wakes, reads them, decides and hands lines to ErrorLines, so that
// the measured loop never waits for a clock, a lock, a line or a message.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/measurement.h"
#include "progress/job_view.h"
#include "progress/progress_settings.h"
#include "progress/rate_estimate.h"

namespace quelvaric {

// A count that one thread stores and another reads. Relaxed: a plain store
// on common hardware, no fence and no call, so that the measured loops pay
// for nothing but the store.
class ProgressCount {
 public:
  void set(std::int64_t value) { value_.store(value, std::memory_order_relaxed); }
  std::int64_t get() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{0};
};

// The failed file operations of the measurement under way and the error of
// the first, stored where an operation fails (never on the way of one that
// succeeds).
struct ProgressFailures {
  ProgressCount failed;
  std::atomic<int> firstError{0};

  void reset() {
    failed.set(0);
    firstError.store(0, std::memory_order_relaxed);
  }
};

using ProgressClock = std::chrono::steady_clock;

// What the process was doing when the progress thread looked:
//   Waiting     for other processes, or for nothing: never a stall;
//   Working     with files between measurements, or writing the report;
//   Measuring   a measurement's timed stretch.
// Rank 0 taking the workers' results of a phase is collecting: waiting for
// the next worker, working while it writes that worker's lines.
struct ProgressSnapshot {
  enum class Activity { Waiting, Working, Measuring };
  Activity activity = Activity::Waiting;
  std::uint64_t sequence = 0;  // one more with every post of the measuring thread
  // Measuring: which; otherwise the last one, if any.
  bool measured = false;
  Measurement measurement = Measurement::StreamHandling;
  std::string file;
  std::int64_t done = 0;   // files, characters or bytes, as the measurement counts
  std::int64_t total = 0;  // what the measurement is to do in all
  std::int64_t failed = 0;
  int firstError = 0;
  bool collecting = false;  // rank 0 takes the results of measurement
  int received = 0;         // collecting: results taken so far
  int workers = 0;          // collecting: of how many workers
  ProgressClock::time_point collectionSince;
  bool consoleBusy = false;  // a write to the console has not returned
  std::int64_t consoleWrites = 0;
  ProgressClock::time_point since;  // of the activity
};

// Where a process that does not move waits for an answer.
enum class StallPlace { FileSystem, Console };

// A stall that was named, for the record after the run: what the process
// was doing, where it waited and how long.
struct StallRecord {
  StallPlace place = StallPlace::FileSystem;
  ProgressSnapshot::Activity activity = ProgressSnapshot::Activity::Working;
  bool measured = false;
  Measurement measurement = Measurement::StreamHandling;
  std::string file;
  bool collecting = false;
  double seconds = 0;
};

// How the progress threads of a job's processes reach each other: each
// worker's sends its status to rank 0's, which takes them; neither ever
// waits for the other. The cluster layer gives it over MPI.
class JobLink {
 public:
  virtual ~JobLink() = default;
  // A worker: hands status on without waiting for rank 0 to take it.
  virtual void send(const ProcessStatus& status) = 0;
  // Rank 0: the next status that has come, if any.
  virtual bool receive(ProcessStatus& status) = 0;
  // At the end: a worker gives its sends up to seconds to be taken; rank 0
  // takes statuses for up to seconds, until every worker's last one is in.
  virtual void finish(double seconds, const std::function<void(const ProcessStatus&)>& take) = 0;
};

class Progress {
 public:
  using LineSink = std::function<void(const std::string& line)>;

  // Progress of the process of rank in a job of worldSize processes on
  // host, as settings ask. Lines go to sink, one call each (ErrorLines,
  // unless a test hands in its own). With a link and job lines, rank 0
  // says the job's lines and the workers say nothing themselves; without a
  // link every process says its own.
  Progress(int rank, int worldSize, std::string host, const ProgressSettings& settings,
           LineSink sink = {}, std::unique_ptr<JobLink> link = {});
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool on() const { return settings_.on(); }
  // Rank 0 says the job's line, and every worker sends it its status.
  bool jobLines() const { return link_ != nullptr; }

  // Starts the progress thread; nothing when progress is off.
  void start();
  // Says what is still to say (a stall that ended, the job's last word)
  // and ends the thread.
  void stop();

  // The measuring thread, outside timed stretches. It works (with files,
  // or writing the report) or waits (for other processes); a measurement
  // of total units on file begins, and it ends after elapsedSeconds, after
  // which it works.
  void working();
  void waiting();
  void beginMeasurement(Measurement measurement, const char* file, std::int64_t total);
  void endMeasurement(double elapsedSeconds);
  // Inside the timed stretch: how much of it is done, and what failed.
  ProgressCount& done() { return done_; }
  ProgressFailures& failures() { return failures_; }

  // Rank 0 takes the results of phase from workers workers, one after the
  // other: it waits for each, then writes its lines; received says how
  // many it has.
  void beginCollection(Measurement phase, int workers);
  void waitingForWorker() { waiting(); }
  void collected(int received);
  void endCollection();

  // Marks a write to the console, so that one that does not return is
  // named as the console's, not the file system's.
  void consoleWriteBegins() { consoleBusy_.store(true, std::memory_order_relaxed); }
  void consoleWriteEnds();

  // The stalls named since the last call that have ended, in order.
  std::vector<StallRecord> takeStalls();

  ProgressSnapshot snapshot() const;

 private:
  struct Look;
  void run();
  void look(ProgressClock::time_point now, bool last);
  void watchStall(Look& look);
  void watchFailing(Look& look);
  void sayOwnLines(Look& look);
  void exchange(Look& look);
  void say(const std::string& line);
  void begin(ProgressSnapshot::Activity activity, Measurement measurement, const char* file,
             std::int64_t total);
  // Changes the activity; the caller holds mutex_.
  void turnTo(ProgressSnapshot::Activity activity, ProgressClock::time_point now);
  void closeStall(ProgressClock::time_point now);
  ProgressSnapshot snapshotLocked() const;
  ProcessStatus statusOf(const Look& look) const;

  const int rank_;
  const std::string who_;  // "rank 3 @ node07", escaped
  const std::string host_;
  const ProgressSettings settings_;
  const LineSink sink_;
  const std::unique_ptr<JobLink> link_;
  const std::chrono::duration<double> interval_;
  const std::chrono::duration<double> stallBound_;

  ProgressCount done_;
  ProgressFailures failures_;
  std::atomic<bool> consoleBusy_{false};
  ProgressCount consoleWrites_;

  mutable std::mutex mutex_;
  ProgressSnapshot state_;  // the counts are read from the atomics
  // The stall being said, if any, and those that ended.
  bool stallOpen_ = false;
  StallRecord openStall_;
  ProgressClock::time_point stallStart_;
  std::vector<StallRecord> endedStalls_;     // for takeStalls()
  std::vector<StallRecord> answeredStalls_;  // for the progress thread to say
  std::vector<std::string> endLines_;        // measurements' ends, for it to say
  std::uint32_t stallEpisodes_ = 0;
  double lastStallSeconds_ = 0;

  // The progress thread's own.
  std::uint64_t seenSequence_ = 0;
  std::int64_t seenDone_ = -1;
  std::int64_t seenFailed_ = 0;
  std::int64_t seenConsoleWrites_ = 0;
  bool seenConsoleBusy_ = false;
  ProgressClock::time_point lastChange_;
  ProgressClock::time_point nextOwnLine_;
  ProgressClock::time_point nextJobLine_;
  ProgressClock::time_point nextStatus_;
  RateEstimate estimate_;
  std::uint64_t estimateSequence_ = 0;
  struct FailureSample {
    ProgressClock::time_point at;
    std::int64_t done;
    std::int64_t failed;
  };
  std::vector<FailureSample> failureSamples_;
  bool failing_ = false;
  ProgressSnapshot failingState_;  // the measurement's state when it was last seen failing
  ProgressClock::time_point failingSince_;
  std::uint32_t failingEpisodes_ = 0;
  std::unique_ptr<JobView> job_;  // rank 0 with job lines

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quelvaric
