/*
 * Provides the helpers the tests share: folders that become the current directory, file reading
 * and writing, matching of line templates, extraction of numbers, and counts of system calls. Each
 * template is turned into an anchored regular expression, and the same conversion serves both
 * expectLines and numbersIn. TempFolder and RemovedFolder change the process-wide current
 * directory, so only one of them should be active at a time.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace quelvaric::testing {
namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the XXXXXX in the buffer itself, so afterwards the string names the folder it
// created. It throws when no folder can be made.
fs::path makeTemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "quelvaric-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Matches, for example, "-3", "1.5" or "2.5e-05". It does not match a leading "+", a bare ".5",
// "inf" or "nan", and its inner groups do not capture.
const char kNumberPattern[] = R"(-?[0-9]+(?:\.[0-9]+)?(?:e[+-][0-9]+)?)";

// Escapes every regex special character so that literal text matches itself. "{N}" becomes the
// only capturing group and "{*}" becomes an uncaptured ".*". The i += 2 plus the loop's ++ skips
// all three placeholder characters. For example, "took {N} s." becomes took (number) s\.
std::string patternFor(const std::string& expected) {
  static const std::string special = R"(\^$.|?*+()[]{})";
  std::string pattern;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 3, "{N}") == 0) {
      pattern += std::string("(") + kNumberPattern + ")";
      i += 2;
    } else if (expected.compare(i, 3, "{*}") == 0) {
      pattern += ".*";
      i += 2;
    } else {
      if (special.find(expected[i]) != std::string::npos) pattern += '\\';
      pattern += expected[i];
    }
  }
  return pattern;
}

}  // namespace

// previous_ is declared before path_, so the old directory is recorded before the new folder
// exists.
TempFolder::TempFolder() : previous_(fs::current_path()), path_(makeTemporaryFolder()) {
  fs::current_path(path_);
}

// The directory is restored before removal so the folder is not in use. The error_code keeps a
// failed removal from throwing out of the destructor.
TempFolder::~TempFolder() {
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Changes into the folder and then removes it, so the current directory no longer exists. The
// destructor only changes back, because there is nothing left to delete.
RemovedFolder::RemovedFolder() : previous_(fs::current_path()) {
  const fs::path folder = makeTemporaryFolder();
  fs::current_path(folder);
  fs::remove(folder);
}

RemovedFolder::~RemovedFolder() {
  fs::current_path(previous_);
}

// getline drops each newline, so "a\n\n" yields {"a", ""}. A final newline adds no empty element,
// which is why the templates' trailing "" stands for a blank line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

bool lineMatches(const std::string& line, const std::string& expected) {
  return std::regex_match(line, std::regex(patternFor(expected)));
}

// Reports a count mismatch but still compares the lines both sides have, so one extra line does
// not hide other differences.
void expectLines(const std::string& text, const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = splitLines(text);
  EXPECT_EQ(lines.size(), expected.size()) << "whole text:\n" << text;
  for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) {
    EXPECT_TRUE(lineMatches(lines[i], expected[i]))
        << "line " << i + 1 << ": \"" << lines[i] << "\"\n  expected \"" << expected[i] << "\"";
  }
}

// Returns no numbers on a mismatch, so a caller's .at(0) throws instead of reading a wrong value.
std::vector<double> numbersIn(const std::string& line, const std::string& expected) {
  std::smatch match;
  std::vector<double> numbers;
  if (!std::regex_match(line, match, std::regex(patternFor(expected)))) {
    ADD_FAILURE() << "\"" << line << "\" does not match \"" << expected << "\"";
    return numbers;
  }
  // Groups come only from "{N}", in order, because the number pattern's own groups do not capture.
  for (std::size_t group = 1; group < match.size(); ++group) {
    numbers.push_back(std::stod(match[group].str()));
  }
  return numbers;
}

// Pairs each worker's "spent" line with the line after it. A Files/sec line is taken as it stands,
// and a Millions line is multiplied by 1e6.
std::vector<WorkerFigures> workerFiguresIn(const std::string& console) {
  static const std::regex spent(R"(Thread:(\d+) @\S* The system spent: (\S+) Secs\..*)");
  static const std::regex files(R"(Thread:\d+ @\S* The system could process (\S+) Files/sec\.)");
  static const std::regex millions(R"(Thread:\d+ @\S* It was: (\S+) Millions Access/sec\.)");
  const auto lines = splitLines(console);
  std::vector<WorkerFigures> figures;
  std::smatch first;
  std::smatch second;
  // i + 1 < size keeps the following line within range.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!std::regex_match(lines[i], first, spent)) continue;
    if (std::regex_match(lines[i + 1], second, files)) {
      figures.push_back({std::stoi(first[1]), std::stod(first[2]), std::stod(second[1])});
    } else if (std::regex_match(lines[i + 1], second, millions)) {
      figures.push_back({std::stoi(first[1]), std::stod(first[2]), std::stod(second[1]) * 1e6});
    } else {
      ADD_FAILURE() << "no rate line after \"" << lines[i] << "\"";
    }
  }
  return figures;
}

// Reads key and value pairs and keeps only syscr and syscw. If the file cannot be read, both
// counts stay 0.
SystemCallCounts systemCallCounts() {
  std::ifstream io("/proc/self/io");
  SystemCallCounts counts;
  for (std::string key; io >> key;) {
    std::int64_t value = 0;
    io >> value;
    if (key == "syscr:") counts.reads = value;
    if (key == "syscw:") counts.writes = value;
  }
  return counts;
}

}  // namespace quelvaric::testing
