#pragma once

// What the gnuplot scripts of every chart kind share: the one way texts
// from results files reach gnuplot, numbers, the panel layout, the y axis
// that failed figures never set, and the hosts' colours.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tool/charts/gnuplot_scripts.h"
#include "tool/results/results_run.h"
#include "tool/statistics/studied_run.h"

namespace quelvaric::tool {

// Texts that are not the tool's own words: host names, start times and
// labels from results files and their names, and file names. gnuplot runs
// what stands in backquotes inside a double-quoted string of its command
// lines, and expands @ macros there, so such a text never stands in a
// command line: it is a line of the data block $texts, which gnuplot keeps
// as data, and the script names it $texts[k][2:*] (each line starts with a
// "|" so that none can end the block early).
class ScriptTexts {
 public:
  // The expression that gives text in the script.
  std::string operator()(const std::string& text);
  // The data block, which the script defines before its first command.
  std::string block() const;

 private:
  std::vector<std::string> texts_;
};

// One of the tool's own texts in double quotes, a backslash and a double
// quote escaped; never a text from a results file (see ScriptTexts).
std::string gnuplotString(const std::string& text);
std::string gnuplotNumber(double value);
// A label in a data block: in double quotes, where a double quote cannot
// stand, so it becomes a single one.
std::string dataLabel(const std::string& text);

// Keys under each panel, clear of the axes, the bars, the lines and the
// panels around it.
constexpr const char* kKeyOutside = "set key outside below center horizontal samplen 2\n";
// One panel per measurement, two to a row, each row this many pixels high.
constexpr int kPanelColumns = 2;
constexpr int kPanelRows = (kMeasurementCount + kPanelColumns - 1) / kPanelColumns;
constexpr int kRowHeight = 400;
// Ticks are labelled one by one up to this many.
constexpr std::size_t kMostLabelledTicks = 24;

// The start of a multiplot with a panel for every measurement, up to its
// title.
std::string panelLayout();
std::string terminalLine(ChartFormat format, int height);
// The first lines of every script: its texts, the terminal and the output
// file, the multiplot and its title.
std::string scriptStart(const ScriptTexts& texts, ChartFormat format, int height,
                        const std::string& output, const std::string& title);

// A panel's y axis, from 0 to a little above its highest figure of work
// that was done. A failed measurement's figure (the tenfold total of a
// worker whose writes failed) never sets it, or it would flatten every
// other; one above the axis is drawn at its top and said to be.
class HealthyScale {
 public:
  void add(double value);
  template <typename Values>
  void addAll(const Values& values) {
    for (double value : values) add(value);
  }
  std::string range() const;
  // A failed figure where the panel draws it.
  double placed(double failed) const { return clips(failed) ? limit() : failed; }
  bool clips(double failed) const;

 private:
  double limit() const { return top_ * 1.1; }
  double top_ = 0;
};

// The title of the failed figures, with a word where one lies above the
// axis.
std::string failedTitle(const char* what, bool aboveScale);

// The panel of a phase that the file does not hold says so.
void missingPanel(Measurement m, std::ostream& script);

// Whether the run's total of the phase includes a failed measurement.
bool totalIncludesFailure(const StudiedRun& run, Measurement m);

}  // namespace quelvaric::tool
