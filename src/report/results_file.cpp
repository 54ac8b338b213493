/*
 * Builds the results file's name from the host name and a local time stamp, creates it under the
 * first free name, and ends the run by reporting what became of it. openResultsFile must come
 * before any report line is written to the stream. closeResultsFile comes after the last line: it
 * checks whether the open file is still the one at resultsPath and collects write and close errors
 * into a ResultsOutcome. closingLine and resultsFileStateText turn that outcome into text for the
 * console and for warnings, and printClosingLines and waitForEnter close the run.
 */
#include "report/results_file.h"

#include <cerrno>
#include <cstring>

#include "format/results_format.h"
#include "format/terminal_text.h"
#include "platform/platform.h"

namespace quelvaric {

std::string resultsFileName(const std::string& hostName, const std::tm& localTime) {
  char stampText[1024];
  // strftime returns 0 when the stamp does not fit, and the buffer's contents are then
  // unspecified, so the stamp is made empty rather than left unterminated.
  if (std::strftime(stampText, sizeof stampText, kResultsNameStamp, &localTime) == 0) {
    stampText[0] = '\0';
  }
  return kResultsNameLead + hostName + kResultsNameHostEnd + stampText;
}

OpenedResultsFile openResultsFile(FileWriteStream& out, const std::string& hostName,
                                  std::time_t start) {
  // Kept for the message when every name is taken: it is the start second's name, not the last one
  // tried.
  const std::string first = resultsFileName(hostName, platform::localTime(start));
  // Each pass moves the stamp one second on. For a start at 13.45.07 whose name is taken, the next
  // try is 13.45.08, and the last is the start plus kResultsNameSeconds minus one.
  for (int second = 0; second < kResultsNameSeconds; ++second) {
    const std::string name = resultsFileName(hostName, platform::localTime(start + second));
    out.openNew(name.c_str());
    if (out.is_open()) return {name, {}};
    // Any failure other than an existing name ends the search at once, carrying the name that
    // failed.
    if (errno != EEXIST) return {name, Status::systemError(name, errno)};
  }
  // Reported as EEXIST under the first name, which the caller tests to tell "all names taken" from
  // other failures.
  return {first, Status::systemError(first, EEXIST)};
}

std::string resultsNamesTakenText(const std::string& firstName) {
  return "quelvaric: no results file can be created: the names of the " +
         std::to_string(kResultsNameSeconds) + " seconds from \"" + firstName +
         "\" on are all taken in this folder. Move older results files away, or start the run "
         "in another folder.";
}

std::string resultsPathFor(const std::string& workingDirectory, const std::string& resultsName) {
  const std::string directory = workingDirectory.empty() ? "." : workingDirectory;
  return directory + platform::kDirectorySeparator + resultsName;
}

void warnResultsFileUnavailable(std::ostream& warnings, const Status& openStatus) {
  warnings << kWarningLead + openStatus.message() +
                  " (the results file could not be created; the figures are on the console "
                  "only)\n"
           << std::flush;
}

void printBanner(const ReportChannels& channels, int worldSize) {
  const std::string threads = kProcessesLabel + std::to_string(worldSize);
  std::ostream& console = channels.console;
  writeBlankLines(console, 1);
  writeLine(console, kConsoleTitle);
  writeLine(console, "Free software under the MIT License, provided as is, without warranty.");
  writeLine(console, "Report problems and questions on the Quelvaric project's issue tracker.");
  writeBlankLines(console, 3);
  writeLine(console, threads);
  writeBlankLines(console, 1);

  // The results file gets a shorter header than the console, with no notice lines but the same
  // process count line.
  std::ostream& results = channels.results;
  writeLine(results, kResultsTitle);
  writeBlankLines(results, 1);
  writeLine(results, threads);
  writeBlankLines(results, 1);
}

namespace {

// Whether the file out holds is still the one its path leads to.
ResultsOutcome whereResultsFileIs(const FileWriteStream& out, const std::string& resultsPath) {
  // The identity of the file the stream holds, taken through the open file and not through its
  // path.
  const platform::FileIdentity held = out.file().identity();
  // When the held file's identity cannot be read, the outcome stays Saved.
  if (!held.exists) return {};
  // A link count of 0 means every name of the file was removed while it stayed open.
  if (held.links == 0) return {ResultsFate::Deleted, {}};
  if (held.sameFileAs(platform::identityOfPath(resultsPath.c_str()))) return {};
  // currentPath may be empty, which closingLine and resultsFileStateText report as a location that
  // cannot be told.
  return {ResultsFate::Moved, out.file().currentPath()};
}

// Paths are shown with their control characters escaped: a folder name may
// hold a line break.
std::string closingLine(const std::string& path, const ResultsOutcome& outcome) {
  const std::string consoleOnly = "; the figures of this run are complete only on the console.";
  const std::string resultsPath = terminalSafe(path);
  // Moved leaves the switch and is handled below, because its text depends on whether the new
  // location is known.
  switch (outcome.fate) {
    case ResultsFate::Saved:
      return "Results have been saved in a file and you can find it at: " + resultsPath;
    case ResultsFate::NotCreated:
      return "The results file " + resultsPath + " could not be written: " + outcome.detail +
             consoleOnly;
    case ResultsFate::Incomplete:
      return "The results file " + resultsPath + " is incomplete: " + outcome.detail + consoleOnly;
    case ResultsFate::Deleted:
      return "The results file " + resultsPath + " was deleted during the run" + consoleOnly;
    case ResultsFate::Moved:
      break;
  }
  if (outcome.detail.empty()) {
    return "The results file is no longer at " + resultsPath +
           ": it was moved during the run, and where it is now cannot be told.";
  }
  return "The results file is no longer at " + resultsPath +
         ": it was moved during the run and is now at " + terminalSafe(outcome.detail) + ".";
}

}  // namespace

// Returns a lowercase clause with no final full stop, meant to follow "; " in a longer warning
// that adds the stop.
std::string resultsFileStateText(const std::string& path, const ResultsOutcome& outcome) {
  const std::string resultsPath = terminalSafe(path);
  switch (outcome.fate) {
    case ResultsFate::Saved:
      return "the results file " + resultsPath + " holds every line";
    case ResultsFate::NotCreated:
      return "the results file " + resultsPath + " could not be written either (" + outcome.detail +
             "), so the figures of this run are incomplete everywhere";
    case ResultsFate::Incomplete:
      return "the results file " + resultsPath + " is incomplete too (" + outcome.detail +
             "), so the figures of this run are incomplete everywhere";
    case ResultsFate::Deleted:
      return "the results file " + resultsPath +
             " was deleted during the run, so the figures of this run are incomplete everywhere";
    case ResultsFate::Moved:
      break;
  }
  if (outcome.detail.empty()) {
    return "the results file holds every line, but it is no longer at " + resultsPath +
           " and where it is now cannot be told";
  }
  return "the results file holds every line, but it is no longer at " + resultsPath +
         ": it is now at " + terminalSafe(outcome.detail);
}

ResultsOutcome closeResultsFile(FileWriteStream& resultsOut, const Status& openStatus,
                                const std::string& resultsPath) {
  // The file was never opened, so there is nothing to check or close; the reason comes from the
  // open's error number.
  if (!openStatus.ok()) return {ResultsFate::NotCreated, std::strerror(openStatus.error())};
  // Checked before the close, since after it the stream no longer holds the file whose identity is
  // compared.
  ResultsOutcome place = whereResultsFileIs(resultsOut, resultsPath);
  // The first write error is read before close, which could replace the stream's error state.
  const int writeError = resultsOut.firstError();
  // Cleared so that an errno left over from earlier calls is not taken as the close's reason.
  errno = 0;
  resultsOut.close();
  // errno counts only when the stream reports a failure after close.
  const int closeError = resultsOut.fail() && errno != 0 ? errno : 0;
  // Deletion outranks write and close errors. Otherwise a write error comes before a close error,
  // and with neither the result is Saved or Moved, as found.
  if (place.fate == ResultsFate::Deleted) return place;
  if (writeError != 0) return {ResultsFate::Incomplete, std::strerror(writeError)};
  if (closeError != 0) return {ResultsFate::Incomplete, std::strerror(closeError)};
  return place;
}

void printClosingLines(std::ostream& console, const std::string& resultsPath,
                       const ResultsOutcome& outcome) {
  writeBlankLines(console, 2);
  writeLine(console, closingLine(resultsPath, outcome));
  writeBlankLines(console, 2);
  writeLine(console, "Press Enter to Exit.");
}

void waitForEnter(std::istream& input) {
  // Drops input typed during the run where the library's sync discards it, so an earlier key press
  // does not end the wait. get also returns at end of input.
  input.sync();
  input.get();
}

}  // namespace quelvaric
