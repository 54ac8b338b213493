#pragma once

// How long a measurement has left, from the pace of its recent past rather
// than its average since the start: a share that warms up, or slows down
// as its caches fill, would otherwise be misjudged for the whole pass.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quelvaric {

struct TimeLeft {
  bool known = false;
  double seconds = 0;  // at the recent pace
  // Where the pace swings between the parts of the recent past: the time
  // left at its fastest and its slowest part (high is 0 when a part did not
  // move: no upper end).
  bool ranged = false;
  double low = 0;
  double high = 0;
};

class RateEstimate {
 public:
  // The recent past: at most this long, and at most half of the measurement
  // so far, so that its first seconds soon stop counting.
  static constexpr double kWindowSeconds = 60;
  // A pace that differs by more than this between parts is shown as a range.
  static constexpr double kSwing = 1.25;

  // Starts over for a new measurement.
  void restart();
  // done units at seconds since the measurement began; samples come in
  // order, a few a second at most.
  void add(double seconds, std::int64_t done);
  TimeLeft timeLeft(std::int64_t total) const;

 private:
  struct Sample {
    double seconds;
    std::int64_t done;
  };
  static constexpr std::size_t kSamples = 128;
  const Sample& at(std::size_t back) const;  // 0: the newest

  std::array<Sample, kSamples> samples_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
};

}  // namespace quelvaric
