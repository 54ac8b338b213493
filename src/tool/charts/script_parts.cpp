#include "tool/charts/script_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tool/text/text_format.h"

namespace quelvaric::tool {

std::string ScriptTexts::operator()(const std::string& text) {
  // One line each: a line end would start another.
  std::string line = text;
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  texts_.push_back("|" + line);
  return "$texts[" + std::to_string(texts_.size()) + "][2:*]";
}

std::string ScriptTexts::block() const {
  std::string block = "$texts << EOD\n";
  for (const std::string& text : texts_) block += text + "\n";
  return block + "EOD\n";
}

// In double quotes: in single quotes, where '' stands for a quote, gnuplot
// reads a text that starts with a quote as an empty string and a stray
// token.
std::string gnuplotString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string gnuplotNumber(double value) {
  if (!std::isfinite(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string dataLabel(const std::string& text) {
  std::string label = printable(text, 60);
  std::replace(label.begin(), label.end(), '"', '\'');
  return "\"" + label + "\"";
}

std::string panelLayout() {
  return "set multiplot layout " + std::to_string(kPanelRows) + "," +
         std::to_string(kPanelColumns) + " title ";
}

std::string terminalLine(ChartFormat format, int height) {
  // Texts are drawn as they are: host names such as rack_07 are no
  // markup for subscripts.
  return format == ChartFormat::Svg
             ? "set terminal svg size 1200," + std::to_string(height) +
                   " dynamic noenhanced font 'Sans,12' background rgb 'white'\n"
             : "set terminal pngcairo size 1200," + std::to_string(height) +
                   " noenhanced font 'Sans,11' background rgb 'white'\n";
}

std::string scriptStart(const ScriptTexts& texts, ChartFormat format, int height,
                        const std::string& output, const std::string& title) {
  return texts.block() + terminalLine(format, height) + "set output " + output + "\n" +
         panelLayout() + title + " font ',14'\n";
}

void HealthyScale::add(double value) {
  if (std::isfinite(value)) top_ = std::max(top_, value);
}

std::string HealthyScale::range() const {
  return top_ > 0 ? "set yrange [0:" + gnuplotNumber(limit()) + "]\n" : "set yrange [0:*]\n";
}

bool HealthyScale::clips(double failed) const {
  return top_ > 0 && std::isfinite(failed) && failed > limit();
}

std::string failedTitle(const char* what, bool aboveScale) {
  return gnuplotString(std::string(what) + (aboveScale ? ", cut at the top" : ""));
}

// The phases a file cut short lacks are always the last ones, so nothing
// is drawn after.
void missingPanel(Measurement m, std::ostream& script) {
  script << "set title " << gnuplotString(traitsOf(m).title) << '\n'
         << "set label 1 'not in the file' at graph 0.5, 0.5 center\n"
         << "unset border\nunset tics\nunset xlabel\nunset ylabel\nunset grid\nset key off\n"
         << "plot [0:1] [0:1] NaN notitle\n"
         << "unset label 1\n";
}

bool totalIncludesFailure(const StudiedRun& run, Measurement m) {
  const std::optional<PhaseStatistics>& statistics = run.phase(m);
  return statistics && statistics->failedWorkers > 0;
}

}  // namespace quelvaric::tool
