// Reading results files: the figures of real runs, and what is not one.
#include "tool/results/results_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"

namespace quelvaric::tool {
namespace {

using testing::readFile;

std::string fixture(const std::string& name) {
  return readFile(std::string(QUELVARIC_FIXTURES) + "/" + name);
}

// The text with the first occurrence of `from` replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // find gives the first occurrence only; a fixture that holds `from` more than once is changed
  // only at its first place.
  const std::size_t at = text.find(from);
  // A `from` that is absent is reported with the text sought, and the text comes back unchanged,
  // so a mistyped case fails with a clue rather than quietly testing the intact fixture.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Doubles are compared with EXPECT_EQ, with no tolerance: each figure must equal exactly the value
// of its decimal literal, so scaling a "Millions" figure may not drift even in the last bit.
TEST(ResultsParser, ReadsEveryFigureOfARunWithWorkers) {
  const ParsedResults parsed = parseResults(fixture("three-workers.txt"));
  // The streamed message is evaluated only when the assertion fails, which is when problem holds a
  // value, so the dereference is reached only then.
  ASSERT_FALSE(parsed.problem) << parsed.problem->message;
  const ResultsRun& run = parsed.run;
  // Four processes but three workers in each cluster phase: the worker ranks checked below run
  // from 1 to 3.
  EXPECT_EQ(run.processes, 4);
  EXPECT_TRUE(run.complete());

  // Rates in their own unit per second; "Millions" figures scaled exactly.
  EXPECT_EQ(run.singleNode[index(Measurement::StreamHandling)]->elapsed, 0.000729496);
  EXPECT_EQ(run.singleNode[index(Measurement::StreamHandling)]->rate, 87731.8);
  EXPECT_EQ(run.singleNode[index(Measurement::CharacterWrite)]->rate, 1047600.0);
  EXPECT_EQ(run.singleNode[index(Measurement::BlockWrite)]->elapsed, 1.19e-05);

  // Host names run into the text on handling lines and may hold the text
  // that follows them.
  const std::string hosts[] = {"n1", "rack-07 The system spent: 2",
                               "compute-node-0042.cluster.example.org"};
  // Every measurement must have the same three workers, in rank order, on the same hosts, so a
  // host name that swallows following text is cut the same way in every phase.
  for (Measurement m : kMeasurements) {
    // Names the measurement in any failure inside the loop, since the checks themselves are the
    // same for each phase.
    SCOPED_TRACE(traitsOf(m).title);
    const ClusterPhaseResult& phase = run.cluster[index(m)];
    ASSERT_EQ(phase.workers.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(phase.workers[k].rank, k + 1);
      EXPECT_EQ(phase.workers[k].host, hosts[k]);
    }
  }
  const ClusterPhaseResult& lower = run.cluster[index(Measurement::StreamHandling)];
  // Index 1 is rank 2, the worker whose host name runs into the text after it.
  EXPECT_EQ(lower.workers[1].figure.elapsed, 0.000789793);
  EXPECT_EQ(lower.workers[1].figure.rate, 81033.9);
  // The summary is optional and is dereferenced without a check; a run that passed complete()
  // above has it for this phase.
  EXPECT_EQ(lower.summary->total, 194888);
  EXPECT_EQ(lower.summary->improvement, 2.22141);
  EXPECT_EQ(lower.summary->average, 64962.7);

  const ClusterPhaseResult& blockRead = run.cluster[index(Measurement::BlockRead)];
  EXPECT_EQ(blockRead.workers[2].figure.elapsed, 1.6813e-05);
  // A rate printed in millions, kept as the exact product, e.g. 304.526 times 10^6 is 304526000.
  EXPECT_EQ(blockRead.workers[2].figure.rate, 304526000.0);
  const ClusterPhaseResult& blockWrite = run.cluster[index(Measurement::BlockWrite)];
  // The summary prints writing first; averages are in megabytes only, and
  // every megabyte figure is kept as printed, not computed from the millions.
  EXPECT_EQ(blockWrite.summary->total, 692746000.0);
  EXPECT_EQ(blockWrite.summary->totalMegabytes, 660.654);
  EXPECT_EQ(blockWrite.summary->improvement, 1.34174);
  EXPECT_EQ(blockRead.workers[2].figure.megabytes, 290.419);
  EXPECT_EQ(run.singleNode[index(Measurement::BlockWrite)]->megabytes, 492.384);
  const ClusterPhaseResult& characterWrite = run.cluster[index(Measurement::CharacterWrite)];
  EXPECT_EQ(characterWrite.summary->average, 2.03349);
}

// With one process there are no workers to list, yet the run counts as complete.
TEST(ResultsParser, ReadsARunOfOneProcess) {
  const ParsedResults parsed = parseResults(fixture("one-process.txt"));
  ASSERT_FALSE(parsed.problem) << parsed.problem->message;
  EXPECT_EQ(parsed.run.processes, 1);
  EXPECT_TRUE(parsed.run.complete());
  EXPECT_EQ(parsed.run.singleNode[index(Measurement::BlockWrite)]->elapsed, 1.2061e-05);
  // Each cluster phase must have an empty worker list, so complete() cannot depend on workers
  // being present.
  for (const ClusterPhaseResult& phase : parsed.run.cluster) EXPECT_TRUE(phase.workers.empty());
}

TEST(ResultsParser, KeepsWhatIsCompleteOfAFileCutShort) {
  const ParsedResults parsed = parseResults(fixture("cut-short.txt"));
  ASSERT_TRUE(parsed.problem);
  EXPECT_EQ(parsed.problem->kind, ParseProblem::Kind::CutShort);
  EXPECT_EQ(parsed.problem->line, 83);
  const ResultsRun& run = parsed.run;
  EXPECT_TRUE(run.missingSingleNode().empty());
  // The missing phases come back as the four low phases, in the order written here.
  EXPECT_EQ(run.missingClusterPhases(),
            (std::vector<Measurement>{Measurement::CharacterWrite, Measurement::CharacterRead,
                                      Measurement::BlockRead, Measurement::BlockWrite}));
  EXPECT_TRUE(run.hasClusterPhase(Measurement::DescriptorHandling));
  // The low phases' summary was still to come; their workers are in, as far
  // as the file goes.
  EXPECT_EQ(run.cluster[index(Measurement::CharacterWrite)].workers.size(), 3u);
  EXPECT_EQ(run.cluster[index(Measurement::CharacterRead)].workers.size(), 2u);
}

// Turns every "\n" into "\r\n"; the parse must succeed, and a host at a line end must carry no
// trailing "\r".
TEST(ResultsParser, ReadsAFileWrittenOnWindows) {
  std::string text = fixture("three-workers.txt");
  std::string withCarriageReturns;
  for (char c : text) {
    if (c == '\n') withCarriageReturns += '\r';
    withCarriageReturns += c;
  }
  const ParsedResults parsed = parseResults(withCarriageReturns);
  ASSERT_FALSE(parsed.problem) << parsed.problem->message;
  EXPECT_EQ(parsed.run.cluster[index(Measurement::BlockWrite)].workers[2].host,
            "compute-node-0042.cluster.example.org");
}

// Warning lines after the run's last line are stored without their "Warning: " prefix, in file
// order, and do not make the run incomplete.
TEST(ResultsParser, KeepsTheWarningsAfterTheRunsLastLine) {
  const std::string text = fixture("three-workers.txt") +
                           "Warning: Thread:2 @rack-07 worked in /root, not in /srv\n"
                           "Warning: second\n";
  const ParsedResults parsed = parseResults(text);
  ASSERT_FALSE(parsed.problem) << parsed.problem->message;
  EXPECT_EQ(parsed.run.warnings,
            (std::vector<std::string>{"Thread:2 @rack-07 worked in /root, not in /srv", "second"}));
  EXPECT_TRUE(parsed.run.complete());
}

// A disk that filled stops the file inside a warning, with no line end: the
// run is shown, but it is cut short, not complete.
TEST(ResultsParser, AFileCutInsideItsLastLineIsCutShort) {
  // The text ends inside a warning with no line end.
  const std::string whole = fixture("three-workers.txt") + "Warning: Thread:1 @n1: Lo";
  // Two runs are checked: one with workers and one of a single process; both get the same kind and
  // message.
  for (const std::string& text : {whole, fixture("one-process.txt") + "Warning: a"}) {
    const ParsedResults parsed = parseResults(text);
    ASSERT_TRUE(parsed.problem);
    EXPECT_EQ(parsed.problem->kind, ParseProblem::Kind::CutShort);
    EXPECT_EQ(parsed.problem->message,
              "the file is cut short: its last line stops without an end of line");
    EXPECT_FALSE(parsed.run.complete());
    // Every figure is still read; only the missing end of the last line keeps complete() false.
    EXPECT_TRUE(parsed.run.missingClusterPhases().empty()) << "every figure is still read";
  }
  // The same fixture with its final line end intact is complete, so the failures above come from
  // the missing end alone.
  EXPECT_TRUE(parseResults(fixture("three-workers.txt")).run.complete());
}

// Each case gives the problem's kind, its line number counted from 1, and a piece that the message
// must contain; find checks containment, not equality.
TEST(ResultsParser, NamesTheLineOfEveryBadInput) {
  using Kind = ParseProblem::Kind;
  const std::string run = fixture("three-workers.txt");
  const std::string single = fixture("one-process.txt");
  const struct {
    const char* name;
    std::string text;
    Kind kind;
    int line;
    const char* message;
  } cases[] = {
      {"empty file", "", Kind::NotResultsFile, 1, "holds no complete line"},
      {"other text", "hello\nworld\n", Kind::NotResultsFile, 1, "the first line is \"hello\""},
      {"binary bytes",
       std::string("\x7f"
                   "ELF\x02\x01\n\0\0",
                   9),
       Kind::NotResultsFile, 1, "\\x7fELF\\x02\\x01"},
      {"console output",
       "\nTorlane :: Quelvaric for Windows Clusters on x86 64bit system "
       "2022.10.27.\n",
       Kind::NotResultsFile, 1, "console output"},
      {"last line without its end", run.substr(0, run.size() - 1), Kind::CutShort, 132,
       "stops without an end of line"},
      {"a number cut in half", single.substr(0, single.find("3.34291") + 4), Kind::CutShort, 20,
       "without an end of line"},
      {"a number that is not one", replaced(run, "87731.8", "87731,8"), Kind::BadLine, 10,
       "expected \"The system could process  <number> Files/sec.\""},
      {"a unit that differs", replaced(run, "0.00586486 Secs. to Write.", "0.00586486 Secs."),
       Kind::BadLine, 19, "Secs. to Write."},
      {"workers out of order",
       replaced(run, "Thread:2 @rack-07 The system spent: 2The system spent",
                "Thread:3 @rack-07 The system spent: 2The system spent"),
       Kind::BadLine, 41, "the line of worker 2"},
      {"a worker's two lines on two hosts",
       replaced(run, "Thread:1 @n1The system could process",
                "Thread:1 @n9The system could process"),
       Kind::BadLine, 40, "differs"},
      {"fewer workers than processes", replaced(run, "Thread(s): 4", "Thread(s): 5"), Kind::BadLine,
       45, "expected \"Thread:4 @<host>"},
      {"no processes", replaced(single, "Thread(s): 1", "Thread(s): 0"), Kind::BadLine, 3,
       "1 to 4096 processes"},
      {"more processes than a run has", replaced(single, "Thread(s): 1", "Thread(s): 4097"),
       Kind::BadLine, 3, "1 to 4096 processes"},
      {"a line after the end", run + "more\n", Kind::BadLine, 133, "after the run's last line"},
      {"a line after the warnings", run + "Warning: w\nmore\n", Kind::BadLine, 134,
       "after the run's last line"},
      {"a blank line too many",
       replaced(run, "\n\nMulti-Thread Enabled:", "\n\n\nMulti-Thread Enabled:"), Kind::BadLine, 36,
       "expected \"Multi-Thread Enabled:\""},
      {"a worker line without a host marker",
       replaced(run, "Thread:1 @n1The system spent: 0.000649155",
                "Thread:1 n1The system spent: 0.000649155"),
       Kind::BadLine, 39, "expected \"Thread:1 @<host>The system spent: <number> Secs.\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedResults parsed = parseResults(c.text);
    ASSERT_TRUE(parsed.problem);
    EXPECT_EQ(parsed.problem->kind, c.kind);
    // The string built from a literal with a length of 9 keeps its two trailing NUL bytes, which a
    // plain C string would drop; the expected message holds the unprintable bytes escaped as \x.
    EXPECT_EQ(parsed.problem->line, c.line);
    EXPECT_NE(parsed.problem->message.find(c.message), std::string::npos)
        << parsed.problem->message;
  }
}

// A shift multiplies by a power of ten, so "1.02943" with shift 6 gives 1029430, and "1.23457e+06"
// with shift 6 gives 1.23457e12.
TEST(ResultsParser, ReadsNumbersAsTheProgramPrintsThem) {
  const struct {
    const char* text;
    int shift;
    // NaN marks a text that must be refused; the nan texts the program prints are checked on their
    // own below.
    double value;  // NaN: not a number the program prints
  } cases[] = {
      {"131072", 0, 131072},   {"1.23457e+06", 0, 1234570},
      {"1.2e-05", 0, 1.2e-05}, {"0.0001", 0, 0.0001},
      {"1.02943", 6, 1029430}, {"1.23457e+06", 6, 1.23457e12},
      {"-2.5", 0, -2.5},       {"inf", 0, INFINITY},
      {"-inf", 6, -INFINITY},  {"1e5", 0, NAN},
      {"1e+5", 0, NAN},        {"1.", 0, NAN},
      {".5", 0, NAN},          {"", 0, NAN},
      {"12a", 0, NAN},         {"1 2", 0, NAN},
      {"+1", 0, NAN},          {"1e+9999", 0, NAN},
  };
  // The two exponent forms that are accepted have a fraction and a signed two-digit exponent;
  // "1e5" and "1e+5" have neither and are refused. Refused too: a leading "+", a bare point on
  // either side, trailing or inner text, and "1e+9999", which overflows, although "inf" itself is
  // read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> value = parsePrintedNumber(c.text, c.shift);
    if (std::isnan(c.value)) {
      EXPECT_FALSE(value);
    } else {
      ASSERT_TRUE(value);
      EXPECT_EQ(*value, c.value);
    }
  }
  // Undefined figures, such as 0/0 for a rate that never was, print as nan.
  for (const char* text : {"nan", "-nan"}) {
    // Called without a shift, relying on the parameter's default.
    const std::optional<double> value = parsePrintedNumber(text);
    ASSERT_TRUE(value) << text;
    EXPECT_TRUE(std::isnan(*value)) << text;
  }
}

}  // namespace
}  // namespace quelvaric::tool
