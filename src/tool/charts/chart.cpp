#include "tool/charts/chart.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/file_tools.h"
#include "platform/platform.h"

namespace quelvaric::tool {
namespace {

// No chart of ours comes near this; a file larger is no chart of ours.
constexpr std::size_t kLargestChart = std::size_t{256} << 20;

bool hasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Where gnuplot comes from differs: on Debian a package, on Windows an
// installer that may leave it off PATH.
constexpr const char* kGnuplotMissing =
    platform::kWindows ? "gnuplot is not installed, or not on PATH"
                       : "gnuplot is not installed (Debian package gnuplot-nox)";

// Runs gnuplot on the script file and waits for it.
Status runGnuplot(const std::string& scriptPath) {
  int exitStatus = 0;
  Status started = platform::runProgram("gnuplot", {scriptPath}, exitStatus);
  if (started.error() == ENOENT) return Status::failure(kGnuplotMissing);
  if (!started.ok()) return started;
  if (exitStatus != 0) return Status::failure("gnuplot failed (see its messages above)");
  return {};
}

// Whether gnuplot wrote the chart to its end: gnuplot may end with status 0
// when its output could not be written (a full disk), leaving a file cut
// short or empty. An SVG ends with its closing tag, a PNG with its IEND chunk.
bool drawnWhole(const std::string& chart, ChartFormat format) {
  if (format == ChartFormat::Svg) {
    const std::size_t end = chart.find_last_not_of(" \t\r\n");
    return end != std::string::npos && end >= 5 && chart.compare(end - 5, 6, "</svg>") == 0;
  }
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  static const std::string ending("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return chart.size() > signature.size() + ending.size() && chart.rfind(signature, 0) == 0 &&
         chart.compare(chart.size() - ending.size(), ending.size(), ending) == 0;
}

std::string scriptFor(const Findings& findings, ChartKind kind, ChartFormat format,
                      const std::string& outputPath) {
  if (kind == ChartKind::Sides && findings.comparison) {
    return sidesScript(*findings.comparison, format, outputPath);
  }
  // A trend of a comparison's runs (on its page) marks each run's set.
  if (kind == ChartKind::Trend) {
    const Comparison* comparison = findings.comparison ? &*findings.comparison : nullptr;
    return trendScript(findings.runs, format, outputPath, comparison);
  }
  // A comparison's sets are drawn one after the other.
  Runs runs = findings.runs;
  if (findings.comparison) {
    runs = findings.comparison->a;
    runs.insert(runs.end(), findings.comparison->b.begin(), findings.comparison->b.end());
  }
  return chartScript(runs, format, outputPath);
}

// Draws into chartPath with a script beside it in the private folder, and
// reads the chart back once it is whole.
Status drawInto(const Findings& findings, ChartKind kind, ChartFormat format,
                const std::string& chartPath, std::string& chart) {
  const std::string scriptPath = chartPath + ".gp";
  Status status = platform::writeOutput(scriptPath, scriptFor(findings, kind, format, chartPath));
  if (status.ok()) status = runGnuplot(scriptPath);
  std::remove(scriptPath.c_str());
  if (!status.ok()) return status;
  status = platform::readWholeFile(chartPath, kLargestChart, chart);
  if (!status.ok()) {
    return Status::systemError(
        status.error() == EFBIG ? "the chart is too large" : "the chart cannot be read",
        status.error());
  }
  if (!drawnWhole(chart, format)) {
    return Status::failure("gnuplot could not write the chart whole (is the disk full?)");
  }
  return {};
}

class ChartWriter : public Writer {
 public:
  ChartWriter(ChartKind kind, ChartFormat format, std::string folder)
      : kind_(kind), format_(format), folder_(std::move(folder)) {}
  Status write(const Findings& findings, std::ostream& out) const override {
    const DrawnChart chart = drawChart(findings, kind_, format_, folder_);
    if (chart.status.ok()) out << chart.bytes;
    return chart.status;
  }

 private:
  ChartKind kind_;
  ChartFormat format_;
  std::string folder_;
};

}  // namespace

std::optional<ChartFormat> chartFormatFor(const std::string& outputPath) {
  std::string extension = std::filesystem::path(outputPath).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".svg") return ChartFormat::Svg;
  if (extension == ".png") return ChartFormat::Png;
  return std::nullopt;
}

Status chartOutputProblem(const std::string& outputPath) {
  if (!chartFormatFor(outputPath)) {
    return Status::failure("the chart's file name must end in .svg or .png");
  }
  if (hasControlCharacter(outputPath)) {
    return Status::failure("the chart's file name holds a control character");
  }
  return {};
}

// gnuplot takes an output name that starts with "|" for a shell command;
// the tool's own name is an absolute path in its private folder, where
// nobody else can put anything.
DrawnChart drawChart(const Findings& findings, ChartKind kind, ChartFormat format,
                     const std::string& temporaryFolder) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(temporaryFolder, error);
  if (error) return {"", Status::failure("no folder for temporary files: " + error.message())};
  const std::string chartPath =
      (folder / (format == ChartFormat::Svg ? "chart.svg" : "chart.png")).string();
  DrawnChart drawn;
  drawn.status = drawInto(findings, kind, format, chartPath, drawn.bytes);
  std::remove(chartPath.c_str());
  if (!drawn.status.ok()) drawn.bytes.clear();
  return drawn;
}

std::unique_ptr<Writer> chartWriter(ChartKind kind, ChartFormat format,
                                    const std::string& temporaryFolder) {
  return std::make_unique<ChartWriter>(kind, format, temporaryFolder);
}

}  // namespace quelvaric::tool
