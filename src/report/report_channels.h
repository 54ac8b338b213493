#pragma once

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

}  // namespace quelvaric
