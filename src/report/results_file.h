#pragma once

#include <ctime>
#include <istream>
#include <ostream>
#include <string>

#include "platform/file_stream.h"
#include "platform/status.h"
#include "report/report_channels.h"

namespace quelvaric {

// "results_drives_windows_clusters @ <host> @ local date 2022.10.27 time 13.45.07.txt"
std::string resultsFileName(const std::string& hostName, const std::tm& localTime);

// The results file is never opened over anything that stands under its
// name, least of all another run's results. When the name of the start
// second is taken, the file takes that of the next second, and so on for
// this many seconds: the name keeps its form, and its time is the start to
// within the seconds it moved.
constexpr int kResultsNameSeconds = 60;

struct OpenedResultsFile {
  std::string name;  // the name created, or the first tried when none was
  Status status;     // why it could not be created
};

// Creates the results file in the working directory under the first free
// name from the start second on. The status's error is EEXIST when every
// name of kResultsNameSeconds seconds is taken.
OpenedResultsFile openResultsFile(FileWriteStream& out, const std::string& hostName,
                                  std::time_t start);

// The message that ends a run for which no results file name was free.
std::string resultsNamesTakenText(const std::string& firstName);

// The working directory joined to the results file name with the platform's
// separator, as built, without normalising. An unknown working directory
// (empty text) is shown as ".".
std::string resultsPathFor(const std::string& workingDirectory, const std::string& resultsName);

// One line on the warnings channel when the results file cannot be created.
void warnResultsFileUnavailable(std::ostream& warnings, const Status& openStatus);

void printBanner(const ReportChannels& channels, int worldSize);

// What became of the results file by the end of the run.
enum class ResultsFate {
  Saved,       // every line, where the closing line says
  NotCreated,  // detail: the reason
  Incomplete,  // a line or the close failed; detail: the reason
  Deleted,     // its name was removed during the run
  Moved,       // it is no longer under its path; detail: where it is, or empty
};

struct ResultsOutcome {
  ResultsFate fate = ResultsFate::Saved;
  std::string detail;
  bool saved() const { return fate == ResultsFate::Saved; }
};

// Closes the results file (opened when openStatus is ok), after a look at
// whether the file it holds is still the one under resultsPath.
ResultsOutcome closeResultsFile(FileWriteStream& resultsOut, const Status& openStatus,
                                const std::string& resultsPath);

// What became of the results file, for a warning when the console's closing
// line may not have been seen: "the results file <path> holds every line",
// or what went wrong with it.
std::string resultsFileStateText(const std::string& path, const ResultsOutcome& outcome);

// The console lines that say where the results file lies and ask for Enter.
// A results file that is not whole and in its place is said instead.
void printClosingLines(std::ostream& console, const std::string& resultsPath,
                       const ResultsOutcome& outcome = {});

// Discards pending input, then waits for one character; returns at once when
// the input is at its end or closed.
void waitForEnter(std::istream& input);

}  // namespace quelvaric
