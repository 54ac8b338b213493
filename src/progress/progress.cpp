#include "progress/progress.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "format/terminal_text.h"
#include "platform/platform.h"
#include "progress/error_lines.h"
#include "progress/progress_lines.h"

namespace quelvaric {
namespace {

using Seconds = std::chrono::duration<double>;
using Activity = ProgressSnapshot::Activity;

double secondsBetween(ProgressClock::time_point from, ProgressClock::time_point to) {
  return Seconds(to - from).count();
}

ProgressClock::duration asClock(Seconds seconds) {
  return std::chrono::duration_cast<ProgressClock::duration>(seconds);
}

// How long a worker waits at most between two statuses: often enough that
// rank 0 hears of it well within the stall bound whatever the interval.
Seconds statusPeriod(const ProgressSettings& settings) {
  return Seconds(std::min(settings.intervalSeconds, settings.stallBoundSeconds / 2));
}

// How often the progress thread looks: ten times within the interval or the
// stall bound, whichever is shorter, and at least once a second.
Seconds tickOf(const ProgressSettings& settings) {
  const double shorter = std::min(settings.intervalSeconds, settings.stallBoundSeconds);
  return Seconds(std::clamp(shorter / 10, 0.01, 1.0));
}

// Over the recent past, as long as the stall bound, most operations must
// fail for a process to be named failing, and no longer fail for that to
// end: storage that dies fails slowly, an operation every so many seconds,
// and is failing all along. It is named once a third of the bound shows it.
Seconds failingWindow(const ProgressSettings& settings) {
  return Seconds(std::max(1.0, settings.stallBoundSeconds));
}

// How long rank 0 waits at the end for every worker's last status.
constexpr double kLastStatusSeconds = 5;

StallRecord recordOf(const ProgressSnapshot& state, StallPlace place) {
  StallRecord record;
  record.place = place;
  record.activity = state.activity;
  record.measured = state.measured;
  record.measurement = state.measurement;
  record.file = state.file;
  record.collecting = state.collecting;
  return record;
}

}  // namespace

struct Progress::Look {
  ProgressClock::time_point now;
  bool last = false;
  ProgressSnapshot state;
  bool newActivity = false;
  // A stall or failing episode began or ended: a worker's status goes out
  // at once.
  bool event = false;
  bool stallOpen = false;
  StallPlace stallPlace = StallPlace::FileSystem;
  double stallSeconds = 0;
  std::uint32_t stallEpisodes = 0;
  std::vector<std::string> lines;
};

Progress::Progress(int rank, int worldSize, std::string host, const ProgressSettings& settings,
                   LineSink sink, std::unique_ptr<JobLink> link)
    : rank_(rank),
      who_("rank " + std::to_string(rank) + " @ " + terminalSafe(host)),
      host_(std::move(host)),
      settings_(settings),
      sink_(sink ? std::move(sink) : LineSink([](const std::string& line) {
        ErrorLines::process().say(line + "\n");
      })),
      link_(settings.on() && worldSize > 1 ? std::move(link) : nullptr),
      interval_(settings.intervalSeconds),
      stallBound_(settings.stallBoundSeconds) {
  if (link_ && rank_ == 0) {
    job_ = std::make_unique<JobView>(worldSize, (statusPeriod(settings_) + stallBound_).count());
  }
}

Progress::~Progress() {
  stop();
}

void Progress::start() {
  if (!on() || thread_.joinable()) return;
  stopping_ = false;
  try {
    thread_ = platform::threadWithoutSignals([this] { run(); });
  } catch (const std::system_error& error) {
    say(std::string("quelvaric: note: ") + who_ + ": no progress lines: " + error.what());
  }
}

void Progress::stop() {
  if (!thread_.joinable()) return;
  {
    // Whatever the measuring thread waited for has answered by now.
    std::lock_guard<std::mutex> lock(mutex_);
    closeStall(ProgressClock::now());
  }
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Progress::closeStall(ProgressClock::time_point now) {
  if (!stallOpen_) return;
  stallOpen_ = false;
  openStall_.seconds = secondsBetween(stallStart_, now);
  lastStallSeconds_ = openStall_.seconds;
  endedStalls_.push_back(openStall_);
  answeredStalls_.push_back(openStall_);
}

void Progress::turnTo(Activity activity, ProgressClock::time_point now) {
  closeStall(now);
  state_.activity = activity;
  ++state_.sequence;
  state_.since = now;
}

void Progress::begin(Activity activity, Measurement measurement, const char* file,
                     std::int64_t total) {
  if (!on()) return;
  done_.set(0);
  failures_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  turnTo(activity, ProgressClock::now());
  state_.measured = true;
  state_.measurement = measurement;
  state_.file = file;
  state_.total = total;
  state_.collecting = false;
}

void Progress::working() {
  if (!on()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  turnTo(Activity::Working, ProgressClock::now());
}

void Progress::waiting() {
  if (!on()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  turnTo(Activity::Waiting, ProgressClock::now());
}

void Progress::beginMeasurement(Measurement measurement, const char* file, std::int64_t total) {
  begin(Activity::Measuring, measurement, file, total);
}

void Progress::endMeasurement(double elapsedSeconds) {
  if (!on()) return;
  ProgressSnapshot ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended = snapshotLocked();
    turnTo(Activity::Working, ProgressClock::now());
  }
  if (link_ && rank_ != 0) return;
  std::string line = endLine(who_, ended, elapsedSeconds);
  if (!thread_.joinable()) {
    say(line);
    return;
  }
  // Said at the progress thread's next look, not now: a line written at the
  // end of a measurement would fall at the start of the next one, here and
  // in every process that measures in step with this one.
  std::lock_guard<std::mutex> lock(mutex_);
  endLines_.push_back(std::move(line));
}

void Progress::beginCollection(Measurement phase, int workers) {
  if (!on()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = ProgressClock::now();
  turnTo(Activity::Waiting, now);
  state_.collecting = true;
  state_.measurement = phase;
  state_.received = 0;
  state_.workers = workers;
  state_.collectionSince = now;
}

void Progress::collected(int received) {
  if (!on()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  turnTo(Activity::Working, ProgressClock::now());
  state_.received = received;
}

void Progress::endCollection() {
  if (!on()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  state_.collecting = false;
  turnTo(Activity::Working, ProgressClock::now());
}

void Progress::consoleWriteEnds() {
  consoleWrites_.set(consoleWrites_.get() + 1);
  consoleBusy_.store(false, std::memory_order_relaxed);
}

std::vector<StallRecord> Progress::takeStalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<StallRecord> stalls;
  stalls.swap(endedStalls_);
  return stalls;
}

ProgressSnapshot Progress::snapshotLocked() const {
  ProgressSnapshot state = state_;
  state.done = done_.get();
  state.failed = failures_.failed.get();
  state.firstError = failures_.firstError.load(std::memory_order_relaxed);
  state.consoleBusy = consoleBusy_.load(std::memory_order_relaxed);
  state.consoleWrites = consoleWrites_.get();
  return state;
}

ProgressSnapshot Progress::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshotLocked();
}

void Progress::say(const std::string& line) {
  sink_(line);
}

void Progress::run() {
  const auto tick = asClock(tickOf(settings_));
  const auto start = ProgressClock::now();
  lastChange_ = start;
  nextOwnLine_ = start + asClock(interval_);
  nextJobLine_ = nextOwnLine_;
  nextStatus_ = start;
  std::unique_lock<std::mutex> lock(wakeMutex_);
  while (!stopping_) {
    wake_.wait_for(lock, tick);
    lock.unlock();
    look(ProgressClock::now(), false);
    lock.lock();
  }
  lock.unlock();
  look(ProgressClock::now(), true);
}

void Progress::look(ProgressClock::time_point now, bool last) {
  Look look;
  look.now = now;
  look.last = last;
  std::vector<StallRecord> answered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    look.state = snapshotLocked();
    const ProgressSnapshot& state = look.state;
    look.newActivity = state.sequence != seenSequence_;
    // A console write that begins or ends is a move too: whatever the
    // process waited for before it has answered.
    const bool moved = look.newActivity || state.done != seenDone_ || state.failed != seenFailed_ ||
                       state.consoleWrites != seenConsoleWrites_ ||
                       state.consoleBusy != seenConsoleBusy_;
    if (moved) {
      lastChange_ = look.newActivity ? state.since : now;
      seenSequence_ = state.sequence;
      seenDone_ = state.done;
      seenFailed_ = state.failed;
      seenConsoleWrites_ = state.consoleWrites;
      seenConsoleBusy_ = state.consoleBusy;
      closeStall(now);
    }
    look.lines.swap(endLines_);
    watchStall(look);
    answered.swap(answeredStalls_);
    look.stallOpen = stallOpen_;
    look.stallPlace = openStall_.place;
    look.stallSeconds = stallOpen_ ? secondsBetween(stallStart_, now) : lastStallSeconds_;
    look.stallEpisodes = stallEpisodes_;
  }
  const bool ownLines = !link_ || rank_ == 0;
  for (const StallRecord& stall : answered) {
    if (ownLines) look.lines.push_back(answeredLine(who_, stall));
    look.event = true;
  }
  watchFailing(look);
  if (look.state.activity == Activity::Measuring) {
    if (look.state.sequence != estimateSequence_) {
      estimate_.restart();
      estimateSequence_ = look.state.sequence;
    }
    estimate_.add(secondsBetween(look.state.since, now), look.state.done);
  }
  if (ownLines) sayOwnLines(look);
  if (link_) exchange(look);
  for (const std::string& line : look.lines) say(line);
}

// The caller holds mutex_. A stall is named once when nothing has moved for
// the stall bound while the process works or measures; it ends when
// anything moves (closeStall).
void Progress::watchStall(Look& look) {
  const ProgressSnapshot& state = look.state;
  const bool waitsForAnswer = state.activity != Activity::Waiting || state.consoleBusy;
  if (stallOpen_ || !waitsForAnswer || look.now - lastChange_ < asClock(stallBound_)) return;
  const StallPlace place = state.consoleBusy ? StallPlace::Console : StallPlace::FileSystem;
  stallOpen_ = true;
  stallStart_ = lastChange_;
  openStall_ = recordOf(state, place);
  ++stallEpisodes_;
  look.event = true;
  if (!link_ || rank_ == 0) {
    look.lines.push_back(stallLine(who_, state, place, secondsBetween(lastChange_, look.now)));
  }
}

// Failing: over the last failing window, at least as many failed operations
// as units done, and at least one. It ends when that no longer holds or the
// measurement ends.
void Progress::watchFailing(Look& look) {
  const ProgressSnapshot& state = look.state;
  const bool ownLines = !link_ || rank_ == 0;
  const bool measuring = state.activity == Activity::Measuring && !look.newActivity;
  if (!measuring) failureSamples_.clear();
  if (failing_ && (!measuring || look.last)) {
    failing_ = false;
    look.event = true;
    if (ownLines) {
      look.lines.push_back(
          failingEndedLine(who_, failingState_, secondsBetween(failingSince_, look.now)));
    }
  }
  if (!measuring) return;
  failingState_ = state;
  failureSamples_.push_back({look.now, state.done, state.failed});
  const auto windowStart = look.now - asClock(failingWindow(settings_));
  while (failureSamples_.size() > 1 && failureSamples_[1].at <= windowStart) {
    failureSamples_.erase(failureSamples_.begin());
  }
  const FailureSample& base = failureSamples_.front();
  if (look.now - base.at < asClock(failingWindow(settings_)) / 3) return;  // too little seen yet
  const std::int64_t failed = state.failed - base.failed;
  const bool mostlyFailing =
      failed > 0 && failed >= std::max<std::int64_t>(1, state.done - base.done);
  if (mostlyFailing == failing_) return;
  failing_ = mostlyFailing;
  look.event = true;
  if (failing_) {
    failingSince_ = look.now;
    ++failingEpisodes_;
    if (ownLines) {
      look.lines.push_back(failingLine(who_, state, failed, secondsBetween(base.at, look.now)));
    }
  } else if (ownLines) {
    look.lines.push_back(failingEndedLine(who_, state, secondsBetween(failingSince_, look.now)));
  }
}

// A line that falls due while the process is between two measurements waits
// for the next one, so that no measuring interval goes without.
void Progress::sayOwnLines(Look& look) {
  const ProgressSnapshot& state = look.state;
  const auto interval = asClock(interval_);
  const bool saysWhere = state.activity == Activity::Measuring || state.collecting;
  if (look.now >= nextOwnLine_ && saysWhere && !look.last) {
    const auto since = state.collecting ? state.collectionSince : state.since;
    look.lines.push_back(
        intervalLine(who_, state, secondsBetween(since, look.now),
                     state.collecting ? TimeLeft{} : estimate_.timeLeft(state.total)));
    while (nextOwnLine_ <= look.now) nextOwnLine_ += interval;
  }
  if (job_ && look.now >= nextJobLine_ && !look.last) {
    look.lines.push_back(job_->line(look.now));
    while (nextJobLine_ <= look.now) nextJobLine_ += interval;
  }
}

ProcessStatus Progress::statusOf(const Look& look) const {
  const ProgressSnapshot& state = look.state;
  ProcessStatus status;
  status.rank = rank_;
  status.doing = static_cast<std::int32_t>(state.activity);
  status.measurement = state.measured ? index(state.measurement) : -1;
  status.stallOpen = look.stallOpen ? 1 : 0;
  status.stallPlace =
      look.stallPlace == StallPlace::Console ? ProcessStatus::Console : ProcessStatus::FileSystem;
  status.failing = failing_ ? 1 : 0;
  status.firstError = state.firstError;
  status.last = look.last ? 1 : 0;
  status.stallEpisodes = look.stallEpisodes;
  status.failingEpisodes = failingEpisodes_;
  status.done = state.done;
  status.total = state.total;
  status.failed = state.failed;
  status.stallSeconds = look.stallSeconds;
  status.failingSeconds = failing_ ? secondsBetween(failingSince_, look.now) : 0;
  if (state.activity == Activity::Measuring) {
    const TimeLeft left = estimate_.timeLeft(state.total);
    if (left.known) {
      status.secondsLeft = left.seconds;
      status.secondsLeftLow = left.ranged ? left.low : left.seconds;
      status.secondsLeftHigh = left.ranged ? left.high : left.seconds;
    }
  }
  const std::size_t length = std::min(host_.size(), sizeof status.host - 1);
  std::memcpy(status.host, host_.data(), length);
  return status;
}

// A worker sends its status every status period, at once when a stall or
// failing episode began or ended, and a last one at the end; rank 0 takes
// what has come and names at once what began or ended.
void Progress::exchange(Look& look) {
  if (!job_) {
    if (!look.event && !look.last && look.now < nextStatus_) return;
    link_->send(statusOf(look));
    nextStatus_ = look.now + asClock(statusPeriod(settings_));
    if (look.last) link_->finish(kLastStatusSeconds, {});
    return;
  }
  ProcessStatus status;
  while (link_->receive(status)) job_->take(status, look.now);
  if (look.last) {
    link_->finish(kLastStatusSeconds,
                  [&](const ProcessStatus& taken) { job_->take(taken, look.now); });
  }
  for (std::string& line : job_->eventLines(look.now)) look.lines.push_back(std::move(line));
}

}  // namespace quelvaric
