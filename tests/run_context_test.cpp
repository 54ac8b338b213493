// The run's context file: written by the program's side, read back by
// quelvaric-report, refused when it is cut, hostile or another run's, and
// shown, exported and compared.
#include "tool/results/run_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "format/results_format.h"
#include "platform/system_facts.h"
#include "report/context_file.h"
#include "report_tool_support.h"
#include "test_support.h"

namespace quelvaric::tool {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::reportTool;
using testing::TempFolder;
using testing::ToolRun;
using testing::writeFile;

// The name must end in ".txt", since contextNameFor turns that ending into ".context.json" and
// gives an empty name otherwise.
const std::string kResultsName =
    "results_drives_windows_clusters @ n1 @ local date 2026.12.01 time 10.00.00.txt";

// Every process gets the same system text, the same processor and a folder of 1 << 30 bytes
// (1073741824); only the host, the file system and the mount source vary.
platform::ProcessFacts facts(const std::string& host, const std::string& fileSystem,
                             const std::string& source) {
  return {host,
          "Linux 6.1.0 x86_64",
          "Test CPU",
          {"/srv/share", fileSystem, source, "/srv/share", "rw,relatime", "rw", 1 << 30, 1 << 20}};
}

// Four processes: rank 0 and 1 on n1, 2 and 3 on n2, all on one share.
quelvaric::RunContextRecord record(const std::string& fileSystem = "fuse.glusterfs",
                                   const std::string& source = "n1:/vol") {
  quelvaric::RunContextRecord written;
  written.programVersion = "0.9.0";
  // The MPI text holds tabs and line breaks; these are allowed here, while the same characters are
  // refused in other fields.
  written.mpiLibrary = "MPICH Version:\t4.0.2\nMPICH Device:\tch4:ucx\n";
  written.resultsFile = kResultsName;
  written.started = "2026-12-01T10:00:00+01:00";
  written.ended = "2026-12-01T10:01:00+01:00";
  // Four ranks on two hosts, two each, so the most processes on one host is 2.
  written.processes = {facts("n1", fileSystem, source), facts("n1", fileSystem, source),
                       facts("n2", fileSystem, source), facts("n2", fileSystem, source)};
  return written;
}

TEST(ContextFiles, ReadBackWhatTheProgramWrote) {
  quelvaric::RunContextRecord written = record();
  // What a system may put in a folder's name: a line break, a byte of
  // another encoding.
  written.processes[3].folder.path = "/srv/odd\nname\xff";
  // The context is checked against the results file it must belong to and against that run's
  // process count.
  const ReadContext read = readRunContext(quelvaric::contextJson(written), kResultsName, 4);
  ASSERT_TRUE(read.record) << read.refusal;
  const RecordedContext& context = *read.record;
  // The library name is the first line of the MPI text, with its tab turned into a space.
  EXPECT_EQ(context.mpiLibraryName(), "MPICH Version: 4.0.2");
  EXPECT_EQ(context.hosts.size(), 2u);
  // Folders are shared between ranks: three ranks have /srv/share and rank 3 has the odd path,
  // which gives two folders.
  EXPECT_EQ(context.folders.size(), 2u);
  EXPECT_EQ(context.ranks.size(), 4u);
  EXPECT_EQ(context.hostOf(2).name, "n2");
  EXPECT_EQ(context.mostProcessesPerHost(), 2);
  EXPECT_EQ(context.coordinatorFolder().fileSystem, "fuse.glusterfs");
  EXPECT_EQ(context.coordinatorFolder().totalBytes, 1 << 30);
  EXPECT_EQ(context.folders[context.ranks[3].folder].path, "/srv/odd?name\xef\xbf\xbd");
  EXPECT_EQ(
      quelvaric::contextNameFor(kResultsName),
      "results_drives_windows_clusters @ n1 @ local date 2026.12.01 time 10.00.00.context.json");
  EXPECT_EQ(quelvaric::contextNameFor("runs/" + kResultsName),
            "runs/" + quelvaric::contextNameFor(kResultsName));
  // A name not ending in ".txt", or one with nothing before it, has no context name.
  EXPECT_EQ(quelvaric::contextNameFor("runs/copy.txt.bak"), "");
  EXPECT_EQ(quelvaric::contextNameFor(".txt"), "");
}

// host:path gives the host, user@host:path gives the part after "@", and //host/share gives the
// host; a device path, "tmpfs" and a drive letter give no server.
TEST(ContextFiles, ServersComeFromTheMountSource) {
  const struct {
    const char* source;
    const char* server;
  } cases[] = {{"/dev/sda1", ""},     {"fileserver:/export/home", "fileserver"},
               {"me@n7:/data", "n7"}, {"//winserver/share", "winserver"},
               {"n1:/vol", "n1"},     {"tmpfs", ""},
               {"C:\\", ""}};
  for (const auto& c : cases) {
    ContextFolder folder;
    folder.mountSource = c.source;
    EXPECT_EQ(folder.server(), c.server) << c.source;
  }
}

TEST(ContextFiles, ACutHostileOrForeignFileIsRefusedWithItsReason) {
  // Each case copies the valid document and changes one field, so a refusal can only come from
  // that field.
  const nlohmann::json good = nlohmann::json::parse(quelvaric::contextJson(record()));
  const auto changed = [&](auto&& change) {
    nlohmann::json document = good;
    change(document);
    return document.dump();
  };
  // Dumped from the parsed document, so the cut case halves the same JSON that the other cases
  // change.
  const std::string text = good.dump();
  const struct {
    const char* what;
    std::string text;
    int processes;
    const char* refusal;
  } cases[] = {
      {"cut", text.substr(0, text.size() / 2), 4, "is not whole JSON"},
      {"not JSON",
       std::string("\x7f"
                   "ELF\x02\x01",
                   6),
       4, "is not whole JSON"},
      {"another form", changed([](auto& d) { d["format_version"] = 2; }), 4,
       "has a form this version does not read"},
      {"another kind of file", changed([](auto& d) { d["format"] = "x"; }), 4,
       "is not a quelvaric context file"},
      {"escape sequence", changed([](auto& d) { d["hosts"][0]["name"] = "n1\x1b[2J"; }), 4,
       "\"name\" holds control characters"},
      {"line break outside the MPI text",
       changed([](auto& d) { d["folders"][0]["mount_options"] = "rw\nro"; }), 4,
       "\"mount_options\" holds control characters"},
      {"huge field", changed([](auto& d) { d["folders"][0]["path"] = std::string(5000, 'a'); }), 4,
       "\"path\" is longer than 4096 bytes"},
      {"another results file", changed([](auto& d) { d["results_file"] = "other.txt"; }), 4,
       "belongs to another run"},
      {"another job size", text, 8, "belongs to another run (4 processes"},
      {"a rank on no host", changed([](auto& d) { d["ranks"][1]["host"] = 9; }), 4,
       "names none of the hosts"},
      {"a count that lies", changed([](auto& d) { d["processes"] = 3; }), 4,
       "\"processes\" does not count its ranks"},
      {"a size of text", changed([](auto& d) { d["folders"][0]["free_bytes"] = "lots"; }), 4,
       "\"free_bytes\" is not a size in bytes"},
      {"a missing field", changed([](auto& d) { d.erase("mpi_library"); }), 4,
       "has no \"mpi_library\""},
  };
  // The 8-process case uses the unchanged text, so the refusal comes from the job size alone.
  for (const auto& c : cases) {
    const ReadContext read = readRunContext(c.text, kResultsName, c.processes);
    // Any refusal leaves no record, only its reason, which must contain the expected phrase.
    EXPECT_FALSE(read.record) << c.what;
    EXPECT_NE(read.refusal.find(c.refusal), std::string::npos) << c.what << ": " << read.refusal;
  }
}

// A real run's results file (four processes) with a context beside it.
void runWithContext(const fs::path& folder, const quelvaric::RunContextRecord& written) {
  // The context is written under the name contextNameFor gives, which is how the tool finds it
  // beside the results file.
  fs::create_directories(folder);
  fs::copy_file(std::string(QUELVARIC_FIXTURES) + "/three-workers.txt", folder / kResultsName);
  writeFile(folder / quelvaric::contextNameFor(kResultsName), quelvaric::contextJson(written));
}

TEST(ContextFiles, AreShownInEveryFormatAndARefusedOneLeavesTheRunReadable) {
  TempFolder temporary;
  runWithContext("run", record());
  const std::string results = "run/" + kResultsName;

  const ToolRun shown = reportTool({"show", results});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The line joins the program version and the library name taken from the first line of the MPI
  // text.
  EXPECT_NE(shown.out.find("Program: quelvaric 0.9.0, MPICH Version: 4.0.2"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("Processes: 4 on 2 hosts, at most 2 on one"), std::string::npos);
  EXPECT_NE(shown.out.find("Storage: /srv/share: fuse.glusterfs from n1:/vol on /srv/share"),
            std::string::npos);

  const std::string json = reportTool({"show", "--json", results}).out;
  // The JSON output must match the results schema before single fields are read.
  testing::expectSchema(json, "results.schema.json");
  const nlohmann::json document = nlohmann::json::parse(json);
  const nlohmann::json& context = document["runs"][0]["context"];
  EXPECT_EQ(context["folders"][0]["file_system"], "fuse.glusterfs");
  EXPECT_EQ(context["folders"][0]["server"], "n1");
  EXPECT_EQ(context["ranks"].size(), 4u);

  const std::string csv = reportTool({"show", "--csv", results}).out;
  // The mount options hold a comma, so the CSV quotes that field.
  EXPECT_NE(csv.find(",fuse.glusterfs,n1:/vol,\"rw,relatime\",n1,MPICH Version: 4.0.2,2,3\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(reportTool({"show", "--format", "markdown", results}).out.find("- Storage: /srv/share"),
            std::string::npos);

  // Cut short: refused with its name and reason, the run read as without it.
  const std::string contextPath = "run/" + quelvaric::contextNameFor(kResultsName);
  // Keeping only 100 bytes leaves text that is not whole JSON.
  writeFile(contextPath, readFile(contextPath).substr(0, 100));
  const ToolRun cut = reportTool({"show", results});
  // A refused context is reported on standard error but is not a failure: the run is still shown,
  // without the storage line.
  EXPECT_EQ(cut.status, 0);
  EXPECT_NE(cut.err.find(contextPath + ": left out: is not whole JSON (cut short?); the run is "
                                       "read without it"),
            std::string::npos)
      << cut.err;
  EXPECT_EQ(cut.out.find("Storage:"), std::string::npos);
  EXPECT_NE(cut.out.find("Run of 4 processes"), std::string::npos);
  // A folder scan reads the context with its run and never as a run.
  const ToolRun scanned = reportTool({"show", "run"});
  // When a folder is scanned, the context file is not taken as a second run, so no copy warning
  // appears.
  EXPECT_EQ(scanned.err.find("a copy?"), std::string::npos) << scanned.err;
}

TEST(ContextFiles, ComparedSidesOnOtherStorageOrMpiAreWarned) {
  TempFolder temporary;
  // Side a is on ext4 from a device; side b is on the shared file system and uses another MPI
  // library.
  runWithContext("a", record("ext4", "/dev/sda1"));
  quelvaric::RunContextRecord other = record();
  other.mpiLibrary = "Open MPI v4.1.4, package: Debian";
  runWithContext("b", other);
  const nlohmann::json document =
      nlohmann::json::parse(reportTool({"compare", "--json", "a", "--", "b"}).out);
  // Dumping the warning list makes each expected warning a plain substring search.
  const std::string warnings = document["warnings"].dump();
  for (const char* warning :
       {"rank 0's file system differs: A ext4, B fuse.glusterfs: the figures are of different "
        "storage",
        "rank 0's mount differs: A /dev/sda1, B n1:/vol",
        "rank 0's file server differs: A (none), B n1",
        "the MPI library differs: A MPICH Version: 4.0.2, B Open MPI v4.1.4, package: Debian"}) {
    // A device source has no server, so side A is shown as "(none)".
    EXPECT_NE(warnings.find(warning), std::string::npos) << warning << "\n" << warnings;
  }
  // The mount options are equal on both sides, so no warning may name them.
  EXPECT_EQ(warnings.find("mount options differs"), std::string::npos);
  const ToolRun compared = reportTool({"compare", "a", "--", "b"});
  EXPECT_NE(compared.out.find("Warning: rank 0's file system differs: A ext4, B fuse.glusterfs"),
            std::string::npos)
      << compared.out;
  // Under a gate the set checks go to standard error too.
  const ToolRun gated = reportTool({"compare", "--fail-if", "slower", "a", "--", "b"});
  EXPECT_NE(gated.err.find("rank 0's file system differs"), std::string::npos) << gated.err;
  // Without a context on one side nothing is said of storage.
  fs::remove("b/" + quelvaric::contextNameFor(kResultsName));
  // Once one side has no context, no storage or library difference is reported at all.
  EXPECT_EQ(reportTool({"compare", "a", "--", "b"}).out.find("differs"), std::string::npos);
}

}  // namespace
}  // namespace quelvaric::tool
