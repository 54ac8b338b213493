// Where quelvaric-report's outputs go: files replaced only whole, devices,
// FIFOs and links written through or refused, never replaced; standard
// output checked to its last byte; and the small parts of its command line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report_tool_support.h"
#include "test_support.h"
#include "tool/command/tool.h"
#include "tool_version.h"

namespace quelvaric::tool {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

const std::string kRun = std::string(QUELVARIC_FIXTURES) + "/three-workers.txt";

using testing::expectSchema;
using testing::reportTool;
using testing::ToolRun;

// The program itself through sh, for what only a process shows: its
// standard streams. Returns the exit status; standard error is in errors.
int reportProgram(const std::string& arguments, std::string& errors) {
  const std::string command =
      std::string("\"") + QUELVARIC_REPORT_PROGRAM + "\" " + arguments + " 2>report-errors";
  const int status = std::system(("/bin/sh -c '" + command + "'").c_str());
  errors = readFile("report-errors");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ino_t inodeOf(const char* path) {
  struct stat entry {};
  return stat(path, &entry) == 0 ? entry.st_ino : 0;
}

bool isHtmlPage(const std::string& text) {
  return text.rfind("<!DOCTYPE html>", 0) == 0 && text.find("</html>") != std::string::npos;
}

// A device node of the given kind (1:3 is the null device, 1:7 the full
// one) in the test's own folder; none of the system's is touched.
bool makeDevice(const char* name, unsigned minor) {
  return mknod(name, S_IFCHR | 0666, makedev(1, minor)) == 0;
}

// Each target as html -o meets it: what the tool says, and what stands
// under the name afterwards.
TEST(Outputs, AreReplacedWholeWrittenThroughOrRefusedNeverClobbered) {
  TempFolder folder;
  writeFile("old.html", "old page");
  const ino_t oldInode = inodeOf("old.html");
  writeFile("real.html", "old page");
  fs::create_symlink("real.html", "link.html");
  fs::create_symlink("nowhere/page.html", "dangling.html");
  fs::create_directory("folder.html");
  writeFile("read-only.html", "old page");
  fs::permissions("read-only.html", fs::perms::owner_read | fs::perms::group_read);
  ASSERT_EQ(mkfifo("unread.html", 0600), 0);

  const struct {
    const char* target;
    bool written;
    const char* said;  // part of the reason when refused
  } cases[] = {
      {"new.html", true, ""},
      {"old.html", true, ""},
      {"link.html", true, ""},
      {"dangling.html", false, "a symbolic link that leads nowhere"},
      {"folder.html", false, "Is a directory"},
      {"read-only.html", false, "a read-only file, which is not replaced"},
      {"unread.html", false, "a FIFO or socket that nobody reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const ToolRun run = reportTool({"html", kRun, "-o", c.target});
    EXPECT_EQ(run.status, c.written ? kDone : kOutputFailed) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_TRUE(isHtmlPage(readFile("new.html")));
  EXPECT_TRUE(isHtmlPage(readFile("old.html")));
  EXPECT_NE(inodeOf("old.html"), oldInode) << "a regular file is replaced by a new one, at once";
  EXPECT_TRUE(fs::is_symlink("link.html")) << "the link stays; what it leads to is replaced";
  EXPECT_TRUE(isHtmlPage(readFile("real.html")));
  EXPECT_TRUE(fs::is_symlink("dangling.html"));
  EXPECT_EQ(readFile("read-only.html"), "old page");
  EXPECT_TRUE(fs::is_fifo("unread.html"));
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
  }
}

TEST(Outputs, AFifoWithAReaderIsWrittenThrough) {
  TempFolder folder;
  for (const char* target : {"page.html", "chart.svg"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(mkfifo(target, 0600), 0);
    auto reader = std::async(std::launch::async, [&] { return readFile(target); });
    const ToolRun run =
        reportTool({fs::path(target).extension() == ".svg" ? "chart" : "html", kRun, "-o", target});
    EXPECT_EQ(run.status, kDone) << run.err;
    const std::string read = reader.get();
    EXPECT_NE(read.find(fs::path(target).extension() == ".svg" ? "<svg" : "</html>"),
              std::string::npos);
    EXPECT_TRUE(fs::is_fifo(target));
  }
}

TEST(Outputs, DevicesAreWrittenThroughAndTheirErrorsSaid) {
  TempFolder folder;
  if (!makeDevice("null", 3) || !makeDevice("full", 7)) {
    GTEST_SKIP() << "device nodes cannot be made here (" << std::strerror(errno)
                 << "); the test runs as root";
  }
  fs::create_symlink("null", "null.svg");
  fs::create_symlink("full", "full.svg");
  const struct {
    std::vector<std::string> arguments;
    const char* device;
    int status;
    const char* said;
  } cases[] = {
      {{"html", kRun, "-o", "null"}, "null", kDone, ""},
      {{"chart", kRun, "-o", "null.svg"}, "null", kDone, ""},
      {{"html", kRun, "-o", "full"}, "full", kOutputFailed, "full: No space left on device"},
      {{"chart", kRun, "-o", "full.svg"}, "full", kOutputFailed, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " -o " + c.arguments[3]);
    const ToolRun run = reportTool(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(fs::status(c.device).type(), fs::file_type::character) << "still the device";
  }
}

// An output that does not fit on a file system that fills: the old file
// stays, nothing is left beside it, and the tool says why with status 1.
// gnuplot itself ends with 0 when it cannot write its chart whole; a page
// drawn with a temporary folder that fills has none of its charts, never
// a chart cut short.
TEST(Outputs, AFileSystemThatFillsLeavesTheOldFile) {
  TempFolder folder;
  const struct {
    const char* name;
    std::string command;
    const char* output;
    const char* said;
    const char* temporary;
  } cases[] = {
      {"a page", "html \"" + kRun + "\" -o small/out.html", "out.html",
       "cannot write small/out.html: No space left on device", ""},
      {"a PNG chart", "chart \"" + kRun + "\" -o small/out.png", "out.png",
       "cannot write small/out.png: No space left on device", ""},
      // Drawn where the temporary folder fills: gnuplot's file is cut short.
      {"an SVG chart drawn in a full temporary folder", "chart \"" + kRun + "\" -o small/out.svg",
       "out.svg", "gnuplot could not write the chart whole (is the disk full?)", "TMPDIR=small "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("small");
    // A tmpfs with a few kilobytes free beside the old output.
    const std::string script =
        "mount -t tmpfs -o size=256k quelvaric-test small && echo old >small/" +
        std::string(c.output) +
        " && { cat /dev/zero >small/filler 2>/dev/null; truncate -s -12k small/filler; } && " +
        c.temporary + "\"" QUELVARIC_REPORT_PROGRAM "\" " + c.command +
        " 2>errors; echo $? >status; cat small/" + c.output +
        " >kept; rm small/filler; ls small >listed";
    const int status = std::system(("mkdir small && unshare -m sh -c '" + script + "'").c_str());
    if (status != 0 || !fs::exists("status")) {
      GTEST_SKIP() << "no mount namespace with a tmpfs here; the test runs as root";
    }
    EXPECT_EQ(readFile("status"), "1\n");
    EXPECT_NE(readFile("errors").find(c.said), std::string::npos) << readFile("errors");
    EXPECT_EQ(readFile("kept"), "old\n");
    EXPECT_EQ(readFile("listed"), std::string(c.output) + "\n") << "nothing is left beside it";
    fs::remove("status");
  }
  // The page's charts are drawn in the temporary folder.
  const std::string script =
      "mount -t tmpfs -o size=64k quelvaric-test small && "
      "{ cat /dev/zero >small/filler 2>/dev/null; truncate -s -12k small/filler; } && "
      "TMPDIR=small \"" QUELVARIC_REPORT_PROGRAM "\" html \"" +
      kRun + "\" -o page.html 2>errors; echo $? >status";
  fs::remove_all("small");
  ASSERT_EQ(std::system(("mkdir small && unshare -m sh -c '" + script + "'").c_str()), 0);
  EXPECT_EQ(readFile("status"), "1\n");
  EXPECT_NE(readFile("errors").find("could not be drawn"), std::string::npos) << readFile("errors");
  const std::string page = readFile("page.html");
  EXPECT_TRUE(isHtmlPage(page));
  std::size_t opened = 0, closed = 0;
  for (auto at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) {
    ++opened;
  }
  for (auto at = page.find("</svg>"); at != std::string::npos; at = page.find("</svg>", at + 1)) {
    ++closed;
  }
  EXPECT_EQ(opened, closed) << "no chart cut short on the page";
}

// A path that names an open descriptor of the tool, as /dev/stdout does, is
// written into through it: what stands before and after in a log that
// standard output appends to stays.
TEST(Outputs, ADescriptorPathIsWrittenIntoInItsPlace) {
  TempFolder folder;
  for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(path);
    writeFile("log.txt", "before\n");
    const std::string script = "{ echo a; \"" QUELVARIC_REPORT_PROGRAM "\" html \"" + kRun +
                               "\" -o " + path + "; echo b; } >>log.txt";
    ASSERT_EQ(std::system(("/bin/sh -c '" + script + "'").c_str()), 0);
    const std::string log = readFile("log.txt");
    EXPECT_EQ(log.rfind("before\na\n", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "b\n") << log;
    EXPECT_NE(log.find("\na\n<!DOCTYPE html>"), std::string::npos) << "the page is between them";
    EXPECT_NE(log.find("</html>\nb\n"), std::string::npos);
  }
}

// A file that a replacement would take something from is not replaced: one
// of another user (through a link, say, as root), one with other names.
// One that is replaced keeps its permissions.
TEST(Outputs, AReplacementTakesNothingFromTheFileItReplaces) {
  TempFolder folder;
  writeFile("own.html", "old");
  fs::permissions("own.html", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(reportTool({"html", kRun, "-o", "own.html"}).status, kDone);
  EXPECT_EQ(fs::status("own.html").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  writeFile("linked.html", "old");
  fs::create_hard_link("linked.html", "other-name.html");
  const ToolRun linked = reportTool({"html", kRun, "-o", "linked.html"});
  EXPECT_EQ(linked.status, kOutputFailed);
  EXPECT_NE(linked.err.find("linked.html: a file with other names (hard links)"), std::string::npos)
      << linked.err;
  EXPECT_EQ(readFile("other-name.html"), "old");

  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  writeFile("theirs.html", "theirs");
  ASSERT_EQ(chown("theirs.html", 65534, 65534), 0);
  fs::permissions("theirs.html", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("theirs.html", "link.html");
  const ToolRun theirs = reportTool({"html", kRun, "-o", "link.html"});
  EXPECT_EQ(theirs.status, kOutputFailed);
  EXPECT_NE(theirs.err.find("link.html: a file of another user, which is not replaced"),
            std::string::npos)
      << theirs.err;
  EXPECT_EQ(readFile("theirs.html"), "theirs");
  struct stat entry {};
  ASSERT_EQ(stat("theirs.html", &entry), 0);
  EXPECT_EQ(entry.st_uid, 65534u);
}

// Host names reach gnuplot quoted so that any name draws: one that starts
// and ends with a quote, one with a backslash and a double quote.
TEST(Outputs, AnyHostNameDraws) {
  TempFolder folder;
  std::string text = readFile(kRun);
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"@n1", "@'c'"}, {"@n2", "@back\\slash\"quote"}}) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, from.size(), to);
    }
  }
  writeFile("hosts.txt", text);
  const ToolRun chart = reportTool({"chart", "hosts.txt", "-o", "hosts.svg"});
  EXPECT_EQ(chart.status, kDone) << chart.err;
  EXPECT_NE(readFile("hosts.svg").find(">'c'<"), std::string::npos);
  const ToolRun page = reportTool({"html", "hosts.txt", "-o", "hosts.html"});
  EXPECT_EQ(page.status, kDone) << page.err;
}

TEST(StandardOutput, AFailedWriteIsSaidAndEndsWithAnError) {
  TempFolder folder;
  const struct {
    const char* redirection;
    const char* said;
  } cases[] = {{">/dev/full", "standard output could not be written: No space left on device"},
               {">&-", "standard output could not be written: Bad file descriptor"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirection);
    std::string errors;
    EXPECT_EQ(reportProgram("show --json \"" + kRun + "\" " + c.redirection, errors),
              kOutputFailed);
    EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
  }
  std::string errors;
  EXPECT_EQ(reportProgram("show - <\"" + kRun + "\" >shown", errors), kDone) << errors;
  EXPECT_NE(readFile("shown").find("Run of 4 processes"), std::string::npos)
      << "- is standard input";
}

TEST(CommandLine, VersionHelpAndOptionsWhereTheyApply) {
  TempFolder folder;
  EXPECT_EQ(reportTool({"--version"}).out, std::string("quelvaric-report ") + kToolVersion + "\n");
  for (const char* command : {"show", "compare", "chart", "trend", "html"}) {
    const ToolRun run = reportTool({command, "--help"});
    EXPECT_EQ(run.status, kDone) << command;
    EXPECT_EQ(run.out.rfind("Usage:", 0), 0u) << command;
  }
  const ToolRun sets = reportTool({"compare", "--threshold", "5", kRun, "--", kRun});
  EXPECT_EQ(sets.status, kBadInput);
  EXPECT_NE(sets.err.find("--threshold applies to two runs"), std::string::npos) << sets.err;
  EXPECT_EQ(reportTool({"compare", "--threshold", "5", kRun, kRun}).status, kDone);
}

// A page is written even when a chart on it cannot be drawn, and the tool
// says so with its status.
TEST(Outputs, APageWhoseChartsCannotBeDrawnIsNotCalledDone) {
  TempFolder folder;
  const std::string path = getenv("PATH");
  setenv("PATH", folder.path().c_str(), 1);
  const ToolRun run = reportTool({"html", kRun, "-o", "page.html"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(run.status, kOutputFailed);
  EXPECT_NE(run.err.find("of its charts could not be drawn: gnuplot is not installed"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(isHtmlPage(readFile("page.html")));
}

std::string resultsName(int second) {
  return "results_drives_windows_clusters @ node07 @ local date 2026.12.13 time 10.00.0" +
         std::to_string(second) + ".txt";
}

// A folder stands for the files of the results file's own name form in it
// and one level down; what looks like one but cannot be read is said.
TEST(FolderScans, ReadResultsFilesOnlyAndSayWhatTheyLeaveOut) {
  TempFolder folder;
  const std::string fixtures = QUELVARIC_FIXTURES;
  fs::create_directories("runs/week2/deeper");
  fs::copy_file(kRun, "runs/" + resultsName(1));
  fs::copy_file(kRun, "runs/" + resultsName(1) + ".bak");
  fs::create_symlink("nowhere", "runs/" + resultsName(2));
  ASSERT_EQ(mkfifo(("runs/" + resultsName(3)).c_str(), 0600), 0);
  fs::create_symlink(resultsName(4), "runs/" + resultsName(4));
  writeFile("runs/notes.txt", "not a run");
  fs::copy_file(fixtures + "/two-workers.txt", "runs/week2/" + resultsName(5));
  fs::copy_file(kRun, "runs/week2/deeper/" + resultsName(6));
  // The folder itself, once more, under a link in it: its runs once only.
  fs::create_directory_symlink(".", "runs/again");

  const ToolRun run = reportTool({"show", "--csv", "runs"});
  EXPECT_EQ(run.status, kBadInput) << "results files that cannot be read";
  std::set<std::string> starts;
  for (const std::string& row : testing::splitLines(run.out)) {
    if (row.rfind("handling_lower,files/s,0,", 0) == 0) starts.insert(row.substr(row.size() - 30));
  }
  EXPECT_EQ(starts.size(), 2u) << run.out << "one run here and one a folder down, not deeper";
  const struct {
    std::string entry;
    const char* said;
  } cases[] = {
      {resultsName(1) + ".bak", "left out: its name only begins like a results file's (a copy?)"},
      {resultsName(2), "left out: No such file or directory (a symbolic link)"},
      {resultsName(3), "left out: not a regular file"},
      {resultsName(4), "left out: Too many levels of symbolic links"}};
  for (const auto& c : cases) {
    EXPECT_NE(run.err.find("runs/" + c.entry + ": " + c.said), std::string::npos) << c.entry << "\n"
                                                                                  << run.err;
  }
  EXPECT_NE(run.err.find("runs/again/" + resultsName(1) + ": left out: the same file as runs/" +
                         resultsName(1)),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("notes.txt"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("deeper"), std::string::npos) << run.err;

  const ToolRun named = reportTool({"show", "runs/" + resultsName(1) + ".bak"});
  EXPECT_EQ(named.status, kDone) << "a copy named is read" << named.err;
  fs::remove_all("runs");
  fs::create_directory("runs");
  fs::copy_file(kRun, "runs/" + resultsName(1));
  fs::copy_file(kRun, "runs/" + resultsName(1) + ".bak");
  EXPECT_EQ(reportTool({"show", "runs"}).status, kDone) << "a copy beside the runs is no failure";
}

// A trend of one run has nothing to draw over time: it is said, with no file.
TEST(Outputs, ATrendOfOneRunIsRefused) {
  TempFolder folder;
  fs::create_directory("runs");
  fs::copy_file(kRun, "runs/" + resultsName(1));
  const ToolRun run = reportTool({"trend", "runs", "-o", "trend.svg"});
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_NE(run.err.find("a trend needs two runs whose file names tell when they started; there "
                         "is 1"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists("trend.svg"));
}

// A page of many runs opens on a line that sums them up and their charts,
// and gives its own section only to the last ones.
TEST(Outputs, APageOfManyRunsStaysBounded) {
  TempFolder folder;
  fs::create_directory("runs");
  for (int second = 0; second < 60; ++second) {
    char name[128];
    std::snprintf(name, sizeof name,
                  "runs/results_drives_windows_clusters @ node07 @ local date 2026.12.13 time "
                  "10.%02d.%02d.txt",
                  second / 60, second % 60);
    fs::copy_file(std::string(QUELVARIC_FIXTURES) + "/two-workers.txt", name);
  }
  const ToolRun run = reportTool({"html", "runs", "-o", "page.html"});
  ASSERT_EQ(run.status, kDone) << run.err;
  const std::string page = readFile("page.html");
  std::size_t sections = 0;
  for (std::size_t at = 0; (at = page.find("<h2>Run ", at)) != std::string::npos; ++at) {
    ++sections;
  }
  EXPECT_EQ(sections, 24u);
  EXPECT_NE(page.find("<h2>Run 60: "), std::string::npos) << "the last runs have theirs";
  EXPECT_NE(page.find("<details><summary>60 runs, 0 cut short, 0 failed measurements"),
            std::string::npos);
  EXPECT_NE(page.find("The last 48 of the 60 runs"), std::string::npos);
  EXPECT_LT(page.size(), 4u << 20);
}

// The machine formats' shape, held against golden files with every number
// a placeholder (so that only a change of shape or of a text fails) and
// against the JSON schemas in docs/. QUELVARIC_UPDATE_GOLDEN=1
// writes the golden files anew.
nlohmann::ordered_json masked(nlohmann::ordered_json value, const std::string& key = "") {
  if (value.is_number_float() || value.is_number_integer() || value.is_number_unsigned()) {
    return key == "format_version" ? value : nlohmann::ordered_json("{number}");
  }
  if (key == "file") return "{file}";
  if (key == "tool_version") return "{version}";
  if (value.is_object()) {
    for (auto& [name, member] : value.items()) member = masked(member, name);
  } else if (value.is_array()) {
    for (auto& element : value) element = masked(element);
  }
  return value;
}

void expectGolden(const std::string& output, const std::string& golden) {
  const std::string path = std::string(QUELVARIC_GOLDEN) + "/" + golden;
  const std::string shape = masked(nlohmann::ordered_json::parse(output)).dump(2) + "\n";
  if (std::getenv("QUELVARIC_UPDATE_GOLDEN") != nullptr) writeFile(path, shape);
  EXPECT_EQ(shape, readFile(path)) << golden << " (QUELVARIC_UPDATE_GOLDEN=1 renews it)";
}

TEST(MachineFormats, KeepTheirShapeAndSchema) {
  TempFolder folder;
  const std::string fixtures = QUELVARIC_FIXTURES;
  const ToolRun shown = reportTool({"show", "--json", fixtures + "/three-workers.txt",
                                    fixtures + "/failed-worker.txt", fixtures + "/one-process.txt",
                                    fixtures + "/cut-short.txt"});
  ASSERT_EQ(shown.status, kBadInput) << "the file cut short is shown as far as it goes";
  expectGolden(shown.out, "show.json");
  expectSchema(shown.out, "results.schema.json");
  EXPECT_NE(shown.out.find("\"megabytes_per_second\": 2.44899,\n"), std::string::npos)
      << "numbers in their shortest form";

  const ToolRun one = reportTool({"show", "--json", fixtures + "/one-process.txt"});
  EXPECT_EQ(nlohmann::json::parse(one.out)["runs"].size(), 1u) << "one run: the same shape";

  for (const auto& [arguments, golden] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"compare", "--json", fixtures + "/three-workers.txt", fixtures + "/two-workers.txt"},
            "compare-pair.json"},
           {{"compare", "--json", fixtures + "/three-workers.txt", fixtures + "/failed-worker.txt",
             "--", fixtures + "/two-workers.txt", fixtures + "/one-process.txt"},
            "compare-sets.json"}}) {
    SCOPED_TRACE(golden);
    const ToolRun compared = reportTool(arguments);
    ASSERT_EQ(compared.status, kDone) << compared.err;
    expectGolden(compared.out, golden);
    expectSchema(compared.out, "comparison.schema.json");
  }
}

// Markdown for tickets and wikis: held whole against golden files, and
// every table's rows as wide as its head, so that it renders as a table.
TEST(Markdown, TablesOfShowAndCompareKeepTheirText) {
  const std::string fixtures = QUELVARIC_FIXTURES;
  for (const auto& [arguments, golden] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"show", "--format", "markdown", fixtures + "/three-workers.txt",
             fixtures + "/failed-worker.txt"},
            "show.md"},
           {{"compare", "--format", "markdown", fixtures + "/three-workers.txt",
             fixtures + "/two-workers.txt"},
            "compare-pair.md"},
           {{"compare", "--format", "markdown", fixtures + "/three-workers.txt",
             fixtures + "/failed-worker.txt", "--", fixtures + "/two-workers.txt",
             fixtures + "/one-process.txt"},
            "compare-sets.md"}}) {
    SCOPED_TRACE(golden);
    const ToolRun written = reportTool(arguments);
    ASSERT_EQ(written.status, kDone) << written.err;
    // The fixtures' folder differs from one checkout to another.
    std::string text = written.out;
    for (auto at = text.find(fixtures + "/"); at != std::string::npos;
         at = text.find(fixtures + "/", at)) {
      text.erase(at, fixtures.size() + 1);
    }
    const std::string path = std::string(QUELVARIC_GOLDEN) + "/" + golden;
    if (std::getenv("QUELVARIC_UPDATE_GOLDEN") != nullptr) writeFile(path, text);
    EXPECT_EQ(text, readFile(path)) << golden << " (QUELVARIC_UPDATE_GOLDEN=1 renews it)";
    std::size_t headCells = 0;
    for (const std::string& line : testing::splitLines(text)) {
      if (line.empty() || line[0] != '|') {
        headCells = 0;
        continue;
      }
      // Cells between unescaped bars.
      std::size_t cells = 0;
      for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '|' && line[i - 1] != '\\') ++cells;
      }
      if (headCells == 0) headCells = cells;
      EXPECT_EQ(cells, headCells) << line;
    }
  }
}

}  // namespace
}  // namespace quelvaric::tool

namespace quelvaric::testing {
namespace {

// Crafted results files cost memory in proportion to their size, never a
// string per byte: a warning line of 16 MiB, and 100,000 warning lines.
// The tool's peak, as the system counts its children's, stays within a few
// times the input and what the tool needs to start.
TEST(CraftedFiles, CostMemoryInProportionToTheirSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine outweigh the tool's own; "
                  "the plain builds measure it";
#endif
  TempFolder folder;
  const std::string run = readFile(std::string(QUELVARIC_FIXTURES) + "/two-workers.txt");
  writeFile("long.txt", run + "Warning: " + std::string(16 << 20, 'x') + "\n");
  std::string many = run;
  for (int i = 0; i < 100000; ++i) {
    many +=
        "Warning: Thread:1 @n1: LowWrite phase: data64-windows-1 @n1.tmp: Is a directory; its "
        "figures do not describe completed file operations\n";
  }
  writeFile("many.txt", many);
  namespace fs = std::filesystem;
  const double input =
      static_cast<double>(std::max(fs::file_size("long.txt"), fs::file_size("many.txt")));
  for (const char* arguments : {"show long.txt", "compare long.txt many.txt",
                                "compare many.txt many.txt", "show --json many.txt"}) {
    SCOPED_TRACE(arguments);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string command = std::string("exec \"") + QUELVARIC_REPORT_PROGRAM + "\" " +
                                  arguments + " >/dev/null 2>&1";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024;  // kilobytes
    EXPECT_LT(peak, 8 * input + (64 << 20))
        << peak / (1 << 20) << " MiB for " << input / (1 << 20) << " MiB";
  }
}

}  // namespace
}  // namespace quelvaric::testing
