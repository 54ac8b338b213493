// What a comparison decides and what it warns of: the change of each
// figure, the control over all of a comparison's tests (checked against a
// computation of its own in Python), --fail-if's statuses, and the warnings
// about how the sets were run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "report_tool_support.h"
#include "test_support.h"
#include "tool/output/views.h"
#include "tool/statistics/comparison.h"

namespace quelvaric::tool {
namespace {

using testing::readFile;
using testing::reportTool;
using testing::splitLines;
using testing::TempFolder;
using testing::ToolRun;
using testing::writeFile;

std::string fixture(const std::string& name) {
  return std::string(QUELVARIC_FIXTURES) + "/" + name;
}

// A copy of a fixture under the name the program gives a results file that
// host started at 10:00:<second>, with a text replaced if asked.
std::string dated(const std::string& fixtureName, int second, const std::string& host = "node07",
                  const std::string& from = "", const std::string& to = "") {
  std::string text = readFile(fixture(fixtureName));
  if (!from.empty()) text.replace(text.find(from), from.size(), to);
  char name[128];
  std::snprintf(name, sizeof name,
                "results_drives_windows_clusters @ %s @ local date 2026.12.13 time 10.00.%02d.txt",
                host.c_str(), second);
  writeFile(name, text);
  return name;
}

std::vector<std::string> compareArguments(const std::vector<std::string>& a,
                                          const std::vector<std::string>& b,
                                          const std::vector<std::string>& options) {
  std::vector<std::string> arguments{"compare"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), a.begin(), a.end());
  arguments.emplace_back("--");
  arguments.insert(arguments.end(), b.begin(), b.end());
  return arguments;
}

std::size_t linesStartingWith(const std::string& text, const std::string& start) {
  std::size_t count = 0;
  for (const std::string& line : splitLines(text)) count += line.rfind(start, 0) == 0;
  return count;
}

// The lines of a gate's run on standard error that name a figure, apart
// from the set checks, which a gate says there too.
std::size_t gateLines(const std::string& err) {
  return splitLines(err).size() - linesStartingWith(err, "quelvaric-report: warning: ");
}

// Four runs of one setup against four of another, interleaved: every figure
// that differs is apart in all 16 pairs (p 0.029), and most figures differ,
// so the control keeps them. Against the same runs with one worker's rate
// lowered, two figures of 36 change, which the control does not keep. The
// setups differ in their workers (a job of three processes against one of
// four), so the figures of the workers in one set only cannot be tested:
// they stop every gate unless untested figures are accepted.
TEST(FailIf, EndsWithItsStatusOnTheChangesThatStand) {
  TempFolder folder;
  std::vector<std::string> a, b, oneWorkerSlower;
  for (int i = 0; i < 4; ++i) {
    a.push_back(dated("two-workers.txt", 1 + 2 * i));
    b.push_back(dated("three-workers.txt", 2 + 2 * i));
    oneWorkerSlower.push_back(dated("two-workers.txt", 20 + 2 * i, "node07",
                                    "Thread:1 @n1The system could process 173486",
                                    "Thread:1 @n1The system could process 100000"));
  }
  const std::string accept = "--accept-untested";
  const std::string change = "quelvaric-report: --fail-if ";
  const std::string untested = "quelvaric-report: --fail-if: ";
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool slowerSet;  // B is oneWorkerSlower, not b
    int status;
    const std::string& named;  // the start of each line that names a figure
    std::size_t lines;
  } cases[] = {
      {"no gate", {}, false, kDone, change, 0},
      {"slower", {"--fail-if", "slower", accept}, false, kChangeFound, change, 23},
      {"faster beyond 50%", {"--fail-if", "faster:50", accept}, false, kChangeFound, change, 6},
      {"slower beyond any change", {"--fail-if", "slower:90", accept}, false, kDone, change, 0},
      {"both",
       {"--fail-if", "slower", "--fail-if", "faster", accept},
       false,
       kChangeFound,
       change,
       36},
      // Six phases, three workers in one set only: eighteen figures.
      {"untested figures", {"--fail-if", "slower:90"}, false, kChangeFound, untested, 18},
      {"a change the control does not keep", {"--fail-if", "slower"}, true, kDone, change, 0},
      {"an unknown change", {"--fail-if", "slowest"}, false, kBadInput, change, 0},
      {"a percentage that is none", {"--fail-if", "slower:ten"}, false, kBadInput, change, 0},
      {"a slowdown that cannot be", {"--fail-if", "slower:100"}, false, kBadInput, change, 0},
      {"acceptance without a gate", {accept}, false, kBadInput, change, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run =
        reportTool(compareArguments(a, c.slowerSet ? oneWorkerSlower : b, c.options));
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == kBadInput) {
      EXPECT_EQ(run.err.rfind("quelvaric-report: ", 0), 0u) << run.err;
      continue;
    }
    EXPECT_EQ(linesStartingWith(run.err, c.named), c.lines) << run.err;
    EXPECT_EQ(gateLines(run.err), c.lines) << run.err;
  }

  // What the gate passed over is still there, before the control.
  const nlohmann::json document =
      nlohmann::json::parse(reportTool(compareArguments(a, oneWorkerSlower, {"--json"})).out);
  EXPECT_EQ(document["summary"]["slower_before_control"], 1);  // worker 1
  EXPECT_EQ(document["summary"]["slower"], 0);

  // A pair is judged by its threshold; the gate reads its verdicts alike.
  const ToolRun pair = reportTool({"compare", "--fail-if", "slower", accept, a[0], b[0]});
  EXPECT_EQ(pair.status, kChangeFound);
  EXPECT_GT(linesStartingWith(pair.err, "quelvaric-report: --fail-if slower: "), 0u);
  // Only compare has a gate.
  for (const char* command : {"show", "chart", "html"}) {
    EXPECT_EQ(reportTool({command, "--fail-if", "slower", a[0], "-o", "out.html"}).status,
              kBadInput)
        << command;
  }
}

// A gate fails closed: what it could not judge stops it, named on standard
// error with the reason, as do the set checks; a figure of a failed
// measurement is never judged healthy, the single node's included.
TEST(FailIf, NeverPassesWhatItCouldNotJudge) {
  TempFolder folder;
  std::vector<std::string> healthy, failedWorker, healthyToo, singleNodeFailed, three, threeToo;
  const std::string singleNodeWarning =
      "Warning: Lower file-handling test: data64-windows-single.tmp: Is a directory (64 of 64 "
      "creates failed); its figures do not describe completed file operations\n";
  for (int i = 0; i < 4; ++i) {
    healthy.push_back(dated("two-workers.txt", 1 + 2 * i, "vm"));
    failedWorker.push_back(dated("failed-worker.txt", 2 + 2 * i, "vm"));
    healthyToo.push_back(dated("two-workers.txt", 10 + 2 * i, "vm"));
    const std::string name = dated("two-workers.txt", 11 + 2 * i, "vm");
    writeFile(name, readFile(name) + singleNodeWarning);
    singleNodeFailed.push_back(name);
  }
  for (int i = 0; i < 3; ++i) {
    three.push_back(dated("two-workers.txt", 30 + 2 * i, "vm"));
    threeToo.push_back(dated("two-workers.txt", 31 + 2 * i, "vm"));
  }
  const struct {
    const char* name;
    const std::vector<std::string>& a;
    const std::vector<std::string>& b;
    const char* reason;
  } cases[] = {
      // Worker 1 failed in every run of B: its rows, and the totals,
      // improvements and averages that take it in.
      {"every B worker failed", healthy, failedWorker, "every run of set B failed here"},
      {"three against three", three, threeToo, "too few runs to test: 3 runs against 3 runs"},
      {"the single node failed", healthyToo, singleNodeFailed,
       "Single node, Handling Lower (files/s): could not be judged: every run of set B failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = reportTool(compareArguments(c.a, c.b, {"--fail-if", "slower"}));
    EXPECT_EQ(run.status, kChangeFound) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    const ToolRun accepted =
        reportTool(compareArguments(c.a, c.b, {"--fail-if", "slower", "--accept-untested"}));
    EXPECT_EQ(accepted.err.find("could not be judged"), std::string::npos) << accepted.err;
  }
  // The set checks of a gate's run go to standard error too.
  const ToolRun ordered =
      reportTool(compareArguments(healthy, healthyToo, {"--fail-if", "slower"}));
  EXPECT_NE(ordered.err.find("quelvaric-report: warning: every run of set A started before every "
                             "run of set B"),
            std::string::npos)
      << ordered.err;
}

// JUnit XML for CI systems: each figure a gate acts on is a test case, each
// figure a gate stops at (a change, or one it could not judge) a failure,
// as many as the gate names on standard error; the document is well formed
// whatever the host names hold; show refuses the form.
TEST(JunitFormat, ShowsTheGatesDecisionFigureByFigure) {
  TempFolder folder;
  std::vector<std::string> a, b;
  for (int i = 0; i < 4; ++i) {
    // Worker 1's host holds every character XML must escape, in every line.
    const std::string name = dated("two-workers.txt", 1 + 2 * i);
    std::string text = readFile(name);
    for (std::size_t at = 0; (at = text.find("Thread:1 @n1", at)) != std::string::npos; at += 12) {
      text.replace(at, 12, "Thread:1 @<&>\"'");
    }
    writeFile(name, text);
    a.push_back(name);
    b.push_back(dated("three-workers.txt", 2 + 2 * i));
  }
  const ToolRun run =
      reportTool(compareArguments(a, b, {"--format", "junit", "--fail-if", "slower"}));
  EXPECT_EQ(run.status, kChangeFound) << run.err;
  writeFile("report.xml", run.out);
  writeFile(
      "check.py",
      "import xml.etree.ElementTree as E\n"
      "root = E.parse('report.xml').getroot()\n"
      "hostile = [c for c in root.iter('testcase') if c.get('name') == 'worker 1 @ <&>\"\\'']\n"
      "print(root.get('tests'), root.get('failures'), len(list(root.iter('testcase'))),\n"
      "      len(list(root.iter('failure'))), len(hostile))\n");
  const std::string command = "/usr/bin/python3 check.py >parsed.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile("parsed.txt");
  const std::vector<std::string> parsed = splitLines(readFile("parsed.txt"));
  ASSERT_EQ(parsed.size(), 1u);
  const std::size_t named = gateLines(run.err);
  std::istringstream numbers(parsed[0]);
  std::size_t tests = 0, failures = 0, cases = 0, failureElements = 0, hostile = 0;
  numbers >> tests >> failures >> cases >> failureElements >> hostile;
  EXPECT_EQ(failures, named) << run.err;
  EXPECT_EQ(failureElements, named);
  EXPECT_EQ(tests, cases);
  EXPECT_GT(tests, failures);
  EXPECT_EQ(hostile, 6u) << "worker 1's rows, one a phase, by its name as written";

  EXPECT_EQ(reportTool({"show", "--format", "junit", a[0]}).status, kBadInput);
}

std::vector<std::string> warningsOf(const std::vector<std::string>& a,
                                    const std::vector<std::string>& b) {
  const ToolRun run = reportTool(compareArguments(a, b, {"--json"}));
  EXPECT_EQ(run.status, kDone) << run.err;
  std::vector<std::string> warnings;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  for (const auto& warning : document["warnings"]) {
    warnings.push_back(warning.get<std::string>());
  }
  return warnings;
}

bool anyHolds(const std::vector<std::string>& warnings, const std::string& text) {
  for (const std::string& warning : warnings) {
    if (warning.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(SetChecks, WarnOfSetsRunOneAfterTheOtherOfOneFileTwiceAndOfOtherCoordinators) {
  TempFolder folder;
  std::vector<std::string> early, late, interleavedA, interleavedB, elsewhere;
  for (int i = 0; i < 3; ++i) {
    early.push_back(dated("two-workers.txt", 1 + i));
    late.push_back(dated("two-workers.txt", 11 + i));
    interleavedA.push_back(dated("two-workers.txt", 21 + 2 * i));
    interleavedB.push_back(dated("two-workers.txt", 22 + 2 * i));
    elsewhere.push_back(dated("two-workers.txt", 22 + 2 * i, "node08"));
  }
  const std::string order = "started before every run of set";
  EXPECT_TRUE(anyHolds(warningsOf(early, late), "every run of set A " + order + " B"));
  EXPECT_TRUE(anyHolds(warningsOf(late, early), "every run of set B " + order + " A"));
  EXPECT_FALSE(anyHolds(warningsOf(interleavedA, interleavedB), order));
  EXPECT_TRUE(warningsOf(interleavedA, interleavedB).empty());

  const std::vector<std::string> same = warningsOf(early, early);
  EXPECT_EQ(std::count_if(same.begin(), same.end(),
                          [](const std::string& w) {
                            return w.find("is in both A and B") != std::string::npos;
                          }),
            3);

  EXPECT_TRUE(anyHolds(warningsOf(interleavedA, elsewhere),
                       "A's coordinator ran on node07, B's on node08"));

  // The same file, however it is named on the other side.
  const std::string file = early[0];
  std::filesystem::create_symlink(file, "linked.txt");
  std::filesystem::create_hard_link(file, "hard.txt");
  for (const std::string& other : {"./" + file, (std::filesystem::current_path() / file).string(),
                                   std::string("linked.txt"), std::string("hard.txt")}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(anyHolds(warningsOf({file, early[1]}, {other, late[0]}), "is in both A and B"));
  }
  EXPECT_FALSE(anyHolds(warningsOf({file, early[1]}, {late[0], late[1]}), "is in both A and B"));
}

// A failed measurement's row says "see warnings": the warnings name it and
// give the run's reason, in text and in JSON.
TEST(SetChecks, AFailedMeasurementsReasonIsAmongTheWarnings) {
  const std::string a = fixture("two-workers.txt");
  const std::string b = fixture("failed-worker.txt");
  const ToolRun text = reportTool({"compare", a, b});
  EXPECT_NE(text.out.find("failed, see warnings"), std::string::npos);
  EXPECT_NE(text.out.find("Warning: B, worker 1 @ vm, Low write failed: LowWrite phase:"),
            std::string::npos)
      << text.out;
  const std::vector<std::string> warnings = warningsOf({a}, {b});
  EXPECT_TRUE(anyHolds(warnings,
                       "B, worker 1 @ vm, Handling Lower failed: HandlingLower phase: "
                       "data64-windows-1 @vm.tmp: Is a directory"));
  EXPECT_EQ(warnings.size(), 6u);  // a failed measurement per phase
}

// Runs whose figures are apart by known factors: five against five, with
// shifts of none, 3.9 % and half again: the 3.9 % is apart at 5 % alone
// (p 0.032), but not among six tests.
ResultsRun shiftedRun(int run, bool inB) {
  const double shifts[kMeasurementCount] = {1.0, 1.0, 1.0, 1.0, 1.039, 1.5};
  ResultsRun result;
  result.processes = 1;
  result.file = std::string(inB ? "b" : "a") + std::to_string(run);
  for (Measurement m : kMeasurements) {
    const double jitter = 1 + 0.013 * ((run * 7 + int(index(m)) * 3) % 5);
    const double rate = 1000 * jitter * (inB ? shifts[index(m)] : 1);
    result.singleNode[index(m)] = Figure{1, rate, rate};
  }
  return result;
}

TEST(FalseDiscoveries, AgreeWithTheStepUpRuleComputedApart) {
  std::vector<ResultsRun> a, b;
  for (int run = 0; run < 5; ++run) {
    a.push_back(shiftedRun(run, false));
    b.push_back(shiftedRun(run, true));
  }
  const std::vector<StudiedRun> studiedA = study(a);
  const std::vector<StudiedRun> studiedB = study(b);
  std::ostringstream json;
  comparisonJson(compareRuns(runsOf(studiedA), runsOf(studiedB), 0.1), json);
  TempFolder folder;
  writeFile("comparison.json", json.str());
  const std::string command = "/usr/bin/python3 " QUELVARIC_TESTS
                              "/false_discovery_oracle.py comparison.json >oracle.txt 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << readFile("oracle.txt") << json.str();
}

}  // namespace
}  // namespace quelvaric::tool
