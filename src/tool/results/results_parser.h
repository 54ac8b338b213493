#pragma once

// Reads a results file into the figures it holds. The file's lines are
// fixed by the program that writes it, so every line is checked exactly;
// host names are the only free text.

#include <optional>
#include <string>
#include <string_view>

#include "tool/results/results_run.h"

namespace quelvaric::tool {

struct ParseProblem {
  enum class Kind {
    NotResultsFile,  // the first line is not a results file's title line
    CutShort,        // the file ends before the run's last line
    BadLine,         // a line that is not the line that must stand there
  };
  Kind kind = Kind::BadLine;
  int line = 0;  // 1-based number of the line the problem is at
  std::string message;
};

// The run holds every figure up to the problem, if there is one; a phase
// counts only once its summary lines are in.
struct ParsedResults {
  ResultsRun run;
  std::optional<ParseProblem> problem;
};

ParsedResults parseResults(std::string_view text);

// The host and start time in a results file's name, in any folder; empty
// when the name is not one the program gives.
RunOrigin parseResultsFileName(std::string_view path);

// A number as the program prints it (six significant digits, plain or with
// an exponent, or inf and nan), multiplied by 10^decimalShift without a
// rounding step of its own. Empty when the text is not such a number.
std::optional<double> parsePrintedNumber(std::string_view text, int decimalShift = 0);

}  // namespace quelvaric::tool
