#include "analysis/report_tool.h"

#include <cerrno>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "analysis/chart.h"
#include "analysis/result_views.h"
#include "analysis/results_parser.h"
#include "analysis/text_format.h"

namespace quelvaric::analysis {
namespace {

// A results file of 4096 processes has some five megabytes.
constexpr std::uintmax_t kLargestResultsFile = 64u << 20;

constexpr char kUsage[] =
    "Usage:\n"
    "  quelvaric-report show [--json | --csv] FILE\n"
    "  quelvaric-report compare A B\n"
    "  quelvaric-report chart FILE -o OUT.svg|OUT.png\n"
    "FILE, A and B are results files of Quelvaric runs.\n";

struct Arguments {
  std::vector<std::string> files;
  std::vector<std::string> flags;
  std::string output;
};

// A file name in a message, whole but safe for a terminal.
std::string shownPath(const std::string& path) {
  return printable(path, path.size() * 4);
}

int usageError(std::ostream& err, const std::string& message) {
  err << "quelvaric-report: " << message << "\n" << kUsage;
  return kBadInput;
}

// A run read from a file: empty when nothing of it can be used; `cut` when
// the file is cut short and only its complete part is there.
struct LoadedRun {
  ResultsRun run;
  bool cut = false;
};

#ifdef _WIN32
// Reads at most one byte more than a results file can have, so that a
// device or a pipe that never ends is refused instead of filling memory.
std::optional<std::string> readWhole(const std::string& path, std::string& text) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "is a folder, not a results file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestResultsFile) return "is too large to be a results file";
  }
  if (in.bad()) return "cannot be read";
  return std::nullopt;
}
#else
// Reads at most one byte more than a results file can have, so that a
// device or a pipe that never ends is refused instead of filling memory.
// The open never waits for a FIFO's writer: a FIFO that nobody writes to
// reads as empty.
std::optional<std::string> readWhole(const std::string& path, std::string& text) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "is a folder, not a results file";
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return "cannot be read: " + std::string(std::strerror(errno));
  // Once open, a pipe with a writer is read as it comes.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  std::optional<std::string> failure;
  char chunk[65536];
  for (;;) {
    const ssize_t count = read(descriptor, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      failure = "cannot be read: " + std::string(std::strerror(errno));
      break;
    }
    if (count == 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
    if (text.size() > kLargestResultsFile) {
      failure = "is too large to be a results file";
      break;
    }
  }
  close(descriptor);
  return failure;
}
#endif

std::optional<LoadedRun> load(const std::string& path, std::ostream& err) {
  std::string text;
  if (const std::optional<std::string> failure = readWhole(path, text)) {
    err << "quelvaric-report: " << shownPath(path) << ": " << *failure << "\n";
    return std::nullopt;
  }
  ParsedResults parsed = parseResults(text);
  if (!parsed.problem) return LoadedRun{std::move(parsed.run), false};
  const ParseProblem& problem = *parsed.problem;
  err << "quelvaric-report: " << shownPath(path) << ":" << problem.line << ": " << problem.message
      << "\n";
  if (problem.kind != ParseProblem::Kind::CutShort) return std::nullopt;
  const ResultsRun& run = parsed.run;
  err << "quelvaric-report: " << shownPath(path) << ": what is complete is shown";
  if (!run.missingSingleNode().empty()) {
    err << "; missing single-node figures: " << measurementList(run.missingSingleNode());
  }
  if (!run.missingClusterPhases().empty()) {
    err << "; missing cluster phases: " << measurementList(run.missingClusterPhases());
  }
  err << "\n";
  return LoadedRun{std::move(parsed.run), true};
}

std::optional<std::string> splitArguments(const std::vector<std::string>& arguments,
                                          Arguments& split) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-o" || argument == "--output") {
      if (i + 1 == arguments.size()) return argument + " needs a file name";
      split.output = arguments[++i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      split.flags.push_back(argument);
    } else {
      split.files.push_back(argument);
    }
  }
  return std::nullopt;
}

int show(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  bool json = false;
  bool csv = false;
  for (const std::string& flag : arguments.flags) {
    if (flag == "--json") {
      json = true;
    } else if (flag == "--csv") {
      csv = true;
    } else {
      return usageError(err, "show: unknown option " + printable(flag));
    }
  }
  if (json && csv) return usageError(err, "show: --json or --csv, not both");
  if (arguments.files.size() != 1 || !arguments.output.empty()) {
    return usageError(err, "show takes one results file");
  }
  const std::string& path = arguments.files[0];
  const std::optional<LoadedRun> loaded = load(path, err);
  if (!loaded) return kBadInput;
  if (json) {
    writeJson(loaded->run, path, out);
  } else if (csv) {
    writeCsv(loaded->run, out);
  } else {
    showTable(loaded->run, path, out);
  }
  return loaded->cut ? kBadInput : kDone;
}

int compare(const Arguments& arguments, std::ostream& out, std::ostream& err) {
  if (!arguments.flags.empty()) return usageError(err, "compare takes no options");
  if (arguments.files.size() != 2 || !arguments.output.empty()) {
    return usageError(err, "compare takes two results files");
  }
  const std::optional<LoadedRun> a = load(arguments.files[0], err);
  const std::optional<LoadedRun> b = load(arguments.files[1], err);
  if (!a || !b) return kBadInput;
  compareRuns(a->run, arguments.files[0], b->run, arguments.files[1], out);
  return a->cut || b->cut ? kBadInput : kDone;
}

int chart(const Arguments& arguments, std::ostream& err) {
  if (!arguments.flags.empty()) return usageError(err, "chart takes no options but -o");
  if (arguments.files.size() != 1) return usageError(err, "chart takes one results file");
  if (arguments.output.empty()) return usageError(err, "chart needs -o OUT.svg or -o OUT.png");
  if (const std::optional<std::string> problem = chartOutputProblem(arguments.output)) {
    return usageError(err, "chart: " + *problem);
  }
  const std::optional<LoadedRun> loaded = load(arguments.files[0], err);
  if (!loaded) return kBadInput;
  if (loaded->run.missingClusterPhases().size() == kMeasurementCount ||
      loaded->run.workerCount() == 0) {
    err << "quelvaric-report: " << shownPath(arguments.files[0])
        << ": no cluster phase to draw: the run has no workers or the file ends before their "
           "figures\n";
    return kBadInput;
  }
  if (const std::optional<std::string> failure = drawChart(loaded->run, arguments.output)) {
    err << "quelvaric-report: " << printable(*failure) << "\n";
    return kNotDrawn;
  }
  return loaded->cut ? kBadInput : kDone;
}

}  // namespace

int runReportTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) return usageError(err, "a command is needed");
  const std::string& command = arguments[0];
  if (command == "help" || command == "--help" || command == "-h") {
    out << kUsage;
    return kDone;
  }
  Arguments split;
  if (const std::optional<std::string> failure = splitArguments(arguments, split)) {
    return usageError(err, *failure);
  }
  if (command == "show") return show(split, out, err);
  if (command == "compare") return compare(split, out, err);
  if (command == "chart") return chart(split, err);
  return usageError(err, "unknown command " + printable(command));
}

}  // namespace quelvaric::analysis
