// libFuzzer target: any bytes given to quelvaric-report as a results file.
// The parser must end with figures or a problem, and everything the tool
// prints of what it read must be printable, without a crash, a leak or
// undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tool/charts/gnuplot_scripts.h"
#include "tool/output/views.h"
#include "tool/results/results_parser.h"
#include "tool/statistics/studied_run.h"

using namespace quelvaric::tool;

namespace {

// What a terminal shows as text: no control character but the line break,
// no DEL, no C1 control (U+0080 to U+009F, 0xC2 0x80-0x9F in UTF-8).
bool terminalSafe(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParsedResults parsed = parseResults(text);
  // Whatever follows the last line break (which the parser leaves, as a
  // line cut off) is the file's name.
  const std::size_t lastBreak = text.rfind('\n');
  parsed.run.file =
      std::string(lastBreak == std::string_view::npos ? text : text.substr(lastBreak + 1));
  parsed.run.origin = parseResultsFileName(parsed.run.file);
  if (parsed.problem && (parsed.problem->line < 1 || parsed.problem->message.empty())) {
    __builtin_trap();  // every problem names a line and says what it is
  }
  const StudiedRun run(std::move(parsed.run));
  std::ostringstream shown;
  showTable(run, shown);
  const Runs runs = {&run};
  comparisonText(compareRuns(runs, runs, 0.1), shown);
  const Runs twice = {&run, &run};
  comparisonText(compareRuns(twice, runs, 0.1), shown);
  if (!terminalSafe(shown.str())) __builtin_trap();  // show and compare are for terminals
  std::ostringstream out;
  writeJson(runs, out);
  writeCsv(twice, out);
  comparisonJson(compareRuns(twice, runs, 0.1), out);
  comparisonCsv(compareRuns(runs, runs, 0.1), out);
  out << chartScript(runs, ChartFormat::Svg, "fuzz.svg")
      << chartScript(twice, ChartFormat::Png, "f.png")
      << trendScript(twice, ChartFormat::Svg, "t.svg");
  return 0;
}
