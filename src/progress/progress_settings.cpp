#include "progress/progress_settings.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "format/terminal_text.h"

namespace quelvaric {
namespace {

constexpr double kLongestSeconds = 86400;
constexpr double kShortestInterval = 0.1;
constexpr double kShortestStallBound = 5;
// More digits than any value in range needs: a longer text is refused
// before it is read as a number.
constexpr std::size_t kLongestDecimal = 16;

// Digits with at most one decimal point between digits: "30", "2.5",
// "0.25". strtod alone would also take " 5", "+5", "1e2", "0x10", "inf",
// and round "1e-400" down to 0.
bool isPlainDecimal(std::string_view text) {
  if (text.empty() || text.size() > kLongestDecimal) return false;
  bool point = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') continue;
    if (c != '.' || point || i == 0 || i + 1 == text.size()) return false;
    point = true;
  }
  return true;
}

// The seconds text asks for when it is a plain decimal in [lowest, highest]
// (or exactly 0 where zeroAllowed); otherwise fallback, and the reason.
double secondsFrom(const char* text, const char* variable, double lowest, bool zeroAllowed,
                   double fallback, const char* meaning, std::vector<std::string>& problems) {
  if (text == nullptr) return fallback;
  if (isPlainDecimal(text)) {
    const double seconds = std::strtod(text, nullptr);
    if ((zeroAllowed && seconds == 0) || (seconds >= lowest && seconds <= kLongestSeconds)) {
      return seconds;
    }
  }
  char range[96];
  std::snprintf(range, sizeof range, "a number of seconds from %g to %g%s", lowest, kLongestSeconds,
                zeroAllowed ? " (or 0 for no progress lines)" : "");
  char fallbackText[32];
  std::snprintf(fallbackText, sizeof fallbackText, "%g s", fallback);
  problems.push_back(std::string(variable) + " is '" + terminalSafe(text) + "', not " + range +
                     "; " + meaning + fallbackText);
  return fallback;
}

}  // namespace

ProgressSettings progressSettingsFrom(const char* interval, const char* stallBound,
                                      const char* lines, std::vector<std::string>& problems) {
  ProgressSettings settings;
  settings.intervalSeconds =
      secondsFrom(interval, kProgressIntervalVariable, kShortestInterval, true,
                  ProgressSettings::kDefaultIntervalSeconds, "progress is shown every ", problems);
  settings.stallBoundSeconds = secondsFrom(stallBound, kStallBoundVariable, kShortestStallBound,
                                           false, ProgressSettings::kDefaultStallBoundSeconds,
                                           "a file operation is named stalled after ", problems);
  if (lines != nullptr) {
    const std::string_view asked(lines);
    if (asked == "process") {
      settings.lines = ProgressLines::Process;
    } else if (asked != "job") {
      problems.push_back(std::string(kProgressLinesVariable) + " is '" + terminalSafe(asked) +
                         "', not 'job' or 'process'; rank 0 says one line for the job");
    }
  }
  return settings;
}

ProgressSettings progressSettingsFromEnvironment(std::vector<std::string>& problems) {
  return progressSettingsFrom(std::getenv(kProgressIntervalVariable),
                              std::getenv(kStallBoundVariable), std::getenv(kProgressLinesVariable),
                              problems);
}

}  // namespace quelvaric
