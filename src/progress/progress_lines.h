#pragma once

// The texts of the progress lines, from what the progress thread saw.

#include <cstdint>
#include <string>

#include "progress/progress.h"

namespace quelvaric {

constexpr char kProgressLead[] = "quelvaric: progress: ";
constexpr char kStallLead[] = "quelvaric: stall: ";
constexpr char kFailingLead[] = "quelvaric: failing: ";

// 131072 as "131,072".
std::string withThousands(std::int64_t value);
// Seconds as "0.012 s", "0.4 s", "9.9 s", "35 s".
std::string shownSeconds(double seconds);
// "60 s", or "60 to 75 s" where the two differ as shown.
std::string secondsRange(double shortest, double longest);
// "41,200 of 131,072 files", "6,396,313 of 25,165,824 characters": what the
// measurement counts, exactly (a character pass counts accesses, which are
// more than the data file's length: see its second run).
std::string amountText(Measurement measurement, std::int64_t done, std::int64_t total);
// ", about 77 s to go", ", about 77 s to go (50 to 120 s)", "" when not known.
std::string timeLeftText(const TimeLeft& left);
// "file system" or "console".
const char* placeName(StallPlace place);
// What the process is doing: "stream handling on data64-windows-single.tmp",
// "between measurements, after block read", "taking the workers' block
// read results (5 of 7)".
std::string workOn(const ProgressSnapshot& state);

// Every interval: where the process is.
std::string intervalLine(const std::string& who, const ProgressSnapshot& state,
                         double elapsedSeconds, const TimeLeft& left);
// When a measurement ends.
std::string endLine(const std::string& who, const ProgressSnapshot& state, double elapsedSeconds);
// When nothing has moved for waitedSeconds where the process waits for
// place, and when it moves again (or the activity changes).
std::string stallLine(const std::string& who, const ProgressSnapshot& state, StallPlace place,
                      double waitedSeconds);
std::string answeredLine(const std::string& who, const StallRecord& stall);
// When most operations of a measurement fail (failed of them over the last
// windowSeconds), and when that ends after seconds.
std::string failingLine(const std::string& who, const ProgressSnapshot& state, std::int64_t failed,
                        double windowSeconds);
std::string failingEndedLine(const std::string& who, const ProgressSnapshot& state, double seconds);

}  // namespace quelvaric
