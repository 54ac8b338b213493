// The single-node suite in folders where something else already stands
// under the names it uses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/run_context.h"
#include "passes/file_work.h"
#include "single/block_test.h"
#include "single/character_test.h"
#include "single/handling_test.h"
#include "test_support.h"

namespace quelvaric {
namespace {

namespace fs = std::filesystem;
using testing::CapturedChannels;

constexpr Workload kSmall{16, 1024, 512};

void runSingleNodeSuite(CapturedChannels& captured) {
  SingleNodeStreams streams;
  SingleNodeRates rates;
  std::unique_ptr<char[]> block;
  streamHandlingTest(captured.channels, kSmall, streams, rates);
  descriptorHandlingTest(captured.channels, kSmall, rates);
  characterTest(captured.channels, kSmall, streams, rates);
  blockTest(captured.channels, streams, rates, block);
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(HostileFolder, PlantedLinksAreRemovedAndTheirTargetsKept) {
  testing::TempFolder outside;
  testing::writeFile(outside.path() / "precious", "keep me");
  testing::TempFolder folder;
  fs::create_symlink(outside.path() / "precious", kSingleDataFile);
  fs::create_symlink(outside.path() / "not-there", kSingleCopyFile);

  CapturedChannels captured;
  runSingleNodeSuite(captured);

  EXPECT_EQ(testing::readFile(outside.path() / "precious"), "keep me");
  EXPECT_FALSE(fs::exists(outside.path() / "not-there")) << "a dangling link's target was created";
  for (const char* name : {kSingleDataFile, kSingleCopyFile}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
    EXPECT_EQ(fs::file_size(name), 1024u) << name;
  }
  const std::string warnings = captured.warnings.str();
  EXPECT_EQ(countOf(warnings, "quelvaric: warning: "), 2u) << warnings;
  EXPECT_EQ(countOf(warnings, "a symbolic link stood under this name"), 2u) << warnings;
}

TEST(HostileFolder, AHardLinkedFileKeepsItsDataUnderItsOtherNames) {
  testing::TempFolder outside;
  testing::writeFile(outside.path() / "precious", "keep me");
  testing::TempFolder folder;
  fs::create_hard_link(outside.path() / "precious", kSingleDataFile);

  CapturedChannels captured;
  runSingleNodeSuite(captured);

  EXPECT_EQ(testing::readFile(outside.path() / "precious"), "keep me");
  EXPECT_EQ(fs::hard_link_count(outside.path() / "precious"), 1u);
  EXPECT_EQ(fs::file_size(kSingleDataFile), 1024u);
  EXPECT_EQ(countOf(captured.warnings.str(),
                    "a hard link of a file with other names stood under this name"),
            1u)
      << captured.warnings.str();
}

TEST(HostileFolder, SpecialFilesUnderTheNamesDoNotHoldTheRunUp) {
  testing::TempFolder folder;
  ASSERT_EQ(mkfifo(kSingleCopyFile, 0600), 0);
  ASSERT_EQ(mkfifo(kSingleDataFile, 0600), 0);
  CapturedChannels captured;
  runSingleNodeSuite(captured);  // opening a FIFO would wait for its other end
  EXPECT_TRUE(fs::is_regular_file(kSingleCopyFile));
  EXPECT_EQ(countOf(captured.warnings.str(), "a FIFO stood under this name"), 2u)
      << captured.warnings.str();
}

TEST(HostileFolder, ADirectoryUnderTheDataFileNameStaysAndEveryTestWarns) {
  testing::TempFolder folder;
  fs::create_directory(kSingleDataFile);
  CapturedChannels captured;
  runSingleNodeSuite(captured);

  EXPECT_TRUE(fs::is_directory(kSingleDataFile)) << "nothing may delete a directory";
  const auto warnings = testing::splitLines(captured.warnings.str());
  const char* const measurements[] = {"Lower file-handling test", "Higher file-handling test",
                                      "character write pass", "character read pass",
                                      "block read pass"};
  // And the block write pass, whose block is empty.
  ASSERT_EQ(warnings.size(), std::size(measurements) + 1) << captured.warnings.str();
  EXPECT_EQ(warnings.back().rfind(std::string("quelvaric: warning: block write pass: ") +
                                      kSingleCopyFile + ": (nothing was written",
                                  0),
            0u)
      << warnings.back();
  for (std::size_t i = 0; i < std::size(measurements); ++i) {
    const std::string start =
        std::string("quelvaric: warning: ") + measurements[i] + ": " + kSingleDataFile + ": ";
    EXPECT_EQ(warnings[i].rfind(start, 0), 0u) << warnings[i];
    // The block read's reason depends on the file system: the length a
    // directory reports can be too large to allocate, or short of a read.
    if (i < 4) {
      EXPECT_NE(warnings[i].find("Is a directory"), std::string::npos) << warnings[i];
    }
  }
  EXPECT_EQ(fs::file_size(kSingleCopyFile), 0u) << "the copy of nothing is created empty";
}

// A neighbour who keeps planting a symbolic link to a file outside the
// folder, or a FIFO, under the name that a stream handling loop reopens.
class Planter {
 public:
  Planter(const char* name, const fs::path& decoy, bool fifo)
      : thread_([this, name, decoy, fifo] {
          while (!stop_) {
            unlink(name);
            if (fifo) {
              mkfifo(name, 0666);
            } else {
              symlink(decoy.c_str(), name);
            }
          }
        }) {}
  ~Planter() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HostileFolder, LinksAndFifosPlantedDuringTheStreamLoopAreNeverFollowed) {
  testing::TempFolder outside;
  const fs::path decoy = outside.path() / "precious";
  testing::writeFile(decoy, "keep me");
  testing::TempFolder folder;
  constexpr Workload kLong{20000, 16, 8};
  // The single-node test, and the loop that a worker's phase runs on its own
  // file name.
  const char* const workerName = "data64-windows-1 @node.tmp";
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "symbolic link");
    CapturedChannels captured;
    Planter planter(kSingleDataFile, decoy, fifo);
    Planter workerPlanter(workerName, decoy, fifo);
    auto loops = std::async(std::launch::async, [&] {
      SingleNodeStreams streams;
      SingleNodeRates rates;
      streamHandlingTest(captured.channels, kLong, streams, rates);
      FileWriteStream out;
      FileReadStream in;
      FileFailures failures;
      for (int i = 0; i < 20000; ++i) streamHandlingIteration(out, in, workerName, failures);
      return failures.creates;
    });
    const bool ended = loops.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    planter.stop();
    workerPlanter.stop();
    ASSERT_TRUE(ended) << "an open waited for a FIFO's other end";
    EXPECT_GT(loops.get(), 0) << "the planter never got in; the test proves nothing";
    EXPECT_EQ(testing::readFile(decoy), "keep me");
    EXPECT_NE(captured.warnings.str().find("quelvaric: warning: Lower file-handling test: "
                                           "data64-windows-single.tmp: "),
              std::string::npos)
        << captured.warnings.str();
    unlink(kSingleDataFile);
    unlink(workerName);
  }
}

// A line break or another control character in a host name (Linux allows
// them) would break the lines of the results file: it becomes "?" in report
// lines and file names. Separators become "_" in file names only.
TEST(HostNames, ControlCharactersAndSeparatorsAreReplacedWhereTheyWouldDoHarm) {
  const struct {
    const char* reported;
    const char* inLines;
    const char* inFileNames;
  } cases[] = {{"node07", "node07", "node07"},
               {"rack/7\\b", "rack/7\\b", "rack_7_b"},
               {"/", "/", "_"},
               {"", "", ""},
               {"two\nlines", "two?lines", "two?lines"},
               {"tab\there\x7f/", "tab?here?/", "tab?here?_"},
               {"n\xc3\xa4me", "n\xc3\xa4me", "n\xc3\xa4me"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    RunContext context;
    context.setProcessorName(c.reported, static_cast<int>(std::strlen(c.reported)));
    EXPECT_EQ(context.hostName(), c.inLines);
    EXPECT_STREQ(context.fileHostName(), c.inFileNames);
  }
}

}  // namespace
}  // namespace quelvaric
