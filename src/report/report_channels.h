#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace quelvaric {

// The two channels every report line goes to, console first, plus the
// standard-error stream for warnings. The program binds them to std::cout,
// the results file and std::cerr; tests bind them to string streams.
struct ReportChannels {
  std::ostream& console;
  std::ostream& results;
  std::ostream& warnings;
};

// Every line, blank or not, is its text, an end of line and a flush, so a
// results file holds each line as soon as it is written. Numbers use the
// stream's default format (six significant digits); nothing ever changes it.
void writeLine(std::ostream& channel, std::string_view text);
void writeBlankLines(std::ostream& channel, int count);
void valueLine(std::ostream& channel, std::string_view label, double number, std::string_view unit);

// The text on each channel, each followed by a blank line.
void headingPair(const ReportChannels& channels, std::string_view consoleText,
                 std::string_view resultsText);
void headingPair(const ReportChannels& channels, std::string_view text);
// The same line on the console, then in the results file.
void echoLine(const ReportChannels& channels, std::string_view text);
void echoValueLine(const ReportChannels& channels, std::string_view label, double number,
                   std::string_view unit);
void blankPair(const ReportChannels& channels);

double inMillions(double value);
double inMegabytes(double value);

// Failed file operations of one measurement. Counting happens inside the
// timed stretch, so recording a failure reads errno and nothing else.
struct FileFailures {
  std::int64_t creates = 0;
  std::int64_t opens = 0;
  std::int64_t deletes = 0;
  int firstError = 0;

  void note(std::int64_t& counter) noexcept;
  bool any() const { return creates + opens + deletes > 0; }
  // For example "131072 of 131072 creates failed, 131072 of 131072 deletes failed".
  std::string describe(std::int64_t attempts) const;
};

// One line on the warnings channel, for a measurement whose file operations
// failed: its figures then do not describe work that was done.
void warnFailedMeasurement(std::ostream& warnings, std::string_view measurement,
                           std::string_view file, int error, std::string_view detail);

// The same line for the failures counted over attempts iterations, if any.
void warnIfAnyFailed(std::ostream& warnings, std::string_view measurement, std::string_view file,
                     const FileFailures& failures, std::int64_t attempts);

}  // namespace quelvaric
