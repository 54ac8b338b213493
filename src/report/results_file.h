#pragma once

#include <ctime>
#include <istream>
#include <ostream>
#include <string>

#include "report/report_channels.h"

namespace quelvaric {

// "results_drives_windows_clusters @ <host> @ local date 2022.10.27 time 13.45.07.txt"
std::string resultsFileName(const std::string& hostName, const std::tm& localTime);

// The working directory joined to the results file name with the platform's
// separator, as built, without normalising. An unknown working directory
// (empty text) is shown as ".".
std::string resultsPathFor(const std::string& workingDirectory, const std::string& resultsName);

// One line on the warnings channel when the results file cannot be created.
void warnResultsFileUnavailable(std::ostream& warnings, const std::string& resultsName, int error);

void printBanner(const ReportChannels& channels, int worldSize);

// The console lines that say where the results file lies and ask for Enter.
// A results file that could not be written whole (problem says how: "is
// incomplete: <reason>" or "could not be written: <reason>") is said
// instead of where it lies.
void printClosingLines(std::ostream& console, const std::string& resultsPath,
                       const std::string& problem = {});

// Discards pending input, then waits for one character; returns at once when
// the input is at its end or closed.
void waitForEnter(std::istream& input);

}  // namespace quelvaric
