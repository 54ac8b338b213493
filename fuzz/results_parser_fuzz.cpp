// libFuzzer target: any bytes given to quelvaric-report as a results file.
// The parser must end with figures or a problem, and everything the tool
// prints of what it read must be printable, without a crash, a leak or
// undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "analysis/chart.h"
#include "analysis/result_views.h"
#include "analysis/results_parser.h"

using namespace quelvaric::analysis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedResults parsed = parseResults(text);
  if (parsed.problem && (parsed.problem->line < 1 || parsed.problem->message.empty())) {
    __builtin_trap();  // every problem names a line and says what it is
  }
  std::ostringstream out;
  showTable(parsed.run, "fuzz.txt", out);
  writeJson(parsed.run, "fuzz.txt", out);
  writeCsv(parsed.run, out);
  compareRuns(parsed.run, "a.txt", parsed.run, "b.txt", out);
  out << chartScript(parsed.run, ChartFormat::Svg, "fuzz.svg");
  return 0;
}
