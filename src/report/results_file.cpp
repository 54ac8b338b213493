#include "report/results_file.h"

#include <cstring>

#include "format/results_format.h"
#include "platform/platform.h"

namespace quelvaric {

std::string resultsFileName(const std::string& hostName, const std::tm& localTime) {
  char stampText[1024];
  if (std::strftime(stampText, sizeof stampText, kResultsNameStamp, &localTime) == 0) {
    stampText[0] = '\0';
  }
  return kResultsNameLead + hostName + kResultsNameHostEnd + stampText;
}

std::string resultsPathFor(const std::string& workingDirectory, const std::string& resultsName) {
  const std::string directory = workingDirectory.empty() ? "." : workingDirectory;
  return directory + platform::kDirectorySeparator + resultsName;
}

void warnResultsFileUnavailable(std::ostream& warnings, const std::string& resultsName, int error) {
  warnings << kWarningLead + resultsName + ": " + std::strerror(error) +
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

  std::ostream& results = channels.results;
  writeLine(results, kResultsTitle);
  writeBlankLines(results, 1);
  writeLine(results, threads);
  writeBlankLines(results, 1);
}

void printClosingLines(std::ostream& console, const std::string& resultsPath,
                       const std::string& problem) {
  writeBlankLines(console, 2);
  if (problem.empty()) {
    writeLine(console, "Results have been saved in a file and you can find it at: " + resultsPath);
  } else {
    writeLine(console, "The results file " + resultsPath + " " + problem +
                           "; the figures of this run are complete only on the console.");
  }
  writeBlankLines(console, 2);
  writeLine(console, "Press Enter to Exit.");
}

void waitForEnter(std::istream& input) {
  input.sync();
  input.get();
}

}  // namespace quelvaric
