/*
 * Runs the single-node measurements against small workloads and checks what they print, which
 * files they leave and how many calls they make. Each test builds a SingleNodeFixture over
 * captured console, results and warnings streams, runs every section that counts files, characters
 * or bytes, and then matches the printed lines against templates. Most tests run in a TempFolder,
 * and some run in a RemovedFolder where nothing can be created. A rate multiplied by its elapsed
 * time must give back the counted operations, which shows that the two printed figures agree.
 */
#include "single/single_node.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace quelvaric {
namespace {

namespace fs = std::filesystem;
using testing::CapturedChannels;
using testing::expectLines;
using testing::numbersIn;

// As the tests below use it, 64 is the file-handling iteration count, 4096 is the number of
// characters in the first write, and 2048 is the number in the second write.
constexpr Workload kSmall{64, 4096, 2048};

const std::vector<std::string> kLowerConsole = {"Power of Handling Files -- Lower", "",
                                                "The system spent: {N} Secs.",
                                                "The system could process {N} Files/sec.", ""};
const std::vector<std::string> kLowerResults = {"Power of Handling Files -- Lower", "",
                                                "The system spent: {N} Secs.",
                                                "The system could process  {N} Files/sec.", ""};
const std::vector<std::string> kHigherConsole = {"Power of Handling Files -- Hihger", "",
                                                 "The system spent: {N} Secs.",
                                                 "The system could process {N} Files/sec.", ""};
const std::vector<std::string> kHigherResults = {"Power of Handling Files -- Higher", "",
                                                 "The system spent: {N} Secs.",
                                                 "The system could process  {N} Files/sec.", ""};

// The fixture ends when this function returns, so its rates are copied out into the caller's
// object for the tests to inspect afterwards.
void runHandlingTests(CapturedChannels& captured, SingleNodeRates& rates) {
  testing::SingleNodeFixture single(captured.channels, kSmall);
  testing::runSingleNodeCounting(single.suite, Counted::Files);
  rates = single.rates;
}

// Takes first by value so the copy can be extended in place and returned. For example, two
// five-line sections give a ten-line list.
std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Both handling sections must print their figures and write no warnings. No data file may remain
// after they finish.
TEST(HandlingTests, PrintTheirFiguresAndLeaveNoFile) {
  testing::TempFolder folder;
  CapturedChannels captured;
  SingleNodeRates rates;
  runHandlingTests(captured, rates);

  expectLines(captured.console.str(), joined(kLowerConsole, kHigherConsole));
  expectLines(captured.results.str(), joined(kLowerResults, kHigherResults));
  EXPECT_EQ(captured.warnings.str(), "");
  EXPECT_FALSE(fs::exists(kSingleDataFile));

  const auto lines = testing::splitLines(captured.console.str());
  const double elapsed = numbersIn(lines[2], kLowerConsole[2]).at(0);
  const double rate = numbersIn(lines[3], kLowerConsole[3]).at(0);
  EXPECT_NEAR(rate * elapsed, 64.0, 64.0 * 1e-5) << "the rate is the iteration count per second";
  EXPECT_GT(rates[Measurement::StreamHandling], 0.0);
  EXPECT_GT(rates[Measurement::DescriptorHandling], 0.0);
}

// A file is already present under the data file's name before the run starts.
TEST(HandlingTests, TruncateAndRemoveAnExistingDataFile) {
  testing::TempFolder folder;
  testing::writeFile(kSingleDataFile, "left over from an earlier run");
  // An open descriptor keeps the old file in sight after its name is gone.
  const int leftOver = open(kSingleDataFile, O_RDONLY);
  // Without this descriptor the test could not observe what happened to the old file once its name
  // is removed.
  ASSERT_NE(leftOver, -1);
  CapturedChannels captured;
  SingleNodeRates rates;
  runHandlingTests(captured, rates);
  EXPECT_FALSE(fs::exists(kSingleDataFile));
  struct stat status;
  // A size of 0 on the old descriptor shows the run truncated that same file in place rather than
  // replacing it with another.
  ASSERT_EQ(fstat(leftOver, &status), 0);
  close(leftOver);
  EXPECT_EQ(status.st_size, 0) << "the first iteration truncates the file";
}

// With no working folder, every create, open and delete fails. The timings still run all 64
// iterations, so the rates stay positive. Each section warns once with its own failure counts, and
// the higher section reports no failed opens.
TEST(HandlingTests, RunEveryIterationAndWarnWhereNothingCanBeCreated) {
  testing::RemovedFolder folder;
  CapturedChannels captured;
  SingleNodeRates rates;
  runHandlingTests(captured, rates);

  expectLines(captured.console.str(), joined(kLowerConsole, kHigherConsole));
  expectLines(captured.results.str(), joined(kLowerResults, kHigherResults));
  expectLines(captured.warnings.str(),
              {"quelvaric: warning: Lower file-handling test: data64-windows-single.tmp: No such "
               "file or directory (64 of 64 creates failed, 64 of 64 opens failed, 64 of 64 "
               "deletes failed); its figures do not describe completed file operations",
               "quelvaric: warning: Higher file-handling test: data64-windows-single.tmp: No such "
               "file or directory (64 of 64 creates failed, 64 of 64 deletes failed); its figures "
               "do not describe completed file operations"});
  EXPECT_GT(rates[Measurement::StreamHandling], 0.0);
  EXPECT_GT(rates[Measurement::DescriptorHandling], 0.0);
}

// The write pass's three figure lines come before the read pass's three.
const std::vector<std::string> kCharacterLines = {"Low writing and reading speeds:",
                                                  "",
                                                  "The system spent: {N} Secs. to Write.",
                                                  "It was: {N} Millions Accesses/sec.",
                                                  "Conventionally, it was: {N} MB/sec.",
                                                  "The system spent: {N} Secs. to Read:",
                                                  "It was: {N} Millions Accesses/sec.",
                                                  "Conventionally, it was: {N} MB/sec.",
                                                  ""};

// The printed elapsed time times the printed rate gives the counted accesses.
void expectAccessesPerPass(const std::string& text, double accesses) {
  const auto lines = testing::splitLines(text);
  ASSERT_GE(lines.size(), 7u);
  // Indices 2 and 5 are the write pass's and read pass's "spent" lines, and each is followed by
  // its millions-per-second line.
  for (std::size_t first : {2, 5}) {
    const double elapsed = numbersIn(lines[first], kCharacterLines[first]).at(0);
    const double millions = numbersIn(lines[first + 1], kCharacterLines[first + 1]).at(0);
    EXPECT_NEAR(millions * 1e6 * elapsed, accesses, accesses * 2e-5) << lines[first];
  }
}

// Takes system-call counts before and after the run so that the calls for single characters can be
// counted.
TEST(CharacterTest, WritesTheDataFileAndReadsItBackOneCallPerCharacter) {
  testing::TempFolder folder;
  CapturedChannels captured;
  testing::SingleNodeFixture single(captured.channels, kSmall);
  const auto before = testing::systemCallCounts();
  testing::runSingleNodeCounting(single.suite, Counted::Characters);
  const auto after = testing::systemCallCounts();

  EXPECT_EQ(testing::readFile(kSingleDataFile), std::string(4096, '\x0B'))
      << "the second run overwrites the second half without extending the file";
  EXPECT_TRUE(single.streams.singleCharacterOut.is_open()) << "the block test still needs it open";
  EXPECT_FALSE(single.streams.singleCharacterIn.is_open());

  // 4096 + 2048 flushed puts; 4096 reads, one that meets the end, 2048 more.
  const std::int64_t writes = after.writes - before.writes;
  const std::int64_t reads = after.reads - before.reads;
  // The upper bounds leave room for 16 other read or write calls that this process may make
  // between the two snapshots.
  EXPECT_GE(writes, 6144);
  EXPECT_LE(writes, 6144 + 16);
  EXPECT_GE(reads, 6145);
  EXPECT_LE(reads, 6145 + 16);

  expectLines(captured.console.str(), kCharacterLines);
  expectLines(captured.results.str(), kCharacterLines);
  EXPECT_EQ(captured.warnings.str(), "");
  // 4096 + 2048 = 6144 accesses in each pass.
  expectAccessesPerPass(captured.console.str(), 6144);
}

// Without a folder, the console gains "Unable to open file" just before the read pass's figures,
// at index 5. The results file does not.
TEST(CharacterTest, ReadPassWithoutADataFileSaysSoOnTheConsoleOnly) {
  testing::RemovedFolder folder;
  CapturedChannels captured;
  testing::SingleNodeFixture single(captured.channels, kSmall);
  testing::runSingleNodeCounting(single.suite, Counted::Characters);

  std::vector<std::string> console = kCharacterLines;
  console.insert(console.begin() + 5, "Unable to open file");
  expectLines(captured.console.str(), console);
  expectLines(captured.results.str(), kCharacterLines);
  expectLines(captured.warnings.str(),
              {"quelvaric: warning: character write pass: data64-windows-single.tmp: No such file "
               "or directory (the file could not be opened); its figures do not describe "
               "completed file operations",
               "quelvaric: warning: character read pass: data64-windows-single.tmp: No such file "
               "or directory (the file could not be opened); its figures do not describe "
               "completed file operations"});
  // The results still count 6144 accesses per pass even though no file could be opened.
  expectAccessesPerPass(captured.results.str(), 6144);
}

// Unlike the character lines, the read pass comes before the write pass here, and the section ends
// with two blank lines.
const std::vector<std::string> kBlockLines = {"High writing and reading speeds:",
                                              "",
                                              "The system spent: {N} Secs. to Read:",
                                              "It was: {N} Millions Accesses/sec.",
                                              "Conventionally, it was: {N} MB/sec.",
                                              "The system spent: {N} Secs. to Write.",
                                              "It was: {N} Millions Accesses/sec.",
                                              "Conventionally, it was: {N} MB/sec.",
                                              "",
                                              ""};

// Byte i is i * 7 + 3 reduced to a char, for example 3, 10, 17, and so on. This makes neighbouring
// bytes differ, so a copy of the wrong range shows up.
std::string patternedBytes(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

// The second read puts the second half at the start of the block, and the
// second write puts the block's start at the middle of the copy. With the
// uniform data file the program writes the copy equals it; patterned bytes
// show that each request covers the right range.
std::string expectedCopy(const std::string& data) {
  // For 1001 bytes, half is 500, and the copy is bytes 500–999 twice followed by byte 1000, which
  // is 1001 bytes in all. An empty input gives an empty copy.
  const std::size_t half = data.size() / 2;
  return data.substr(half, half) + data.substr(half, half) + data.substr(2 * half);
}

TEST(BlockTest, CopiesTheDataFileWithTwoRequestsPerPass) {
  const struct {
    const char* name;
    bool dataFileExists;
    std::string data;
  } cases[] = {
      {"uniform, odd length", true, std::string(1001, '\x0B')},
      {"patterned, odd length", true, patternedBytes(1001)},
      {"empty", true, ""},
      {"missing", false, ""},
  };
  // Each case gets a new folder and fixture, so no copy or stream carries over from the previous
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    CapturedChannels captured;
    testing::SingleNodeFixture single(captured.channels, kSmall);
    // Written as the character test leaves it: its stream still open.
    FileWriteStream& written = single.streams.singleCharacterOut;
    // In the missing case the stream is never opened and no data file exists.
    if (c.dataFileExists) {
      written.open(kSingleDataFile);
      written.write(c.data.data(), static_cast<std::streamsize>(c.data.size()));
    }
    // Taken before the run, and used below with half the size for the second request.
    const double length = static_cast<double>(c.data.size());
    testing::runSingleNodeCounting(single.suite, Counted::Bytes);

    expectLines(captured.console.str(), kBlockLines);
    expectLines(captured.results.str(), kBlockLines);
    // A copy file is expected even when the data file was missing or empty.
    ASSERT_TRUE(fs::exists(kSingleCopyFile));
    EXPECT_EQ(testing::readFile(kSingleCopyFile), expectedCopy(c.data));
    // A block buffer is allocated only when there was data to read.
    EXPECT_EQ(single.block != nullptr, !c.data.empty());
    EXPECT_FALSE(single.streams.singleBlockIn.is_open() || single.streams.singleBlockOut.is_open());

    const auto lines = testing::splitLines(captured.console.str());
    for (std::size_t first : {2, 5}) {
      const double elapsed = numbersIn(lines[first], kBlockLines[first]).at(0);
      const double millions = numbersIn(lines[first + 1], kBlockLines[first + 1]).at(0);
      // The whole file, then its second half: 1001 + 500 bytes.
      const double moved = length + static_cast<double>(c.data.size() / 2);
      // The added 1e-9 lets an empty or missing file pass, where both the moved count and the
      // product are 0.
      EXPECT_NEAR(millions * 1e6 * elapsed, moved, moved * 2e-5 + 1e-9);
    }
    // Only a copy of data is no failure: an empty or missing data file leaves
    // the write pass nothing to write.
    EXPECT_EQ(captured.warnings.str().empty(), !c.data.empty()) << captured.warnings.str();
    if (c.data.empty()) {
      // The warning says the write had nothing to write.
      EXPECT_NE(captured.warnings.str().find("block write pass: data64-windows-single: (nothing "
                                             "was written: the block read before it brought no "
                                             "data)"),
                std::string::npos)
          << captured.warnings.str();
    }
  }
}

}  // namespace
}  // namespace quelvaric
