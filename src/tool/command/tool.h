#pragma once

// The quelvaric-report command line: show, compare, chart, trend and html.

#include <ostream>
#include <string>
#include <vector>

namespace quelvaric::tool {

// Exit statuses: 0 done; 1 an output (a chart, a page, standard output)
// could not be written whole, or a page's chart not drawn; 2 a usage error,
// a file that is not a complete results file (whatever is complete of a
// file cut short is still shown), or runs that cannot make what was asked
// (a trend of one dated run); 3 compare's --fail-if met a figure whose
// verdict is the change it names.
constexpr int kDone = 0;
constexpr int kOutputFailed = 1;
constexpr int kBadInput = 2;
constexpr int kChangeFound = 3;

int runTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The tool as a program: what it prints goes to standard output as it
// comes, and a failure to write it (a full disk, a closed pipe or
// descriptor) is said on err and ends with kOutputFailed.
int runToolOnStandardOutput(const std::vector<std::string>& arguments, std::ostream& err);

}  // namespace quelvaric::tool
