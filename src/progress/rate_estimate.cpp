/*
 * Keeps the last 128 samples of done against elapsed seconds in a ring, and estimates the time
 * left from the pace inside a recent window, adding a range when the window's three parts move at
 * clearly different paces.
 */
#include "progress/rate_estimate.h"

#include <algorithm>

namespace quelvaric {
namespace {

constexpr std::size_t kParts = 3;

}  // namespace

// Old samples stay in the array but go unread, since reads reach back only count_ samples.
void RateEstimate::restart() {
  count_ = 0;
  next_ = 0;
}

void RateEstimate::add(double seconds, std::int64_t done) {
  samples_[next_] = {seconds, done};
  next_ = (next_ + 1) % kSamples;
  count_ = std::min(count_ + 1, kSamples);
}

const RateEstimate::Sample& RateEstimate::at(std::size_t back) const {
  return samples_[(next_ + kSamples - 1 - back) % kSamples];
}

TimeLeft RateEstimate::timeLeft(std::int64_t total) const {
  TimeLeft left;
  if (count_ < 3) return left;
  const Sample& newest = at(0);
  if (newest.done <= 0 || newest.done >= total) return left;
  // Newest at 40 s gives max(-20, 20) = 20; newest at 300 s gives max(240, 150) = 240.
  const double windowStart = std::max(newest.seconds - kWindowSeconds, newest.seconds / 2);
  std::size_t oldest = 1;
  while (oldest + 1 < count_ && at(oldest + 1).seconds >= windowStart) ++oldest;
  const Sample& first = at(oldest);
  const double span = newest.seconds - first.seconds;
  const auto moved = static_cast<double>(newest.done - first.done);
  if (span <= 0 || moved <= 0) return left;
  const auto remaining = static_cast<double>(total - newest.done);
  left.known = true;
  // Total 1000, newest 400 done at 40 s, first 200 at 20 s: 600 left at 10 per second gives 60 s.
  left.seconds = remaining * span / moved;
  // The pace of each part of the window, by the samples nearest its bounds.
  if (oldest + 1 < 2 * kParts) return left;
  double fastest = 0;
  double slowest = -1;
  for (std::size_t part = 0; part < kParts; ++part) {
    // With oldest 9, the parts run back 9 to 6, 6 to 3 and 3 to 0.
    const Sample& from = at(oldest - part * oldest / kParts);
    const Sample& to = at(oldest - (part + 1) * oldest / kParts);
    if (to.seconds <= from.seconds) continue;
    const double rate = static_cast<double>(to.done - from.done) / (to.seconds - from.seconds);
    fastest = std::max(fastest, rate);
    slowest = slowest < 0 ? rate : std::min(slowest, rate);
  }
  if (slowest < 0 || fastest <= 0) return left;
  if (slowest > 0 && fastest / slowest <= kSwing) return left;
  left.ranged = true;
  left.low = remaining / fastest;
  // A part with no progress makes slowest 0, so high stays 0.
  left.high = slowest > 0 ? remaining / slowest : 0;
  return left;
}

}  // namespace quelvaric
