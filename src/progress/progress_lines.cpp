/*
 * Builds the texts of the progress, stall and failing lines from a snapshot of what the progress
 * thread saw. Each public line joins a lead constant and the caller's who with shared pieces:
 * workOn names the activity, amountText the counts, shownSeconds each duration, timeLeftText the
 * estimate and failuresText the failures. Counts go through withThousands, and no function keeps
 * state between calls.
 */
#include "progress/progress_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/terminal_text.h"

namespace quelvaric {
namespace {

std::string withOneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

const char* nameOf(const ProgressSnapshot& state) {
  return traitsOf(state.measurement).progressName;
}

// The empty return after the switch is reached only for a Counted value other than the three named
// here.
const char* countedName(Measurement measurement) {
  switch (traitsOf(measurement).counted) {
    case Counted::Files:
      return "files";
    case Counted::Characters:
      return "characters";
    case Counted::Bytes:
      return "bytes";
  }
  return "";
}

// "1 operation", "3,900 operations".
std::string operations(std::int64_t count) {
  return withThousands(count) + (count == 1 ? " operation" : " operations");
}

std::string failuresText(const ProgressSnapshot& state) {
  // Empty when nothing failed; otherwise "; 3 operations failed", with the first error's text
  // added when one was kept.
  if (state.failed == 0) return {};
  std::string text = "; " + operations(state.failed) + " failed";
  if (state.firstError != 0) text += ", the first: " + std::string(std::strerror(state.firstError));
  return text;
}

}  // namespace

std::string withThousands(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  // Commas go in from the right, which keeps the positions still to visit valid: "1234567" becomes
  // "1234,567", then "1,234,567", and at 1 the loop stops.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return negative ? "-" + digits : digits;
}

// Below 0.1 three decimals, below 10 one decimal, below 10000 whole seconds, below two days hours
// to one decimal, else whole days: 12345 s shows as "3.4 h".
std::string shownSeconds(double seconds) {
  if (seconds < 0.1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
  }
  if (seconds < 10) return withOneDecimal(seconds) + " s";
  if (seconds < 10000) return withThousands(std::llround(seconds)) + " s";
  if (seconds < 172800) return withOneDecimal(seconds / 3600) + " h";
  return withThousands(std::llround(seconds / 86400)) + " days";
}

std::string secondsRange(double shortest, double longest) {
  std::string low = shownSeconds(shortest);
  std::string high = shownSeconds(longest);
  if (low == high) return low;
  // Drops low's last two characters, the " s" of "60 s", so 60 and 75 give "60 to 75 s".
  return low.substr(0, low.size() - 2) + " to " + high;
}

std::string amountText(Measurement measurement, std::int64_t done, std::int64_t total) {
  return withThousands(done) + " of " + withThousands(total) + " " + countedName(measurement);
}

std::string timeLeftText(const TimeLeft& left) {
  if (!left.known) return {};
  std::string text = ", about " + shownSeconds(left.seconds) + " to go";
  if (!left.ranged) return text;
  // A high of 0 means a part of the window did not move, so the range has no upper end.
  if (left.high <= 0) return text + " (" + shownSeconds(left.low) + " or more)";
  return text + " (" + secondsRange(left.low, left.high) + ")";
}

const char* placeName(StallPlace place) {
  return place == StallPlace::Console ? "console" : "file system";
}

std::string workOn(const ProgressSnapshot& state) {
  // Collecting results is checked before any measurement state, then a measurement in progress,
  // then whether one has run yet.
  if (state.collecting) {
    return std::string("taking the workers' ") + nameOf(state) + " results (" +
           withThousands(state.received) + " of " + withThousands(state.workers) + ")";
  }
  if (state.activity == ProgressSnapshot::Activity::Measuring) {
    return std::string(nameOf(state)) + " on " + terminalSafe(state.file);
  }
  if (!state.measured) return "before the first measurement";
  return std::string("between measurements, after ") + nameOf(state);
}

std::string intervalLine(const std::string& who, const ProgressSnapshot& state,
                         double elapsedSeconds, const TimeLeft& left) {
  // received counts the workers taken so far: with 4, the line says it is waiting for rank 5 or
  // writing the lines of rank 4.
  if (state.collecting) {
    const std::string doing = state.activity == ProgressSnapshot::Activity::Waiting
                                  ? "waiting for rank " + std::to_string(state.received + 1)
                                  : "writing the lines of rank " + std::to_string(state.received);
    return kProgressLead + who + ": taking the workers' " + nameOf(state) +
           " results: " + withThousands(state.received) + " of " + withThousands(state.workers) +
           " so far, " + doing + ", after " + shownSeconds(elapsedSeconds);
  }
  return kProgressLead + who + ": " + workOn(state) + ": " +
         amountText(state.measurement, state.done, state.total) + " after " +
         shownSeconds(elapsedSeconds) + timeLeftText(left) + failuresText(state);
}

// Exact, in what the measurement counts: "1,536 characters".
std::string endLine(const std::string& who, const ProgressSnapshot& state, double elapsedSeconds) {
  return kProgressLead + who + ": " + nameOf(state) + " done: " + withThousands(state.done) + " " +
         countedName(state.measurement) + " in " + shownSeconds(elapsedSeconds) +
         failuresText(state);
}

std::string stallLine(const std::string& who, const ProgressSnapshot& state, StallPlace place,
                      double waitedSeconds) {
  std::string line = kStallLead + who + ": no answer from the " + placeName(place) + " for " +
                     shownSeconds(waitedSeconds) + ": " + workOn(state);
  // The counts are added only while measuring.
  if (state.activity != ProgressSnapshot::Activity::Measuring) return line;
  return line + " stands at " + amountText(state.measurement, state.done, state.total);
}

std::string answeredLine(const std::string& who, const StallRecord& stall) {
  // Rebuilds a snapshot so that workOn describes the activity as it stood at the stall; fields the
  // record lacks keep their defaults.
  ProgressSnapshot state;
  state.activity = stall.activity;
  state.measured = stall.measured;
  state.measurement = stall.measurement;
  state.file = stall.file;
  state.collecting = stall.collecting;
  return kStallLead + who + ": the " + placeName(stall.place) + " answered again after " +
         shownSeconds(stall.seconds) + ": " + workOn(state);
}

std::string failingLine(const std::string& who, const ProgressSnapshot& state, std::int64_t failed,
                        double windowSeconds) {
  // This parenthesis closes after the optional first error, before workOn's text.
  std::string line = kFailingLead + who + ": most file operations fail (" + withThousands(failed) +
                     " in the last " + shownSeconds(windowSeconds);
  if (state.firstError != 0) line += ", the first: " + std::string(std::strerror(state.firstError));
  return line + "): " + workOn(state) + " stands at " +
         amountText(state.measurement, state.done, state.total);
}

std::string failingEndedLine(const std::string& who, const ProgressSnapshot& state,
                             double seconds) {
  return kFailingLead + who + ": failing ended after " + shownSeconds(seconds) + ": " +
         nameOf(state) + ", " + operations(state.failed) + " failed in all";
}

}  // namespace quelvaric
