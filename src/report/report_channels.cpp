#include "report/report_channels.h"

#include <cerrno>
#include <cstring>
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

double inMillions(double value) {
  return value / 1000000;
}

double inMegabytes(double value) {
  return value * (1.0 / 1024) * (1.0 / 1024);
}

void FileFailures::note(std::int64_t& counter) noexcept {
  if (firstError == 0) firstError = errno;
  ++counter;
}

std::string FileFailures::describe(std::int64_t attempts) const {
  std::string text;
  auto add = [&](std::int64_t failed, const char* operation) {
    if (failed == 0) return;
    if (!text.empty()) text += ", ";
    text +=
        std::to_string(failed) + " of " + std::to_string(attempts) + " " + operation + " failed";
  };
  add(creates, "creates");
  add(opens, "opens");
  add(deletes, "deletes");
  return text;
}

void warnFailedMeasurement(std::ostream& warnings, std::string_view measurement,
                           std::string_view file, int error, std::string_view detail) {
  std::string line = "quelvaric: warning: ";
  line.append(measurement).append(": ").append(file).append(": ");
  if (error != 0) line.append(std::strerror(error)).append(" ");
  line.append("(").append(detail).append(
      "); its figures do not describe completed file operations\n");
  // One write, so that lines of processes sharing a terminal do not mix.
  warnings << line << std::flush;
}

void warnIfAnyFailed(std::ostream& warnings, std::string_view measurement, std::string_view file,
                     const FileFailures& failures, std::int64_t attempts) {
  if (!failures.any()) return;
  warnFailedMeasurement(warnings, measurement, file, failures.firstError,
                        failures.describe(attempts));
}

}  // namespace quelvaric
