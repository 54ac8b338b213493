// quelvaric-report's commands on results files that real runs wrote.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report_tool_support.h"
#include "test_support.h"
#include "tool/charts/chart.h"
#include "tool/command/tool.h"
#include "tool/output/views.h"
#include "tool/results/results_parser.h"
#include "tool/statistics/host_labels.h"
#include "tool/statistics/phase_statistics.h"
#include "tool/statistics/rank_test.h"
#include "tool/text/text_format.h"
#include "tool_version.h"

namespace quelvaric::tool {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::splitLines;
using testing::TempFolder;

std::string fixture(const std::string& name) {
  return std::string(QUELVARIC_FIXTURES) + "/" + name;
}

using testing::reportTool;
using testing::ToolRun;

// The fields of a CSV row without quoted fields.
std::vector<std::string> csvFields(const std::string& row) {
  std::vector<std::string> fields;
  std::istringstream in(row);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  if (!row.empty() && row.back() == ',') fields.push_back("");
  return fields;
}

// The blank-separated fields of the first line that begins with `start`,
// after `start`.
std::vector<std::string> fieldsAfter(const std::string& text, const std::string& start) {
  for (const std::string& line : splitLines(text)) {
    if (line.rfind(start, 0) != 0) continue;
    std::istringstream rest(line.substr(start.size()));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
  }
  ADD_FAILURE() << "no line begins with \"" << start << "\"";
  return {};
}

TEST(ShowCommand, SummarisesEachPhaseAndItsSpread) {
  const ToolRun run = reportTool({"show", fixture("three-workers.txt")});
  ASSERT_EQ(run.status, kDone) << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& line : splitLines(run.out)) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_NE(run.out.find("Run of 4 processes: the coordinator and 3 workers"), std::string::npos);
  // Single node as printed: files/s, and the "Conventionally ... MB/sec."
  // figures (492.384, where 516.303 million bytes/s would make 492.385).
  EXPECT_EQ(fieldsAfter(run.out, "Handling Lower  "),
            (std::vector<std::string>{"0.000729496", "87731.8", "files/s"}));
  EXPECT_EQ(fieldsAfter(run.out, "Low write  "),
            (std::vector<std::string>{"0.00586486", "0.999065", "MB/s"}));
  EXPECT_EQ(fieldsAfter(run.out, "High write  "),
            (std::vector<std::string>{"1.19e-05", "492.384", "MB/s"}));
  // Workers 98589.7, 81033.9 and 15264.4 files/s against 87731.8 alone:
  // workers, total, improvement, average, efficiency, CV and Jain's index.
  const std::string cluster = run.out.substr(run.out.find("\nCluster"));
  EXPECT_EQ(
      fieldsAfter(cluster, "Handling Lower  "),
      (std::vector<std::string>{"3", "194888", "2.221", "64962.7", "0.740", "0.552", "0.766"}));
  // High write: the total and average in MB/s as printed.
  EXPECT_EQ(fieldsAfter(cluster, "High write  ").at(1), "660.654");
  EXPECT_EQ(fieldsAfter(cluster, "High write  ").at(3), "220.218");
  const std::string workers = run.out.substr(run.out.find("\nWorkers"));
  EXPECT_EQ(
      fieldsAfter(workers, "Handling Lower  "),
      (std::vector<std::string>{"15264.4", "3", "@", "compute-...", "98589.7", "1", "@", "n1"}));
  EXPECT_EQ(fieldsAfter(run.out.substr(run.out.find("\nSpread")), "Handling Lower  "),
            (std::vector<std::string>{"15264.4", "48149.2", "81033.9", "89811.8", "98589.7"}));
  EXPECT_NE(run.out.find("  Handling Lower: 3 @ compute-... (15264.4), 2 @ rack-07 ... (81033.9),\n"
                         "    1 @ n1 (98589.7)\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("  compute-...  compute-node-0042.cluster.example.org\n"),
            std::string::npos);
}

TEST(ShowCommand, ShowsWhatIsCompleteOfAFileCutShort) {
  const ToolRun run = reportTool({"show", fixture("cut-short.txt")});
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_NE(run.err.find(fixture("cut-short.txt") + ":83: the file is cut short"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("missing cluster phases: Low write, Low read, High read, High write"),
            std::string::npos)
      << run.err;
  const std::string cluster = run.out.substr(run.out.find("\nCluster"));
  EXPECT_EQ(fieldsAfter(cluster, "Handling Higher  ").at(1), "305373");
  // Low write shows up only in the list of what is missing.
  const std::string missing = "cluster phases: ";
  EXPECT_EQ(cluster.find("Low write"), cluster.find(missing + "Low write") + missing.size());
}

// Eight workers on three hosts, one failed and one tie: the quartiles and
// the slowest workers, per phase and per host, against NumPy.
TEST(ShowCommand, SpreadAndSlowestWorkersAgreeWithNumpy) {
  ResultsRun run;
  run.processes = 9;
  run.file = "spread";
  const double rates[] = {310, 120, 120, 95.5, 400, 7, 260, 180};
  for (Measurement m : {Measurement::StreamHandling, Measurement::BlockRead}) {
    ClusterPhaseResult& phase = run.cluster[index(m)];
    for (int rank = 1; rank <= 8; ++rank) {
      const std::string host = rank <= 3 ? "n1" : rank <= 6 ? "n2" : "n3";
      phase.workers.push_back({rank, host, {1, rates[rank - 1], rates[rank - 1] / 1e6}, ""});
    }
    phase.workers[5].failure = "it failed";  // the 7 is no rate of work done
    phase.summary = PhaseSummary{1492.5, 1, 186, 1.4};
  }
  TempFolder folder;
  std::ofstream("spread.json") << [&] {
    std::ostringstream out;
    const StudiedRun runStudied(run);
    writeJson({&runStudied}, out);
    return out.str();
  }();
  const std::string command =
      "/usr/bin/python3 " QUELVARIC_TESTS "/spread_oracle.py spread.json >oracle.txt 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << testing::readFile("oracle.txt");
  const std::optional<PhaseStatistics> statistics =
      phaseStatistics(run, Measurement::StreamHandling);
  ASSERT_TRUE(statistics);
  ASSERT_EQ(statistics->slowestWorkers.size(), 5u);
  EXPECT_EQ(statistics->slowestWorkers[0]->rank, 4);
  EXPECT_EQ(statistics->slowestWorkers[1]->rank, 2);  // the lower rank of the tie first
}

TEST(ShowCommand, JsonHoldsEveryFigureOfEveryWorker) {
  const ToolRun run = reportTool({"show", "--json", fixture("three-workers.txt")});
  ASSERT_EQ(run.status, kDone) << run.err;
  const nlohmann::json whole = nlohmann::json::parse(run.out);
  EXPECT_EQ(whole["format_version"], 5);
  EXPECT_EQ(whole["tool_version"], kToolVersion);
  ASSERT_EQ(whole["runs"].size(), 1u) << "one run is a list of one";
  const nlohmann::json& document = whole["runs"][0];
  // The file is renamed: only what its contents hold is known.
  EXPECT_TRUE(document["run"]["host"].is_null());
  EXPECT_TRUE(document["run"]["started"].is_null());
  EXPECT_EQ(document["run"]["processes"], 4);
  EXPECT_EQ(document["complete"], true);
  EXPECT_EQ(document["processes"], 4);
  EXPECT_EQ(document["single_node"].size(), 6u);
  EXPECT_EQ(document["single_node"][2]["measurement"], "low_write");
  EXPECT_EQ(document["single_node"][2]["rate"], 1047600.0);
  EXPECT_EQ(document["single_node"][2]["megabytes_per_second"], 0.999065);
  ASSERT_EQ(document["cluster"].size(), 6u);
  const nlohmann::json& lower = document["cluster"][0];
  EXPECT_EQ(lower["phase"], "handling_lower");
  EXPECT_EQ(lower["unit"], "files/s");
  EXPECT_EQ(lower["single_node_rate"], 87731.8);
  EXPECT_EQ(lower["total"], 194888.0);
  EXPECT_EQ(lower["average"], 64962.7);
  EXPECT_EQ(lower["average_unit"], "files/s");
  const nlohmann::json& derived = lower["derived"];
  EXPECT_NEAR(derived["efficiency"].get<double>(), 2.22141 / 3, 1e-12);
  EXPECT_NEAR(derived["coefficient_of_variation"].get<double>(), 0.5520924030, 1e-9);
  EXPECT_NEAR(derived["jain_fairness"].get<double>(), 0.7663974442, 1e-9);
  EXPECT_EQ(derived["slowest"]["rank"], 3);
  EXPECT_EQ(derived["fastest"]["host"], "n1");
  ASSERT_EQ(lower["per_worker"].size(), 3u);
  EXPECT_EQ(lower["per_worker"][1]["host"], "rack-07 The system spent: 2");
  EXPECT_EQ(lower["per_worker"][1]["elapsed_seconds"], 0.000789793);
  EXPECT_EQ(lower["per_worker"][1]["rate"], 81033.9);
  EXPECT_EQ(document["cluster"][4]["phase"], "high_read");
  EXPECT_EQ(document["cluster"][4]["per_worker"][2]["rate"], 304526000.0);
  // Megabyte figures and averages exactly as printed, not computed.
  const nlohmann::json& blockWrite = document["cluster"][5];
  EXPECT_EQ(blockWrite["total_megabytes_per_second"], 660.654);
  EXPECT_EQ(blockWrite["average"], 220.218);
  EXPECT_EQ(blockWrite["average_unit"], "MB/s");
  EXPECT_EQ(blockWrite["per_worker"][0]["megabytes_per_second"], 329.623);
}

TEST(ShowCommand, JsonStaysValidForAnyHostAndFigure) {
  ResultsRun run;
  run.processes = 3;
  run.singleNode[index(Measurement::StreamHandling)] = Figure{0, NAN};
  ClusterPhaseResult& phase = run.cluster[index(Measurement::StreamHandling)];
  phase.workers = {{1, "bad\xff\xfe utf-8 \"quoted\"\n", {0, 0}, ""}, {2, "n2", {0, 0}, ""}};
  phase.summary = PhaseSummary{0, NAN, 0};
  std::ostringstream out;
  const StudiedRun runStudied(run);
  writeJson({&runStudied}, out);
  const nlohmann::json document = nlohmann::json::parse(out.str())["runs"][0];
  const nlohmann::json& lower = document["cluster"][0];
  EXPECT_EQ(lower["per_worker"][0]["host"], "bad\xef\xbf\xbd\xef\xbf\xbd utf-8 \"quoted\"\n");
  EXPECT_TRUE(lower["single_node_rate"].is_null());
  EXPECT_TRUE(lower["improvement"].is_null());
  // Every rate 0: no spread can be told.
  EXPECT_TRUE(lower["derived"]["coefficient_of_variation"].is_null());
  EXPECT_TRUE(lower["derived"]["jain_fairness"].is_null());
  EXPECT_EQ(document["complete"], false);
  EXPECT_EQ(document["missing_cluster_phases"].size(), 5u);
}

TEST(ShowCommand, CsvHasOneRowPerWorkerAndPhase) {
  const ToolRun run = reportTool({"show", "--csv", fixture("three-workers.txt")});
  ASSERT_EQ(run.status, kDone) << run.err;
  const std::vector<std::string> lines = splitLines(run.out);
  // The six single-node figures as rank 0, then every worker's.
  ASSERT_EQ(lines.size(), 1u + 6 + 6 * 3);
  EXPECT_EQ(lines[0],
            "phase,unit,rank,host,elapsed_seconds,rate,single_node_rate,failed,megabytes_per_"
            "second,run_host,run_started,processes,complete,place,phase_min,phase_lower_quartile,"
            "phase_median,phase_upper_quartile,phase_max,file,file_system,mount_source,"
            "mount_options,server,mpi_library,most_processes_per_host,format_version");
  // A file renamed from the name the program gave it tells neither host nor
  // start: the file column still names the run. Without a context file the
  // storage's columns are empty.
  const std::string file = "," + fixture("three-workers.txt") + ",,,,,,,3";
  EXPECT_EQ(
      lines[3],
      "low_write,characters/s,0,,0.00586486,1047600,1047600,false,0.999065,,,4,true,,,,,," + file);
  // Rank 2 is the second slowest of three: 98589.7, 81033.9, 15264.4.
  EXPECT_EQ(lines[8],
            "handling_lower,files/s,2,rack-07 The system spent: 2,0.000789793,81033.9,87731.8,"
            "false,,,,4,true,2,15264.4,48149.15,81033.9,89811.79999999999,98589.7" +
                file);
  EXPECT_EQ(lines[19].substr(0, lines[19].find(",true,") + 7),
            "high_read,bytes/s,1,n1,1.2588e-05,488084000,954037000,false,465.473,,,4,true,3");

  ResultsRun quoted;
  quoted.processes = 2;
  quoted.cluster[index(Measurement::CharacterRead)].workers = {{1, "a,b\"c", {1, 2}, ""},
                                                               {2, "n2", {0, -NAN}, ""}};
  quoted.cluster[index(Measurement::CharacterRead)].summary = PhaseSummary{2, 1, 2};
  std::ostringstream out;
  const StudiedRun quotedStudied(quoted);
  writeCsv({&quotedStudied}, out);
  EXPECT_EQ(splitLines(out.str()).at(1),
            "low_read,characters/s,1,\"a,b\"\"c\",1,2,,false,,,,2,false,1,2,2,2,2,2,,,,,,,,3");
  // The program prints 0/0 as -nan; CSV leaves an undefined figure empty.
  EXPECT_EQ(splitLines(out.str()).at(2),
            "low_read,characters/s,2,n2,0,,,false,,,,2,false,,2,2,2,2,2,,,,,,,,3");
}

// A host name is anybody's text: one that a spreadsheet would take for a
// formula must reach it as text.
TEST(CsvField, AFormulaIsQuotedAsText) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {{"node07", "node07"},
               {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
               {"+1+cmd|' /C calc'!A0", "\"'+1+cmd|' /C calc'!A0\""},
               {"-2+3", "\"'-2+3\""},
               {"@SUM(A1)", "\"'@SUM(A1)\""},
               {"\tx", "\"'\tx\""},
               {"\rx", "\"'\rx\""},
               {"a-b=c", "a-b=c"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(csvField(c.text), c.field) << c.text;
  EXPECT_EQ(csvNumber(3.19186), "3.19186");
  EXPECT_EQ(csvNumber(0.1 + 0.2), "0.30000000000000004") << "the shortest text that reads back";
  EXPECT_EQ(csvNumber(-NAN), "");
  EXPECT_EQ(csvNumber(INFINITY), "");
}

TEST(PhaseStatistics, SpreadOfTheWorkersRates) {
  const struct {
    const char* name;
    std::vector<double> rates;
    double coefficientOfVariation;
    double fairness;
    int slowest;  // rank
    int fastest;
  } cases[] = {
      {"all alike", {5, 5, 5, 5}, 0.0, 1.0, 1, 1},
      {"one does all", {0, 8, 0, 0}, std::sqrt(3.0), 0.25, 1, 2},
      {"one and three", {3, 1}, 0.5, 0.8, 2, 1},
      {"one worker: no spread to tell", {7}, NAN, NAN, 1, 1},
      {"nothing done", {0, 0}, NAN, NAN, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResultsRun run;
    run.processes = static_cast<int>(c.rates.size()) + 1;
    ClusterPhaseResult& phase = run.cluster[index(Measurement::CharacterWrite)];
    for (std::size_t k = 0; k < c.rates.size(); ++k) {
      phase.workers.push_back({static_cast<int>(k) + 1, "h", {1, c.rates[k]}, ""});
    }
    phase.summary = PhaseSummary{0, 2.0, 0};
    const std::optional<PhaseStatistics> statistics =
        phaseStatistics(run, Measurement::CharacterWrite);
    ASSERT_TRUE(statistics);
    EXPECT_EQ(statistics->workers, static_cast<int>(c.rates.size()));
    EXPECT_DOUBLE_EQ(statistics->efficiency, 2.0 / c.rates.size());
    if (std::isnan(c.coefficientOfVariation)) {
      EXPECT_TRUE(std::isnan(statistics->coefficientOfVariation));
      EXPECT_TRUE(std::isnan(statistics->fairness));
    } else {
      EXPECT_NEAR(statistics->coefficientOfVariation, c.coefficientOfVariation, 1e-12);
      EXPECT_NEAR(statistics->fairness, c.fairness, 1e-12);
    }
    EXPECT_EQ(statistics->slowest->rank, c.slowest);
    EXPECT_EQ(statistics->fastest->rank, c.fastest);
  }
}

// failed-worker.txt: worker 1 failed in every phase, worker 2 in none.
TEST(FailedWorkers, AreMarkedInEveryViewAndLeftOutOfWhatIsDerived) {
  const std::string file = fixture("failed-worker.txt");
  const ToolRun json = reportTool({"show", "--json", file});
  ASSERT_EQ(json.status, kDone) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out)["runs"][0];
  ASSERT_EQ(document["cluster"].size(), 6u);
  for (const nlohmann::json& phase : document["cluster"]) {
    SCOPED_TRACE(phase["phase"].get<std::string>());
    EXPECT_EQ(phase["failed_workers"], 1);
    EXPECT_EQ(phase["per_worker"][0]["failed"], true);
    EXPECT_NE(phase["per_worker"][0]["failure"].get<std::string>().find(" phase: data64-windows-1"),
              std::string::npos);
    EXPECT_EQ(phase["per_worker"][1]["failed"], false);
    EXPECT_FALSE(phase["per_worker"][1].contains("failure"));
    // One healthy worker: no spread can be told, and it is both the slowest
    // and the fastest.
    EXPECT_TRUE(phase["derived"]["coefficient_of_variation"].is_null());
    EXPECT_TRUE(phase["derived"]["jain_fairness"].is_null());
    EXPECT_EQ(phase["derived"]["slowest"]["rank"], 2);
    EXPECT_EQ(phase["derived"]["fastest"]["rank"], 2);
    // Both workers ran on vm; the host's figures leave the failed one out.
    ASSERT_EQ(phase["per_host"].size(), 1u);
    EXPECT_EQ(phase["per_host"][0]["workers"], 1);
    EXPECT_EQ(phase["per_host"][0]["failed_workers"], 1);
    EXPECT_EQ(phase["per_host"][0]["sum"], phase["per_worker"][1]["rate"]);
  }
  // Efficiency from the healthy worker alone: its rate over the single node's.
  const nlohmann::json& lowWrite = document["cluster"][2];
  EXPECT_DOUBLE_EQ(
      lowWrite["derived"]["efficiency"].get<double>(),
      lowWrite["per_worker"][1]["rate"].get<double>() / lowWrite["single_node_rate"].get<double>());

  const ToolRun csv = reportTool({"show", "--csv", file});
  const std::vector<std::string> rows = splitLines(csv.out);
  ASSERT_EQ(rows.size(), 1u + 6 + 6 * 2);
  for (std::size_t row = 1; row < rows.size(); ++row) {
    const std::vector<std::string> fields = csvFields(rows[row]);
    EXPECT_EQ(fields.at(7), fields.at(2) == "1" ? "true" : "false") << rows[row];
  }

  const ToolRun shown = reportTool({"show", file});
  EXPECT_NE(shown.out.find("Failed measurements"), std::string::npos);
  EXPECT_NE(shown.out.find("  Low write: rank 1\n"), std::string::npos);
  EXPECT_EQ(fieldsAfter(shown.out.substr(shown.out.find("\nHosts")), "Low write").at(1), "1+1!");
  // The cluster table marks the figures that take in the failed worker
  // where they stand; the efficiency, of healthy workers alone, is not.
  const std::vector<std::string> clusterRow =
      fieldsAfter(shown.out.substr(shown.out.find("\nCluster")), "Low write");
  EXPECT_EQ(clusterRow.at(0), "1+1!");
  for (std::size_t column : {1, 2, 3}) EXPECT_EQ(clusterRow.at(column).back(), '!') << column;
  EXPECT_NE(clusterRow.at(4).back(), '!');
  const ResultsRun failedRun = parseResults(readFile(file)).run;
  const StudiedRun failedRunStudied(failedRun);
  const std::string script = chartScript({&failedRunStudied}, ChartFormat::Svg, "x");
  std::size_t failedSeries = 0;
  for (std::size_t at = script.find("title \"failed (see warnings)"); at != std::string::npos;
       at = script.find("title \"failed (see warnings)", at + 1)) {
    ++failedSeries;
  }
  EXPECT_EQ(failedSeries, 6u);
}

TEST(CompareCommand, MatchesWorkersByRankAndHostAndMarksChanges) {
  const ToolRun run =
      reportTool({"compare", fixture("three-workers.txt"), fixture("two-workers.txt")});
  ASSERT_EQ(run.status, kDone) << run.err;
  for (const std::string& line : splitLines(run.out)) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_NE(run.out.find("Workers matched by rank and host: 1 in both, 2 only in A, 1 only in B."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("One pair of runs cannot tell noise from a change"), std::string::npos);
  const std::string lower = run.out.substr(run.out.find("\nHandling Lower (files/s)"));
  EXPECT_EQ(fieldsAfter(lower, "  workers"), (std::vector<std::string>{"3", "2"}));
  // Marked: changed by more than 10% and more than the workers of A differ
  // among themselves (CV 0.552). The improvement (+35%) is within that, and
  // CV and Jain are never marked.
  EXPECT_EQ(fieldsAfter(lower, "  total"),
            (std::vector<std::string>{"194888", "308131", "1.581", "*"}));
  EXPECT_EQ(fieldsAfter(lower, "  worker 1 @ n1"),
            (std::vector<std::string>{"98589.7", "173486", "1.760", "*"}));
  EXPECT_EQ(fieldsAfter(lower, "  improvement"),
            (std::vector<std::string>{"2.221", "3.006", "1.353"}));
  EXPECT_EQ(fieldsAfter(lower, "  CV"), (std::vector<std::string>{"0.552", "0.126", "0.228"}));
  EXPECT_EQ(fieldsAfter(lower, "  worker 2 @ n2"),
            (std::vector<std::string>{"-", "134645", "only", "in", "B"}));
  EXPECT_EQ(fieldsAfter(lower, "  worker 2 @ rack-07"),
            (std::vector<std::string>{"The", "syste...", "81033.9", "-", "only", "in", "A"}));
  // Low read single node, as printed in MB/s: within 10%, so unmarked.
  EXPECT_EQ(fieldsAfter(run.out, "  Low read (MB/s)"),
            (std::vector<std::string>{"3.94023", "4.05054", "1.028"}));

  // A threshold of 60%: the total's 58% is no longer marked, worker 1's 76% is.
  const ToolRun wide = reportTool(
      {"compare", "--threshold", "60", fixture("three-workers.txt"), fixture("two-workers.txt")});
  const std::string wideLower = wide.out.substr(wide.out.find("\nHandling Lower (files/s)"));
  EXPECT_EQ(fieldsAfter(wideLower, "  total").size(), 3u);
  EXPECT_EQ(fieldsAfter(wideLower, "  worker 1 @ n1").back(), "*");
}

// Ranks that moved between hosts: the workers' rows no longer match, the
// hosts' rows do.
// Machines read a figure by its fields, never by the label people read: a
// host name that holds " @ " and a label's words cannot confuse them.
TEST(CompareCommand, MachineFormatsNameEachFigureByItsFields) {
  const std::string a = fixture("three-workers.txt");
  const std::string b = fixture("two-workers.txt");
  const nlohmann::json document =
      nlohmann::json::parse(reportTool({"compare", "--json", a, b}).out);
  EXPECT_EQ(document["format_version"], 4);
  // Rank 2 ran on another host in each run: two rows, told apart by host.
  std::set<std::string> hosts;
  for (const nlohmann::json& f : document["figures"]) {
    if (f["measurement"] == "handling_lower" && f["scope"] == "rank" && f["rank"] == 2) {
      EXPECT_EQ(f["statistic"], "rate");
      EXPECT_FALSE(f.contains("figure"));
      hosts.insert(f["host"].get<std::string>());
    }
  }
  EXPECT_EQ(hosts, (std::set<std::string>{"n2", "rack-07 The system spent: 2"}));

  const std::vector<std::string> rows = splitLines(reportTool({"compare", "--csv", a, b}).out);
  EXPECT_EQ(rows.at(0),
            "measurement,scope,statistic,rank,host,unit,a_median,a_min,a_max,a_runs,b_median,"
            "b_min,b_max,b_runs,ratio,significant,verdict,includes_failed,p,estimate,"
            "interval_low,interval_high,change,change_before_control,confidence_level,p_adjusted,"
            "format_version");
  const auto csvWorker = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.rfind("handling_lower,rank,rate,2,rack-07 The system spent: 2,files/s,", 0) == 0;
  });
  EXPECT_NE(csvWorker, rows.end());
}

TEST(CompareCommand, MatchesHostsWhenRanksMovedBetweenThem) {
  const auto runOn = [](const char* first, double firstRate, const char* second,
                        double secondRate) {
    ResultsRun run;
    run.processes = 3;
    ClusterPhaseResult& phase = run.cluster[index(Measurement::StreamHandling)];
    phase.workers = {{1, first, {1, firstRate, 1}, ""}, {2, second, {1, secondRate, 1}, ""}};
    phase.summary = PhaseSummary{firstRate + secondRate, 1, (firstRate + secondRate) / 2};
    return run;
  };
  const ResultsRun a = runOn("n1", 100, "n2", 200);
  const ResultsRun b = runOn("n2", 210, "n1", 95);
  std::ostringstream out;
  const StudiedRun aStudied(a);
  const StudiedRun bStudied(b);
  comparisonText(compareRuns({&aStudied}, {&bStudied}, 0.10), out);
  EXPECT_EQ(fieldsAfter(out.str(), "  host n1 (mean)"),
            (std::vector<std::string>{"100", "95", "0.950"}));
  EXPECT_EQ(fieldsAfter(out.str(), "  host n2 (mean)"),
            (std::vector<std::string>{"200", "210", "1.050"}));
  EXPECT_EQ(fieldsAfter(out.str(), "  worker 1 @ n1").back(), "A");  // only in A
}

// Runs with known totals: each side's runs differ only in the total of the
// handling phase, and in their single-node rate.
ResultsRun runWithTotal(double total, double single) {
  ResultsRun run;
  run.processes = 2;
  run.file = "run";
  for (Measurement m : kMeasurements) run.singleNode[index(m)] = Figure{1, single, single};
  ClusterPhaseResult& phase = run.cluster[index(Measurement::StreamHandling)];
  phase.workers = {{1, "n1", {1, total}, ""}};
  phase.summary = PhaseSummary{total, total / single, total};
  return run;
}

// Runs studied as the tool studies what it reads; they live as long as
// the holder.
struct StudiedRuns {
  explicit StudiedRuns(const std::vector<ResultsRun>& runs)
      : studied(study(runs)), pointers(runsOf(studied)) {}
  std::vector<StudiedRun> studied;
  Runs pointers;
};

nlohmann::json figureOf(const nlohmann::json& document, const char* measurement, const char* scope,
                        const char* statistic) {
  for (const nlohmann::json& figure : document["figures"]) {
    if (figure["measurement"] == measurement && figure["scope"] == scope &&
        figure["statistic"] == statistic) {
      return figure;
    }
  }
  return nullptr;
}

TEST(CompareCommand, SetsOfRunsAreJudgedByTheRankTestAndTheIntervalOfTheirRatio) {
  const struct {
    const char* name;
    std::vector<double> a;
    std::vector<double> b;
    bool significant;
    const char* verdict;
  } cases[] = {
      {"four against four, apart",
       {100, 102, 98, 101},
       {120, 125, 119, 130},
       true,
       "faster by 22%: B/A 1.225 (95% CI 1.167 to 1.327), p 0.029"},
      // One slow run inside A's range no longer hides a slowdown.
      {"eight against four, one outlier",
       {24735, 27012, 29950, 33410, 36874, 40120, 44388, 46905},
       {8592, 9653, 12809, 31079},
       true,
       "slower by 67%: B/A 0.335 (95% CI 0.217 to 0.843), p 0.028"},
      {"overlapping ranges",
       {100, 110, 90, 105},
       {104, 120, 95, 111},
       false,
       "no change shown: B/A 1.056 (95% CI 0.864 to 1.333), p 0.49"},
      {"three against three, apart",
       {100, 101, 102},
       {200, 201, 202},
       false,
       "too few runs to tell, p 0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ResultsRun> a, b;
    for (double total : c.a) a.push_back(runWithTotal(total, 50));
    for (double total : c.b) b.push_back(runWithTotal(total, 50));
    std::ostringstream out;
    comparisonJson(compareRuns(StudiedRuns(a).pointers, StudiedRuns(b).pointers, 0.1), out);
    const nlohmann::json document = nlohmann::json::parse(out.str());
    for (const nlohmann::json& figure : document["figures"]) {
      // The single node is the same on both sides; CV and Jain get no verdict.
      if (figure["scope"] == "single_node" || figure["statistic"] == "coefficient_of_variation") {
        EXPECT_FALSE(figure["significant"].get<bool>()) << figure.dump();
      }
    }
    const nlohmann::json total = figureOf(document, "handling_lower", "workers", "total");
    ASSERT_TRUE(total.is_object());
    EXPECT_EQ(total["significant"], c.significant);
    EXPECT_EQ(total["verdict"], c.verdict);
    const RankTest test = rankTest(c.a, c.b);
    EXPECT_EQ(total["test"]["p"], test.p);
    EXPECT_EQ(total["test"]["estimate"], test.estimate);
    EXPECT_EQ(total["test"]["too_few_runs"], test.tooFew);
    std::vector<double> sorted = c.a;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(total["a"]["min"], sorted.front());
    EXPECT_EQ(total["a"]["max"], sorted.back());
  }
}

// Over several runs, which node got slower: each worker's and each host's
// rows keep their runs, judged by the same test as the totals.
TEST(CompareCommand, SetsKeepEachHostAndWorker) {
  const auto runOf = [](double slowHostRate) {
    ResultsRun run;
    run.processes = 5;
    run.file = "run";
    ClusterPhaseResult& phase = run.cluster[index(Measurement::StreamHandling)];
    phase.workers = {{1, "n1", {1, 100}, ""},
                     {2, "n1", {1, 101}, ""},
                     {3, "n2", {1, slowHostRate}, ""},
                     {4, "n2", {1, slowHostRate + 1}, ""}};
    phase.summary = PhaseSummary{201 + 2 * slowHostRate, 1, (201 + 2 * slowHostRate) / 4};
    return run;
  };
  std::vector<ResultsRun> a, b;
  for (double rate : {100, 99, 102, 101}) a.push_back(runOf(rate));
  for (double rate : {60, 62, 58, 61}) b.push_back(runOf(rate));
  const StudiedRuns studiedA(a), studiedB(b);
  const Comparison comparison = compareRuns(studiedA.pointers, studiedB.pointers, 0.1);
  std::ostringstream text;
  comparisonText(comparison, text);
  const std::string lower = text.str().substr(text.str().find("\nHandling Lower (files/s)"));
  EXPECT_EQ(fieldsAfter(lower, "  host n2 (mean)"),
            (std::vector<std::string>{"101", "61", "0.604", "[0.571,", "0.628]", "(*", "not",
                                      "kept", "by", "the", "control)"}))
      << lower;
  EXPECT_EQ(fieldsAfter(lower, "  host n1 (mean)"),
            (std::vector<std::string>{"100.5", "100.5", "1.000", "[1.000,", "1.000]"}));
  EXPECT_EQ(fieldsAfter(lower, "  worker 3 @ n2").back(), "control)");
  std::ostringstream json;
  comparisonJson(comparison, json);
  std::size_t rankRows = 0;
  const nlohmann::json document = nlohmann::json::parse(json.str());
  for (const nlohmann::json& figure : document["figures"]) {
    if (figure["scope"] != "rank") continue;
    ++rankRows;
    EXPECT_EQ(figure["a"]["values"].size(), 4u);
    EXPECT_EQ(figure["significant"], figure["host"] == "n2") << figure.dump();
    // 4 against 4 runs give p 0.029 at best: among this many tests, the
    // control keeps no change of one host's workers.
    EXPECT_EQ(figure["change_before_control"], figure["host"] == "n2" ? "slower" : "none");
    EXPECT_EQ(figure["change"], "none");
  }
  EXPECT_EQ(rankRows, 4u);
}

// A run whose phase has a failed worker: its total, improvement and average
// include a meaningless figure, so it is left out of the sets' test and
// never marks a pair.
TEST(CompareCommand, AFailedMeasurementNeverDrivesAVerdict) {
  const ToolRun pair =
      reportTool({"compare", fixture("two-workers.txt"), fixture("failed-worker.txt")});
  const std::string lowWrite = pair.out.substr(pair.out.find("\nLow write (MB/s)"));
  const std::vector<std::string> total = fieldsAfter(lowWrite, "  total");
  EXPECT_EQ(std::find(total.begin(), total.end(), "*"), total.end()) << pair.out;
  EXPECT_NE(lowWrite.find("includes a failed measurement"), std::string::npos);
  const nlohmann::json pairJson = nlohmann::json::parse(
      reportTool({"compare", "--json", fixture("two-workers.txt"), fixture("failed-worker.txt")})
          .out);
  const nlohmann::json pairTotal = figureOf(pairJson, "low_write", "workers", "total");
  EXPECT_EQ(pairTotal["significant"], false);
  EXPECT_EQ(pairTotal["includes_failed"], true);
  EXPECT_EQ(pairTotal["b"]["failed"], nlohmann::json::array({true}));

  // Four healthy runs against three healthy and one failed: the failed
  // one's tenfold total is left out, and three against four cannot tell.
  std::vector<ResultsRun> a, b;
  for (double total : {100, 101, 99, 102}) a.push_back(runWithTotal(total, 50));
  for (double total : {100, 98, 101, 1000}) b.push_back(runWithTotal(total, 50));
  b.back().cluster[index(Measurement::StreamHandling)].workers[0].failure = "it failed";
  std::ostringstream json;
  comparisonJson(compareRuns(StudiedRuns(a).pointers, StudiedRuns(b).pointers, 0.1), json);
  const nlohmann::json setTotal =
      figureOf(nlohmann::json::parse(json.str()), "handling_lower", "workers", "total");
  EXPECT_EQ(setTotal["b"]["max"], 101);
  EXPECT_EQ(setTotal["verdict"].get<std::string>().rfind("too few runs to tell", 0), 0u);
  std::ostringstream text;
  comparisonText(compareRuns(StudiedRuns(a).pointers, StudiedRuns(b).pointers, 0.1), text);
  EXPECT_NE(text.str().find("1 run left out: it includes a failed measurement"), std::string::npos)
      << text.str();
  std::ostringstream csv;
  comparisonCsv(compareRuns(StudiedRuns(a).pointers, StudiedRuns(b).pointers, 0.1), csv);
  const std::vector<std::string> rows = splitLines(csv.str());
  const auto totalRow = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.rfind("handling_lower,workers,total,", 0) == 0;
  });
  ASSERT_NE(totalRow, rows.end());
  const std::vector<std::string> fields = csvFields(*totalRow);
  // The verdict holds commas: count from the end.
  EXPECT_EQ(fields.at(fields.size() - 10), "true");         // includes_failed
  EXPECT_EQ(fields.at(fields.size() - 5), "too_few_runs");  // change
}

TEST(CompareCommand, SaysWhatOneRunDoesNotHave) {
  ToolRun run = reportTool({"compare", fixture("one-process.txt"), fixture("cut-short.txt")});
  EXPECT_EQ(run.status, kBadInput);  // B is cut short; what both have is compared
  const std::string lower = run.out.substr(run.out.find("\nHandling Lower (files/s)"));
  EXPECT_NE(lower.find("not in A: a run of one process has no workers"), std::string::npos);
  const std::string characterRead = run.out.substr(run.out.find("\nLow read (MB/s)"));
  EXPECT_NE(characterRead.find("in neither file (A: one process, B: cut short)"), std::string::npos)
      << characterRead;
  run = reportTool({"compare", fixture("two-workers.txt"), fixture("cut-short.txt")});
  EXPECT_NE(run.out.find("not in B: its file is cut short"), std::string::npos) << run.out;
  run = reportTool({"compare", fixture("cut-short.txt"), fixture("cut-short.txt")});
  const std::string characterWrite = run.out.substr(run.out.find("\nLow write (MB/s)"));
  EXPECT_NE(characterWrite.find("in neither file (A: cut short, B: cut short)"), std::string::npos)
      << characterWrite;
}

TEST(ChartCommand, DrawsAPanelPerPhaseWithTheSingleNodeLine) {
  TempFolder folder;
  const ToolRun run = reportTool({"chart", fixture("three-workers.txt"), "-o", "chart.svg"});
  ASSERT_EQ(run.status, kDone) << run.err;
  const std::string svg = readFile("chart.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  for (Measurement m : kMeasurements) {
    EXPECT_NE(svg.find(std::string(">") + traitsOf(m).title + "<"), std::string::npos)
        << traitsOf(m).title;
  }
  EXPECT_NE(svg.find("single node"), std::string::npos);
  // Only the chart is left: no script, no partial file.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);

  const ToolRun png = reportTool({"chart", fixture("cut-short.txt"), "-o", "cut.png"});
  EXPECT_EQ(png.status, kBadInput) << png.err;  // drawn, but the file is cut short
  EXPECT_EQ(readFile("cut.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// gnuplot reads an output name that starts with "|" as a shell command.
TEST(ChartCommand, AnOutputNameIsAlwaysAFileNeverACommand) {
  TempFolder folder;
  const std::string name = "|touch INJECTED; cat > x.svg";
  const ToolRun run = reportTool({"chart", fixture("three-workers.txt"), "-o", name});
  ASSERT_EQ(run.status, kDone) << run.err;
  EXPECT_FALSE(fs::exists("INJECTED"));
  EXPECT_FALSE(fs::exists("x.svg"));
  EXPECT_NE(readFile(name).find("<svg"), std::string::npos);
}

// Host names come from results files and their names, which anyone may
// drop into a shared folder: none of their characters makes gnuplot run a
// command, expand a macro or read beyond its text, in any chart, trend or
// page, and each is drawn as it stands.
TEST(ChartCommand, NoHostNameIsEverCodeForGnuplot) {
  TempFolder folder;
  const std::vector<std::string> hosts = {
      "n`touch INJECTED-BACKQUOTE`",
      "x@GPVAL_TERM",
      "s\" . system(\"touch INJECTED-SYSTEM\") . \"",
      "EOD",
      "|#q'\\",
      "h\xc3\xa6 \x1b[2J",
  };
  const std::string text = readFile(fixture("three-workers.txt"));
  std::vector<std::string> files;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::string hostile = text;
    for (std::size_t at = 0; (at = hostile.find("Thread:1 @n1", at)) != std::string::npos;) {
      hostile.replace(at, 12, "Thread:1 @" + hosts[i]);
      at += 10 + hosts[i].size();
    }
    const std::string name =
        "results_drives_windows_clusters @ " +
        (hosts[i] == "EOD" ? std::string("EOD") : hosts[(i + 1) % hosts.size()]) +
        " @ local date 2026.12.1" + std::to_string(i % 2 + 3) + " time 10.0" + std::to_string(i) +
        ".00.txt";
    // A file name holds no line end: the escape sequence stands in the lines.
    if (name.find('\n') != std::string::npos) continue;
    testing::writeFile(name, hostile);
    files.push_back(name);
  }
  const struct {
    std::vector<std::string> arguments;
  } cases[] = {
      {{"chart", files[0], "-o", "one.svg"}},
      {{"chart", ".", "-o", "runs.svg"}},
      {{"trend", ".", "-o", "trend.svg"}},
      {{"html", files[0], files[1], "--", files[2], files[3], "-o", "page.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ToolRun run = reportTool(c.arguments);
    EXPECT_EQ(run.status, kDone) << run.err;
    const std::string drawn = readFile(c.arguments.back());
    EXPECT_NE(drawn.find("</svg>"), std::string::npos);
    if (c.arguments[0] == "chart" && c.arguments[1] != ".") {
      EXPECT_NE(drawn.find("n`touch INJECTED-BACKQUOTE`"), std::string::npos)
          << "drawn as it stands";
    }
  }
  for (const char* injected : {"INJECTED-BACKQUOTE", "INJECTED-SYSTEM"}) {
    EXPECT_FALSE(fs::exists(injected)) << injected;
  }
  // The macro stands as written, not as the terminal's name.
  const std::string one = readFile("one.svg");
  EXPECT_NE(one.find("x@GPVAL_TERM"), std::string::npos);
}

// The coordinator's own failed measurements (a directory under its data
// file's name) are named by the run's warnings: every output marks the
// single-node figure failed, and the improvements and efficiencies that
// divide by it; a comparison judges none of them, and a chart lets none set
// an axis.
TEST(FailedSingleNode, IsMarkedEverywhereAndJudgedNowhere) {
  const std::string failed = fixture("failed-single-node.txt");
  const ResultsRun run = parseResults(readFile(failed)).run;
  for (Measurement m : kMeasurements) {
    EXPECT_TRUE(run.singleNodeFailed(m)) << traitsOf(m).title;
    EXPECT_NE(run.singleNodeFailure[index(m)].find(traitsOf(m).singleNodeName), std::string::npos);
  }

  const ToolRun text = reportTool({"show", failed});
  EXPECT_NE(text.out.find("Handling Lower   0.000123091     519941!  files/s"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Handling Lower         2      120233    0.231!     60116.7  0.116!"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  High write: the single node"), std::string::npos);

  const nlohmann::json json = nlohmann::json::parse(reportTool({"show", "--json", failed}).out);
  const nlohmann::json& single = json["runs"][0]["single_node"][0];
  EXPECT_EQ(single["failed"], true);
  EXPECT_EQ(single["failure"].get<std::string>().rfind("Lower file-handling test: ", 0), 0u);
  EXPECT_EQ(json["runs"][0]["cluster"][0]["single_node_failed"], true);

  const std::vector<std::string> csv = splitLines(reportTool({"show", "--csv", failed}).out);
  ASSERT_GT(csv.size(), 1u);
  EXPECT_EQ(csv[1].rfind("handling_lower,files/s,0,", 0), 0u) << csv[1];  // rank 0's row
  EXPECT_NE(csv[1].find(",true,"), std::string::npos) << csv[1];

  const std::string markdown = reportTool({"show", "--format", "markdown", failed}).out;
  EXPECT_NE(markdown.find("| Handling Lower (failed) | 0.000123091 | 519941 |"), std::string::npos);
  EXPECT_NE(markdown.find("| 0.231 (failed) |"), std::string::npos);

  // Against itself as a pair: no figure that takes in the single node is
  // judged, and the warnings say why.
  const nlohmann::json compared =
      nlohmann::json::parse(reportTool({"compare", "--json", failed, failed}).out);
  std::size_t judgedFailed = 0;
  for (const nlohmann::json& figure : compared["figures"]) {
    const bool single = figure["scope"] == "single_node";
    const bool divides =
        figure["statistic"] == "improvement" || figure["statistic"] == "efficiency";
    if (!single && !divides) continue;
    EXPECT_EQ(figure["includes_failed"], true) << figure.dump();
    EXPECT_EQ(figure["change"], "not_compared") << figure.dump();
    ++judgedFailed;
  }
  EXPECT_EQ(judgedFailed, 6u + 2 * 6u);
  bool warned = false;
  for (const auto& warning : compared["warnings"]) {
    warned = warned || warning.get<std::string>().find(
                           "A, single node, Handling Lower failed: "
                           "Lower file-handling test") == 0;
  }
  EXPECT_TRUE(warned) << compared["warnings"].dump();

  // A failed single node never sets a panel's axis: Handling Lower's axis
  // is the workers' (about 60,000 files/s), not the failed 519,941.
  const StudiedRun studied(run);
  const std::string script = chartScript({&studied}, ChartFormat::Svg, "x.svg");
  EXPECT_NE(script.find("title \"single node, failed (see warnings), cut at the top\""),
            std::string::npos);
  EXPECT_EQ(script.find("title 'single node'"), std::string::npos);
  // The healthy top is the faster worker's 60,166.9, and a tenth above it.
  EXPECT_NE(script.find("set yrange [0:66183.59"), std::string::npos) << script;
}

// A bar per worker for a few, named by rank and host and coloured by host;
// for many, each worker's rate in ascending order; for a run of one
// process, its single-node figures.
TEST(ChartCommand, TheViewFitsTheNumberOfWorkers) {
  ResultsRun many;
  many.processes = 101;
  for (Measurement m : kMeasurements) {
    ClusterPhaseResult& phase = many.cluster[index(m)];
    for (int rank = 1; rank <= 100; ++rank) {
      phase.workers.push_back({rank, "node" + std::to_string(rank % 4), {1, 100.0 + rank, 1}, ""});
    }
    phase.summary = PhaseSummary{1, 1, 1, 1};
  }
  const StudiedRun manyStudied(many);
  const std::string sorted = chartScript({&manyStudied}, ChartFormat::Svg, "x.svg");
  EXPECT_NE(sorted.find("set xlabel 'workers, slowest first'"), std::string::npos);
  EXPECT_NE(sorted.find("with points pt 7 ps 0.6 lc variable"), std::string::npos);
  // Hosts in the key, by their lines of the script's texts.
  EXPECT_NE(sorted.find("\n|node1\n"), std::string::npos) << sorted;
  EXPECT_NE(sorted.find("lc variable notitle, NaN with points pt 7 lt 1 title $texts["),
            std::string::npos);

  const ResultsRun few = parseResults(readFile(fixture("three-workers.txt"))).run;
  const StudiedRun fewStudied(few);
  const std::string bars = chartScript({&fewStudied}, ChartFormat::Svg, "x.svg");
  EXPECT_NE(bars.find("xticlabels(5) with boxes lc variable"), std::string::npos);
  EXPECT_NE(bars.find("\"2 rack-07 The...\""), std::string::npos) << bars;

  TempFolder folder;
  const ToolRun single = reportTool({"chart", fixture("one-process.txt"), "-o", "one.svg"});
  ASSERT_EQ(single.status, kDone) << single.err;
  const std::string svg = readFile("one.svg");
  EXPECT_NE(svg.find("single node"), std::string::npos);
  EXPECT_NE(svg.find(">High write<"), std::string::npos);
}

TEST(ChartCommand, TheScriptDrawsCompletePhasesAndNamesTheRest) {
  const ResultsRun cut = parseResults(readFile(fixture("cut-short.txt"))).run;
  const StudiedRun cutStudied(cut);
  const std::string script = chartScript({&cutStudied}, ChartFormat::Svg, "it's.svg");
  EXPECT_NE(script.find("$texts << EOD\n|it's.svg\n"), std::string::npos);
  EXPECT_NE(script.find("\nset output $texts[1][2:*]\n"), std::string::npos);
  EXPECT_NE(script.find("set title \"Handling Higher\""), std::string::npos);
  // The four phases the file lacks get a panel that says so, and no data.
  std::size_t missing = 0;
  for (std::size_t at = 0; (at = script.find("'not in the file'", at)) != std::string::npos; ++at) {
    ++missing;
  }
  EXPECT_EQ(missing, 4u);
  EXPECT_EQ(script.find("$low_write"), std::string::npos);
  // Worker 2's rate, and the single node's, in files/s.
  EXPECT_NE(script.find("\n2 81033.9"), std::string::npos);
  EXPECT_NE(script.find(", 87731.8 with lines"), std::string::npos);
}

// Several runs of two job sizes, one with a failed worker: a line per job
// size over time, the failed run's total hatched apart from the others and
// outside every line, and texts drawn as they are (rack_07, no subscript).
TEST(ChartCommand, RunsOfSeveralSizesAndFailuresAreToldApart) {
  std::vector<ResultsRun> runs;
  const struct {
    int processes;
    const char* started;
    bool failed;
  } made[] = {{3, "2026-12-13T10:00:00", false},
              {5, "2026-12-13T11:00:00", false},
              {3, "2026-12-13T12:00:00", true},
              {5, "2026-12-14T13:00:00", false}};
  for (const auto& m : made) {
    // The failed run's total is a hundredfold: it must not set the axis.
    ResultsRun run = runWithTotal(m.failed ? 30000 : 100 * m.processes, 50);
    run.processes = m.processes;
    run.origin = {"login_01", m.started};
    ClusterPhaseResult& phase = run.cluster[index(Measurement::StreamHandling)];
    phase.workers[0].host = "rack_07";
    if (m.failed) phase.workers[0].failure = "it failed";
    runs.push_back(run);
  }
  const std::string trend = trendScript(StudiedRuns(runs).pointers, ChartFormat::Png, "t.png");
  EXPECT_NE(trend.find("noenhanced"), std::string::npos);
  EXPECT_NE(trend.find("set key outside"), std::string::npos);
  EXPECT_NE(trend.find("title 'total, 3 processes'"), std::string::npos);
  EXPECT_NE(trend.find("title 'total, 5 processes'"), std::string::npos);
  // The 3-process line holds the healthy run only; the failed total is a
  // point of its own.
  const std::size_t three = trend.find("$handling_lower_3 << EOD\n");
  ASSERT_NE(three, std::string::npos);
  EXPECT_EQ(trend.substr(three, trend.find("EOD\n", three + 25) - three),
            "$handling_lower_3 << EOD\n2026-12-13T10:00:00 300\n");
  // The axis goes a tenth above the highest healthy figure, 500; the failed
  // total is drawn at its top, and its title says so.
  EXPECT_NE(trend.find("2026-12-13T12:00:00 50 550 \"\" 550 NaN\n"), std::string::npos) << trend;
  EXPECT_NE(trend.find("set yrange [0:550]\nset title \"Handling Lower\""), std::string::npos);
  EXPECT_NE(trend.find("title \"failed measurement, cut at the top\""), std::string::npos);

  const std::string chart = chartScript(StudiedRuns(runs).pointers, ChartFormat::Png, "c.png");
  EXPECT_NE(chart.find("\"12-13 12:00, 3 proc.\" 550"), std::string::npos) << chart;
  EXPECT_NE(chart.find("set yrange [0:550]"), std::string::npos);
  EXPECT_NE(
      chart.find("fs pattern 4 lc rgb '#999999' title \"failed measurement, cut at the top\""),
      std::string::npos);
}

// Labelled times at round steps; the date whenever the runs start on
// different days, across midnight too.
TEST(ChartCommand, TimeAxisGivesTheDateOnceTheRunsSpanTwoDays) {
  const struct {
    const char* first;
    const char* last;
    const char* axis;
  } cases[] = {
      {"2026-12-12T18:30:00", "2026-12-13T06:50:00",
       "set format x \"%Y-%m-%d\\n%H:%M\"\nset xtics 10800 "},
      {"2026-12-13T10:00:00", "2026-12-13T10:00:40", "set format x \"%H:%M:%S\"\nset xtics 10 "},
      {"2026-12-13T01:00:00", "2026-12-13T23:00:00", "set format x \"%H:%M\"\nset xtics 21600 "},
      {"2026-12-01T00:00:00", "2026-12-13T00:00:00",
       "set format x \"%Y-%m-%d\\n%H:%M\"\nset xtics 172800 "},
  };
  for (const auto& c : cases) {
    std::vector<ResultsRun> runs(2, runWithTotal(100, 50));
    runs[0].origin = {"n", c.first};
    runs[1].origin = {"n", c.last};
    const std::string trend = trendScript(StudiedRuns(runs).pointers, ChartFormat::Svg, "t.svg");
    EXPECT_NE(trend.find(c.axis), std::string::npos) << c.first << " " << c.last << "\n" << trend;
  }
}

TEST(ChartCommand, LeavesNothingWhenItCannotDraw) {
  TempFolder folder;
  const std::string run = fixture("three-workers.txt");
  ToolRun result = reportTool({"chart", run, "-o", "no-such-folder/chart.svg"});
  EXPECT_EQ(result.status, kOutputFailed);
  EXPECT_NE(result.err.find("cannot create no-such-folder/chart.svg"), std::string::npos)
      << result.err;

  const std::string path = getenv("PATH");
  setenv("PATH", folder.path().c_str(), 1);
  result = reportTool({"chart", run, "-o", "chart.png"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(result.status, kOutputFailed);
  EXPECT_NE(result.err.find("gnuplot is not installed"), std::string::npos) << result.err;
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 0);
}

// gnuplot's script and chart lie in a private folder of the tool's own,
// under a TMPDIR nobody else controls: one that another user owns is passed
// over for /tmp, and said, since its owner could swap the script for one
// that runs as this user. Nothing stays behind in either.
TEST(ChartCommand, DrawsInAPrivateFolderNobodyElseControls) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and the user nobody to own a folder of another user";
  }
  TempFolder folder;
  const std::string run = fixture("three-workers.txt");
  const fs::path own = folder.path() / "own";
  const fs::path others = folder.path() / "others";
  for (const fs::path& made : {own, others}) fs::create_directory(made);
  ASSERT_EQ(chown(others.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const char* before = getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  const struct {
    fs::path temporary;
    std::string note;
  } cases[] = {
      {own, ""},
      {others, "quelvaric-report: note: TMPDIR " + others.string() +
                   " cannot hold a private folder: " + others.string() +
                   " belongs to another user (uid " + std::to_string(nobody->pw_uid) +
                   "); the folder is made in /tmp\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.temporary.string());
    setenv("TMPDIR", c.temporary.c_str(), 1);
    const ToolRun result = reportTool({"chart", run, "-o", "chart.svg"});
    EXPECT_EQ(result.status, kDone) << result.err;
    EXPECT_EQ(result.err, c.note);
    EXPECT_TRUE(fs::is_empty(c.temporary));
    EXPECT_NE(readFile("chart.svg").find("</svg>"), std::string::npos);
  }
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// Host names as a terminal may show them: UTF-8 as it is, everything that
// could move the cursor or is no character escaped, cut to a width in
// columns, never inside a character.
TEST(HostLabels, KeepWhatTellsHostsApart) {
  const struct {
    const char* name;
    std::vector<std::string> hosts;
    std::size_t width;
    std::vector<std::string> labels;
  } cases[] = {
      {"a shared domain is dropped",
       {"compute-node-0041.cluster.example.org", "compute-node-0042.cluster.example.org"},
       17,
       {"compute-node-0041", "compute-node-0042"}},
      {"a long shared start is elided",
       {"compute-node-0041.cluster.example.org", "compute-node-0042.cluster.example.org"},
       11,
       {"...0041", "...0042"}},
      {"names that differ only at their end",
       {"storage-gateway-east-a", "storage-gateway-east-b"},
       10,
       {"...east-a", "...east-b"}},
      {"one host keeps its name", {"n1.example.org"}, 20, {"n1.example.org"}},
      {"no shared domain", {"n1", "n2.example.org"}, 20, {"n1", "n2.example.org"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HostLabels labels(c.hosts, c.width);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < c.hosts.size(); ++i) {
      EXPECT_EQ(labels(c.hosts[i]), c.labels[i]);
      EXPECT_LE(displayWidth(labels(c.hosts[i])), c.width);
      seen.insert(labels(c.hosts[i]));
    }
    EXPECT_EQ(seen.size(), c.hosts.size()) << "two hosts with one label";
  }
}

// Hosts named alike in every view of show and compare: two rows, two labels,
// and the whole names listed.
TEST(HostLabels, TellHostsApartInShowAndCompare) {
  ResultsRun run;
  run.processes = 5;
  run.file = "run";
  ClusterPhaseResult& phase = run.cluster[index(Measurement::StreamHandling)];
  for (int rank = 1; rank <= 4; ++rank) {
    const std::string host =
        std::string("compute-node-004") + (rank <= 2 ? "1" : "2") + ".cluster.example.org";
    phase.workers.push_back({rank, host, {1, 100.0 * rank}, ""});
  }
  phase.summary = PhaseSummary{1000, 1, 250};
  std::ostringstream shown;
  showTable(StudiedRun(run), shown);
  EXPECT_EQ(fieldsAfter(shown.str(), "Handling Lower  compute-node-0041"),
            (std::vector<std::string>{"2", "300", "150", "1"}))
      << shown.str();
  EXPECT_EQ(fieldsAfter(shown.str(), "                compute-node-0042"),
            (std::vector<std::string>{"2", "700", "350", "3"}));
  EXPECT_NE(shown.str().find("1 @ ...0041"), std::string::npos);
  EXPECT_NE(shown.str().find("  ...0042      compute-node-0042.cluster.example.org\n"),
            std::string::npos);
  std::ostringstream compared;
  const StudiedRun runStudied(run);
  comparisonText(compareRuns({&runStudied}, {&runStudied}, 0.1), compared);
  EXPECT_NE(compared.str().find("  host compute-node-0041 (mean)"), std::string::npos)
      << compared.str();
  EXPECT_NE(compared.str().find("  host compute-node-0042 (mean)"), std::string::npos);
}

// Sets whose runs name the same hosts short and in full: every label keeps
// the part that tells the hosts apart, a row is never cut again, and the
// key gives the whole names.
TEST(HostLabels, MixedNamingInSetsKeepsTheDifferingPartAndAKey) {
  const auto runOn = [](const std::string& domain) {
    ResultsRun run;
    run.processes = 5;
    run.file = "run" + domain;
    ClusterPhaseResult& phase = run.cluster[index(Measurement::StreamHandling)];
    for (int rank = 1; rank <= 4; ++rank) {
      const std::string host = std::string("compute-node-004") + std::to_string(rank) + domain;
      phase.workers.push_back({rank, host, {1, 100.0 * rank}, ""});
    }
    phase.summary = PhaseSummary{1000, 1, 250};
    return run;
  };
  const std::vector<ResultsRun> a(2, runOn(""));
  const std::vector<ResultsRun> b(2, runOn(".cluster.example.org"));
  const StudiedRuns studiedA(a), studiedB(b);
  std::ostringstream text;
  comparisonText(compareRuns(studiedA.pointers, studiedB.pointers, 0.1), text);
  for (int rank = 1; rank <= 4; ++rank) {
    const std::string own = "004" + std::to_string(rank);
    EXPECT_NE(text.str().find("  worker " + std::to_string(rank) + " @ compute-node-" + own + " "),
              std::string::npos)
        << text.str();
    EXPECT_NE(
        text.str().find("  worker " + std::to_string(rank) + " @ ..." + own + ".cluster.e... "),
        std::string::npos);
    EXPECT_NE(text.str().find("compute-node-" + own + ".cluster.example.org\n"), std::string::npos);
  }
  EXPECT_NE(text.str().find("\nHost names:\n"), std::string::npos);
}

TEST(TextFormat, ShowsUtf8AsItIsAndEscapesTheRest) {
  const struct {
    std::string text;
    std::size_t width;
    std::string printed;
    std::string clippedText;
  } cases[] = {
      {"node07", 80, "node07", "node07"},
      {"n\xc3\xa4me-\xe6\x97\xa5", 80, "n\xc3\xa4me-\xe6\x97\xa5", "n\xc3\xa4me-\xe6\x97\xa5"},
      {"two\nlines\x1b[2J", 80, "two\\x0alines\\x1b[2J", "two\\x0alines\\x1b[2J"},
      {"bad\xff\xfe", 80, "bad\\xff\\xfe", "bad\\xff\\xfe"},
      {"c1\xc2\x85", 80, "c1\\xc2\\x85", "c1\\xc2\\x85"},        // NEL, a C1 control
      {"over\xc0\xaf", 80, "over\\xc0\\xaf", "over\\xc0\\xaf"},  // an overlong "/"
      {"cut\xe6\x97", 80, "cut\\xe6\\x97", "cut\\xe6\\x97"},     // half a character
      // A right-to-left override would show "node7gpj.exe" backwards.
      {"rtl\xe2\x80\xae"
       "exe",
       80,
       "rtl\\xe2\\x80\\xae"
       "exe",
       "rtl\\xe2\\x80\\xae"
       "exe"},
      {"\xe2\x81\xa6isolate", 80, "\\xe2\\x81\\xa6isolate", "\\xe2\\x81\\xa6isolate"},
      {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 7,
       "\xc3\xa4\xc3\xa4...\xc3\xa4\xc3\xa4", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(printable(c.text, c.width), c.printed);
    EXPECT_EQ(clipped(c.text, c.width), c.clippedText);
  }
  EXPECT_EQ(alignLeft("\xc3\xa4", 3), "\xc3\xa4  ");
  EXPECT_EQ(alignRight("\xc3\xa4", 3), "  \xc3\xa4");
}

TEST(ReportTool, RefusesWhatItCannotUse) {
  TempFolder folder;
  testing::writeFile("notes.txt", "shopping list\n");
  ASSERT_EQ(mkfifo("nobody-writes", 0600), 0);
  const std::string run = fixture("three-workers.txt");
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{}, "a command is needed"},
      {{"draw", run}, "unknown command draw"},
      {{"show"}, "show takes results files or folders"},
      {{"show", "--json", "--csv", run}, "--json or --csv, not both"},
      {{"show", "--xml", run}, "unknown option --xml"},
      {{"compare", run}, "compare takes two results files"},
      {{"chart", run}, "chart needs -o"},
      {{"chart", run, "-o"}, "-o needs a file name"},
      {{"chart", run, "-o", "chart.pdf"}, "must end in .svg or .png"},
      {{"chart", run, "-o", "two\nlines.svg"}, "holds a control character"},
      {{"show", "missing.txt"}, "missing.txt: cannot be read: No such file or directory"},
      {{"show", "."}, ".: holds no results file"},
      {{"compare", run, "--", "."}, ".: holds no results file"},
      {{"compare", "--threshold", "ten", run, run}, "--threshold takes a percentage"},
      {{"trend", fixture("one-process.txt"), "-o", "t.svg"}, "left out: its name does not tell"},
      {{"html", run}, "html needs -o OUT.html"},
      {{"show", "/dev/zero"}, "/dev/zero: is too large to be a results file"},
      {{"show", "notes.txt"},
       "notes.txt:1: not a results file: the first line is \"shopping list\""},
      {{"compare", run, "notes.txt"}, "notes.txt:1: not a results file"},
      // A FIFO that nobody writes to is read at once, as empty.
      {{"show", "nobody-writes"}, "nobody-writes:1: not a results file: it holds no complete line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolRun result = reportTool(c.arguments);
    EXPECT_EQ(result.status, kBadInput);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(reportTool({"--help"}).status, kDone);
}

}  // namespace
}  // namespace quelvaric::tool
