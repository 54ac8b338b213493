#pragma once

// Results files read into runs: files, standard input and folders.

#include <ostream>
#include <string>
#include <vector>

#include "tool/results/results_run.h"

namespace quelvaric::tool {

// "-" names standard input, read as one results file.
constexpr char kStandardInputName[] = "-";

// Every run the arguments name, in their order. A file named is read
// whatever its name. A folder stands for the results files in it and in
// the folders it holds (one level down), each folder's in name order: the
// entries whose names have the results file's own form. A results-named
// entry that is no regular file, or a name that only begins like one (a
// copy, "....txt.bak"), is named on err and left out; the copy is no
// failure. A run that cannot be read at all is said and left out; anyBad
// tells whether something was left out or is cut short (ResultsRun::cutShort,
// its complete part kept).
struct LoadedRuns {
  std::vector<ResultsRun> runs;
  bool anyBad = false;
};
LoadedRuns loadAll(const std::vector<std::string>& arguments, std::ostream& err);

// A file name, or a message holding one, whole but safe for a terminal.
std::string shownPath(const std::string& path);

}  // namespace quelvaric::tool
