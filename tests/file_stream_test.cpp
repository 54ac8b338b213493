// The file streams' own put, flush, get and sync against the library's
// versions of the same calls over the same kind of buffer: every return value
// and every state flag must agree, at the end of a file and on failures.
#include "platform/file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace quelvaric {
namespace {

namespace fs = std::filesystem;

// What one call returned and the stream's state right after it.
struct Step {
  long long value;
  std::ios::iostate state;
  bool operator==(const Step& other) const { return value == other.value && state == other.state; }
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << "{returned " << step.value << ", state " << step.state << "}";
}

// Three characters taken and synchronised, one step each, then one more of
// each call past the end.
template <typename Input>
std::vector<Step> takeCharacters(Input& in) {
  std::vector<Step> steps;
  for (int i = 0; i < 4; ++i) {
    const long long taken = in.get();
    steps.push_back({taken, in.rdstate()});
    const long long synced = in.sync();
    steps.push_back({synced, in.rdstate()});
  }
  return steps;
}

template <typename Output>
std::vector<Step> putCharacters(Output& out) {
  std::vector<Step> steps;
  for (const char c : {'a', '\x0B', '\xFF'}) {
    out.put(c);
    steps.push_back({c, out.rdstate()});
    out.flush();
    steps.push_back({0, out.rdstate()});
  }
  return steps;
}

TEST(FileStreams, GetAndSyncAgreeWithTheLibrarysOnEveryKindOfFile) {
  testing::TempFolder folder;
  testing::writeFile("two", "a\xFF");
  testing::writeFile("empty", "");
  fs::create_directory("folder");
  static const struct {
    const char* name;
    const char* file;
  } cases[] = {
      {"a file shorter than the reads", "two"},
      {"an empty file", "empty"},
      {"a missing file (never opened)", "missing"},
      {"a directory (the reads fail)", "folder"},
  };
  for (const auto& c : cases) {
    FileReadStream library;
    FileReadStream own;
    library.open(c.file);
    own.open(c.file);
    std::istream& throughLibrary = library;
    EXPECT_EQ(takeCharacters(own), takeCharacters(throughLibrary)) << c.name;
  }
}

TEST(FileStreams, PutAndFlushAgreeWithTheLibrarysAndWriteTheSameBytes) {
  testing::TempFolder folder;
  static const struct {
    const char* name;
    const char* libraryFile;
    const char* ownFile;
  } cases[] = {
      {"a new file", "library-out", "own-out"},
      {"a file that cannot be opened", "missing/library-out", "missing/own-out"},
      {"a device that is always full", "/dev/full", "/dev/full"},
  };
  for (const auto& c : cases) {
    if (c.ownFile[0] == '/' && !fs::exists(c.ownFile)) continue;
    {
      FileWriteStream library;
      FileWriteStream own;
      library.open(c.libraryFile);
      own.open(c.ownFile);
      std::ostream& throughLibrary = library;
      EXPECT_EQ(putCharacters(own), putCharacters(throughLibrary)) << c.name;
    }
    if (fs::is_regular_file(c.ownFile)) {
      EXPECT_EQ(testing::readFile(c.ownFile), std::string("a\x0B\xFF")) << c.name;
      EXPECT_EQ(testing::readFile(c.ownFile), testing::readFile(c.libraryFile)) << c.name;
    }
  }
}

}  // namespace
}  // namespace quelvaric
