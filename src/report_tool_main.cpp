/*
 * Hands the arguments after the program name to the report tool, which sends errors to standard
 * error.
 */
#include <iostream>

#include "analysis/report_tool.h"

int main(int argc, char** argv) {
  return quelvaric::analysis::runReportToolOnStandardOutput({argv + 1, argv + argc}, std::cerr);
}
