// A real run's results file, read by quelvaric-report, gives back the
// figures that the run printed on its console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report_tool_support.h"
#include "run_support.h"
#include "tool/command/tool.h"
#include "tool/results/results_parser.h"
#include "tool/statistics/phase_statistics.h"

namespace quelvaric::testing {
namespace {

using tool::index;
using tool::kMeasurements;
using tool::Measurement;
using tool::ResultsRun;

std::string printed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// What the console says of one measurement or one worker, as text.
struct Printed {
  std::string rank;
  std::string host;
  std::string elapsed;
  std::string rate;

  bool operator==(const Printed& other) const {
    return rank == other.rank && host == other.host && elapsed == other.elapsed &&
           rate == other.rate;
  }
};

std::ostream& operator<<(std::ostream& out, const Printed& p) {
  return out << p.rank << " @" << p.host << ": " << p.elapsed << " s, " << p.rate;
}

struct ConsoleFigures {
  std::vector<Printed> singleNode;  // in the order measured
  std::vector<Printed> workers;     // phase by phase, in rank order
  std::vector<std::string> totals;  // each phase's, in the order printed
  std::vector<std::string> improvements;
  std::vector<std::string> averages;
};

// Read off the console with patterns of its own, independent of the parser.
ConsoleFigures consoleFigures(const std::string& console) {
  static const std::regex singleSpent(R"(The system spent: (\S+) Secs\..*)");
  static const std::regex singleRate(
      R"((?:The system could process (\S+) Files/sec\.|It was: (\S+) Millions Accesses/sec\.))");
  static const std::regex workerSpent(R"(Thread:(\d+) @(.*) The system spent: (\S+) Secs\..*)");
  static const std::regex workerRate(
      R"(Thread:\d+ @.*(?: The system could process (\S+) Files/sec\.| It was: (\S+) Millions Access/sec\.))");
  static const std::regex total(
      R"(Overall, (?:The system could process: (\S+) Files/sec\.|It was: (\S+) Millions Accesses/sec\.to (?:Write|Read)))");
  static const std::regex improvement(R"(Multi-Thread Improvements: (\S+) times\.)");
  static const std::regex average(
      R"(Among all nodes, the average .* was: (\S+) +(?:Files|MB)/sec\.)");
  const auto either = [](const std::smatch& match) {
    return match[1].matched ? match[1].str() : match[2].str();
  };
  ConsoleFigures figures;
  const std::vector<std::string> lines = splitLines(console);
  std::smatch first;
  std::smatch second;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string next = i + 1 < lines.size() ? lines[i + 1] : "";
    if (std::regex_match(line, first, singleSpent) && std::regex_match(next, second, singleRate)) {
      figures.singleNode.push_back({"", "", first[1], either(second)});
    } else if (std::regex_match(line, first, workerSpent) &&
               std::regex_match(next, second, workerRate)) {
      figures.workers.push_back({first[1], first[2], first[3], either(second)});
    } else if (std::regex_match(line, first, total)) {
      figures.totals.push_back(either(first));
    } else if (std::regex_match(line, first, improvement)) {
      figures.improvements.push_back(first[1]);
    } else if (std::regex_match(line, first, average)) {
      figures.averages.push_back(first[1]);
    }
  }
  return figures;
}

// The console prints rates of characters and bytes in millions, averages of
// characters and bytes in megabytes (which the parser keeps as printed),
// and the summaries writing first.
double inMillions(Measurement m, double rate) {
  return m == Measurement::StreamHandling || m == Measurement::DescriptorHandling ? rate
                                                                                  : rate / 1e6;
}
constexpr Measurement kSummaryOrder[] = {
    Measurement::StreamHandling, Measurement::DescriptorHandling, Measurement::CharacterWrite,
    Measurement::CharacterRead,  Measurement::BlockWrite,         Measurement::BlockRead};

ConsoleFigures figuresAsPrinted(const ResultsRun& run) {
  ConsoleFigures figures;
  for (Measurement m : kMeasurements) {
    const tool::Figure& figure = *run.singleNode[index(m)];
    figures.singleNode.push_back(
        {"", "", printed(figure.elapsed), printed(inMillions(m, figure.rate))});
    for (const tool::WorkerFigure& worker : run.cluster[index(m)].workers) {
      figures.workers.push_back({std::to_string(worker.rank), worker.host,
                                 printed(worker.figure.elapsed),
                                 printed(inMillions(m, worker.figure.rate))});
    }
  }
  for (Measurement m : kSummaryOrder) {
    const tool::PhaseSummary& summary = *run.cluster[index(m)].summary;
    figures.totals.push_back(printed(inMillions(m, summary.total)));
    figures.improvements.push_back(printed(summary.improvement));
    figures.averages.push_back(printed(summary.average));
  }
  return figures;
}

TEST_F(RunTest, AResultsFileReadsBackAsTheConsolePrintedIt) {
  if (!canUseHostNamespaces()) GTEST_SKIP() << "needs root and UTS namespaces (unshare -u)";
  // Three workers on host names of different lengths, one of them with the
  // text that follows a host name in a worker's lines.
  const std::vector<std::string> hosts = {hostName(), "w1", longestHostName(),
                                          "node 3 The system spent: 9"};
  const RunResult run = runJob(
      work, "-n 1 " + quoted(QUELVARIC_SMALL_PROGRAM) + " : " + smallProgramOnHost(hosts[1]) +
                " : " + smallProgramOnHost(hosts[2]) + " : " + smallProgramOnHost(hosts[3]));
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  const tool::ParsedResults parsed = tool::parseResults(readFile(work / results[0]));
  ASSERT_FALSE(parsed.problem) << parsed.problem->line << ": " << parsed.problem->message;
  ASSERT_TRUE(parsed.run.complete());
  EXPECT_EQ(parsed.run.processes, 4);

  const ConsoleFigures console = consoleFigures(run.console);
  const ConsoleFigures read = figuresAsPrinted(parsed.run);
  ASSERT_EQ(console.workers.size(), 6u * 3);
  EXPECT_EQ(read.singleNode, console.singleNode);
  EXPECT_EQ(read.workers, console.workers);
  EXPECT_EQ(read.totals, console.totals);
  EXPECT_EQ(read.improvements, console.improvements);
  EXPECT_EQ(read.averages, console.averages);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(console.workers[k].host, hosts[k + 1]);
}

// What the system says of a folder's storage, asked apart from the program:
// findmnt's type and source (without a bind mount's [/root]) and df's size.
std::vector<std::string> storageAsTheSystemSays(const std::filesystem::path& folder) {
  const std::string command = "findmnt -n -v -o FSTYPE,SOURCE --target " + quoted(folder.string()) +
                              " && df -B1 --output=size " + quoted(folder.string()) +
                              " | tail -n 1 > " + quoted((folder.parent_path() / "df").string());
  FILE* pipe = popen(command.c_str(), "r");
  char line[4096] = {};
  const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
  if (pipe != nullptr) pclose(pipe);
  if (!read) return {};
  std::istringstream words(line);
  std::string type, source;
  words >> type >> source;
  std::string size = readFile(folder.parent_path() / "df");
  size.erase(0, size.find_first_not_of(' '));
  size.erase(size.find_last_not_of(" \n") + 1);
  return {type, source, size};
}

// Every run leaves its context beside its results file: each rank's host as
// the results file names it, and the storage as the system reports it.
TEST_F(RunTest, TheRunsContextRecordsItsHostsAndStorage) {
  std::vector<std::string> hosts(3, hostName());
  std::string job = "-n 3 " + quoted(QUELVARIC_SMALL_PROGRAM);
  if (canUseHostNamespaces()) {
    hosts = {hostName(), "w1", "w2"};
    job = "-n 1 " + quoted(QUELVARIC_SMALL_PROGRAM) + " : " + smallProgramOnHost("w1") + " : " +
          smallProgramOnHost("w2");
  }
  const RunResult run = runJob(work, job);
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  expectSchema(readFile(work / (results[0].substr(0, results[0].size() - 4) + ".context.json")),
               "context.schema.json");
  const ToolRun shown = reportTool({"show", "--json", work.string()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  expectSchema(shown.out, "results.schema.json");
  const nlohmann::json context = nlohmann::json::parse(shown.out)["runs"][0]["context"];
  ASSERT_TRUE(context.is_object()) << shown.out;
  ASSERT_EQ(context["ranks"].size(), 3u);
  for (std::size_t rank = 0; rank < 3; ++rank) {
    const nlohmann::json& host =
        context["hosts"][context["ranks"][rank]["host"].get<std::size_t>()];
    EXPECT_EQ(host["name"], hosts[rank]) << rank;
    EXPECT_NE(host["kernel"].get<std::string>().find(" "), std::string::npos);
  }
  EXPECT_NE(context["mpi_library_name"].get<std::string>(), "");
  const nlohmann::json& folder =
      context["folders"][context["ranks"][0]["folder"].get<std::size_t>()];
  EXPECT_EQ(folder["path"], std::filesystem::canonical(work).string());
  const std::vector<std::string> system = storageAsTheSystemSays(work);
  ASSERT_EQ(system.size(), 3u) << "findmnt and df must answer";
  EXPECT_EQ(folder["file_system"], system[0]);
  EXPECT_EQ(folder["mount_source"], system[1]);
  EXPECT_EQ(std::to_string(folder["total_bytes"].get<std::int64_t>()), system[2]);
}

// A context that cannot be created (something stands under its name) is a
// warning: the run, its results file and its status are as without it.
TEST_F(RunTest, AContextThatCannotBeWrittenIsOnlyAWarning) {
  // The names of the next minute's runs, each taken by a folder.
  const std::time_t now = std::time(nullptr);
  for (std::time_t second = now; second < now + 60; ++second) {
    std::tm local{};
    localtime_r(&second, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "local date %Y.%m.%d time %H.%M.%S", &local);
    std::filesystem::create_directory(work / ("results_drives_windows_clusters @ " + hostName() +
                                              " @ " + stamp + ".context.json"));
  }
  const RunResult run = runJob(work, "-n 2 " + quoted(QUELVARIC_SMALL_PROGRAM));
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::vector<std::string> warnings = warningsIn(run.errors);
  ASSERT_EQ(warnings.size(), 1u) << run.errors;
  EXPECT_NE(warnings[0].find("the run's context could not be recorded: results_drives_windows_"),
            std::string::npos)
      << warnings[0];
  EXPECT_NE(warnings[0].find(".context.json: File exists; the results file is not affected."),
            std::string::npos)
      << warnings[0];
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  const ToolRun shown = reportTool({"show", (work / results[0]).string()});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("left out: "), std::string::npos) << "its folder is said, not read";
}

// A worker whose every measurement fails (a directory stands under its data
// file's name) is named at the end of the results file, and quelvaric-report
// marks its figures and leaves them out of what it derives.
TEST_F(RunTest, AWorkersFailedMeasurementsStayMarkedInTheResultsFile) {
  const std::string host = hostName();
  std::filesystem::create_directory(work / ("data64-windows-1 @" + host + ".tmp"));
  const RunResult run = runJob(work, "-n 3 " + quoted(QUELVARIC_SMALL_PROGRAM));
  // Only the status tells of the worker's failed measurements.
  ASSERT_EQ(run.status, kMeasurementFailedStatus) << run.errors;
  const std::vector<std::string> results = resultsFilesIn(work);
  ASSERT_EQ(results.size(), 1u);
  const std::string text = readFile(work / results[0]);
  const tool::ParsedResults parsed = tool::parseResults(text);
  ASSERT_FALSE(parsed.problem) << parsed.problem->message;

  const char* phaseNames[] = {"HandlingLower", "HandlingHigher", "LowWrite",
                              "LowRead",       "HighRead",       "HighWrite"};
  const std::string lead = "Thread:1 @" + host + ": ";
  ASSERT_EQ(parsed.run.warnings.size(), 6u) << text;
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(parsed.run.warnings[i].rfind(lead + phaseNames[i] + " phase: ", 0), 0u)
        << parsed.run.warnings[i];
    // The same line closes the console's warnings.
    EXPECT_NE(run.errors.find("quelvaric: warning: " + parsed.run.warnings[i] + "\n"),
              std::string::npos);
  }
  for (Measurement m : kMeasurements) {
    SCOPED_TRACE(traitsOf(m).title);
    const auto& workers = parsed.run.cluster[index(m)].workers;
    ASSERT_EQ(workers.size(), 2u);
    EXPECT_TRUE(workers[0].failed());
    EXPECT_FALSE(workers[1].failed());
    const std::optional<tool::PhaseStatistics> statistics = tool::phaseStatistics(parsed.run, m);
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->failedWorkers, 1);
    EXPECT_EQ(statistics->slowest->rank, 2);
    EXPECT_EQ(statistics->fastest->rank, 2);
  }
}

// quelvaric-report's answers to its arguments, as the command line gives them.

// Runs of three processes in folders of their own, each with its results file.
std::vector<std::string> runsInFolders(const std::filesystem::path& work, int count) {
  std::vector<std::string> folders;
  for (int i = 0; i < count; ++i) {
    const std::filesystem::path folder = work / ("run" + std::to_string(i));
    std::filesystem::create_directory(folder);
    const RunResult run = runJob(folder, "-n 3 " + quoted(QUELVARIC_SMALL_PROGRAM));
    EXPECT_EQ(run.status, 0) << run.errors;
    folders.push_back(folder.string());
  }
  return folders;
}

// Real runs read from their folders: each figure names its run, and sets of
// runs are compared, drawn over time and put on one page.
TEST_F(RunTest, QuelvaricReportReadsManyRunsFromTheirFolders) {
  const std::vector<std::string> folders = runsInFolders(work, 3);

  ToolRun csv = reportTool({"show", "--csv", folders[0], folders[1], folders[2]});
  ASSERT_EQ(csv.status, tool::kDone) << csv.err;
  const std::vector<std::string> rows = splitLines(csv.out);
  ASSERT_EQ(rows.size(), 1u + 3 * (6 + 6 * 2));
  std::set<std::string> starts;
  const std::regex row(".*,(true|false),[^,]*," + hostName() +
                       ",(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d),3,true(,[^,]*){6},.*/" +
                       "results_drives_windows_clusters @ [^,]*\\.txt,.*,3");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(rows[i], match, row)) << rows[i];
    starts.insert(folders[(i - 1) / 18] + match[2].str());
  }
  EXPECT_EQ(starts.size(), 3u) << "every row names its run";

  const ToolRun json = reportTool({"show", "--json", folders[0], folders[1]});
  const nlohmann::json runs = nlohmann::json::parse(json.out)["runs"];
  ASSERT_TRUE(runs.is_array());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["run"]["host"], hostName());
  EXPECT_EQ(runs[1]["run"]["processes"], 3);

  const ToolRun compared = reportTool({"compare", folders[0], "--", folders[1], folders[2]});
  ASSERT_EQ(compared.status, tool::kDone) << compared.err;
  EXPECT_NE(compared.out.find("A: 1 run\n"), std::string::npos) << compared.out;
  EXPECT_NE(compared.out.find("B: 2 runs\n"), std::string::npos) << compared.out;

  const std::string trend = (work / "trend.svg").string();
  const ToolRun drawn = reportTool({"trend", folders[0], folders[1], folders[2], "-o", trend});
  ASSERT_EQ(drawn.status, tool::kDone) << drawn.err;
  const std::string svg = readFile(trend);
  for (Measurement m : kMeasurements) {
    EXPECT_NE(svg.find(std::string(">") + traitsOf(m).title + "<"), std::string::npos);
  }

  const std::string page = (work / "report.html").string();
  const ToolRun written = reportTool({"html", folders[0], folders[1], folders[2], "-o", page});
  ASSERT_EQ(written.status, tool::kDone) << written.err;
  const std::string html = readFile(page);
  // Self-contained: no script, nothing fetched from elsewhere.
  for (const char* reference : {"src=", "href=\"http", "url(http", "<script", "<link", "@import"}) {
    EXPECT_EQ(html.find(reference), std::string::npos) << reference;
  }
  EXPECT_EQ(std::count(html.begin(), html.end(), '\0'), 0);
  EXPECT_NE(html.find("<h2>Trend</h2>"), std::string::npos);
}

// A job of 33 processes on one host: every command reads it, the host
// table gathers its 32 workers, and the chart draws a bar for each.
TEST_F(RunTest, QuelvaricReportReadsAJobOfThirtyThreeProcesses) {
  const RunResult run = runJob(work, "-n 33 " + quoted(QUELVARIC_SMALL_PROGRAM));
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string folder = work.string();
  const ToolRun shown = reportTool({"show", folder});
  ASSERT_EQ(shown.status, tool::kDone) << shown.err;
  EXPECT_NE(shown.out.find("Run of 33 processes: the coordinator and 32 workers"),
            std::string::npos);
  const std::string hosts = shown.out.substr(shown.out.find("\nHosts"));
  EXPECT_NE(hosts.find(hostName()), std::string::npos);
  const ToolRun csv = reportTool({"show", "--csv", folder});
  EXPECT_EQ(splitLines(csv.out).size(), 1u + 6 + 6 * 32);
  const ToolRun drawn = reportTool({"chart", folder, "-o", (work / "chart.svg").string()});
  ASSERT_EQ(drawn.status, tool::kDone) << drawn.err;
  const ToolRun compared = reportTool({"compare", folder, folder});
  ASSERT_EQ(compared.status, tool::kDone) << compared.err;
  EXPECT_EQ(compared.out.find(" *"), std::string::npos) << "a run compared with itself";
}

// The page as a browser renders it: headless Chromium reads it without the
// network, finds every section, and draws it.
TEST_F(RunTest, TheHtmlPageRendersInABrowser) {
  const std::string browser = "chromium";
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Chromium is not installed (Debian package chromium)";
  }
  const std::vector<std::string> folders = runsInFolders(work, 2);
  const std::string page = (work / "report.html").string();
  ASSERT_EQ(reportTool({"html", folders[0], "--", folders[1], "-o", page}).status, tool::kDone);
  // As root Chromium needs --no-sandbox; --no-proxy-server and a proxy that
  // goes nowhere keep it off the network.
  const std::string flags =
      " --headless --no-sandbox --disable-gpu --hide-scrollbars --proxy-server=127.0.0.1:9 "
      "--user-data-dir=" +
      quoted((work / "profile").string()) + " ";
  const std::string dom = (work / "dom.html").string();
  ASSERT_EQ(std::system((browser + flags + "--dump-dom file://" + quoted(page) + " >" +
                         quoted(dom) + " 2>/dev/null")
                            .c_str()),
            0);
  const std::string rendered = readFile(dom);
  // Both sides: a section for A's run and for B's, and the chart of the
  // two sets, with each run beside its set's median and range.
  for (const char* part : {"Quelvaric results", "Comparison of A and B", "Run A1: Started: ",
                           "Run B1: Started: ", "Legend", "Handling Lower", "<svg",
                           "\nSingle node ", "set A (1 run) against set B (1 run)", "each run"}) {
    EXPECT_NE(rendered.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(rendered.find("\\x0a"), std::string::npos) << "tables keep their lines";
  const std::string shot = (work / "shot.png").string();
  ASSERT_EQ(std::system((browser + flags + "--window-size=1300,2000 --screenshot=" + quoted(shot) +
                         " file://" + quoted(page) + " >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string png = readFile(shot);
  ASSERT_GT(png.size(), 10000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace quelvaric::testing
