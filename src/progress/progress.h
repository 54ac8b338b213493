#pragma once

// What a measuring process is doing, said on standard error while it runs:
// a line every interval, a line when a measurement ends, and a line when a
// file operation has not returned for two intervals (and when it does).
//
// The thread that measures only posts what it starts and ends, outside its
// timed stretches, and inside them stores counts in a ProgressCount. A
// thread of its own wakes, reads them and prints, so that the measured loop
// never waits for a clock, a lock or a line.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/measurement.h"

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

using ProgressClock = std::chrono::steady_clock;

// What the process was doing when the progress thread looked:
//   Waiting     for other processes or for nothing (no file work);
//   Working     between measurements: printing, checking files;
//   Measuring   a measurement's timed stretch;
//   Collecting  rank 0 takes the workers' results of a phase.
// A file operation that does not return is told while Working or Measuring.
struct ProgressSnapshot {
  enum class Activity { Waiting, Working, Measuring, Collecting };
  Activity activity = Activity::Waiting;
  std::uint64_t sequence = 0;  // one more with every change of activity
  // Measuring and Collecting: which; Working: the last one, if any.
  bool measured = false;
  Measurement measurement = Measurement::StreamHandling;
  std::string file;
  std::int64_t done = 0;   // files, characters or bytes, as the measurement counts
  std::int64_t total = 0;  // what the measurement is to do in all
  int workers = 0;         // collecting: of how many workers
  ProgressClock::time_point since;
};

class Progress {
 public:
  using LineSink = std::function<void(const std::string& line)>;

  // Progress of the process named who ("rank 3 @ node07"), a line every
  // intervalSeconds; none at all, and no thread, when intervalSeconds is 0.
  // Lines go to sink, one call each (standard error, one write per line,
  // unless a test hands in its own).
  Progress(std::string who, double intervalSeconds, LineSink sink = {});
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  static constexpr double kDefaultIntervalSeconds = 30.0;

  bool on() const { return interval_.count() > 0; }

  // Starts the progress thread; nothing when progress is off.
  void start();
  // Says what is still to say (a file system that answered again) and ends
  // the thread.
  void stop();

  // The measuring thread, outside timed stretches. It works (with files)
  // or waits (for other processes); a measurement of total units on file
  // begins, and it ends after elapsedSeconds, after which it works.
  void working();
  void waiting();
  void beginMeasurement(Measurement measurement, const char* file, std::int64_t total);
  void endMeasurement(double elapsedSeconds);
  // Inside the timed stretch: how much of it is done.
  ProgressCount& done() { return done_; }

  // Rank 0 takes the results of phase from workers workers, one after the
  // other; received says how many it has.
  void beginCollection(Measurement phase, int workers);
  void collected(int received) { done_.set(received); }
  void endCollection();

  ProgressSnapshot snapshot() const;

 private:
  void run();
  // One look: the interval line when it is due, and the stall lines.
  void look(ProgressClock::time_point now, ProgressClock::time_point& nextLine);
  void say(const std::string& line);
  void begin(ProgressSnapshot::Activity activity, Measurement measurement, const char* file,
             std::int64_t total, int workers);
  // Changes the activity, keeping what it was about.
  ProgressSnapshot turnTo(ProgressSnapshot::Activity activity);

  const std::string who_;
  const std::chrono::duration<double> interval_;
  const LineSink sink_;
  ProgressCount done_;

  mutable std::mutex mutex_;
  ProgressSnapshot state_;  // done is read from done_

  // The progress thread's own: the count it last saw change, and when.
  std::uint64_t seenSequence_ = 0;
  std::int64_t seenDone_ = -1;
  ProgressClock::time_point seenChange_;
  bool stallSaid_ = false;
  ProgressSnapshot stalled_;

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

constexpr char kProgressIntervalVariable[] = "QUELVARIC_PROGRESS_INTERVAL";

// The interval that QUELVARIC_PROGRESS_INTERVAL asks for: a number of
// seconds, 0 for none, at most a day. An unset variable is the default; a
// value that is no such number gives the default and a reason in problem.
double progressIntervalFrom(const char* text, std::string& problem);

}  // namespace quelvaric
