/*
 * Turns a results file's text into a ResultsRun. LineReader splits the text into complete lines,
 * and ResultsParser takes them in the one order the file must follow: the title, the process
 * count, the single-node suite and then, for more than one process, each cluster section, ending
 * with any trailing warnings. Each check throws Stop with a ParseProblem. parseResults catches it
 * and keeps every figure already stored, so a partial file still yields a partial run.
 * parseResultsFileName and parsePrintedNumber are free helpers that share the same prefix and
 * digit scanners.
 */
#include "tool/results/results_parser.h"

#include <charconv>
#include <tuple>
#include <utility>
#include <vector>

#include "core/limits.h"
#include "format/results_format.h"
#include "tool/text/text_format.h"

namespace quelvaric::tool {
namespace {

// expectProcesses accepts a count only from 1 up to this bound.
constexpr int kMaxProcesses = kMaxRanks;
// With this shift, a printed "2.5" is read as 2500000 by parsePrintedNumber, which puts the 6 into
// the exponent.
constexpr int kMillions = 6;  // decimal shift of a "Millions" figure, kMillion

// Texts that the program puts together from the format's parts.
constexpr std::size_t kHostMarkLength = sizeof kWorkerHostMark - 1;
// A worker's value-line prefix starts with kAfterHost, so its last occurrence in a worker line
// marks where the host name ends.
const std::string kWorkerSpentLabel = std::string(kAfterHost) + kSpentLabel;
const std::string kWorkerAccessesLabel = std::string(kAfterHost) + kAccessesLabel;
// Writing and reading totals share kThroughputTotalLabel and differ only in these unit suffixes,
// which carry the direction.
const std::string kWriteTotalUnit = std::string(kThroughputTotalUnit) + kWriteDirection;
const std::string kReadTotalUnit = std::string(kThroughputTotalUnit) + kReadDirection;
// The megabyte totals are told apart by their labels, so the same kMegabytesUnit serves both.
const std::string kWritingTotalLabel =
    std::string(kMegabytesTotalStart) + kWritingSpeed + kMegabytesTotalEnd;
const std::string kReadingTotalLabel =
    std::string(kMegabytesTotalStart) + kReadingSpeed + kMegabytesTotalEnd;

// Ends the parse at a problem; parseResults turns it into its outcome.
struct Stop {
  // Thrown as an exception, so a check at any depth ends the parse; the ResultsRun keeps what was
  // filled before it.
  ParseProblem problem;
};

// Advances only on a match and leaves text untouched otherwise; an empty prefix always matches.
bool consumePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool consumeSuffix(std::string_view& text, std::string_view suffix) {
  // The size test comes first because substr with a start past the end would throw
  // std::out_of_range.
  if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix) {
    return false;
  }
  text.remove_suffix(suffix.size());
  return true;
}

// Takes every leading ASCII digit, not just minimum of them, so a caller that needs an exact count
// must compare lengths itself; on failure text is untouched.
bool consumeDigits(std::string_view& text, std::size_t minimum = 1) {
  std::size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  if (count < minimum) return false;
  text.remove_prefix(count);
  return true;
}

// The whole text must be one decimal int: "12a" stops early and gives empty, as does a value out
// of int range. from_chars accepts a leading '-', so "-3" gives -3, which the callers' range and
// rank checks then refuse.
std::optional<int> parseCount(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

std::string quotedLine(std::string_view line) {
  return "\"" + printable(line) + "\"";
}

// The lines of the file, each without its end of line. A last line without
// one was cut off while it was written and does not count.
class LineReader {
 public:
  // Lines are views into text, which must outlive the reader. "a\nb" yields {"a"} with cutOffLine_
  // set, while "a\n" yields {"a"} with no cut.
  explicit LineReader(std::string_view text) {
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      if (end == std::string_view::npos) {
        cutOffLine_ = true;
        break;
      }
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written on Windows
      lines_.push_back(line);
      text.remove_prefix(end + 1);
    }
  }

  bool atEnd() const { return next_ == lines_.size(); }
  bool cutOffLine() const { return cutOffLine_; }
  // next_ has already moved past the line taken, so it is that line's 1-based number.
  int lineNumber() const { return static_cast<int>(next_); }  // of the line last taken

  // Reading past the end reports CutShort rather than BadLine, so a short file is told apart from
  // a wrong one.
  std::string_view take() {
    if (atEnd()) throw Stop{cutShort()};
    return lines_[next_++];
  }

  ParseProblem cutShort() const {
    const int line = static_cast<int>(lines_.size()) + 1;
    if (cutOffLine_) {
      return {ParseProblem::Kind::CutShort, line,
              "the file is cut short: its last line stops without an end of line"};
    }
    return {ParseProblem::Kind::CutShort, line,
            "the file is cut short: it ends before the run's last line"};
  }

  [[noreturn]] void fail(std::string message) const {
    throw Stop{{ParseProblem::Kind::BadLine, lineNumber(), std::move(message)}};
  }

 private:
  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;
  bool cutOffLine_ = false;
};

// A line with a number between a fixed beginning and a fixed end, such as
// "The system spent: 0.5 Secs.".
struct ValueLine {
  // prefix and suffix must match exactly; the text between them goes to parsePrintedNumber with
  // decimalShift.
  std::string_view prefix;
  std::string_view suffix;
  int decimalShift = 0;
};

// expectWorkerValue drops this text's opening quote with substr(1) to splice it into a longer
// quoted form.
std::string describeExpected(const ValueLine& form) {
  return "\"" + std::string(form.prefix) + "<number>" + std::string(form.suffix) + "\"";
}

class ResultsParser {
 public:
  explicit ResultsParser(std::string_view text) : lines_(text) {}

  // A one-process run ends after the single-node suite. Otherwise each section is read in the same
  // order as in the single-node part, with the multi-thread line before a section that opens a
  // kind. A throughput section is read as one block for all its passes, a handling section phase
  // by phase.
  void parse(ResultsRun& run) {
    expectTitle();
    expectBlank();
    run.processes = expectProcesses();
    expectBlank();
    expectText(kSingleThreadLine);
    expectBlank();
    singleNodeSuite(run);
    if (run.processes == 1) {
      endOfRun(run);
      return;
    }
    for (const MeasurementSection& section : sections_) {
      if (section.opensKind) expectText(kMultiThreadLine);
      if (section.first().isThroughput()) {
        clusterThroughput(run, section);
      } else {
        for (const MeasurementTraits* phase : section.members) clusterHandling(run, *phase);
      }
    }
    endOfRun(run);
  }

 private:
  // Computed once per parser and used for both the single-node and the cluster part, so both
  // follow one order.
  const std::vector<MeasurementSection> sections_ = measurementSections();

  // Holds the line last taken so failure messages can quote it.
  std::string_view currentLine_;
  LineReader lines_;

  std::string_view currentLine() const { return currentLine_; }
  std::string_view take() { return currentLine_ = lines_.take(); }

  void expectTitle() {
    // Empty text, or text with only a cut-off line, is refused as not a results file, not as cut
    // short.
    if (lines_.atEnd()) {
      throw Stop{
          {ParseProblem::Kind::NotResultsFile, 1, "not a results file: it holds no complete line"}};
    }
    const std::string_view first = take();
    if (first == kResultsTitle) return;
    std::string message = "not a results file: the first line is " + quotedLine(first);
    if (first.empty() && !lines_.atEnd() && take() == kConsoleTitle) {
      message = "not a results file but the program's console output";
    }
    throw Stop{{ParseProblem::Kind::NotResultsFile, 1, message}};
  }

  void expectText(std::string_view text) {
    if (take() != text) {
      lines_.fail("expected \"" + std::string(text) + "\", found " + quotedLine(currentLine()));
    }
  }
  void expectBlank() {
    if (!take().empty()) lines_.fail("expected a blank line, found " + quotedLine(currentLine()));
  }

  void expectBlanks(int count) {
    for (int blank = 0; blank < count; ++blank) expectBlank();
  }

  // The label must be followed by a whole int only: a count of 0 passes parsing but fails the
  // range check below.
  int expectProcesses() {
    std::string_view line = take();
    std::optional<int> processes;
    if (consumePrefix(line, kProcessesLabel)) processes = parseCount(line);
    if (!processes) {
      lines_.fail("expected \"" + std::string(kProcessesLabel) + "<processes>\", found " +
                  quotedLine(currentLine()));
    }
    if (*processes < 1 || *processes > kMaxProcesses) {
      lines_.fail("a run has 1 to " + std::to_string(kMaxProcesses) + " processes, not " +
                  std::to_string(*processes));
    }
    return *processes;
  }

  double expectValue(const ValueLine& form) {
    std::string_view line = take();
    std::optional<double> value;
    if (consumePrefix(line, form.prefix) && consumeSuffix(line, form.suffix)) {
      value = parsePrintedNumber(line, form.decimalShift);
    }
    if (!value) {
      lines_.fail("expected " + describeExpected(form) + ", found " + quotedLine(currentLine()));
    }
    return *value;
  }

  // "Thread:<rank> @<host>" and then a value line; the host is whatever
  // stands before the value line's last occurrence of its own beginning.
  // The messages are made only for a line that fails: a results file of
  // 4096 processes has some 65,000 of these lines.
  std::pair<std::string, double> expectWorkerValue(int rank, const ValueLine& form) {
    std::string_view line = take();
    const auto fail = [&] {
      lines_.fail("expected \"" + std::string(kWorkerLabel) + std::to_string(rank) +
                  kWorkerHostMark + "<host>" + describeExpected(form).substr(1) + ", found " +
                  quotedLine(currentLine()));
    };
    std::string_view rest = line;
    if (!consumePrefix(rest, kWorkerLabel)) fail();
    std::string_view number = rest;
    if (!consumeDigits(rest)) fail();
    number.remove_suffix(rest.size());
    // The digits are checked as a number, so a wrong rank gets its own message; digits too long
    // for an int give empty and so also fail here.
    if (parseCount(number) != rank) {
      lines_.fail("expected the line of worker " + std::to_string(rank) + ", found " +
                  quotedLine(currentLine()));
    }
    // valueAt is an offset into rest while rest still starts with the host mark, hence the
    // kHostMarkLength checks and subtractions: with a mark of length 2 and valueAt 7, the host is
    // the 5 characters after the mark.
    const std::size_t valueAt = rest.rfind(form.prefix);
    if (!consumePrefix(rest, kWorkerHostMark) || valueAt == std::string_view::npos ||
        valueAt < kHostMarkLength) {
      fail();
    }
    const std::string host(rest.substr(0, valueAt - kHostMarkLength));
    // Skips the host and the prefix together, leaving the number and its suffix.
    rest.remove_prefix(valueAt - kHostMarkLength + form.prefix.size());
    std::optional<double> value;
    if (consumeSuffix(rest, form.suffix)) value = parsePrintedNumber(rest, form.decimalShift);
    if (!value) fail();
    return {host, *value};
  }

  // A worker's lines name its host twice; both must agree.
  void expectSameHost(const std::string& host, const std::string& before) {
    if (host != before) {
      lines_.fail("the host name " + quotedLine(host) + " differs from " + quotedLine(before) +
                  " on the line before");
    }
  }

  // Elapsed time, the rate in millions and the same rate in megabytes.
  Figure expectSingleThroughputPass(const char* elapsedEnd) {
    // Only the rate is shifted; elapsed and megabytes are taken as printed.
    Figure figure;
    figure.elapsed = expectValue({kSpentLabel, elapsedEnd});
    figure.rate = expectValue({kAccessesLabel, kMillionsUnit, kMillions});
    figure.megabytes = expectValue({kMegabytesLabel, kMegabytesUnit});
    return figure;
  }

  void singleNodeSuite(ResultsRun& run) {
    for (const MeasurementSection& section : sections_) {
      if (section.first().isThroughput()) {
        // Only the last section may end among its trailing blank lines, and only in a one-process
        // run.
        singleThroughput(run, section, &section == &sections_.back());
      } else {
        for (const MeasurementTraits* measurement : section.members) {
          singleHandling(run, *measurement);
        }
      }
    }
  }

  void singleHandling(ResultsRun& run, const MeasurementTraits& measurement) {
    expectText(measurement.resultsHeading);
    expectBlank();
    Figure figure;
    figure.elapsed = expectValue({kSpentLabel, kSecondsUnit});
    figure.rate = expectValue({kSingleResultsProcessLabel, kFilesUnit});
    // The figure is stored only after both its values are read, so a section cut in the middle
    // leaves its slot empty.
    run.singleNode[index(measurement.measurement)] = figure;
    expectBlank();
  }

  void singleThroughput(ResultsRun& run, const MeasurementSection& section, bool lastOfRun) {
    expectText(section.first().resultsHeading);
    expectBlank();
    for (const MeasurementTraits* pass : section.members) {
      run.singleNode[index(pass->measurement)] =
          expectSingleThroughputPass(singleNodeElapsedUnit(pass->direction));
    }
    // The last single-node lines of a run of one process are blank ones:
    // a file that ends among them has every figure.
    const int blanks = throughputForm(section.first().counted).singleNodeBlankLinesAfter;
    for (int blank = 0; blank < blanks; ++blank) {
      // Checked before each blank, so such a file may end after any number of them, none included.
      if (run.processes == 1 && lastOfRun && lines_.atEnd()) return;
      expectBlank();
    }
  }

  // After the run's last line only warnings may follow.
  void endOfRun(ResultsRun& run) {
    constexpr std::string_view kWarning = kResultsWarningLead;
    while (!lines_.atEnd()) {
      const std::string_view line = take();
      if (line.substr(0, kWarning.size()) != kWarning) {
        lines_.fail("a line after the run's last line: " + quotedLine(currentLine()));
      }
      // Warnings are stored without their lead text; markFailures later searches them.
      run.warnings.emplace_back(line.substr(kWarning.size()));
    }
    // A warning cut off in its line may be one that marks a worker failed.
    if (lines_.cutOffLine()) throw Stop{lines_.cutShort()};
  }

  void clusterHandling(ResultsRun& run, const MeasurementTraits& measurement) {
    ClusterPhaseResult& phase = run.cluster[index(measurement.measurement)];
    expectText(measurement.resultsHeading);
    expectBlank();
    // Workers have ranks 1 to processes-1: 4 processes give 3 workers, each with a time line and a
    // rate line.
    for (int rank = 1; rank < run.processes; ++rank) {
      WorkerFigure worker;
      worker.rank = rank;
      std::tie(worker.host, worker.figure.elapsed) =
          expectWorkerValue(rank, {kSpentLabel, kSecondsUnit});
      auto [host, rate] = expectWorkerValue(rank, {kProcessLabel, kFilesUnit});
      expectSameHost(host, worker.host);
      worker.figure.rate = rate;
      // Workers are kept as they are read, but the summary below is set only once total,
      // improvement and average are all in.
      phase.workers.push_back(std::move(worker));
    }
    const ClusterSectionBlanks& blanks = kHandlingSectionBlanks;
    PhaseSummary summary;
    expectBlanks(blanks.beforeTotals);
    summary.total = expectValue({kHandlingTotalLabel, kFilesUnit});
    summary.improvement = expectImprovement();
    expectBlanks(blanks.beforeAverages);
    summary.average = expectValue({kHandlingAverageLabel, kFilesUnit});
    phase.summary = summary;
    expectBlanks(blanks.after);
  }

  double expectImprovement() { return expectValue({kImprovementLabel, kImprovementUnit}); }

  // Like clusterHandling's workers, plus a megabytes line that names no host.
  void clusterWorkers(ResultsRun& run, Measurement measurement, const char* elapsedEnd) {
    ClusterPhaseResult& phase = run.cluster[index(measurement)];
    for (int rank = 1; rank < run.processes; ++rank) {
      WorkerFigure worker;
      worker.rank = rank;
      std::tie(worker.host, worker.figure.elapsed) =
          expectWorkerValue(rank, {kWorkerSpentLabel, elapsedEnd});
      auto [host, rate] = expectWorkerValue(rank, {kWorkerAccessesLabel, kMillionsUnit, kMillions});
      expectSameHost(host, worker.host);
      worker.figure.rate = rate;
      worker.figure.megabytes = expectValue({kMegabytesLabel, kMegabytesUnit});
      phase.workers.push_back(std::move(worker));
    }
  }

  // The totals and improvements of both phases, writing first; the
  // averages are printed in megabytes only.
  void clusterThroughput(ResultsRun& run, const MeasurementSection& section) {
    const ThroughputSummaryForm& form = throughputForm(section.first().counted);
    expectText(section.first().resultsHeading);
    expectBlank();
    for (const MeasurementTraits* phase : section.members) {
      clusterWorkers(run, phase->measurement, workerElapsedUnit(phase->direction));
    }
    const ClusterSectionBlanks& blanks = form.blanks;
    expectBlanks(blanks.beforeTotals);
    const Measurement write = section.inDirection(Direction::Write).measurement;
    const Measurement read = section.inDirection(Direction::Read).measurement;
    PhaseSummary writeSummary;
    PhaseSummary readSummary;
    writeSummary.total = expectValue({kThroughputTotalLabel, kWriteTotalUnit, kMillions});
    writeSummary.totalMegabytes = expectValue({kWritingTotalLabel, kMegabytesUnit});
    writeSummary.improvement = expectImprovement();
    readSummary.total = expectValue({kThroughputTotalLabel, kReadTotalUnit, kMillions});
    readSummary.totalMegabytes = expectValue({kReadingTotalLabel, kMegabytesUnit});
    readSummary.improvement = expectImprovement();
    expectBlanks(blanks.beforeAverages);
    writeSummary.average = expectValue({form.averageWritingLabel, form.averageWritingUnit});
    expectBlanks(blanks.betweenAverages);
    // The reading average's unit is the same for every form, while the writing one comes from
    // form.
    readSummary.average = expectValue({form.averageReadingLabel, kAverageReadingUnit});
    run.cluster[index(write)].summary = writeSummary;
    run.cluster[index(read)].summary = readSummary;
    expectBlanks(blanks.after);
  }
};

}  // namespace

RunOrigin parseResultsFileName(std::string_view path) {
  // npos + 1 wraps to 0, so a path without a separator is taken whole.
  std::string_view name = path.substr(path.find_last_of("/\\") + 1);
  if (!consumePrefix(name, kResultsNameLead)) return {};
  // "local date YYYY.MM.DD time HH.MM.SS.txt", after the host's last " @ ".
  const std::string stampLead = std::string(kResultsNameHostEnd) + "local date ";
  // The last occurrence is used, so a host name that itself holds the stamp's lead is kept whole.
  const std::size_t hostEnd = name.rfind(stampLead);
  if (hostEnd == std::string_view::npos) return {};
  const std::string_view host = name.substr(0, hostEnd);
  std::string_view stamp = name.substr(hostEnd + stampLead.size());
  std::string started;
  const struct {
    std::size_t digits;
    std::string_view after;  // in the name
    const char* shown;       // in the start time
  } fields[] = {{4, ".", "-"}, {2, ".", "-"}, {2, " time ", "T"},
                {2, ".", ":"}, {2, ".", ":"}, {2, ".txt", ""}};
  for (const auto& field : fields) {
    std::string_view digits = stamp;
    // consumeDigits takes every digit, so a 5-digit year gets past it and is refused by the length
    // test.
    if (!consumeDigits(stamp, field.digits) || digits.size() - stamp.size() != field.digits ||
        !consumePrefix(stamp, field.after)) {
      return {};
    }
    started.append(digits.substr(0, field.digits)).append(field.shown);
  }
  // Trailing text after ".txt", or an empty host, gives an empty origin.
  if (!stamp.empty() || host.empty()) return {};
  return {std::string(host), started};
}

std::optional<double> parsePrintedNumber(std::string_view text, int decimalShift) {
  std::string_view rest = text;
  const bool negative = consumePrefix(rest, "-");
  // inf and nan go straight to from_chars on the whole text, sign included, and are not shifted.
  if (rest == "inf" || rest == "nan") {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }
  std::string_view mantissa = rest;
  if (!consumeDigits(rest)) return {};
  // The mantissa is digits with an optional fraction that has at least one digit: "1." and ".5"
  // are refused.
  if (consumePrefix(rest, ".") && !consumeDigits(rest)) return {};
  mantissa.remove_suffix(rest.size());
  int exponent = 0;
  if (consumePrefix(rest, "e")) {
    const bool negativeExponent = consumePrefix(rest, "-");
    if (!negativeExponent && !consumePrefix(rest, "+")) return {};
    // The exponent needs an explicit sign and 2 or 3 digits, as %g prints it: "1e+05" passes,
    // while "1e5" and "1e+5" do not.
    const std::optional<int> digits = rest.size() <= 3 ? parseCount(rest) : std::nullopt;
    if (!digits || rest.size() < 2) return {};
    exponent = negativeExponent ? -*digits : *digits;
  } else if (!rest.empty()) {
    return {};
  }
  // The shift goes into the exponent, so the one rounding is from_chars's.
  const std::string scaled = std::string(negative ? "-" : "") + std::string(mantissa) + "e" +
                             std::to_string(exponent + decimalShift);
  double value = 0;
  const auto [end, error] = std::from_chars(scaled.data(), scaled.data() + scaled.size(), value);
  if (end != scaled.data() + scaled.size()) return {};
  // A shifted value beyond double's range gives empty rather than infinity: "1e+308" with shift 6
  // is refused.
  if (error == std::errc::result_out_of_range) return {};
  return value;
}

// Whatever the outcome, markFailures runs over the warnings read, and cutShort is set only for a
// CutShort problem.
ParsedResults parseResults(std::string_view text) {
  ParsedResults parsed;
  try {
    ResultsParser(text).parse(parsed.run);
  } catch (const Stop& stop) {
    parsed.problem = stop.problem;
    parsed.run.cutShort = stop.problem.kind == ParseProblem::Kind::CutShort;
  }
  parsed.run.markFailures();
  return parsed;
}

}  // namespace quelvaric::tool
