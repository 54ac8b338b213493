#include "report/report_channels.h"

#include <sstream>

namespace quelvaric {

// A line goes out in one piece: under an MPI launcher the console can be
// unbuffered and shared with other processes, whose lines must not split it.
void writeLine(std::ostream& channel, std::string_view text) {
  std::string line(text);
  line += '\n';
  channel << line << std::flush;
}

void writeBlankLines(std::ostream& channel, int count) {
  for (int line = 0; line < count; ++line) channel << "\n" << std::flush;
}

// The number is formatted by a fresh stream in the default format, which
// is also the format of both channels: nothing ever changes theirs.
void valueLine(std::ostream& channel, std::string_view label, double number,
               std::string_view unit) {
  std::ostringstream line;
  line << label << number << unit << '\n';
  channel << line.str() << std::flush;
}

void headingPair(const ReportChannels& channels, std::string_view consoleText,
                 std::string_view resultsText) {
  writeLine(channels.console, consoleText);
  writeBlankLines(channels.console, 1);
  writeLine(channels.results, resultsText);
  writeBlankLines(channels.results, 1);
}

void headingPair(const ReportChannels& channels, std::string_view text) {
  headingPair(channels, text, text);
}

void echoLine(const ReportChannels& channels, std::string_view text) {
  writeLine(channels.console, text);
  writeLine(channels.results, text);
}

void echoValueLine(const ReportChannels& channels, std::string_view label, double number,
                   std::string_view unit) {
  valueLine(channels.console, label, number, unit);
  valueLine(channels.results, label, number, unit);
}

void blankPair(const ReportChannels& channels) {
  writeBlankLines(channels.console, 1);
  writeBlankLines(channels.results, 1);
}

}  // namespace quelvaric
