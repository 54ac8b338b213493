#pragma once

// The fixed texts of the console and of the results file, shared by the
// program, which prints them, and quelvaric-report, which reads by them.

#include <cstring>
#include <string>

#include "core/measurement.h"
#include "format/section_shapes.h"

namespace quelvaric {

// A results file's name: kResultsNameLead, the coordinator's host name as
// file names carry it, kResultsNameHostEnd, and the local start time in
// kResultsNameStamp's strftime form.
constexpr char kResultsNameLead[] = "results_drives_windows_clusters @ ";
constexpr char kResultsNameHostEnd[] = " @ ";
constexpr char kResultsNameStamp[] = "local date %Y.%m.%d time %H.%M.%S.txt";
constexpr char kResultsNameEnd[] = ".txt";

// A run's context lies beside its results file, under the results file's
// name with kContextNameEnd in place of kResultsNameEnd.
constexpr char kContextNameEnd[] = ".context.json";

// The context file's name (or path) for a results file's; empty for a name
// that does not end as a results file's does.
inline std::string contextNameFor(const std::string& resultsName) {
  const std::size_t endLength = std::strlen(kResultsNameEnd);
  if (resultsName.size() <= endLength ||
      resultsName.compare(resultsName.size() - endLength, endLength, kResultsNameEnd) != 0) {
    return {};
  }
  return resultsName.substr(0, resultsName.size() - endLength) + kContextNameEnd;
}

// The first line of the banner. The results file's says "Lite"; the
// console's does not: existing results files carry the difference.
constexpr char kConsoleTitle[] =
    "Torlane :: Quelvaric for Windows Clusters on x86 64bit system 2022.10.27.";
constexpr char kResultsTitle[] =
    "Torlane :: Quelvaric Lite for Windows Clusters on x86 64bit system 2022.10.27.";
// Followed by the job's number of processes.
constexpr char kProcessesLabel[] = "Thread(s): ";

// The headings of the single-node tests and of the cluster phases are the
// measurements' own (core/measurement.h).

constexpr char kSingleThreadLine[] = "Force to be single thread.";
constexpr char kMultiThreadLine[] = "Multi-Thread Enabled:";

// Value lines: a label, a number in the streams' default format, a unit.
constexpr char kSpentLabel[] = "The system spent: ";
constexpr char kSecondsUnit[] = " Secs.";
constexpr char kWriteSecondsUnit[] = " Secs. to Write.";
// The single-node read passes end with a colon, the workers' with a full
// stop.
constexpr char kSingleReadSecondsUnit[] = " Secs. to Read:";
constexpr char kWorkerReadSecondsUnit[] = " Secs. to Read.";

// How the elapsed-time line of a character or block pass ends.
constexpr const char* singleNodeElapsedUnit(Direction direction) {
  return direction == Direction::Write ? kWriteSecondsUnit : kSingleReadSecondsUnit;
}
constexpr const char* workerElapsedUnit(Direction direction) {
  return direction == Direction::Write ? kWriteSecondsUnit : kWorkerReadSecondsUnit;
}
constexpr char kProcessLabel[] = "The system could process ";
// In the single-node lines of the results file "process" is followed by two
// blanks.
constexpr char kSingleResultsProcessLabel[] = "The system could process  ";
constexpr char kFilesUnit[] = " Files/sec.";
constexpr char kAccessesLabel[] = "It was: ";
constexpr char kMillionsUnit[] = " Millions Accesses/sec.";
// A worker's line says "Access" on the console and "Accesses" in the file.
constexpr char kConsoleWorkerMillionsUnit[] = " Millions Access/sec.";
constexpr char kMegabytesLabel[] = "Conventionally, it was: ";
constexpr char kMegabytesUnit[] = " MB/sec.";

// A worker's lines begin "Thread:<rank> @<host>". kAfterHost separates the
// host from the value line everywhere except in the results file's lines of
// the file-handling phases, where the host runs into "The system".
constexpr char kWorkerLabel[] = "Thread:";
constexpr char kWorkerHostMark[] = " @";
constexpr char kAfterHost[] = " ";

// The summaries of every phase.
constexpr char kHandlingTotalLabel[] = "Overall, The system could process: ";
constexpr char kHandlingAverageLabel[] = "Among all nodes, the average process per thread was: ";
constexpr char kImprovementLabel[] = "Multi-Thread Improvements: ";
constexpr char kImprovementUnit[] = " times.";
constexpr char kThroughputTotalLabel[] = "Overall, It was: ";
// Followed by "Write" or "Read", with no blank after "sec.".
constexpr char kThroughputTotalUnit[] = " Millions Accesses/sec.to ";
constexpr char kWriteDirection[] = "Write";
constexpr char kReadDirection[] = "Read";
// "Conventionally, total writing speed was: " and "... reading ...".
constexpr char kMegabytesTotalStart[] = "Conventionally, total ";
constexpr char kMegabytesTotalEnd[] = " speed was: ";
constexpr char kWritingSpeed[] = "writing";
constexpr char kReadingSpeed[] = "reading";

// The unit scales of "Millions ... Accesses/sec." and "MB/sec." lines.
constexpr double kMillion = 1000000.0;
constexpr double kMebibyte = 1048576.0;

// Lines that follow the last report line when something went wrong: in the
// results file each starts with kResultsWarningLead, on standard error with
// kWarningLead.
constexpr char kResultsWarningLead[] = "Warning: ";
constexpr char kWarningLead[] = "quelvaric: warning: ";
// A failed measurement's warning: "<measurement>: <file>: <reason>", in the
// results file after the worker's "Thread:<rank> @<host>: "; a measurement
// is named by its single-node or worker phase name (core/measurement.h).
constexpr char kAfterWarnedWorker[] = ": ";
// How a failed measurement's warning ends.
constexpr char kFailedFiguresEnd[] = "; its figures do not describe completed file operations";
// A stall that was named while a measurement ran: "<measurement>: <file>:
// stalled: no answer from the file system for 25 s; its figures include
// that wait". A stall outside the measurements has no measurement, no file
// and no end: "stalled: no answer from the file system for 25 s between
// measurements, after <measurement>". Either after the worker's prefix
// where a worker's.
constexpr char kStalledLead[] = "stalled: ";
constexpr char kStalledFiguresEnd[] = "; its figures include that wait";

inline double inMillions(double value) {
  return value / kMillion;
}

inline double inMegabytes(double value) {
  return value / kMebibyte;
}

}  // namespace quelvaric
