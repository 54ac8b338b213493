/*
 * Reads the report tool's command line and runs one of its commands. runTool handles version and
 * help, splitArguments sorts the words into an Arguments record, and runCommand sends show to
 * showRuns and compare to compareSets; chart, trend and html are checked first, then sent to one
 * of the two. Both paths pick a form with formatFrom, check its destination with outputProblem,
 * load and study the files, and hand the findings to writeFindings, which writes to standard
 * output or to a file. runToolOnStandardOutput wraps all of this with a chunked standard-output
 * buffer that checks every write.
 */
#include "tool/command/tool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "platform/file_tools.h"
#include "platform/platform.h"
#include "tool/charts/chart.h"
#include "tool/command/formats.h"
#include "tool/results/run_loading.h"
#include "tool/statistics/gate.h"
#include "tool/statistics/studied_run.h"
#include "tool/text/text_format.h"
#include "tool_version.h"

namespace quelvaric::tool {
namespace {

constexpr char kUsage[] =
    "Usage:\n"
    "  quelvaric-report show [--format NAME | --json | --csv] [-o OUT] FILE...\n"
    "  quelvaric-report compare [--threshold PCT] [--fail-if CHANGE[:PCT]]... [--accept-untested]\n"
    "                           [--format NAME | --json | --csv] [-o OUT] A B\n"
    "  quelvaric-report compare [--fail-if CHANGE[:PCT]]... [--accept-untested]\n"
    "                           [--format NAME | --json | --csv] [-o OUT] A... -- B...\n"
    "  quelvaric-report chart FILE... -o OUT.svg|OUT.png\n"
    "  quelvaric-report trend FILE... -o OUT.svg|OUT.png\n"
    "  quelvaric-report html FILE... [-- B...] -o OUT.html\n"
    "FILE, A and B are results files of Quelvaric runs, or folders: every\n"
    "results file in them. NAME is text (the default), json, csv, markdown,\n"
    "junit (compare: each figure a test case, each figure a gate stops at a\n"
    "failure), chart, trend or html; chart, trend and html are the commands of\n"
    "the same names, and need -o. --fail-if slower (or faster) ends compare with status 3\n"
    "when a figure's verdict is that change, by more than PCT percent if given, or\n"
    "when a figure could not be judged (too few runs, a failed measurement, not in\n"
    "both sets), unless --accept-untested.\n";

// Filled by splitArguments. flags holds every other word that starts with a dash, which formatFrom
// later looks up as a format alias. threshold and format stay as text until a command reads them.
struct Arguments {
  std::vector<std::string> files;
  std::vector<std::string> filesAfterSeparator;  // after "--": compare's set B
  bool separator = false;
  std::vector<std::string> flags;
  std::string output;
  std::optional<std::string> threshold;
  std::optional<std::string> format;
  std::vector<std::string> failIf;
  bool acceptUntested = false;
};

// Writes the message and then the whole usage text, and returns kBadInput so a caller can return
// the result directly.
int usageError(std::ostream& err, const std::string& message) {
  err << "quelvaric-report: " << message << "\n" << kUsage;
  return kBadInput;
}

// An option given twice is refused: the last one winning in silence would
// hide a mistake.
Status once(const std::string& option, bool given) {
  // An empty Status is the ok one.
  if (!given) return {};
  return Status::failure(option + " is given twice; give it once");
}

Status splitArguments(const std::vector<std::string>& arguments, Arguments& split) {
  bool outputGiven = false;
  // Starts at 1 because arguments[0] is the command. Each option that takes a value checks for
  // `last` before consuming the next word with ++i, so a trailing "-o" is refused rather than read
  // past the end.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool last = i + 1 == arguments.size();
    if (argument == "-o" || argument == "--output") {
      if (last) return Status::failure(argument + " needs a file name");
      // "-o" and "--output" share one duplicate check, reported under the name "-o".
      if (Status twice = once("-o", outputGiven); !twice.ok()) return twice;
      outputGiven = true;
      split.output = arguments[++i];
    } else if (argument == "--threshold") {
      if (last) return Status::failure(argument + " needs a percentage");
      if (Status twice = once(argument, split.threshold.has_value()); !twice.ok()) return twice;
      split.threshold = arguments[++i];
    } else if (argument == "--fail-if") {
      if (last) return Status::failure(argument + " needs a change: slower or faster[:PCT]");
      // --fail-if may repeat; each one is kept, in order.
      split.failIf.push_back(arguments[++i]);
    } else if (argument == "--format") {
      if (last) return Status::failure(argument + " needs a name: " + formatNames());
      if (Status twice = once(argument, split.format.has_value()); !twice.ok()) return twice;
      split.format = arguments[++i];
    } else if (argument == "--accept-untested") {
      split.acceptUntested = true;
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

// The format that --format or a flag such as --json asks for, or the
// command's own; none when the flags say something else, which is said on
// err.
const OutputFormat* formatFrom(const std::string& command, const Arguments& arguments,
                               const char* ownFormat, std::ostream& err) {
  const OutputFormat* chosen = nullptr;
  // Flags are tried first and the --format name last. Every name given must resolve to the same
  // row: "--json --format json" is accepted, but "--json --csv" is refused.
  std::vector<std::string> asked = arguments.flags;
  if (arguments.format) asked.push_back(*arguments.format);
  for (const std::string& name : asked) {
    const OutputFormat* format = outputFormatNamed(name);
    if (format == nullptr) {
      // This is a prefix test. A name starting with "--" is called an unknown option; any other is
      // called a format, and the known names are listed after it.
      const bool flag = name.rfind("--", 0) == 0;
      usageError(err, command + ": unknown " + (flag ? "option " : "format ") + printable(name) +
                          (flag ? "" : " (" + formatNames() + ")"));
      return nullptr;
    }
    // Comparing pointers is enough, because each row has one address in the static table.
    if (chosen != nullptr && chosen != format) {
      usageError(err, command +
                          ": one form at a time: --json or --csv, not both, and no other "
                          "--format beside them");
      return nullptr;
    }
    chosen = format;
  }
  // With nothing asked for, the command's own form is used, such as "text" for show.
  return chosen != nullptr ? chosen : outputFormatNamed(ownFormat);
}

// Why a format cannot go where the command line sends it: a chart, a trend
// or a page needs -o, and a chart's file name its extension.
std::optional<int> outputProblem(const std::string& command, const OutputFormat& format,
                                 const std::string& output, std::ostream& err) {
  const std::string name = format.name;
  if (format.needsFile && output.empty()) {
    // "--format NAME" is named only when the form differs from the command. For example, show
    // --format chart without -o gives "show --format chart needs -o OUT.svg or -o OUT.png".
    return usageError(
        err, command + (name == command ? "" : " --format " + name) +
                 (name == "html" ? " needs -o OUT.html" : " needs -o OUT.svg or -o OUT.png"));
  }
  // These forms always need a file, so the check above has already ensured that output is set.
  if (name == "chart" || name == "trend") {
    if (const Status problem = chartOutputProblem(output); !problem.ok()) {
      return usageError(err, command + ": " + problem.message());
    }
  }
  return std::nullopt;
}

// The private folder where gnuplot draws, made when a format draws and
// removed with all it holds; a TMPDIR that is not safe for it is said.
class TemporaryFolder {
 public:
  // When no folder is wanted, path_ stays empty and made() reports true, so the destructor has
  // nothing to remove. A note from makePrivateFolder is shown even when the folder was made.
  // Copying is deleted so that one folder is removed only once.
  TemporaryFolder(bool wanted, std::ostream& err) {
    if (!wanted) return;
    std::string note;
    const Status made = platform::makePrivateFolder("quelvaric-report", path_, note);
    if (!note.empty())
      err << "quelvaric-report: note: " << printable(note, 4 * note.size()) << "\n";
    if (!made.ok()) {
      err << "quelvaric-report: " << printable(made.message(), 4 * made.message().size()) << "\n";
      failed_ = true;
    }
  }
  ~TemporaryFolder() {
    if (!path_.empty()) platform::removePrivateFolder(path_);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  bool made() const { return !failed_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool failed_ = false;
};

// Writes the findings in the format to standard output (out) as they come,
// or to the file output names, which is replaced only by a whole file. A page whose chart
// could not be drawn is written all the same, and said; a chart that could
// not be drawn leaves the file as it was.
int writeFindings(const OutputFormat& format, const Findings& findings, const std::string& output,
                  std::ostream& out, std::ostream& err, const std::vector<Gate>& gates = {},
                  bool acceptUntested = false) {
  // The folder lives until this function returns, which is after the writer has finished drawing
  // in it.
  const TemporaryFolder temporary(format.draws, err);
  if (!temporary.made()) return kOutputFailed;
  // The request's fields are given in FormatRequest's order: outputPath, comparison,
  // temporaryFolder, gates, acceptUntested.
  const std::unique_ptr<Writer> writer = format.make(
      {output, findings.comparison.has_value(), temporary.path(), gates, acceptUntested});
  if (output.empty()) {
    // Standard output takes the text as it comes.
    const Status made = writer->write(findings, out);
    if (made.ok()) return kDone;
    err << "quelvaric-report: " << printable(made.message(), made.message().size() * 4 + 1) << "\n";
    return kOutputFailed;
  }
  // For a file, the whole text is held first. A writer that fails before producing anything leaves
  // the existing file untouched; one that fails after producing some text still has that text
  // written, but the call returns kOutputFailed.
  std::ostringstream bytes;
  const Status made = writer->write(findings, bytes);
  const std::string text = bytes.str();
  if (!made.ok() && text.empty()) {
    err << "quelvaric-report: " << printable(output, output.size() * 4 + 1) << ": "
        << printable(made.message(), made.message().size() * 4 + 1) << "\n";
    return kOutputFailed;
  }
  if (const Status written = platform::writeOutput(output, text); !written.ok()) {
    err << "quelvaric-report: " << shownPath(written.message()) << "\n";
    return kOutputFailed;
  }
  if (made.ok()) return kDone;
  err << "quelvaric-report: " << shownPath(output) << " was written, but "
      << printable(made.message(), made.message().size() * 4 + 1) << "\n";
  return kOutputFailed;
}

// The runs the arguments name, read and studied.
struct LoadedStudy {
  std::vector<StudiedRun> runs;
  bool anyBad = false;
};

LoadedStudy loadAndStudy(const std::vector<std::string>& files, std::ostream& err) {
  LoadedRuns loaded = loadAll(files, err);
  // The loaded runs are moved into study; anyBad is carried along so the caller can still give
  // kBadInput after writing.
  return {study(std::move(loaded.runs)), loaded.anyBad};
}

// A chart of one run that holds no cluster phase has nothing to draw.
std::optional<int> nothingToDraw(const Runs& runs, std::ostream& err) {
  // Requires a non-empty list, which showRuns ensures before calling. Only a single run that has
  // workers but lacks every cluster phase is refused.
  const StudiedRun& first = *runs.front();
  if (runs.size() == 1 && first.workerCount() > 0 &&
      first.missingClusterPhases().size() == kMeasurementCount) {
    err << "quelvaric-report: " << shownPath(first.file)
        << ": no cluster phase to draw: the file ends before the workers' figures\n";
    return kBadInput;
  }
  return std::nullopt;
}

// The runs a trend draws: those whose file name tells when they started,
// in that order; the others are said to be left out.
std::optional<int> trendRuns(Runs& runs, std::ostream& err) {
  // Every undated run is reported before datedRuns drops it. For example, three files with one
  // undated leave two runs: the trend is drawn, but showRuns returns kBadInput. With no dated run,
  // each file has already been reported, so no extra message is added.
  for (const StudiedRun* run : runs) {
    if (run->origin.started.empty()) {
      err << "quelvaric-report: " << shownPath(run->file)
          << ": left out: its name does not tell when the run started\n";
    }
  }
  runs = datedRuns(runs);
  if (runs.size() >= 2) return std::nullopt;
  if (!runs.empty()) {
    err << "quelvaric-report: a trend needs two runs whose file names tell when they started; "
           "there is "
        << runs.size() << "\n";
  }
  return kBadInput;
}

// show, chart, trend and html of one set: the runs in the format asked.
int showRuns(const std::string& command, const Arguments& arguments, const char* ownFormat,
             std::ostream& out, std::ostream& err) {
  const OutputFormat* format = formatFrom(command, arguments, ownFormat, err);
  if (format == nullptr) return kBadInput;
  // Options that only compare reads are refused here rather than silently ignored.
  if (arguments.threshold || !arguments.failIf.empty() || arguments.acceptUntested) {
    return usageError(err, command +
                               ": --threshold, --fail-if and --accept-untested are options of "
                               "compare");
  }
  if (arguments.files.empty()) {
    return usageError(err, command + " takes results files or folders");
  }
  if (!format->ofRuns) {
    return usageError(err, command + ": " + format->name + " writes a comparison, not runs");
  }
  if (const std::optional<int> problem = outputProblem(command, *format, arguments.output, err)) {
    return *problem;
  }
  const LoadedStudy loaded = loadAndStudy(arguments.files, err);
  if (loaded.runs.empty()) return kBadInput;
  Runs runs = runsOf(loaded.runs);
  const std::string name = format->name;
  bool leftOut = false;
  if (name == "chart") {
    if (const std::optional<int> nothing = nothingToDraw(runs, err)) return *nothing;
  } else if (name == "trend") {
    const std::size_t all = runs.size();
    if (const std::optional<int> problem = trendRuns(runs, err)) return *problem;
    leftOut = runs.size() < all;
  }
  const int written = writeFindings(*format, {runs, std::nullopt}, arguments.output, out, err);
  if (written != kDone) return written;
  // Bad files or left-out runs give kBadInput even though the output was written in full.
  return loaded.anyBad || leftOut ? kBadInput : kDone;
}

// A pair's ratio must be off 1 by more than this to be marked.
constexpr double kDefaultThreshold = 0.10;

std::optional<double> thresholdFrom(const std::string& text) {
  double percent = 0;
  // from_chars must consume the whole text, so "10%" is refused. The !(percent >= 0) test also
  // rejects NaN. For example, "10" gives 0.10, and the accepted range is 0 to 1000 percent.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
  if (error != std::errc() || end != text.data() + text.size() || !(percent >= 0) ||
      percent > 1000) {
    return std::nullopt;
  }
  return percent / 100;
}

// Says on err each figure the gates stop at, and the set checks, which a
// gate must not pass in silence; whether the gates let the comparison pass.
bool gatesPass(const Comparison& comparison, const std::vector<Gate>& gates, bool acceptUntested,
               std::ostream& err) {
  // With no gates, neither the warnings nor the findings are printed.
  if (gates.empty()) return true;
  for (const std::string& warning : comparison.warnings()) {
    err << "quelvaric-report: warning: " << printable(warning, 4 * warning.size() + 1) << "\n";
  }
  // Each finding is either untested or a gate stopping on a verdict. The comparison passes only
  // when there are none.
  const std::vector<GateFinding> findings = gateFindings(comparison, gates, acceptUntested);
  for (const GateFinding& finding : findings) {
    const ComparedRow& row = comparison.rows[finding.row];
    const std::string figure = printable(row.group + ", " + row.label, 200);
    if (finding.kind == GateFinding::Kind::Untested) {
      err << "quelvaric-report: --fail-if: " << figure
          << ": could not be judged: " << finding.reason << " (--accept-untested lets it pass)\n";
      continue;
    }
    err << "quelvaric-report: --fail-if " << changeKey(finding.gate->change) << ": " << figure
        << ": " << verdictText(comparison, finding.row) << "\n";
  }
  return findings.empty();
}

// compare, and html of two sets.
int compareSets(const std::string& command, const Arguments& arguments, const char* ownFormat,
                std::ostream& out, std::ostream& err) {
  const OutputFormat* format = formatFrom(command, arguments, ownFormat, err);
  if (format == nullptr) return kBadInput;
  if (!format->ofComparisons) {
    return usageError(err, command + ": " + format->name + " does not compare two sets");
  }
  double threshold = kDefaultThreshold;
  if (arguments.threshold) {
    const std::optional<double> given = thresholdFrom(*arguments.threshold);
    if (!given) {
      return usageError(err, command + ": --threshold takes a percentage, such as 10, not " +
                                 printable(*arguments.threshold));
    }
    threshold = *given;
    // Values between 0 and 1 percent get a note. For example, "0.05" is read as 0.0005, almost
    // surely meant as 5.
    if (threshold > 0 && threshold < 0.01) {
      err << "quelvaric-report: note: --threshold " << printable(*arguments.threshold)
          << " is read as " << printable(*arguments.threshold)
          << " percent; for a fraction such as 0.05, give 5\n";
    }
  }
  if (const std::optional<int> problem = outputProblem(command, *format, arguments.output, err)) {
    return *problem;
  }
  std::vector<std::string> sideA = arguments.files;
  std::vector<std::string> sideB = arguments.filesAfterSeparator;
  // Without "--", exactly two files become A and B. Three files without a separator leave B empty
  // and are refused below.
  if (!arguments.separator && sideA.size() == 2) {
    sideB = {sideA[1]};
    sideA.resize(1);
  }
  if (sideA.empty() || sideB.empty()) {
    return usageError(err, command + " takes two results files, or A... -- B...");
  }
  std::vector<Gate> gates;
  for (const std::string& text : arguments.failIf) {
    std::string problem;
    const std::optional<Gate> gate = gateFrom(text, problem);
    if (!gate) {
      std::string message = command;
      message.append(": --fail-if ").append(printable(text)).append(": ").append(problem);
      return usageError(err, message);
    }
    gates.push_back(*gate);
  }
  // --accept-untested is refused when no --fail-if is given.
  if (arguments.acceptUntested && gates.empty()) {
    return usageError(err, command + ": --accept-untested goes with --fail-if");
  }
  if (arguments.threshold && arguments.separator) {
    return usageError(err, command +
                               ": --threshold applies to two runs compared with each other, not "
                               "to sets (A... -- B...), which are judged by their spread");
  }
  const LoadedStudy a = loadAndStudy(sideA, err);
  const LoadedStudy b = loadAndStudy(sideB, err);
  if (a.runs.empty() || b.runs.empty()) return kBadInput;
  const Runs runsA = runsOf(a.runs);
  // The default threshold is passed even for sets, where --threshold itself is refused above.
  Findings findings{runsA, compareRuns(runsA, runsOf(b.runs), threshold)};
  const int written =
      writeFindings(*format, findings, arguments.output, out, err, gates, arguments.acceptUntested);
  // The order of these checks decides the status: an output failure comes first, then bad input,
  // and only then the gates. So the report is written even when a gate ends compare with
  // kChangeFound.
  if (written != kDone) return written;
  if (a.anyBad || b.anyBad) return kBadInput;
  return gatesPass(*findings.comparison, gates, arguments.acceptUntested, err) ? kDone
                                                                               : kChangeFound;
}

// The commands that draw take no options but -o (and html --).
std::optional<int> drawingArgumentsProblem(const std::string& command, const Arguments& arguments,
                                           std::ostream& err) {
  const bool html = command == "html";
  // Even --format and --json are refused here, because the command itself is the form. Only html
  // accepts "--".
  if (!arguments.flags.empty() || arguments.threshold || arguments.format ||
      !arguments.failIf.empty() || arguments.acceptUntested || (!html && arguments.separator)) {
    return usageError(
        err, command + (html ? " takes no options but -o and --" : " takes no options but -o"));
  }
  // A "--" followed by no B files is refused.
  if (arguments.files.empty() || (arguments.separator && arguments.filesAfterSeparator.empty())) {
    return usageError(err, command + (html ? " takes results files or folders, or A... -- B..."
                                           : " takes results files or folders"));
  }
  return std::nullopt;
}

int runCommand(const std::string& command, const Arguments& arguments, std::ostream& out,
               std::ostream& err) {
  if (command == "show") return showRuns(command, arguments, "text", out, err);
  if (command == "compare") return compareSets(command, arguments, "text", out, err);
  if (command == "chart" || command == "trend" || command == "html") {
    if (const std::optional<int> problem = drawingArgumentsProblem(command, arguments, err)) {
      return *problem;
    }
    // Only html can reach this line with a separator; it then compares the two sets as a page.
    if (arguments.separator) return compareSets(command, arguments, "html", out, err);
    // The command's own name is the form's name, so trend uses the trend row.
    return showRuns(command, arguments, command.c_str(), out, err);
  }
  return usageError(err, "unknown command " + printable(command));
}

}  // namespace

int runTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) return usageError(err, "a command is needed");
  const std::string& command = arguments[0];
  // Only the first word is checked for version, whereas help below is found anywhere; for example,
  // "compare a b -h" prints the usage and returns kDone.
  if (command == "--version" || command == "version") {
    out << "quelvaric-report " << kToolVersion << "\n";
    return kDone;
  }
  const auto asksForHelp = [](const std::string& argument) {
    return argument == "--help" || argument == "-h";
  };
  if (command == "help" || std::any_of(arguments.begin(), arguments.end(), asksForHelp)) {
    out << kUsage;
    return kDone;
  }
  Arguments split;
  if (const Status splitting = splitArguments(arguments, split); !splitting.ok()) {
    return usageError(err, splitting.message());
  }
  return runCommand(command, split, out, err);
}

namespace {

// Standard output in chunks as they fill, every write checked; after the
// first that fails, the rest is dropped and the failure kept. Output of
// 10,000 runs is some hundreds of megabytes of JSON, which is never held
// whole.
class StandardOutputBuffer : public std::streambuf {
 public:
  // The put area is the 64 KiB chunk. overflow runs when it is full: sync writes the chunk out,
  // and the overflowing character then starts a fresh one.
  StandardOutputBuffer() { setp(chunk_, chunk_ + sizeof chunk_); }
  ~StandardOutputBuffer() override { sync(); }
  const Status& status() const { return status_; }

 protected:
  int_type overflow(int_type c) override {
    // overflow always returns not_eof, so the stream never fails. Any write error is kept in
    // status_ instead.
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    // The pending bytes are copied before setp resets the pointers. After the first failure, later
    // chunks are dropped without being written.
    const std::string pending(pbase(), pptr());
    setp(chunk_, chunk_ + sizeof chunk_);
    if (status_.ok() && !pending.empty()) status_ = platform::writeStandardOutput(pending);
    return 0;
  }

 private:
  char chunk_[1 << 16];
  Status status_;
};

}  // namespace

int runToolOnStandardOutput(const std::vector<std::string>& arguments, std::ostream& err) {
  // A reader that went away is a write that fails, not the end of the tool.
  platform::ignoreBrokenPipes();
  StandardOutputBuffer buffer;
  std::ostream out(&buffer);
  const int status = runTool(arguments, out, err);
  // flush calls sync, so the last partial chunk is written before the status is read.
  out.flush();
  if (const Status& written = buffer.status(); !written.ok()) {
    err << "quelvaric-report: " << written.message() << "\n";
    // An output failure replaces only kDone. A status such as kChangeFound or kBadInput is kept.
    return status == kDone ? kOutputFailed : status;
  }
  return status;
}

}  // namespace quelvaric::tool
