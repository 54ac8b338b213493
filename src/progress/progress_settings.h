#pragma once

// The settings of the progress lines, from the environment. None of them
// changes what is measured.

#include <string>
#include <vector>

namespace quelvaric {

constexpr char kProgressIntervalVariable[] = "QUELVARIC_PROGRESS_INTERVAL";
constexpr char kStallBoundVariable[] = "QUELVARIC_STALL_BOUND";
constexpr char kProgressLinesVariable[] = "QUELVARIC_PROGRESS_LINES";

// Who says the lines: rank 0 one line for the whole job (and its own), or
// every process its own.
enum class ProgressLines { Job, Process };

struct ProgressSettings {
  static constexpr double kDefaultIntervalSeconds = 30.0;
  static constexpr double kDefaultStallBoundSeconds = 60.0;

  // How often a line says where things stand; 0: no progress at all (no
  // thread, no lines, no stalls named).
  double intervalSeconds = kDefaultIntervalSeconds;
  // How long a file operation may go without an answer before the process
  // is named stalled, whatever the interval.
  double stallBoundSeconds = kDefaultStallBoundSeconds;
  ProgressLines lines = ProgressLines::Job;

  bool on() const { return intervalSeconds > 0; }

  // Each process's own lines every intervalSeconds (none at 0), a stall
  // named after stallBoundSeconds: for tests and the bench, which may ask
  // for bounds shorter than the environment may.
  static ProgressSettings everyProcess(double intervalSeconds,
                                       double stallBoundSeconds = kDefaultStallBoundSeconds) {
    ProgressSettings settings;
    settings.intervalSeconds = intervalSeconds;
    settings.stallBoundSeconds = stallBoundSeconds;
    settings.lines = ProgressLines::Process;
    return settings;
  }
};

// The settings the three variables ask for (each may be null: unset). A
// value that is not a plain decimal number in its range (no sign, exponent,
// hexadecimal or blank) gives that setting's default and a reason in
// problems, one text each, escaped for a terminal.
ProgressSettings progressSettingsFrom(const char* interval, const char* stallBound,
                                      const char* lines, std::vector<std::string>& problems);

// The settings of this process's environment.
ProgressSettings progressSettingsFromEnvironment(std::vector<std::string>& problems);

}  // namespace quelvaric
