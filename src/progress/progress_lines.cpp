#include "progress/progress_lines.h"

#include <cmath>
#include <cstdio>

#include "format/terminal_text.h"

namespace quelvaric {
namespace {

std::string withOneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string mebibytes(std::int64_t bytes) {
  return withOneDecimal(static_cast<double>(bytes) / 1048576.0);
}

const char* nameOf(const ProgressSnapshot& state) {
  return traitsOf(state.measurement).progressName;
}

// "stream handling on data64-windows-single.tmp", the file name escaped;
// between measurements, which came last.
std::string workOn(const ProgressSnapshot& state) {
  if (state.activity == ProgressSnapshot::Activity::Measuring) {
    return std::string(nameOf(state)) + " on " + terminalSafe(state.file);
  }
  if (!state.measured) return "before the first measurement";
  return std::string("between measurements, after ") + nameOf(state);
}

// What is left at the pace so far, once there is a pace to go by; block
// passes move their data in a call or two, which gives none.
std::string timeLeft(const ProgressSnapshot& state, double elapsedSeconds) {
  if (traitsOf(state.measurement).counted == Counted::Bytes) return {};
  if (state.done <= 0 || state.done >= state.total || elapsedSeconds <= 0) return {};
  const double left = elapsedSeconds * static_cast<double>(state.total - state.done) /
                      static_cast<double>(state.done);
  return ", about " + shownSeconds(left) + " to go";
}

}  // namespace

std::string withThousands(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return negative ? "-" + digits : digits;
}

std::string shownSeconds(double seconds) {
  if (seconds < 0.1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
  }
  if (seconds < 10) return withOneDecimal(seconds) + " s";
  return std::to_string(static_cast<std::int64_t>(std::llround(seconds))) + " s";
}

std::string amountText(Measurement measurement, std::int64_t done, std::int64_t total) {
  if (traitsOf(measurement).counted == Counted::Files) {
    return withThousands(done) + " of " + withThousands(total) + " files";
  }
  return mebibytes(done) + " of " + mebibytes(total) + " MiB";
}

std::string intervalLine(const std::string& who, const ProgressSnapshot& state,
                         double elapsedSeconds) {
  if (state.activity == ProgressSnapshot::Activity::Collecting) {
    return kProgressLead + who + ": taking the workers' " + nameOf(state) +
           " results: " + withThousands(state.done) + " of " + withThousands(state.workers) +
           " so far, waiting for rank " + std::to_string(state.done + 1) + ", after " +
           shownSeconds(elapsedSeconds);
  }
  return kProgressLead + who + ": " + workOn(state) + ": " +
         amountText(state.measurement, state.done, state.total) + " after " +
         shownSeconds(elapsedSeconds) + timeLeft(state, elapsedSeconds);
}

// Exact, in what the measurement counts: "1,536 characters".
std::string endLine(const std::string& who, const ProgressSnapshot& state, double elapsedSeconds) {
  const char* counted[] = {"files", "characters", "bytes"};
  return kProgressLead + who + ": " + nameOf(state) + " done: " + withThousands(state.done) + " " +
         counted[static_cast<int>(traitsOf(state.measurement).counted)] + " in " +
         shownSeconds(elapsedSeconds);
}

std::string stallLine(const std::string& who, const ProgressSnapshot& state, double waitedSeconds) {
  std::string line = kStallLead + who + ": no answer from the file system for " +
                     shownSeconds(waitedSeconds) + ": " + workOn(state);
  if (state.activity != ProgressSnapshot::Activity::Measuring) return line;
  return line + " stands at " + amountText(state.measurement, state.done, state.total);
}

std::string answeredLine(const std::string& who, const ProgressSnapshot& state,
                         double waitedSeconds) {
  return kStallLead + who + ": the file system answered again after " +
         shownSeconds(waitedSeconds) + ": " + workOn(state);
}

}  // namespace quelvaric
