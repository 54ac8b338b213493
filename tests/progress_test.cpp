// Progress lines: their texts, the settings, the thread that says them,
// stalls and failing processes, the estimate, rank 0's view of a job, the
// writer of standard error, and what the measurements count for them.
#include "progress/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

#include "passes/file_failures.h"
#include "passes/stall_warnings.h"
#include "progress/error_lines.h"
#include "progress/job_view.h"
#include "progress/progress_lines.h"
#include "progress/rate_estimate.h"
#include "test_support.h"

namespace quelvaric {
namespace {

using Clock = std::chrono::steady_clock;
using Activity = ProgressSnapshot::Activity;

// The lines a Progress says, each with the moment it came.
class LineCollector {
 public:
  // The lambda captures this, so the collector must outlive every Progress given the sink. Each
  // line is stamped with the steady clock when it arrives, and all waiters are woken.
  Progress::LineSink sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({Clock::now(), line});
      arrived_.notify_all();
    };
  }
  // at is the arrival time, which the stall test compares with the moment the count stopped
  // moving.
  struct Line {
    Clock::time_point at;
    std::string text;
  };
  // Waits up to limit for a line that matches pattern; its index, or -1.
  int waitFor(const std::string& pattern, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // The predicate is checked before the first wait, so lines already collected count, and a
    // limit of 0 only looks at what is there. On each wake it rescans every line, so found ends as
    // the last match, or stays -1 on timeout.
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
  // Returns a copy taken under the lock, so callers can iterate while the Progress thread keeps
  // adding lines.
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Counts over a snapshot, so lines arriving during the count are not included.
  int count(const std::string& pattern) {
    const std::regex expression(pattern);
    int found = 0;
    for (const Line& line : lines()) found += std::regex_search(line.text, expression) ? 1 : 0;
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Line> lines_;
};

// A stall of seconds during a measurement on file.
StallRecord stallDuring(Measurement measurement, const std::string& file, double seconds) {
  // measured is set so the text can name the measurement, as in "after stream handling", even
  // where the activity is not measuring.
  StallRecord stall;
  stall.activity = Activity::Measuring;
  stall.measured = true;
  stall.measurement = measurement;
  stall.file = file;
  stall.seconds = seconds;
  return stall;
}

// The file name holds a blank and an escape sequence. The expected texts below show the escape
// written out as the four characters \x1b, never as the raw byte.
ProgressSnapshot measuring(Measurement measurement, std::int64_t done, std::int64_t total) {
  ProgressSnapshot state;
  state.activity = Activity::Measuring;
  state.measured = true;
  state.measurement = measurement;
  state.file = "data64-windows-2 @node\x1b[2J.tmp";
  state.done = done;
  state.total = total;
  return state;
}

TEST(ProgressLines, SayWhereAProcessIs) {
  EXPECT_EQ(withThousands(0), "0");
  EXPECT_EQ(withThousands(131072), "131,072");
  EXPECT_EQ(withThousands(25165824), "25,165,824");
  EXPECT_EQ(shownSeconds(0.0123), "0.012 s");
  EXPECT_EQ(shownSeconds(0.44), "0.4 s");
  EXPECT_EQ(shownSeconds(35.4), "35 s");

  // The same collecting state names a different rank by activity. Waiting names the next worker,
  // received + 1 = 6. Working names the one whose lines are being written, received = 5.
  ProgressSnapshot waitingForRank6;
  waitingForRank6.collecting = true;
  waitingForRank6.measured = true;
  waitingForRank6.measurement = Measurement::CharacterWrite;
  waitingForRank6.received = 5;
  waitingForRank6.workers = 7;
  ProgressSnapshot writingRank5 = waitingForRank6;
  writingRank5.activity = Activity::Working;
  // A measurement left behind while Working reads "between measurements, after block read". A
  // default snapshot that is Working reads "before the first measurement".
  ProgressSnapshot between = measuring(Measurement::BlockRead, 0, 0);
  between.activity = Activity::Working;
  ProgressSnapshot first;
  first.activity = Activity::Working;
  ProgressSnapshot failing = measuring(Measurement::StreamHandling, 41200, 131072);
  failing.failed = 3900;
  failing.firstError = ENOTCONN;
  const StallRecord stall = stallDuring(Measurement::StreamHandling, "f.tmp", 75);
  StallRecord consoleStall = stall;
  consoleStall.place = StallPlace::Console;
  consoleStall.activity = Activity::Working;
  // An empty TimeLeft, as given to the block read case, leaves out the "to go" part. A ranged one
  // adds "(50 to 120 s)" after the estimate.
  TimeLeft steady{true, 77, false, 0, 0};
  TimeLeft swinging{true, 77, true, 50, 120};

  const std::string who = "rank 2 @ node";
  const std::string file = "data64-windows-2 @node\\x1b[2J.tmp";
  const std::string error = std::strerror(ENOTCONN);
  static const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {intervalLine(who, measuring(Measurement::StreamHandling, 41200, 131072), 35.2, steady),
       "quelvaric: progress: rank 2 @ node: stream handling on " + file +
           ": 41,200 of 131,072 files after 35 s, about 77 s to go"},
      // A character pass counts accesses, its second run's too.
      {intervalLine(who, measuring(Measurement::CharacterWrite, 6396313, 25165824), 12, swinging),
       "quelvaric: progress: rank 2 @ node: character write on " + file +
           ": 6,396,313 of 25,165,824 characters after 12 s, about 77 s to go (50 to 120 s)"},
      {intervalLine(who, measuring(Measurement::BlockRead, 0, 25165824), 61, {}),
       "quelvaric: progress: rank 2 @ node: block read on " + file +
           ": 0 of 25,165,824 bytes after 61 s"},
      {intervalLine(who, failing, 35.2, steady),
       "quelvaric: progress: rank 2 @ node: stream handling on " + file +
           ": 41,200 of 131,072 files after 35 s, about 77 s to go; 3,900 operations failed, "
           "the first: " +
           error},
      {intervalLine(who, waitingForRank6, 40, {}),
       "quelvaric: progress: rank 2 @ node: taking the workers' character write results: 5 of "
       "7 so far, waiting for rank 6, after 40 s"},
      {intervalLine(who, writingRank5, 40, {}),
       "quelvaric: progress: rank 2 @ node: taking the workers' character write results: 5 of "
       "7 so far, writing the lines of rank 5, after 40 s"},
      {endLine(who, measuring(Measurement::DescriptorHandling, 131072, 131072), 62.4),
       "quelvaric: progress: rank 2 @ node: descriptor handling done: 131,072 files in 62 s"},
      {endLine(who, measuring(Measurement::BlockWrite, 25165824, 25165824), 0.02),
       "quelvaric: progress: rank 2 @ node: block write done: 25,165,824 bytes in 0.020 s"},
      {stallLine(who, measuring(Measurement::StreamHandling, 41200, 131072), StallPlace::FileSystem,
                 60.2),
       "quelvaric: stall: rank 2 @ node: no answer from the file system for 60 s: stream "
       "handling on " +
           file + " stands at 41,200 of 131,072 files"},
      {stallLine(who, between, StallPlace::Console, 61),
       "quelvaric: stall: rank 2 @ node: no answer from the console for 61 s: between "
       "measurements, after block read"},
      {stallLine(who, first, StallPlace::FileSystem, 61),
       "quelvaric: stall: rank 2 @ node: no answer from the file system for 61 s: before the "
       "first measurement"},
      {stallLine(who, writingRank5, StallPlace::FileSystem, 61),
       "quelvaric: stall: rank 2 @ node: no answer from the file system for 61 s: taking the "
       "workers' character write results (5 of 7)"},
      {answeredLine(who, stall),
       "quelvaric: stall: rank 2 @ node: the file system answered again after 75 s: stream "
       "handling on f.tmp"},
      {answeredLine(who, consoleStall),
       "quelvaric: stall: rank 2 @ node: the console answered again after 75 s: between "
       "measurements, after stream handling"},
      {failingLine(who, failing, 2100, 20),
       "quelvaric: failing: rank 2 @ node: most file operations fail (2,100 in the last 20 s, "
       "the first: " +
           error + "): stream handling on " + file + " stands at 41,200 of 131,072 files"},
      {failingEndedLine(who, failing, 45),
       "quelvaric: failing: rank 2 @ node: failing ended after 45 s: stream handling, 3,900 "
       "operations failed in all"},
  };
  // The elapsed seconds are rounded for display: 35.2 shows as "35 s", 62.4 as "62 s" and 0.02 as
  // "0.020 s".
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

// What the results file says of a stall: with the measurement's own names,
// and outside the measurements where it was.
TEST(ProgressLines, StallsAreRecordedWithTheWordsOfTheirSide) {
  const StallRecord during =
      stallDuring(Measurement::CharacterWrite, "data64-windows-1 @n.tmp", 25.2);
  StallRecord between = during;
  between.activity = Activity::Working;
  StallRecord collecting = between;
  collecting.collecting = true;
  collecting.measurement = Measurement::BlockRead;
  StallRecord console = between;
  console.place = StallPlace::Console;
  console.measured = false;
  static const struct {
    const StallRecord& stall;
    MeasurementNames names;
    const char* text;
  } cases[] = {
      {during, MeasurementNames::SingleNode,
       "character write pass: data64-windows-1 @n.tmp: stalled: no answer from the file system "
       "for 25 s; its figures include that wait"},
      {during, MeasurementNames::WorkerPhase,
       "LowWrite phase: data64-windows-1 @n.tmp: stalled: no answer from the file system for 25 "
       "s; its figures include that wait"},
      {between, MeasurementNames::WorkerPhase,
       "stalled: no answer from the file system for 25 s between measurements, after the "
       "LowWrite phase"},
      {collecting, MeasurementNames::SingleNode,
       "stalled: no answer from the file system for 25 s while taking the workers' results of "
       "the HighRead phase"},
      {console, MeasurementNames::SingleNode,
       "stalled: no answer from the console for 25 s before the first measurement"},
  };
  for (const auto& c : cases) EXPECT_EQ(stallWarningText(c.stall, c.names), c.text);
}

// Each setting that is refused falls back to its default, 30 s, 60 s or Job, and adds exactly one
// problem. An unset value adds none, so " 5", "+60" with lines unset gives 2. The cases bound the
// stall bound at 5 to 86400, and accept an interval of 0 or from 0.1 up, refusing 0.05. The lines
// setting accepts only "process" and "job", in lower case.
TEST(ProgressSettings, AreReadFromTheEnvironmentOrRefusedWithTheirReasons) {
  static const struct {
    const char* interval;
    const char* stallBound;
    const char* lines;
    double intervalSeconds;
    double stallBoundSeconds;
    ProgressLines shownBy;
    int problems;
  } cases[] = {
      {nullptr, nullptr, nullptr, 30, 60, ProgressLines::Job, 0},
      {"0", "5", "process", 0, 5, ProgressLines::Process, 0},
      {"2.5", "86400", "job", 2.5, 86400, ProgressLines::Job, 0},
      {"0.1", "12.5", nullptr, 0.1, 12.5, ProgressLines::Job, 0},
      {"86400", nullptr, nullptr, 86400, 60, ProgressLines::Job, 0},
      // Anything but a plain decimal in range: the default and a reason.
      {"1e-400", "4.9", "all", 30, 60, ProgressLines::Job, 3},
      {"0.0000001", "0", "", 30, 60, ProgressLines::Job, 3},
      {"0x10", "1e2", "Job", 30, 60, ProgressLines::Job, 3},
      {" 5", "+60", nullptr, 30, 60, ProgressLines::Job, 2},
      {"5 ", "60.", nullptr, 30, 60, ProgressLines::Job, 2},
      {".5", "-5", nullptr, 30, 60, ProgressLines::Job, 2},
      {"", "inf", nullptr, 30, 60, ProgressLines::Job, 2},
      {"nan", "86401", nullptr, 30, 60, ProgressLines::Job, 2},
      {"0.05", "00000000000000060", nullptr, 30, 60, ProgressLines::Job, 2},
      {"\x1b[2J", nullptr, "\x1b]0;x\x07", 30, 60, ProgressLines::Job, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.interval ? c.interval : "(unset)") + " " +
                 (c.stallBound ? c.stallBound : "(unset)") + " " + (c.lines ? c.lines : "(unset)"));
    std::vector<std::string> problems;
    const ProgressSettings settings =
        progressSettingsFrom(c.interval, c.stallBound, c.lines, problems);
    EXPECT_EQ(settings.intervalSeconds, c.intervalSeconds);
    EXPECT_EQ(settings.stallBoundSeconds, c.stallBoundSeconds);
    EXPECT_EQ(settings.lines, c.shownBy);
    EXPECT_EQ(static_cast<int>(problems.size()), c.problems);
    for (const std::string& problem : problems) {
      // Each problem starts with the variable's name, and a control byte in the value appears only
      // escaped.
      EXPECT_EQ(problem.find('\x1b'), std::string::npos) << "the value is shown escaped";
      EXPECT_EQ(problem.find("QUELVARIC_"), 0u) << problem;
    }
  }
}

// An interval of 0 switches everything off. A whole measurement gives no line and no stall record.
TEST(ProgressThread, SaysNothingAtAllWhenOff) {
  LineCollector collected;
  {
    // The first argument is the rank and the third the host, shown in lines as "rank 1 @ h".
    Progress progress(1, 2, "h", ProgressSettings::everyProcess(0), collected.sink());
    progress.start();
    progress.beginMeasurement(Measurement::StreamHandling, "f", 10);
    progress.done().set(10);
    progress.endMeasurement(1.0);
    progress.stop();
    EXPECT_TRUE(progress.takeStalls().empty());
  }
  EXPECT_TRUE(collected.lines().empty());
}

// A count that stands for the stall bound is named a stall once, within the
// bound and whatever the interval, and again when it moves; the record of
// it says how long it stood.
TEST(ProgressThread, NamesAStallWithinItsBoundOnceAndWhenItEnds) {
  // The interval is an hour, so only stall lines can come. The count moves every 5 ms for 1.5 s
  // and then stands.
  constexpr double kBound = 0.6;
  LineCollector collected;
  Progress progress(1, 2, "h", ProgressSettings::everyProcess(3600, kBound), collected.sink());
  progress.start();
  progress.beginMeasurement(Measurement::CharacterWrite, "data.tmp", 1000000);
  std::int64_t count = 0;
  for (const auto until = Clock::now() + std::chrono::milliseconds(1500); Clock::now() < until;) {
    progress.done().set(++count);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(collected.count("^quelvaric: stall:"), 0) << "no stall while the count moves";
  const auto standing = Clock::now();
  const int stall = collected.waitFor(
      "^quelvaric: stall: rank 1 @ h: no answer from the file system for [0-9.]+ s: character "
      "write on data.tmp stands at ");
  ASSERT_GE(stall, 0);
  // The line must come near the 0.6 s bound after the count stopped. The upper margin allows for
  // how often the Progress thread looks.
  const double waited =
      std::chrono::duration<double>(collected.lines()[stall].at - standing).count();
  EXPECT_GE(waited, kBound - 0.05);
  EXPECT_LE(waited, kBound + 1.5);
  // The 600 ms more that the count stands, on top of the wait for the line, is why the recorded
  // stall must be at least kBound + 0.5 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  progress.done().set(++count);
  EXPECT_GE(collected.waitFor("^quelvaric: stall: rank 1 @ h: the file system answered again "
                              "after [0-9.]+ s: character write on data.tmp$"),
            0);
  progress.endMeasurement(5.0);
  progress.stop();
  EXPECT_EQ(collected.count("no answer"), 1);
  EXPECT_EQ(collected.count(" characters after "), 0) << "no interval line is due in an hour";
  const std::vector<StallRecord> stalls = progress.takeStalls();
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_EQ(stalls[0].activity, Activity::Measuring);
  EXPECT_EQ(stalls[0].measurement, Measurement::CharacterWrite);
  EXPECT_GE(stalls[0].seconds, kBound + 0.5);
  EXPECT_LE(stalls[0].seconds, kBound + 3);
  // takeStalls hands the records over and empties them, so a second call is empty.
  EXPECT_TRUE(progress.takeStalls().empty()) << "each stall is taken once";
}

// Where a process waits decides what is a stall and whose: waiting for other
// processes (rank 0 waiting for a worker's result) never is; file work
// (rank 0 writing a worker's lines) is the file system's, and a console
// write that does not return is the console's. A stall still open when the
// run ends is answered all the same.
TEST(ProgressThread, NamesStallsWhereTheProcessWaits) {
  LineCollector collected;
  // Rank 0 of a 3-process job collecting 2 workers' results, with a 0.3 s stall bound.
  Progress progress(0, 3, "h", ProgressSettings::everyProcess(3600, 0.3), collected.sink());
  progress.start();
  progress.beginCollection(Measurement::StreamHandling, 2);
  // The 900 ms spent waiting for a worker is three times the bound, yet no stall is named.
  progress.waitingForWorker();
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  EXPECT_EQ(collected.count("stall"), 0);
  // With one result in, rank 0 writes that worker's lines, which is file work, so standing still
  // now counts as a file system stall, "(1 of 2)".
  progress.collected(1);
  EXPECT_GE(
      collected.waitFor("^quelvaric: stall: rank 0 @ h: no answer from the file system for "
                        "[0-9.]+ s: taking the workers' stream handling results \\(1 of 2\\)$"),
      0);
  // Starting a console write answers the open file system stall and starts timing a console one.
  progress.consoleWriteBegins();
  EXPECT_GE(collected.waitFor("^quelvaric: stall: rank 0 @ h: the file system answered again "
                              "after [0-9.]+ s: taking the workers' stream handling results"),
            0);
  EXPECT_GE(collected.waitFor("^quelvaric: stall: rank 0 @ h: no answer from the console for "), 0);
  // stop answers the console stall that is still open. The wait of 0 seconds shows the line is
  // already there when stop returns.
  progress.stop();
  EXPECT_GE(collected.waitFor("^quelvaric: stall: rank 0 @ h: the console answered again after "
                              "[0-9.]+ s: taking the workers' stream handling results",
                              std::chrono::seconds(0)),
            0);
  const std::vector<StallRecord> stalls = progress.takeStalls();
  ASSERT_EQ(stalls.size(), 2u);
  EXPECT_EQ(stalls[0].place, StallPlace::FileSystem);
  EXPECT_TRUE(stalls[0].collecting);
  EXPECT_EQ(stalls[1].place, StallPlace::Console);
}

// Operations that mostly fail, slowly, move the count all the same: the
// process is named failing within the stall bound, with the first error,
// and the line says when that ends.
TEST(ProgressThread, NamesAProcessWhoseOperationsMostlyFail) {
  LineCollector collected;
  // Rank 1 with a 0.6 s bound. FileFailures records into the Progress's own failure counts.
  Progress progress(1, 2, "h", ProgressSettings::everyProcess(3600, 0.6), collected.sink());
  progress.start();
  progress.beginMeasurement(Measurement::StreamHandling, "data.tmp", 1000);
  FileFailures failures(&progress.failures());
  std::int64_t done = 0;
  // Each 20 ms step moves the count. When failing, it also notes one failed create and one failed
  // delete with errno ENOTCONN, so that error is the first one reported.
  const auto iterate = [&](bool failing, std::chrono::milliseconds span) {
    for (const auto until = Clock::now() + span; Clock::now() < until;) {
      if (failing) {
        errno = ENOTCONN;
        failures.note(failures.creates);
        failures.note(failures.deletes);
      }
      progress.done().set(++done);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  // Working, then failing, then working again, each long enough for the thread to see it: 0.4 s,
  // then 1.2 s, then 1.2 s.
  iterate(false, std::chrono::milliseconds(400));
  iterate(true, std::chrono::milliseconds(1200));
  EXPECT_GE(
      collected.waitFor("^quelvaric: failing: rank 1 @ h: most file operations fail \\([0-9,]+ "
                        "in the last [0-9.]+ s, the first: " +
                        std::string(std::strerror(ENOTCONN)) +
                        "\\): stream handling on data.tmp stands at "),
      0);
  iterate(false, std::chrono::milliseconds(1200));
  EXPECT_GE(collected.waitFor("^quelvaric: failing: rank 1 @ h: failing ended after [0-9.]+ s: "
                              "stream handling, [0-9,]+ operations failed in all$"),
            0);
  progress.endMeasurement(3);
  progress.stop();
  EXPECT_EQ(collected.count("most file operations fail"), 1);
  // The count keeps moving throughout, so failing never shows as a stall.
  EXPECT_EQ(collected.count("stall"), 0) << "failing operations are answers";
  // The last line is the end line of the measurement. Creates and deletes fail in equal numbers,
  // so the total failed is twice the creates.
  EXPECT_NE(collected.lines().back().text.find("; " + withThousands(failures.creates * 2) +
                                               " operations failed, the first: "),
            std::string::npos)
      << collected.lines().back().text;
}

// The time left comes from the recent pace, and a range where it swings.
TEST(RateEstimate, GoesByTheRecentPace) {
  // 100 per second for 20 s reaches 2000 by second 20. The 2000 left of 4000 at 100/s give 20 s.
  RateEstimate steady;
  for (int second = 0; second <= 20; ++second) steady.add(second, second * 100);
  TimeLeft left = steady.timeLeft(4000);
  EXPECT_TRUE(left.known);
  EXPECT_NEAR(left.seconds, 20, 1e-9);
  EXPECT_FALSE(left.ranged);

  // Fast for 100 s, then a tenth of that for the last 60: the average since
  // the start would say 95 s; the recent pace says 500.
  RateEstimate slowed;
  std::int64_t done = 0;
  for (int second = 0; second <= 160; ++second) {
    slowed.add(second, done);
    done += second < 100 ? 100 : 10;
  }
  // The last sample was second 160 at 10000 + 60 × 10 = 10600, while done has gone on to 10610.
  // The total is 10610 + 4990 = 15600, leaving 5000, which at the recent 10/s gives 500 s.
  left = slowed.timeLeft(done + 5000 - 10);
  EXPECT_NEAR(left.seconds, 500, 1);
  EXPECT_FALSE(left.ranged);

  // Alternately fast and slow parts: a range around the estimate.
  RateEstimate swinging;
  done = 0;
  for (int second = 0; second <= 90; ++second) {
    swinging.add(second, done);
    // Blocks of 10 s alternate between 200/s and 20/s, so the recent pace swings and a range is
    // given.
    done += (second / 10) % 2 == 0 ? 200 : 20;
  }
  left = swinging.timeLeft(done + 10000);
  EXPECT_TRUE(left.ranged);
  EXPECT_LT(left.low, left.seconds);
  EXPECT_GT(left.high, left.seconds);

  // Two samples with no movement give no pace, so the time left is unknown.
  RateEstimate fresh;
  fresh.add(0, 0);
  fresh.add(1, 0);
  EXPECT_FALSE(fresh.timeLeft(10).known) << "no pace yet";
}

// Builds a worker's status as measuring. The measurement travels as its index, and the host is
// copied into a fixed array of at most its size minus one bytes.
ProcessStatus statusOf(int rank, const char* host, Measurement measurement, std::int64_t done,
                       std::int64_t total) {
  ProcessStatus status;
  status.rank = rank;
  status.doing = ProcessStatus::Measuring;
  status.measurement = index(measurement);
  status.done = done;
  status.total = total;
  std::strncpy(status.host, host, sizeof status.host - 1);
  return status;
}

TEST(JobView, SumsUpTheWorkersInOneLine) {
  // Ranks are sorted and grouped by host, and consecutive ones are joined into a span such as
  // 12-14. With a limit of 2 hosts, the rest are summed up as a count of ranks and hosts.
  EXPECT_EQ(rankList({{14, "node02"}, {12, "node02"}, {13, "node02"}}), "ranks 12-14 @ node02");
  EXPECT_EQ(rankList({{3, "b"}, {1, "a"}, {2, "b"}, {5, "a"}, {7, "c"}}, 2),
            "ranks 1, 5 @ a, ranks 2-3 @ b, and 1 more on 1 other hosts");

  const auto now = JobView::Clock::now();
  // 7 processes make 6 workers, as rank 0 is not counted. The second argument is the silence bound
  // in seconds, as in the next test, where 10 s is passed and an 11 s silence is named.
  JobView job(7, 120);
  EXPECT_EQ(job.line(now),
            "quelvaric: progress: job: 6 workers: 6 not heard from yet; 0 stalled; 0 failing");
  // Ranks 1 to 4 stand at 10 to 40 of 100, so their mean is 25 % and rank 1 at 10 % is the
  // slowest. The escape-bearing host of ranks 3 and 4 never appears, since the slowest is on
  // node01.
  for (int rank = 1; rank <= 4; ++rank) {
    job.take(statusOf(rank, rank < 3 ? "node01" : "node\x1b", Measurement::StreamHandling,
                      rank * 10, 100),
             now);
  }
  ProcessStatus stalled = statusOf(5, "node02", Measurement::DescriptorHandling, 50, 100);
  stalled.stallOpen = 1;
  stalled.stallEpisodes = 1;
  stalled.failing = 1;
  stalled.failingEpisodes = 1;
  stalled.failed = 3900;
  stalled.firstError = ENOTCONN;
  stalled.secondsLeft = 90;
  // Rank 5 counts in both the stalled and the failing lists. Its secondsLeft gives "about 90 s to
  // go", and its failures add up with the first error shown.
  job.take(stalled, now);
  ProcessStatus finished = statusOf(6, "node02", Measurement::BlockWrite, 0, 0);
  // A worker waiting after its work is counted as finished.
  finished.doing = ProcessStatus::Waiting;
  job.take(finished, now);
  EXPECT_EQ(job.line(now),
            "quelvaric: progress: job: 6 workers: 4 in stream handling 25 % (slowest rank 1 @ "
            "node01, 10 %), 1 in descriptor handling 50 % (slowest rank 5 @ node02, 50 %, about "
            "90 s to go), 1 finished; 1 stalled (rank 5 @ node02); 1 failing (rank 5 @ node02); "
            "3,900 operations failed in the measurements under way (rank 5 @ node02: " +
                std::string(std::strerror(ENOTCONN)) + ")");
  EXPECT_FALSE(job.allEnded());
}

// What begins or ends is said at once, one line for each kind, its ranks
// grouped by host; a worker that falls silent is named too.
TEST(JobView, NamesWhatBeginsAndEndsAtOnce) {
  const auto now = JobView::Clock::now();
  JobView job(5, 10);
  for (int rank = 1; rank <= 4; ++rank) {
    job.take(statusOf(rank, rank < 4 ? "node02" : "node03", Measurement::StreamHandling, 1, 100),
             now);
  }
  // Ranks first heard from bring no event line.
  EXPECT_TRUE(job.eventLines(now).empty());
  for (int rank = 1; rank <= 3; ++rank) {
    ProcessStatus status = statusOf(rank, "node02", Measurement::StreamHandling, 1, 100);
    status.stallOpen = 1;
    status.stallEpisodes = 1;
    status.stallSeconds = 60 + rank;
    job.take(status, now);
  }
  // Three open stalls on one host give one line, with the ranks joined as 1-3 and the seconds as
  // the range 61 to 63 s.
  EXPECT_EQ(job.eventLines(now),
            std::vector<std::string>{"quelvaric: stall: ranks 1-3 @ node02: no answer from the "
                                     "file system for 61 to 63 s: stream handling"});
  // A stall that began and ended between two statuses is named both ways.
  ProcessStatus brief = statusOf(4, "node03", Measurement::StreamHandling, 2, 100);
  // Episodes counted with nothing open means a stall that began and ended between two statuses.
  brief.stallEpisodes = 1;
  brief.stallSeconds = 70;
  job.take(brief, now);
  ProcessStatus answered = statusOf(1, "node02", Measurement::StreamHandling, 2, 100);
  answered.stallEpisodes = 1;
  answered.stallSeconds = 75;
  // Rank 1's episode count stays at 1 while its stall is no longer open, so it is named as
  // answered, together with rank 4.
  job.take(answered, now);
  EXPECT_EQ(job.eventLines(now),
            (std::vector<std::string>{
                "quelvaric: stall: rank 4 @ node03: no answer from the file system for 70 s: "
                "stream handling",
                "quelvaric: stall: rank 1 @ node02, rank 4 @ node03: the file system answered "
                "again after 70 to 75 s: stream handling"}));
  // Only ranks 1 and 4 report at now + 11 s. Ranks 2 and 3, last heard at now, pass the 10 s bound
  // and are named silent.
  const auto later = now + std::chrono::seconds(11);
  for (int rank : {1, 4}) {
    job.take(statusOf(rank, rank < 4 ? "node02" : "node03", Measurement::StreamHandling, 3, 100),
             later);
  }
  EXPECT_EQ(job.eventLines(later),
            std::vector<std::string>{"quelvaric: progress: ranks 2-3 @ node02: no word from its "
                                     "progress for 11 s: its host or its connection may be lost"});
  EXPECT_TRUE(job.eventLines(later).empty()) << "said once";
}

// Standard error that nobody reads, already full: saying a line never
// waits, the end waits no longer than its bound, and what could not be
// written is counted.
TEST(ErrorLines, NeverHoldUpTheirCallerAndDropWhatCannotBeWritten) {
  int pipeEnds[2];
  // The write end is made non-blocking only while it is filled to capacity, then made blocking
  // again, so that any real write to standard error would hang.
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int flags = fcntl(pipeEnds[1], F_GETFL);
  fcntl(pipeEnds[1], F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (write(pipeEnds[1], filler.data(), filler.size()) > 0) {
  }
  fcntl(pipeEnds[1], F_SETFL, flags);
  const int saved = dup(2);
  // Standard error now goes to the full pipe and stays there until it is restored after finish.
  dup2(pipeEnds[1], 2);
  ErrorLines& lines = ErrorLines::process();
  lines.start();
  const auto start = Clock::now();
  for (int i = 0; i < 1000; ++i) lines.say("quelvaric: progress: a line\n");
  // 1000 lines said within a second shows that say never waits for the pipe.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
  // finish is given 0.5 s. The 4 s bound on took leaves room for scheduling, and every line counts
  // as dropped.
  lines.finish(0.5);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  dup2(saved, 2);
  close(saved);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_LT(took, 4.0);
  EXPECT_EQ(lines.dropped(), 1000u);
}

// Each single-node measurement ends with a line of what it did, counted
// exactly by the passes themselves.
TEST(ProgressCounts, EverySingleNodeMeasurementSaysWhatItDid) {
  testing::TempFolder folder;
  LineCollector collected;
  // A single process, rank 0 of 1, with an hour's interval, so only end lines appear.
  Progress progress(0, 1, "h", ProgressSettings::everyProcess(3600), collected.sink());
  testing::CapturedChannels captured;
  constexpr Workload kSmall{16, 1024, 512};
  testing::SingleNodeFixture single(captured.channels, kSmall, progress);
  runSingleNodeTests(single.suite);
  std::vector<std::string> ends;
  for (const auto& line : collected.lines()) {
    // The elapsed time at each line's end is stripped, so only the counts are compared.
    ends.push_back(std::regex_replace(line.text, std::regex(" in [0-9.]+ s$"), ""));
  }
  const std::string lead = "quelvaric: progress: rank 0 @ h: ";
  // Files counts show the workload's 16, and the character and byte passes show 1,536, which is
  // 1024 + 512. The order is the order in which the passes run.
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
