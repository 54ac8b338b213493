#include "tool/command/formats.h"

#include "tool/charts/chart.h"
#include "tool/charts/html_page.h"

namespace quelvaric::tool {

std::unique_ptr<Writer> markdownWriter();  // output/markdown_writer.cpp

namespace {

// A chart's format comes from its file's extension; the command checks it
// before it makes the writer.
ChartFormat chartFormatOf(const FormatRequest& request) {
  return chartFormatFor(request.outputPath).value_or(ChartFormat::Svg);
}

}  // namespace

const std::vector<OutputFormat>& outputFormats() {
  static const std::vector<OutputFormat> formats = {
      {"text", nullptr, false, true, [](const FormatRequest&) { return textWriter(); }},
      {"json", "--json", false, true, [](const FormatRequest&) { return jsonWriter(); }},
      {"csv", "--csv", false, true, [](const FormatRequest&) { return csvWriter(); }},
      {"markdown", nullptr, false, true, [](const FormatRequest&) { return markdownWriter(); }},
      {"chart", nullptr, true, true,
       [](const FormatRequest& request) {
         return chartWriter(request.comparison ? ChartKind::Sides : ChartKind::Runs,
                            chartFormatOf(request));
       }},
      {"trend", nullptr, true, false,
       [](const FormatRequest& request) {
         return chartWriter(ChartKind::Trend, chartFormatOf(request));
       }},
      {"html", nullptr, true, true, [](const FormatRequest&) { return htmlWriter(); }},
  };
  return formats;
}

const OutputFormat* outputFormatNamed(std::string_view name) {
  for (const OutputFormat& format : outputFormats()) {
    if (name == format.name || (format.alias != nullptr && name == format.alias)) return &format;
  }
  return nullptr;
}

std::string formatNames() {
  std::string names;
  for (const OutputFormat& format : outputFormats()) {
    names += (names.empty() ? "" : ", ") + std::string(format.name);
  }
  return names;
}

}  // namespace quelvaric::tool
