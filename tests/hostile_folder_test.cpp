// The single-node suite in folders where something else already stands
// under the names it uses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/run_context.h"
#include "passes/file_work.h"
#include "single/character.h"
#include "single/handling.h"
#include "test_support.h"

namespace quelvaric {
namespace {

namespace fs = std::filesystem;
using testing::CapturedChannels;

constexpr Workload kSmall{16, 1024, 512};

void runSingleNodeSuite(CapturedChannels& captured) {
  testing::SingleNodeFixture single(captured.channels, kSmall);
  runSingleNodeTests(single.suite);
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
    // The write and handling tests fail on it; the read passes say what
    // stands there, and no size: a directory can report an end at 2^63 - 1.
    const char* reason = i < 3 ? "Is a directory"
                               : "(a directory stands under this name, where the write pass left "
                                 "no file); its figures";
    EXPECT_NE(warnings[i].find(reason), std::string::npos) << warnings[i];
  }
  EXPECT_EQ(fs::file_size(kSingleCopyFile), 0u) << "the copy of nothing is created empty";
}

// A FIFO planted under a handling test's name while it runs, as docs/figures.md
// describes it: never waited for; the stream test's create fails on it and
// is counted, the opens for reading and for reading and writing succeed as
// on a file, and the iteration's delete removes it.
TEST(HostileFolder, AFifoUnderAHandlingNameIsNeverWaitedForAndRemoved) {
  testing::TempFolder folder;
  const char* const name = "handled.tmp";
  ASSERT_EQ(mkfifo(name, 0600), 0);
  FileWriteStream out;
  FileReadStream in;
  FileFailures streamFailures;
  streamHandlingIteration(out, in, name, streamFailures);
  EXPECT_EQ(streamFailures.creates, 1);
  EXPECT_EQ(streamFailures.opens, 0);
  EXPECT_EQ(streamFailures.deletes, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(name)));

  ASSERT_EQ(mkfifo(name, 0600), 0);
  int descriptor = -1;
  FileFailures descriptorFailures;
  descriptorHandlingIteration(descriptor, name, descriptorFailures);
  EXPECT_NE(descriptor, -1);
  EXPECT_FALSE(descriptorFailures.any());
  EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
}

// A file renamed over the data file between its write pass and a read
// pass: a sparse file of 64 GiB, which a pass that reads to the end would
// take hours over, and a block pass would try to load whole.
TEST(HostileFolder, ReadPassesReadOnlyTheFileTheirWritePassLeft) {
  constexpr std::uintmax_t kHuge = std::uintmax_t{64} << 30;
  const std::string another =
      "another file of 68719476736 bytes stands under this name in place "
      "of the one the write pass left (1024 bytes)";
  const auto swapInHugeFile = [&] {
    { std::ofstream planted("planted"); }
    fs::resize_file("planted", kHuge);
    fs::rename("planted", kSingleDataFile);
  };
  const auto started = std::chrono::steady_clock::now();
  {
    SCOPED_TRACE("before the character read");
    testing::TempFolder folder;
    CapturedChannels captured;
    testing::SingleNodeFixture single(captured.channels, kSmall);
    characterWritePass(single.suite);
    swapInHugeFile();
    const auto before = testing::systemCallCounts();
    characterReadPass(single.suite);
    const auto after = testing::systemCallCounts();
    // The first pass stops after 1024 + 1 characters; the second reads 512.
    EXPECT_LE(after.reads - before.reads, 1025 + 512 + 16);
    testing::expectLines(captured.warnings.str(),
                         {"quelvaric: warning: character read pass: data64-windows-single.tmp: (" +
                          another + "); its figures do not describe completed file operations"});
    EXPECT_EQ(fs::file_size(kSingleDataFile), kHuge);
  }
  {
    SCOPED_TRACE("before the block read");
    testing::TempFolder folder;
    CapturedChannels captured;
    testing::SingleNodeFixture single(captured.channels, kSmall);
    testing::runSingleNodeCounting(single.suite, Counted::Characters);
    swapInHugeFile();
    testing::runSingleNodeCounting(single.suite, Counted::Bytes);
    EXPECT_EQ(single.block, nullptr) << "nothing of the planted file was loaded";
    EXPECT_EQ(fs::file_size(kSingleCopyFile), 0u);
    testing::expectLines(
        captured.warnings.str(),
        {"quelvaric: warning: block read pass: data64-windows-single.tmp: (" + another +
             "); its figures do not describe completed file operations",
         "quelvaric: warning: block write pass: data64-windows-single: (nothing was "
         "written: the block read before it brought no data); its figures do not "
         "describe completed file operations"});
  }
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            30.0);
}

// A file swapped in after the look before the pass, inside its timed
// stretch: the passes hold its length against the written one.
TEST(HostileFolder, ReadPassesStopAtTheWrittenLengthInsideTheirStretch) {
  testing::TempFolder folder;
  testing::writeFile("data", std::string(1000, '\x0B'));
  ReadFileCheck check;
  check.written.exists = true;
  check.written.size = 100;

  FileReadStream in;
  in.open("data");
  std::ostringstream console;
  const auto before = testing::systemCallCounts();
  readCharacterPasses(in, true, console, 50, check, testing::quietProgress().done());
  const auto after = testing::systemCallCounts();
  EXPECT_TRUE(check.overran);
  EXPECT_LE(after.reads - before.reads, 101 + 50 + 4) << "101 reads of the first pass, 50 more";
  EXPECT_GE(after.reads - before.reads, 101 + 50);

  std::ostringstream warnings;
  warnIfReadPassFailed(warnings, "character read pass", "data", {true, 0}, in, check);
  EXPECT_EQ(warnings.str(),
            "quelvaric: warning: character read pass: data: (the file under this name holds more "
            "than the 100 bytes the write pass left; the pass read no further); its figures do "
            "not describe completed file operations\n");

  ReadFileCheck blockCheck;
  blockCheck.written = check.written;
  FileReadStream blockIn;
  blockIn.open("data");
  std::unique_ptr<char[]> block;
  EXPECT_EQ(readBlockPasses(blockIn, block, 2, blockCheck, testing::quietProgress().done()), 0);
  EXPECT_EQ(blockCheck.foundLength, 1000);
  EXPECT_EQ(block, nullptr);
  warnings.str("");
  warnIfReadPassFailed(warnings, "block read pass", "data", {true, 0}, blockIn, blockCheck);
  EXPECT_EQ(warnings.str(),
            "quelvaric: warning: block read pass: data: (the file under this name has 1000 bytes, "
            "not the 100 the write pass left; nothing of it was read); its figures do not "
            "describe completed file operations\n");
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
      testing::SingleNodeFixture single(captured.channels, kLong);
      streamHandlingTest(single.suite);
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
