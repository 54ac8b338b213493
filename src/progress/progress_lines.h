#pragma once

// The texts of the progress lines, from what the progress thread saw.

#include <cstdint>
#include <string>

#include "progress/progress.h"

namespace quelvaric {

constexpr char kProgressLead[] = "quelvaric: progress: ";
constexpr char kStallLead[] = "quelvaric: stall: ";

// 131072 as "131,072".
std::string withThousands(std::int64_t value);
// Seconds as "0.012 s", "0.4 s", "9.9 s", "35 s".
std::string shownSeconds(double seconds);
// "41,200 of 131,072 files", "6.1 of 24.0 MiB".
std::string amountText(Measurement measurement, std::int64_t done, std::int64_t total);

// Every interval: where the process is.
std::string intervalLine(const std::string& who, const ProgressSnapshot& state,
                         double elapsedSeconds);
// When a measurement ends.
std::string endLine(const std::string& who, const ProgressSnapshot& state, double elapsedSeconds);
// When the count of a measurement has not moved for waitedSeconds, and when
// it moves again (or the measurement ends) after waitedSeconds.
std::string stallLine(const std::string& who, const ProgressSnapshot& state, double waitedSeconds);
std::string answeredLine(const std::string& who, const ProgressSnapshot& state,
                         double waitedSeconds);

}  // namespace quelvaric
