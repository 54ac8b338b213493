/*
 * Turns one run's results into a gnuplot script and has gnuplot draw it. chartScript sets up a
 * multiplot grid and then adds, in the order of kMeasurements, either phasePanel (one bar per
 * worker, failed workers hatched, a dashed line at the single-node rate) or missingPanel for a
 * phase the run lacks. drawChart checks the path and creates a partial output file and a script
 * file beside it. gnuplot draws into the partial file, which is renamed to the output only when
 * every step succeeded. The script file is removed either way, and the partial file is removed on
 * failure.
 */
#include "analysis/chart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "analysis/text_format.h"

extern char** environ;

namespace quelvaric::analysis {
namespace {

// Up to this many workers, each rank gets its own tick; with more, gnuplot picks the spacing so
// the axis does not crowd.
constexpr std::size_t kMostLabelledTicks = 24;

// A gnuplot string in single quotes, where nothing but '' is special.
std::string gnuplotString(const std::string& text) {
  // Each quote is doubled, so it's becomes 'it''s'.
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string gnuplotNumber(double value) {
  // gnuplot reads NaN as a missing point, so an infinite or NaN rate draws nothing instead of
  // wrecking the scale; %.10g gives ten significant digits, which fit the 32-byte buffer for any
  // double.
  if (!std::isfinite(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Bytes are compared unsigned, so UTF-8 bytes at 0x80 and above pass; only ASCII control
// characters and DEL are caught.
bool hasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

void phasePanel(const ResultsRun& run, Measurement m, std::ostream& script) {
  const ClusterPhaseResult& phase = run.cluster[index(m)];
  const MeasurementInfo& info = describe(m);
  // The inline data block is named after the measurement's key, so each panel has its own block
  // within the one script.
  const std::string data = std::string("$") + info.key;
  script << data << " << EOD\n";
  // The third column holds the figure of a failed measurement, the second
  // that of one that went well.
  bool anyFailed = false;
  for (const WorkerFigure& worker : phase.workers) {
    // Each rate is converted into the unit the y label shows before it is printed.
    const std::string rate = gnuplotNumber(inShownUnit(m, worker.figure.rate));
    // Each data line holds the rank, then the good rate, then the failed rate, with NaN in
    // whichever column is unused; the two plot clauses below therefore each draw only their own
    // workers, at the same x.
    script << worker.rank << ' ' << (worker.failed() ? "NaN " + rate : rate + " NaN") << '\n';
    anyFailed = anyFailed || worker.failed();
  }
  // Half a unit of margin on each side keeps the outer bars inside the frame: with 4 workers the x
  // range is [0.5:4.5].
  script << "EOD\n"
         << "set title " << gnuplotString(info.title) << '\n'
         << "set ylabel " << gnuplotString(info.unit.shown) << '\n'
         << "set xrange [0.5:" << phase.workers.size() + 0.5 << "]\n"
         << (phase.workers.size() <= kMostLabelledTicks ? "set xtics 1\n" : "set xtics autofreq\n")
         << "plot " << data << " using 1:2 with boxes lc rgb '#4878d0' title 'workers'";
  // The hatched series and its key entry appear only when at least one worker failed.
  if (anyFailed) {
    script << ", " << data
           << " using 1:3 with boxes fs pattern 4 lc rgb '#999999' title 'failed (see warnings)'";
  }
  const std::optional<Figure>& single = run.singleNode[index(m)];
  // A single-node figure that is absent or not finite draws no line and leaves no entry in the
  // key.
  if (single && std::isfinite(single->rate)) {
    script << ", " << gnuplotNumber(inShownUnit(m, single->rate))
           << " with lines lw 2 dt 2 lc rgb '#d65f5f' title 'single node'";
  }
  script << '\n';
}

// The panel of a phase that the file does not hold says so. The phases a
// file cut short lacks are always the last ones, so nothing is drawn after.
void missingPanel(Measurement m, std::ostream& script) {
  // An empty plot over a fixed [0:1] range gives a frame for the title and the centred label. The
  // label is removed afterwards, but the unset border, tics, labels, grid and key stay in force.
  script << "set title " << gnuplotString(describe(m).title) << '\n'
         << "set label 1 'not in the file' at graph 0.5, 0.5 center\n"
         << "unset border\nunset tics\nunset xlabel\nunset ylabel\nunset grid\nset key off\n"
         << "plot [0:1] [0:1] NaN notitle\n"
         << "unset label 1\n";
}

std::string spawnError(int error) {
  // ENOENT from posix_spawnp means gnuplot was not found on PATH, so the message says how to
  // install it.
  if (error == ENOENT) return "gnuplot is not installed (Debian package gnuplot-nox)";
  return std::string("cannot start gnuplot: ") + std::strerror(error);
}

// Runs gnuplot on the script file; returns the reason when it failed.
std::optional<std::string> runGnuplot(const std::string& scriptPath) {
  std::vector<char*> arguments = {const_cast<char*>("gnuplot"),
                                  const_cast<char*>(scriptPath.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawnp looks gnuplot up on PATH and passes the current environment; the script path is
  // the only argument, so no shell ever reads the name.
  const int error = posix_spawnp(&child, "gnuplot", nullptr, nullptr, arguments.data(), environ);
  if (error != 0) return spawnError(error);
  int status = 0;
  // A wait interrupted by a signal is retried; any other failure is reported with errno.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::string("waiting for gnuplot: ") + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  // Exit status 127 is the conventional status of a program that could not be executed, so it gets
  // the same message as a missing gnuplot.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return spawnError(ENOENT);
  // gnuplot inherits this process's error output, so its own messages come before this one.
  return std::string("gnuplot failed (see its messages above)");
}

// A file name next to path that no one else uses, created empty with the
// permissions of any new file: 0666 less the umask, which the exclusive
// create applies without the process having to read or change it.
std::optional<std::string> temporaryBeside(const std::string& path, const char* suffix) {
  std::random_device entropy;
  // Up to 100 random names are tried. Only a name that already exists leads to another try; any
  // other error ends the search, with errno still set for the caller's message.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, ".%08x", entropy());
    const std::string name = path + tag + suffix;
    // O_EXCL makes the create fail when the name exists, so a name returned here was made by this
    // call. The file is closed at once and reopened later by name.
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      close(descriptor);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  // After 100 clashes, errno is left at EEXIST.
  return std::nullopt;
}

// Writes the script; returns the reason when it could not be written whole.
std::optional<std::string> writeScript(const std::string& path, const std::string& script) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr)
    return std::string("cannot write the chart's script: ") + std::strerror(errno);
  const bool written = std::fwrite(script.data(), 1, script.size(), file) == script.size();
  // errno is saved before fclose, which may overwrite it. The reported cause is the write's error,
  // or fclose's own error when only the close failed.
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) {
    return std::string("cannot write the chart's script: ") +
           std::strerror(written ? errno : writeError);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ChartFormat> chartFormatFor(const std::string& outputPath) {
  // The extension is lowercased first, so chart.SVG counts as SVG, while chart.svg.txt has no
  // format.
  std::string extension = std::filesystem::path(outputPath).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") return ChartFormat::Svg;
  if (extension == ".png") return ChartFormat::Png;
  return std::nullopt;
}

std::string chartScript(const ResultsRun& run, ChartFormat format, const std::string& outputPath) {
  std::ostringstream script;
  // These settings apply to every panel: the y range starts at zero, and the top offset of 0.2 of
  // the graph leaves room for the key above the tallest bar.
  script << (format == ChartFormat::Svg
                 ? "set terminal svg size 1200,1050 dynamic font 'Sans,12' background rgb 'white'\n"
                 : "set terminal pngcairo size 1200,1050 font 'Sans,11' background rgb 'white'\n")
         << "set output " << gnuplotString(outputPath) << '\n'
         << "set multiplot layout 3,2 title "
         << gnuplotString("Quelvaric: each worker's rate and the single-node rate, " +
                          std::to_string(run.workerCount()) + " workers")
         << " font ',14'\n"
         << "set style fill solid 0.8 border -1\n"
         << "set boxwidth 0.7 absolute\n"
         << "set grid ytics\n"
         << "set key top right horizontal\n"
         << "set yrange [0:*]\n"
         << "set offsets 0, 0, graph 0.2, 0\n"
         << "set xlabel 'worker rank'\n";
  // Every measurement gets a panel, drawn or marked missing, so each one keeps its place in the
  // grid.
  for (Measurement m : kMeasurements) {
    if (run.hasClusterPhase(m)) {
      phasePanel(run, m, script);
    } else {
      missingPanel(m, script);
    }
  }
  script << "unset multiplot\n";
  return script.str();
}

std::optional<std::string> chartOutputProblem(const std::string& outputPath) {
  // The format is checked first. A line break in the name would end the set output command early,
  // and the rest of the name would be read as a new command.
  if (!chartFormatFor(outputPath)) return "the chart's file name must end in .svg or .png";
  if (hasControlCharacter(outputPath)) return "the chart's file name holds a control character";
  return std::nullopt;
}

std::optional<std::string> drawChart(const ResultsRun& run, const std::string& outputPath) {
  if (std::optional<std::string> problem = chartOutputProblem(outputPath)) return problem;
  const ChartFormat format = *chartFormatFor(outputPath);
  // gnuplot takes an output name that starts with "|" for a shell command;
  // one that starts with "/" or "./" is always a file.
  const std::string filePath =
      std::filesystem::path(outputPath).is_absolute() ? outputPath : "./" + outputPath;
  // The partial name carries the ./ or / prefix, and it is the name gnuplot receives, so gnuplot
  // never reads it as a pipe; its random tag keeps it from clashing with another draw.
  const std::optional<std::string> partial = temporaryBeside(filePath, ".partial");
  if (!partial) return "cannot create " + outputPath + ": " + std::strerror(errno);
  // The script is named after the partial file with its own tag and .gp, so both files stay in the
  // output's directory.
  const std::optional<std::string> scriptPath = temporaryBeside(*partial, ".gp");
  std::optional<std::string> failure;
  if (!scriptPath) {
    failure = "cannot create a script beside " + outputPath + ": " + std::strerror(errno);
  } else {
    failure = writeScript(*scriptPath, chartScript(run, format, *partial));
    if (!failure) failure = runGnuplot(*scriptPath);
    // The script is removed whether or not gnuplot succeeded.
    std::remove(scriptPath->c_str());
  }
  // Only a successful draw is renamed into place, so outputPath never holds a half-drawn chart;
  // rename replaces any file already there.
  if (!failure && std::rename(partial->c_str(), outputPath.c_str()) != 0) {
    failure = "cannot write " + outputPath + ": " + std::strerror(errno);
  }
  // On any failure the partial file, whether empty or half-written, is removed.
  if (failure) std::remove(partial->c_str());
  return failure;
}

}  // namespace quelvaric::analysis
