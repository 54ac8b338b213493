// Progress lines: their texts, the interval setting, the thread that says
// them, and what the measurements count for them.
#include "progress/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "progress/progress_lines.h"
#include "test_support.h"

namespace quelvaric {
namespace {

using Clock = std::chrono::steady_clock;

// The lines a Progress says, each with the moment it came.
class LineCollector {
 public:
  Progress::LineSink sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({Clock::now(), line});
      arrived_.notify_all();
    };
  }
  struct Line {
    Clock::time_point at;
    std::string text;
  };
  // Waits up to limit for a line that matches pattern; its index, or -1.
  int waitFor(const std::string& pattern, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const std::regex expression(pattern);
    std::unique_lock<std::mutex> lock(mutex_);
    int found = -1;
    arrived_.wait_for(lock, limit, [&] {
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (std::regex_search(lines_[i].text, expression)) found = static_cast<int>(i);
      }
      return found >= 0;
    });
    return found;
  }
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Line> lines_;
};

ProgressSnapshot measuring(Measurement measurement, std::int64_t done, std::int64_t total) {
  ProgressSnapshot state;
  state.activity = ProgressSnapshot::Activity::Measuring;
  state.measured = true;
  state.measurement = measurement;
  state.file = "data64-windows-2 @node\x1b[2J.tmp";
  state.done = done;
  state.total = total;
  return state;
}

TEST(ProgressLines, SayWhereAProcessIs) {
  EXPECT_EQ(withThousands(0), "0");
  EXPECT_EQ(withThousands(999), "999");
  EXPECT_EQ(withThousands(131072), "131,072");
  EXPECT_EQ(withThousands(25165824), "25,165,824");
  EXPECT_EQ(shownSeconds(0.0123), "0.012 s");
  EXPECT_EQ(shownSeconds(0.44), "0.4 s");
  EXPECT_EQ(shownSeconds(35.4), "35 s");

  ProgressSnapshot collecting;
  collecting.activity = ProgressSnapshot::Activity::Collecting;
  collecting.measured = true;
  collecting.measurement = Measurement::CharacterWrite;
  collecting.done = 5;
  collecting.workers = 7;
  ProgressSnapshot between = measuring(Measurement::BlockRead, 0, 0);
  between.activity = ProgressSnapshot::Activity::Working;
  ProgressSnapshot first;
  first.activity = ProgressSnapshot::Activity::Working;

  const std::string who = "rank 2 @ node";
  const std::string file = "data64-windows-2 @node\\x1b[2J.tmp";
  static const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {intervalLine(who, measuring(Measurement::StreamHandling, 41200, 131072), 35.2),
       "quelvaric: progress: rank 2 @ node: stream handling on " + file +
           ": 41,200 of 131,072 files after 35 s, about 77 s to go"},
      {intervalLine(who, measuring(Measurement::CharacterWrite, 6396313, 25165824), 12),
       "quelvaric: progress: rank 2 @ node: character write on " + file +
           ": 6.1 of 24.0 MiB after 12 s, about 35 s to go"},
      {intervalLine(who, measuring(Measurement::BlockRead, 0, 25165824), 61),
       "quelvaric: progress: rank 2 @ node: block read on " + file +
           ": 0.0 of 24.0 MiB after 61 s"},
      {intervalLine(who, collecting, 40),
       "quelvaric: progress: rank 2 @ node: taking the workers' character write results: 5 of "
       "7 so far, waiting for rank 6, after 40 s"},
      {endLine(who, measuring(Measurement::DescriptorHandling, 131072, 131072), 62.4),
       "quelvaric: progress: rank 2 @ node: descriptor handling done: 131,072 files in 62 s"},
      {endLine(who, measuring(Measurement::CharacterRead, 1536, 1536), 0.5),
       "quelvaric: progress: rank 2 @ node: character read done: 1,536 characters in 0.5 s"},
      {endLine(who, measuring(Measurement::BlockWrite, 25165824, 25165824), 0.02),
       "quelvaric: progress: rank 2 @ node: block write done: 25,165,824 bytes in 0.020 s"},
      {stallLine(who, measuring(Measurement::StreamHandling, 41200, 131072), 60.2),
       "quelvaric: stall: rank 2 @ node: no answer from the file system for 60 s: stream "
       "handling on " +
           file + " stands at 41,200 of 131,072 files"},
      {answeredLine(who, measuring(Measurement::StreamHandling, 41200, 131072), 75),
       "quelvaric: stall: rank 2 @ node: the file system answered again after 75 s: stream "
       "handling on " +
           file},
      {stallLine(who, between, 61),
       "quelvaric: stall: rank 2 @ node: no answer from the file system for 61 s: between "
       "measurements, after block read"},
      {stallLine(who, first, 61),
       "quelvaric: stall: rank 2 @ node: no answer from the file system for 61 s: before the "
       "first measurement"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

TEST(ProgressInterval, IsReadFromItsVariableOrRefusedWithItsReason) {
  static const struct {
    const char* text;
    double interval;
    bool refused;
  } cases[] = {
      {nullptr, 30, false}, {"0", 0, false},     {"2.5", 2.5, false},   {"86400", 86400, false},
      {"0.1", 0.1, false},  {"", 30, true},      {"abc", 30, true},     {"-1", 30, true},
      {"0.05", 30, true},   {"86401", 30, true}, {"1e9", 30, true},     {"nan", 30, true},
      {"inf", 30, true},    {"5s", 30, true},    {"\x1b[2J", 30, true},
  };
  for (const auto& c : cases) {
    const std::string name = c.text == nullptr ? "(unset)" : c.text;
    std::string problem;
    EXPECT_EQ(progressIntervalFrom(c.text, problem), c.interval) << name;
    EXPECT_EQ(!problem.empty(), c.refused) << name << ": " << problem;
    EXPECT_EQ(problem.find('\x1b'), std::string::npos) << "the value is shown escaped";
  }
}

TEST(ProgressThread, SaysNothingAtAllWhenOff) {
  LineCollector collected;
  {
    Progress progress("rank 1 @ h", 0, collected.sink());
    progress.start();
    progress.beginMeasurement(Measurement::StreamHandling, "f", 10);
    progress.done().set(10);
    progress.endMeasurement(1.0);
    progress.stop();
  }
  EXPECT_TRUE(collected.lines().empty());
}

// A measurement that moves, then stands for more than two intervals, then
// moves again and ends: interval lines at the cadence, one stall line and
// one line when it moves again, and the end line.
TEST(ProgressThread, TellsAStallOnceAndWhenItEnds) {
  constexpr double kInterval = 1.0;
  LineCollector collected;
  Progress progress("rank 1 @ h", kInterval, collected.sink());
  progress.start();
  progress.beginMeasurement(Measurement::CharacterWrite, "data.tmp", 1000000);
  const auto moveFor = [&](std::chrono::milliseconds span, std::int64_t& count) {
    for (const auto until = Clock::now() + span; Clock::now() < until;) {
      progress.done().set(++count);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  std::int64_t count = 0;
  moveFor(std::chrono::milliseconds(2500), count);
  EXPECT_LT(collected.waitFor("^quelvaric: stall:", std::chrono::seconds(0)), 0)
      << "no stall while the count moves";
  const auto standing = Clock::now();
  const int stall = collected.waitFor(
      "no answer from the file system for [0-9.]+ s: character "
      "write on data.tmp stands at ");
  ASSERT_GE(stall, 0);
  const double waited =
      std::chrono::duration<double>(collected.lines()[stall].at - standing).count();
  EXPECT_GE(waited, 2 * kInterval - 0.2);
  EXPECT_LE(waited, 2 * kInterval + 2.0);
  moveFor(std::chrono::milliseconds(300), count);
  EXPECT_GE(collected.waitFor("^quelvaric: stall: rank 1 @ h: the file system answered again "
                              "after [0-9.]+ s: character write on data.tmp$"),
            0);
  progress.endMeasurement(5.0);
  progress.stop();

  const auto lines = collected.lines();
  int stalls = 0, intervals = 0;
  for (const auto& line : lines) {
    if (line.text.find("no answer") != std::string::npos) ++stalls;
    if (line.text.find(" MiB after ") != std::string::npos) ++intervals;
  }
  EXPECT_EQ(stalls, 1);
  // About 5 s of measuring: four or five interval lines, however loaded.
  EXPECT_GE(intervals, 3);
  EXPECT_LE(intervals, 7);
  EXPECT_EQ(lines.back().text, "quelvaric: progress: rank 1 @ h: character write done: " +
                                   withThousands(count) + " characters in 5.0 s");
}

// Waiting for other processes is no stall; working between measurements
// can be.
TEST(ProgressThread, WaitingIsNoStallButWorkCanBe) {
  LineCollector collected;
  Progress progress("rank 0 @ h", 0.2, collected.sink());
  progress.start();
  progress.waiting();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(collected.lines().empty());
  progress.working();
  EXPECT_GE(collected.waitFor("^quelvaric: stall: rank 0 @ h: no answer from the file system for "
                              "[0-9.]+ s: before the first measurement$"),
            0);
  progress.stop();
}

// Each single-node measurement ends with a line of what it did, counted
// exactly by the passes themselves.
TEST(ProgressCounts, EverySingleNodeMeasurementSaysWhatItDid) {
  testing::TempFolder folder;
  LineCollector collected;
  Progress progress("rank 0 @ h", 3600, collected.sink());
  testing::CapturedChannels captured;
  constexpr Workload kSmall{16, 1024, 512};
  testing::SingleNodeFixture single(captured.channels, kSmall, progress);
  runSingleNodeTests(single.suite);
  std::vector<std::string> ends;
  for (const auto& line : collected.lines()) {
    ends.push_back(std::regex_replace(line.text, std::regex(" in [0-9.]+ s$"), ""));
  }
  const std::string lead = "quelvaric: progress: rank 0 @ h: ";
  EXPECT_EQ(ends, (std::vector<std::string>{
                      lead + "stream handling done: 16 files",
                      lead + "descriptor handling done: 16 files",
                      lead + "character write done: 1,536 characters",
                      lead + "character read done: 1,536 characters",
                      lead + "block read done: 1,536 bytes",
                      lead + "block write done: 1,536 bytes",
                  }));
}

}  // namespace
}  // namespace quelvaric
