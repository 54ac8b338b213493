#pragma once

// Rank 0's view of a whole job: the last status each worker's progress
// thread sent, the line that sums them up every interval, and the lines
// that name at once the workers that stalled, began to fail or fell silent,
// and when that ended.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/measurement.h"
#include "core/run_context.h"

namespace quelvaric {

// What a worker's progress thread sends to rank 0's: fixed fields only, the
// same on every host of a job, so that it travels as bytes.
struct ProcessStatus {
  enum Doing : std::int32_t { Waiting, Working, Measuring };
  enum Place : std::int32_t { FileSystem, Console };

  std::int32_t rank = 0;
  std::int32_t doing = Waiting;
  std::int32_t measurement = -1;         // index of the current or last one; -1 before the first
  std::int32_t stallOpen = 0;            // a stall is under way
  std::int32_t stallPlace = FileSystem;  // of the stall under way, or the last one
  std::int32_t failing = 0;              // its operations mostly fail now
  std::int32_t firstError = 0;           // of the measurement's failed operations
  std::int32_t last = 0;                 // the worker's progress ended: its last status
  std::uint32_t stallEpisodes = 0;       // stalls named so far
  std::uint32_t failingEpisodes = 0;     // failing episodes named so far
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::int64_t failed = 0;  // failed operations of the measurement so far
  double stallSeconds = 0;  // of the stall under way, or of the last one once it ended
  double failingSeconds = 0;
  double secondsLeft = -1;  // -1: not known
  double secondsLeftLow = -1;
  double secondsLeftHigh = -1;  // 0: no upper end
  char host[kProcessorNameCapacity] = {};
};

class JobView {
 public:
  using Clock = std::chrono::steady_clock;

  // A job of worldSize processes; a worker that sends nothing for longer
  // than silentSeconds is named silent.
  JobView(int worldSize, double silentSeconds);

  // A worker's status as it came. Stalls and failing episodes that began or
  // ended wait for eventLines().
  void take(const ProcessStatus& status, Clock::time_point now);
  // The lines that name what began or ended since the last call, workers
  // of one host and kind in one line; workers that fell silent are named
  // here too.
  std::vector<std::string> eventLines(Clock::time_point now);
  // "quelvaric: progress: job: 4,095 workers: stream handling 61 % (slowest
  // rank 812 @ node07, 40 %), 3 stalled (ranks 12-14 @ node02), 0 failing".
  std::string line(Clock::time_point now) const;
  // Every worker has sent its last status.
  bool allEnded() const;

 private:
  struct Worker {
    bool heard = false;
    bool silentSaid = false;
    ProcessStatus status;
    Clock::time_point heardAt;
  };
  struct Event {
    std::string kind;  // the text after the ranks, e.g. ": no answer from the file system ..."
    int rank;
    std::string host;
    double seconds;
  };
  void note(const std::string& lead, const std::string& kind, const Worker& worker, double seconds);

  std::vector<Worker> workers_;  // by rank; rank 0 unused
  double silentSeconds_;
  std::vector<std::pair<std::string, Event>> events_;  // lead, event
};

// "ranks 12-14 @ node02, rank 30 @ node05": ranks as ranges of one host,
// in rank order, at most limit groups and then how many more.
std::string rankList(std::vector<std::pair<int, std::string>> ranksAndHosts, std::size_t limit = 8);

}  // namespace quelvaric
