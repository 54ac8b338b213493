#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_channels.h"
#include "single/single_node.h"

namespace quelvaric::testing {

// A fresh temporary folder that is the current directory for the lifetime
// of the object; the previous directory is restored and the folder removed.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A current directory that has been removed: nothing can be created in it,
// not even by root, and the working directory cannot be determined.
class RemovedFolder {
 public:
  RemovedFolder();
  ~RemovedFolder();
  RemovedFolder(const RemovedFolder&) = delete;
  RemovedFolder& operator=(const RemovedFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// No progress lines, for tests that do not look at them.
inline Progress& quietProgress() {
  static Progress progress(0, 1, "test", ProgressSettings::everyProcess(0));
  return progress;
}

// What a single-node suite works with, for a test: closed streams, rates
// of 0, no block yet, and progress as given (none by default).
struct SingleNodeFixture {
  SingleNodeFixture(const ReportChannels& channels, const Workload& workload,
                    Progress& progress = quietProgress())
      : suite{channels, workload, streams, rates, block, progress} {}

  SingleNodeStreams streams;
  SingleNodeRates rates;
  std::unique_ptr<char[]> block;
  SingleNodeSuite suite;
};

// The single-node measurements that count counted, section by section, as
// a run makes them.
inline void runSingleNodeCounting(SingleNodeSuite& suite, Counted counted) {
  for (const MeasurementSection& section : sectionsCounting(counted)) {
    runSingleNodeSection(suite, section);
  }
}

// Three string streams bound as report channels.
struct CapturedChannels {
  std::ostringstream console;
  std::ostringstream results;
  std::ostringstream warnings;
  ReportChannels channels{console, results, warnings};
};

std::vector<std::string> splitLines(const std::string& text);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// Expected lines are literal text in which "{N}" stands for a number in the
// streams' default format and "{*}" for any text. Reports every line that
// differs.
void expectLines(const std::string& text, const std::vector<std::string>& expected);
bool lineMatches(const std::string& line, const std::string& expected);

// The numbers at the "{N}" places of a line that matches expected.
std::vector<double> numbersIn(const std::string& line, const std::string& expected);

// The figures of each worker block on the console, in the order printed:
// worker k's elapsed time and its rate (millions converted back to units).
struct WorkerFigures {
  int rank;
  double elapsed;
  double rate;
};
std::vector<WorkerFigures> workerFiguresIn(const std::string& console);

// Read and write system calls made by this process so far (Linux /proc/self/io).
struct SystemCallCounts {
  std::int64_t reads = 0;
  std::int64_t writes = 0;
};
SystemCallCounts systemCallCounts();

}  // namespace quelvaric::testing
