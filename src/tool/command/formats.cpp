/*
 * A table of the report's output forms, each row holding a name, an optional flag alias, four
 * booleans and a function that builds the row's writer from a FormatRequest. The lookup by name or
 * alias and the comma-joined list of names both walk this one table in its order, so the first
 * matching row wins and messages list the forms in row order.
 */
#include "tool/command/formats.h"

#include "tool/charts/chart.h"
#include "tool/charts/html_page.h"

namespace quelvaric::tool {

std::unique_ptr<Writer> markdownWriter();  // output/markdown_writer.cpp
std::unique_ptr<Writer> junitWriter(const std::vector<Gate>& gates,
                                    bool acceptUntested);  // output/junit_writer.cpp

namespace {

// A chart's format comes from its file's extension; the command checks it
// before it makes the writer.
ChartFormat chartFormatOf(const FormatRequest& request) {
  // An extension that chartFormatFor does not recognise gives an SVG writer rather than none.
  return chartFormatFor(request.outputPath).value_or(ChartFormat::Svg);
}

}  // namespace

const std::vector<OutputFormat>& outputFormats() {
  // Built once, on the first call, and shared by every later lookup. The booleans follow
  // OutputFormat's order: needsFile, ofRuns, ofComparisons, draws. junit is the only row that
  // cannot write runs, and trend the only one that cannot write a comparison.
  static const std::vector<OutputFormat> formats = {
      {"text", nullptr, false, true, true, false,
       [](const FormatRequest&) { return textWriter(); }},
      {"json", "--json", false, true, true, false,
       [](const FormatRequest&) { return jsonWriter(); }},
      {"csv", "--csv", false, true, true, false, [](const FormatRequest&) { return csvWriter(); }},
      {"markdown", nullptr, false, true, true, false,
       [](const FormatRequest&) { return markdownWriter(); }},
      {"junit", nullptr, false, false, true, false,
       [](const FormatRequest& request) {
         return junitWriter(request.gates, request.acceptUntested);
       }},
      {"chart", nullptr, true, true, true, true,
       [](const FormatRequest& request) {
         // One chart row serves both cases: a request that holds a comparison draws the two sides,
         // and any other request draws the runs.
         return chartWriter(request.comparison ? ChartKind::Sides : ChartKind::Runs,
                            chartFormatOf(request), request.temporaryFolder);
       }},
      {"trend", nullptr, true, true, false, true,
       [](const FormatRequest& request) {
         return chartWriter(ChartKind::Trend, chartFormatOf(request), request.temporaryFolder);
       }},
      {"html", nullptr, true, true, true, true,
       [](const FormatRequest& request) { return htmlWriter(request.temporaryFolder); }},
  };
  return formats;
}

const OutputFormat* outputFormatNamed(std::string_view name) {
  for (const OutputFormat& format : outputFormats()) {
    // A name matches either a row's name ("json") or its flag ("--json"). Rows without a flag have
    // a null alias and are compared by name only.
    if (name == format.name || (format.alias != nullptr && name == format.alias)) return &format;
  }
  return nullptr;
}

std::string formatNames() {
  std::string names;
  for (const OutputFormat& format : outputFormats()) {
    // The first name is added without a separator, giving "text, json, csv, ...".
    names += (names.empty() ? "" : ", ") + std::string(format.name);
  }
  return names;
}

}  // namespace quelvaric::tool
