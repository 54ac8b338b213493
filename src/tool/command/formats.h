#pragma once

// Every form quelvaric-report writes, by name: `--format NAME` of show and
// compare, the flags people know (--json, --csv), and the commands chart,
// trend and html. A new form is a writer and a row in formats.cpp.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tool/output/writer.h"
#include "tool/statistics/gate.h"

namespace quelvaric::tool {

// What a writer is made for: the file it goes to ("" for standard output),
// whether it writes a comparison, and the command's private folder for
// temporary files where it draws.
struct FormatRequest {
  std::string outputPath;
  bool comparison = false;
  std::string temporaryFolder;
  // compare's gates, for a form that reports their decision.
  std::vector<Gate> gates;
  bool acceptUntested = false;
};

struct OutputFormat {
  const char* name;   // "json"
  const char* alias;  // a flag for it, "--json", or nullptr
  // Written only to a file (-o), which it needs; the others go to standard
  // output unless -o names a file.
  bool needsFile;
  bool ofRuns;         // can write runs (show)
  bool ofComparisons;  // can write a comparison of two sets
  bool draws;          // runs gnuplot, in a private folder for temporary files
  std::unique_ptr<Writer> (*make)(const FormatRequest& request);
};

const std::vector<OutputFormat>& outputFormats();

// The format of that name or alias, or nullptr.
const OutputFormat* outputFormatNamed(std::string_view name);

// "text, json, csv, ...": the names, for messages.
std::string formatNames();

}  // namespace quelvaric::tool
