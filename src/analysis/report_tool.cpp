/*
 * Is the quelvaric-report command line: it parses the arguments, picks a command, loads the
 * results files and hands them to a reporter, a chart or the HTML page. runReportTool handles
 * version and help first. splitArguments then sorts everything after the command into files, files
 * after "--", flags, -o and --threshold. Each command checks that split for the options it accepts
 * before any file is loaded. Exit codes come from report_tool.h: usage and input problems give
 * kBadInput, and outputs that could not be written give kNotDrawn.
 */
#include "analysis/report_tool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "analysis/chart.h"
#include "analysis/html_page.h"
#include "analysis/reporter.h"
#include "analysis/result_views.h"
#include "analysis/results_parser.h"
#include "analysis/run_loading.h"
#include "analysis/text_format.h"
#include "format/results_format.h"
#include "platform/file_tools.h"
#include "platform/platform.h"
#include "tool_version.h"

namespace quelvaric::analysis {
namespace {

constexpr char kUsage[] =
    "Usage:\n"
    "  quelvaric-report show [--json | --csv] FILE...\n"
    "  quelvaric-report compare [--threshold PCT] [--json | --csv] A B\n"
    "  quelvaric-report compare [--json | --csv] A... -- B...\n"
    "  quelvaric-report chart FILE... -o OUT.svg|OUT.png\n"
    "  quelvaric-report trend FILE... -o OUT.svg|OUT.png\n"
    "  quelvaric-report html FILE... [-- B...] -o OUT.html\n"
    "FILE, A and B are results files of Quelvaric runs, or folders: every\n"
    "results file in them.\n";

// The command's arguments after splitArguments. Each command checks which of these fields it
// allows.
struct Arguments {
  std::vector<std::string> files;
  std::vector<std::string> filesAfterSeparator;  // after "--": compare's set B
  // True once a "--" is seen, even when no file follows it. html and compare use this to tell a
  // set B that is empty from no set B at all.
  bool separator = false;
  std::vector<std::string> flags;
  std::string output;
  std::optional<std::string> threshold;
};

// Always returns kBadInput, so callers can return its result directly.
int usageError(std::ostream& err, const std::string& message) {
  err << "quelvaric-report: " << message << "\n" << kUsage;
  return kBadInput;
}

Status splitArguments(const std::vector<std::string>& arguments, Arguments& split) {
  // Starts at 1 because arguments[0] is the command, which runReportTool has already read.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-o" || argument == "--output") {
      if (i + 1 == arguments.size()) return Status::failure(argument + " needs a file name");
      // A repeated -o or --threshold overwrites the earlier value, so the last one given wins.
      split.output = arguments[++i];
    } else if (argument == "--threshold") {
      if (i + 1 == arguments.size()) return Status::failure(argument + " needs a percentage");
      split.threshold = arguments[++i];
    } else if (argument == "--" && !split.separator) {
      split.separator = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      split.flags.push_back(argument);
    } else {
      (split.separator ? split.filesAfterSeparator : split.files).push_back(argument);
    }
  }
  return {};
}

// The reporter the flags of show and compare ask for: text, --json or
// --csv; none when the flags say something else, which is said on err.
std::unique_ptr<Reporter> reporterFor(const std::string& command,
                                      const std::vector<std::string>& flags, std::ostream& err) {
  bool json = false;
  bool csv = false;
  for (const std::string& flag : flags) {
    if (flag == "--json") {
      json = true;
    } else if (flag == "--csv") {
      csv = true;
    } else {
      // The message is written here. The nullptr return tells the caller to stop with kBadInput.
      usageError(err, command + ": unknown option " + printable(flag));
      return nullptr;
    }
  }
  if (json && csv) {
    usageError(err, command + ": --json or --csv, not both");
    return nullptr;
  }
  return json ? jsonReporter() : csv ? csvReporter() : textReporter();
}

int show(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<Reporter> reporter = reporterFor("show", arguments.flags, err);
  if (!reporter) return kBadInput;
  // show accepts neither -o nor "--". Files after "--" would be ignored, since only
  // arguments.files is read.
  if (arguments.files.empty() || !arguments.output.empty()) {
    return usageError(err, "show takes results files or folders");
  }
  const LoadedRuns loaded = loadAll(arguments.files, err);
  // Runs that did load are still reported. A bad file only changes the exit status to kBadInput
  // after the output is written.
  if (loaded.runs.empty()) return kBadInput;
  reporter->report({loaded.all(), std::nullopt}, out);
  return loaded.anyBad ? kBadInput : kDone;
}

// A pair's ratio must be off 1 by more than this to be marked.
constexpr double kDefaultThreshold = 0.10;

std::optional<double> thresholdFrom(const std::string& text) {
  double percent = 0;
  // from_chars rejects leading blanks and a '+' sign. The end check rejects trailing text such as
  // "10%".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
  // The !(percent >= 0) test also rejects NaN, which every comparison fails. Example: "10" becomes
  // 0.10, and "1000" becomes 10, the largest value accepted.
  if (error != std::errc() || end != text.data() + text.size() || !(percent >= 0) ||
      percent > 1000) {
    return std::nullopt;
  }
  return percent / 100;
}

int compare(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<Reporter> reporter = reporterFor("compare", arguments.flags, err);
  if (!reporter) return kBadInput;
  // The threshold is parsed before any other check, so a bad --threshold is reported first.
  double threshold = kDefaultThreshold;
  if (arguments.threshold) {
    const std::optional<double> given = thresholdFrom(*arguments.threshold);
    if (!given) {
      return usageError(err, "compare: --threshold takes a percentage, such as 10, not " +
                                 printable(*arguments.threshold));
    }
    threshold = *given;
  }
  if (!arguments.output.empty()) return usageError(err, "compare takes no -o");
  std::vector<std::string> sideA = arguments.files;
  std::vector<std::string> sideB = arguments.filesAfterSeparator;
  // Without "--", exactly two files mean one run against another: A gets the first and B the
  // second. Three files without "--" leave B empty and fail just below.
  if (!arguments.separator && sideA.size() == 2) {
    sideB = {sideA[1]};
    sideA.resize(1);
  }
  if (sideA.empty() || sideB.empty()) {
    return usageError(err, "compare takes two results files, or A... -- B...");
  }
  // A --threshold is refused with "--" even when each side holds a single file.
  if (arguments.threshold && arguments.separator) {
    return usageError(err,
                      "compare: --threshold applies to two runs compared with each other, not to "
                      "sets (A... -- B...), which are judged by their spread");
  }
  const LoadedRuns a = loadAll(sideA, err);
  const LoadedRuns b = loadAll(sideB, err);
  if (a.runs.empty() || b.runs.empty()) return kBadInput;
  // The runs list stays empty, so a WriterReporter takes its comparison branch.
  reporter->report({{}, compareRuns(a.all(), b.all(), threshold)}, out);
  return a.anyBad || b.anyBad ? kBadInput : kDone;
}

std::optional<int> chartArgumentsProblem(const Arguments& arguments, const std::string& command,
                                         std::ostream& err) {
  // The same checks serve chart and trend. The result is an exit code when a check fails and empty
  // when the arguments are usable.
  if (!arguments.flags.empty() || arguments.separator || arguments.threshold) {
    return usageError(err, command + " takes no options but -o");
  }
  if (arguments.files.empty()) return usageError(err, command + " takes results files or folders");
  if (arguments.output.empty()) return usageError(err, command + " needs -o OUT.svg or -o OUT.png");
  // The output name is checked before any file is loaded, so a bad extension costs no parsing.
  if (const Status problem = chartOutputProblem(arguments.output); !problem.ok()) {
    return usageError(err, command + ": " + problem.message());
  }
  return std::nullopt;
}

int draw(const std::vector<const ResultsRun*>& runs, ChartKind kind, const std::string& output,
         bool anyBad, std::ostream& err) {
  // A drawing failure gives kNotDrawn even when some inputs were also bad. kBadInput wins only
  // when drawing succeeded.
  if (const Status drawn = drawChart(runs, kind, output); !drawn.ok()) {
    err << "quelvaric-report: " << shownPath(drawn.message()) << "\n";
    return kNotDrawn;
  }
  return anyBad ? kBadInput : kDone;
}

int chart(const Arguments& arguments, std::ostream& err) {
  if (const std::optional<int> problem = chartArgumentsProblem(arguments, "chart", err)) {
    return *problem;
  }
  const LoadedRuns loaded = loadAll(arguments.files, err);
  if (loaded.runs.empty()) return kBadInput;
  const ResultsRun& first = loaded.runs.front().run;
  // Fails only for one run that has workers but not a single cluster phase. A run of one process
  // has no missing phases, so it is still drawn with its single-node figures.
  if (loaded.runs.size() == 1 && first.workerCount() > 0 &&
      first.missingClusterPhases().size() == kMeasurementCount) {
    err << "quelvaric-report: " << shownPath(first.file)
        << ": no cluster phase to draw: the file ends before the workers' figures\n";
    return kBadInput;
  }
  return draw(loaded.all(), ChartKind::Runs, arguments.output, loaded.anyBad, err);
}

// Runs over their start times; runs whose file name does not tell when they
// started are left out, and said to be.
int trend(const Arguments& arguments, std::ostream& err) {
  if (const std::optional<int> problem = chartArgumentsProblem(arguments, "trend", err)) {
    return *problem;
  }
  const LoadedRuns loaded = loadAll(arguments.files, err);
  // Each undated run is named on err before datedRuns filters them out, so the user learns why a
  // run is absent from the chart.
  for (const ResultsRun* run : loaded.all()) {
    if (run->origin.started.empty()) {
      err << "quelvaric-report: " << shownPath(run->file)
          << ": left out: its name does not tell when the run started\n";
    }
  }
  const std::vector<const ResultsRun*> dated = datedRuns(loaded.all());
  // With nothing dated, the per-file messages above are all that is said.
  if (dated.empty()) return kBadInput;
  if (dated.size() < 2) {
    err << "quelvaric-report: a trend needs two runs whose file names tell when they started; "
           "there is "
        << dated.size() << "\n";
    return kNotDrawn;
  }
  // Leaving a run out counts as bad input. The chart is still drawn, but the exit status becomes
  // kBadInput.
  return draw(dated, ChartKind::Trend, arguments.output,
              loaded.anyBad || dated.size() < loaded.runs.size(), err);
}

int html(const Arguments& arguments, std::ostream& err) {
  // html alone accepts "--": the runs after it become set B of a comparison.
  if (!arguments.flags.empty() || arguments.threshold) {
    return usageError(err, "html takes no options but -o and --");
  }
  if (arguments.files.empty() || (arguments.separator && arguments.filesAfterSeparator.empty())) {
    return usageError(err, "html takes results files or folders, or A... -- B...");
  }
  if (arguments.output.empty()) return usageError(err, "html needs -o OUT.html");
  const LoadedRuns a = loadAll(arguments.files, err);
  // Without "--", filesAfterSeparator is empty and b holds no runs. The check below requires runs
  // in b only when a separator was given.
  const LoadedRuns b = loadAll(arguments.filesAfterSeparator, err);
  if (a.runs.empty() || (arguments.separator && b.runs.empty())) return kBadInput;
  Report report{a.all(), std::nullopt};
  // The page has no --threshold, so its comparison always uses kDefaultThreshold.
  if (arguments.separator) report.comparison = compareRuns(a.all(), b.all(), kDefaultThreshold);
  if (const Status written = writeHtmlPage(report, arguments.output); !written.ok()) {
    err << "quelvaric-report: " << shownPath(written.message()) << "\n";
    return kNotDrawn;
  }
  return a.anyBad || b.anyBad ? kBadInput : kDone;
}

}  // namespace

int runReportTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) return usageError(err, "a command is needed");
  const std::string& command = arguments[0];
  // Version is recognised only as the command itself, not after it.
  if (command == "--version" || command == "version") {
    out << "quelvaric-report " << kToolVersion << "\n";
    return kDone;
  }
  const auto asksForHelp = [](const std::string& argument) {
    return argument == "--help" || argument == "-h";
  };
  // A --help or -h anywhere wins over every other argument, including the value of -o, and prints
  // the usage on out with kDone.
  if (command == "help" || std::any_of(arguments.begin(), arguments.end(), asksForHelp)) {
    out << kUsage;
    return kDone;
  }
  Arguments split;
  if (const Status splitting = splitArguments(arguments, split); !splitting.ok()) {
    return usageError(err, splitting.message());
  }
  if (command == "show") return show(split, out, err);
  if (command == "compare") return compare(split, out, err);
  if (command == "chart") return chart(split, err);
  if (command == "trend") return trend(split, err);
  if (command == "html") return html(split, err);
  return usageError(err, "unknown command " + printable(command));
}

int runReportToolOnStandardOutput(const std::vector<std::string>& arguments, std::ostream& err) {
  // A reader that went away is a write that fails, not the end of the tool.
  platform::ignoreBrokenPipes();
  // All output is held in memory until the command ends. A reader therefore gets either the whole
  // report or nothing plus an error.
  std::ostringstream out;
  const int status = runReportTool(arguments, out, err);
  if (const Status written = platform::writeStandardOutput(out.str()); !written.ok()) {
    err << "quelvaric-report: " << written.message() << "\n";
    // A write failure never hides an earlier failure: only a kDone becomes kNotDrawn, and
    // kBadInput stays as it is.
    return status == kDone ? kNotDrawn : status;
  }
  return status;
}

}  // namespace quelvaric::analysis
