#include "progress/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "format/terminal_text.h"
#include "platform/platform.h"
#include "progress/progress_lines.h"

namespace quelvaric {
namespace {

using Seconds = std::chrono::duration<double>;

double secondsBetween(ProgressClock::time_point from, ProgressClock::time_point to) {
  return Seconds(to - from).count();
}

constexpr double kLongestInterval = 86400;
constexpr double kShortestInterval = 0.1;

}  // namespace

Progress::Progress(std::string who, double intervalSeconds, LineSink sink)
    : who_(std::move(who)),
      interval_(intervalSeconds),
      sink_(sink ? std::move(sink) : LineSink([](const std::string& line) {
        platform::writeStandardError(line + "\n");
      })) {}

Progress::~Progress() {
  stop();
}

void Progress::start() {
  if (!on() || thread_.joinable()) return;
  stopping_ = false;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    say(std::string("quelvaric: note: ") + who_ + ": no progress lines: " + error.what());
  }
}

void Progress::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Progress::begin(ProgressSnapshot::Activity activity, Measurement measurement, const char* file,
                     std::int64_t total, int workers) {
  if (!on()) return;
  done_.set(0);
  std::lock_guard<std::mutex> lock(mutex_);
  state_.activity = activity;
  ++state_.sequence;
  state_.measured = true;
  state_.measurement = measurement;
  state_.file = file;
  state_.total = total;
  state_.workers = workers;
  state_.since = ProgressClock::now();
}

ProgressSnapshot Progress::turnTo(ProgressSnapshot::Activity activity) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.activity = activity;
  ++state_.sequence;
  state_.since = ProgressClock::now();
  return state_;
}

void Progress::working() {
  if (on()) turnTo(ProgressSnapshot::Activity::Working);
}

void Progress::waiting() {
  if (on()) turnTo(ProgressSnapshot::Activity::Waiting);
}

void Progress::beginMeasurement(Measurement measurement, const char* file, std::int64_t total) {
  begin(ProgressSnapshot::Activity::Measuring, measurement, file, total, 0);
}

void Progress::endMeasurement(double elapsedSeconds) {
  if (!on()) return;
  ProgressSnapshot ended = turnTo(ProgressSnapshot::Activity::Working);
  ended.done = done_.get();
  say(endLine(who_, ended, elapsedSeconds));
}

void Progress::beginCollection(Measurement phase, int workers) {
  begin(ProgressSnapshot::Activity::Collecting, phase, "", workers, workers);
}

void Progress::endCollection() {
  working();
}

ProgressSnapshot Progress::snapshot() const {
  ProgressSnapshot state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state = state_;
  }
  state.done = done_.get();
  return state;
}

void Progress::say(const std::string& line) {
  sink_(line);
}

// Looks ten times an interval, at most once a second, so that a stall is
// told within two intervals of the last count that moved.
void Progress::run() {
  platform::blockSignalsInThisThread();
  const auto interval = std::chrono::duration_cast<ProgressClock::duration>(interval_);
  const auto tick = std::min<ProgressClock::duration>(interval / 10, std::chrono::seconds(1));
  auto nextLine = ProgressClock::now() + interval;
  std::unique_lock<std::mutex> lock(wakeMutex_);
  while (!stopping_) {
    wake_.wait_for(lock, tick);
    lock.unlock();
    look(ProgressClock::now(), nextLine);
    lock.lock();
  }
  lock.unlock();
  look(ProgressClock::now(), nextLine);
}

void Progress::look(ProgressClock::time_point now, ProgressClock::time_point& nextLine) {
  const ProgressSnapshot state = snapshot();
  const bool moved = state.sequence != seenSequence_ || state.done != seenDone_;
  if (moved) {
    if (stallSaid_) say(answeredLine(who_, stalled_, secondsBetween(seenChange_, now)));
    stallSaid_ = false;
    seenChange_ = state.sequence != seenSequence_ ? state.since : now;
    seenSequence_ = state.sequence;
    seenDone_ = state.done;
  }
  const bool fileWork = state.activity == ProgressSnapshot::Activity::Measuring ||
                        state.activity == ProgressSnapshot::Activity::Working;
  if (fileWork && !stallSaid_ && Seconds(now - seenChange_) >= 2 * interval_) {
    say(stallLine(who_, state, secondsBetween(seenChange_, now)));
    stallSaid_ = true;
    stalled_ = state;
  }
  // A line that falls due while the process is between two measurements
  // waits for the next one, so that no measuring interval goes without.
  const bool saysWhere = state.activity == ProgressSnapshot::Activity::Measuring ||
                         state.activity == ProgressSnapshot::Activity::Collecting;
  if (now < nextLine || !saysWhere) return;
  say(intervalLine(who_, state, secondsBetween(state.since, now)));
  const auto interval = std::chrono::duration_cast<ProgressClock::duration>(interval_);
  while (nextLine <= now) nextLine += interval;
}

double progressIntervalFrom(const char* text, std::string& problem) {
  problem.clear();
  if (text == nullptr) return Progress::kDefaultIntervalSeconds;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  const bool number = end != text && *end == '\0' && std::isfinite(seconds);
  if (number && (seconds == 0 || (seconds >= kShortestInterval && seconds <= kLongestInterval))) {
    return seconds;
  }
  problem = "QUELVARIC_PROGRESS_INTERVAL is '" + terminalSafe(text) +
            "', not a number of seconds from 0.1 to 86400 (or 0 for no progress lines); "
            "progress is shown every 30 s";
  return Progress::kDefaultIntervalSeconds;
}

}  // namespace quelvaric
