#pragma once

// The quelvaric-report command line: show, compare, chart, trend and html.

#include <ostream>
#include <string>
#include <vector>

namespace quelvaric::analysis {

// Exit statuses: 0 done; 1 an output (a chart, a page, standard output)
// could not be written whole, or a page's chart not drawn; 2 a usage error or
// a file that is not a complete results file (whatever is complete of a
// file cut short is still shown).
constexpr int kDone = 0;
constexpr int kNotDrawn = 1;
constexpr int kBadInput = 2;

int runReportTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The tool as a program: what it prints for standard output is written
// only once the command is done, and a failure to write it (a full disk, a
// closed pipe or descriptor) is said on err and ends with kNotDrawn.
int runReportToolOnStandardOutput(const std::vector<std::string>& arguments, std::ostream& err);

}  // namespace quelvaric::analysis
