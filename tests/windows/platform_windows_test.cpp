// The Windows branch of the platform layer, built with MinGW-w64 and run
// under wine (or on Windows). The platform layer has no MPI: what runs
// here is the layer itself, nothing stubbed.
#include <direct.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_stream.h"
#include "platform/file_tools.h"
#include "platform/platform.h"
#include "platform/system_facts.h"
#include "progress/error_lines.h"
#include "progress/progress.h"

namespace quelvaric::platform {
namespace {

// A folder of its own under the system's temporary folder, the current
// one while a test runs, removed with what is left in it.
class WindowsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, base), 0u);
    folder_ = std::string(base) + "quelvaric-windows-" + std::to_string(GetCurrentProcessId()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_NE(CreateDirectoryA(folder_.c_str(), nullptr), 0) << folder_;
    char previous[MAX_PATH];
    ASSERT_NE(_getcwd(previous, MAX_PATH), nullptr);
    previous_ = previous;
    ASSERT_EQ(_chdir(folder_.c_str()), 0);
  }
  void TearDown() override {
    _chdir(previous_.c_str());
    removeTree(folder_);
  }

  static void removeTree(const std::string& path) {
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = path + "\\" + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
          removeTree(child);
        } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveDirectoryA(child.c_str());
        } else {
          DeleteFileA(child.c_str());
        }
      } while (FindNextFileA(search, &entry) != 0);
      FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
  }

  std::string folder_;
  std::string previous_;
};

bool exists(const char* name) {
  return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

long long sizeOf(const char* name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Bytes that text mode would change: a line feed, a carriage return and
// the end-of-file mark of old DOS files.
constexpr char kBinary[] = {'a', '\n', '\r', 0x1A, 'z'};
constexpr int kBinaryLength = sizeof kBinary;

using PlatformWindows = WindowsFolder;

TEST_F(PlatformWindows, FilesMoveBinaryDataByteForByte) {
  const int out = openFile("data.tmp", FileAccess::Write);
  ASSERT_GE(out, 0);
  EXPECT_EQ(writeFile(out, kBinary, kBinaryLength), kBinaryLength);
  EXPECT_EQ(closeFile(out), 0);
  EXPECT_EQ(sizeOf("data.tmp"), kBinaryLength);

  const int in = openFile("data.tmp", FileAccess::Read);
  ASSERT_GE(in, 0);
  char back[16] = {};
  EXPECT_EQ(readFile(in, back, sizeof back), kBinaryLength);
  EXPECT_EQ(std::string(back, kBinaryLength), std::string(kBinary, kBinaryLength));
  EXPECT_EQ(seekFile(in, 1, SeekFrom::Start), 1);
  EXPECT_EQ(readFile(in, back, 1), 1);
  EXPECT_EQ(back[0], '\n');
  EXPECT_EQ(seekFile(in, 0, SeekFrom::End), kBinaryLength);
  EXPECT_EQ(closeFile(in), 0);

  // Writing again truncates.
  const int again = openFile("data.tmp", FileAccess::Write);
  ASSERT_GE(again, 0);
  EXPECT_EQ(closeFile(again), 0);
  EXPECT_EQ(sizeOf("data.tmp"), 0);
  EXPECT_EQ(openFile("missing.tmp", FileAccess::Read), -1);
}

// A results file is created only where nothing stands under its name, and
// the run can tell at its end whether it is still under its path.
TEST_F(PlatformWindows, NewFilesAndTheIdentityOfOpenFiles) {
  const int out = openFile("results.txt", FileAccess::CreateNew);
  ASSERT_GE(out, 0);
  EXPECT_EQ(openFile("results.txt", FileAccess::CreateNew), -1);
  EXPECT_EQ(errno, EEXIST);

  const FileIdentity held = identityOfDescriptor(out);
  EXPECT_TRUE(held.exists && held.regular);
  EXPECT_EQ(held.links, 1u);
  EXPECT_TRUE(held.sameFileAs(identityOfPath("results.txt")));
  EXPECT_TRUE(held.sameFileAs(identityOfEntry("results.txt")));
  EXPECT_TRUE(identityOfPath(".").exists);
  EXPECT_FALSE(identityOfPath(".").regular);
  const std::string path = currentPathOf(out);
  EXPECT_NE(path.find("quelvaric-windows-"), std::string::npos) << path;
  EXPECT_EQ(path.substr(path.size() - 12), "\\results.txt") << path;

  // Moved, it is no longer under its path. (Where it went is not checked:
  // wine, unlike Windows, loses an open file's path and volume once the
  // file is renamed.)
  ASSERT_NE(MoveFileA("results.txt", "moved.txt"), 0);
  EXPECT_FALSE(identityOfPath("results.txt").exists);
  EXPECT_EQ(closeFile(out), 0);
}

TEST_F(PlatformWindows, DescriptorsOpenInBinaryMode) {
  const int descriptor = openDescriptor("handled.tmp");
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(_write(descriptor, kBinary, kBinaryLength), kBinaryLength);
  closeDescriptor(descriptor);
  EXPECT_EQ(sizeOf("handled.tmp"), kBinaryLength) << "a line feed became two bytes";
  // Opened again it is neither truncated nor refused.
  const int reopened = openDescriptor("handled.tmp");
  ASSERT_GE(reopened, 0);
  closeDescriptor(reopened);
  EXPECT_EQ(sizeOf("handled.tmp"), kBinaryLength);
}

TEST_F(PlatformWindows, DeletesFilesAndLeavesDirectories) {
  const int descriptor = openDescriptor("gone.tmp");
  ASSERT_GE(descriptor, 0);
  closeDescriptor(descriptor);
  EXPECT_EQ(deleteFile("gone.tmp"), 0);
  EXPECT_FALSE(exists("gone.tmp"));
  EXPECT_NE(deleteFile("gone.tmp"), 0);

  ASSERT_NE(CreateDirectoryA("folder.tmp", nullptr), 0);
  EXPECT_NE(deleteFile("folder.tmp"), 0);
  EXPECT_TRUE(exists("folder.tmp"));
  const SpecialEntry entry = removeSpecialEntry("folder.tmp");
  EXPECT_TRUE(entry.kind.empty());
  EXPECT_TRUE(exists("folder.tmp"));
  EXPECT_TRUE(removeSpecialEntry("missing.tmp").kind.empty());
}

TEST_F(PlatformWindows, StreamsMakeOneCallPerCharacter) {
  FileWriteStream out;
  out.open("stream.tmp");
  ASSERT_TRUE(out.is_open());
  for (char c : kBinary) out.put(c).flush();
  out.close();
  EXPECT_EQ(sizeOf("stream.tmp"), kBinaryLength);
  FileReadStream in;
  in.open("stream.tmp");
  ASSERT_TRUE(in.is_open());
  std::string back;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    back += static_cast<char>(c);
  }
  EXPECT_EQ(back, std::string(kBinary, kBinaryLength));
  EXPECT_TRUE(in.eof());
}

// Wine 8 makes no real symbolic links: CreateSymbolicLinkA reports success
// and leaves nothing under the name. Where a link can be made, it is
// removed and what it points to stays.
TEST_F(PlatformWindows, APlantedSymbolicLinkIsRemovedNotFollowed) {
  const int target = openDescriptor("target.tmp");
  ASSERT_GE(target, 0);
  closeDescriptor(target);
  const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkA("link.tmp", "target.tmp", unprivileged) &&
      !CreateSymbolicLinkA("link.tmp", "target.tmp", 0)) {
    GTEST_SKIP() << "no symbolic link can be made here (wine makes none; Windows needs "
                    "developer mode or the right to create them)";
  }
  const DWORD attributes = GetFileAttributesA("link.tmp");
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the link reported as made is not there as a reparse point (wine 8 makes "
                    "none)";
  }
  const SpecialEntry entry = removeSpecialEntry("link.tmp");
  EXPECT_EQ(entry.kind, "symbolic link");
  EXPECT_TRUE(entry.removed);
  EXPECT_FALSE(exists("link.tmp"));
  EXPECT_TRUE(exists("target.tmp"));
}

TEST(PlatformWindowsNames, ReparsePointsAreNamedByTheirTag) {
  const struct {
    unsigned long tag;
    const char* kind;
  } cases[] = {
      {0xA000000CUL, "symbolic link"},          {0xA0000003UL, "mount point"},
      {0x80000013UL, "deduplicated file"},      {0x9000001AUL, "cloud file placeholder"},
      {0x9000F01AUL, "cloud file placeholder"}, {0x8000001BUL, "reparse point (tag 0x8000001B)"},
  };
  for (const auto& c : cases) EXPECT_EQ(reparsePointKind(c.tag), c.kind) << std::hex << c.tag;
}

TEST_F(PlatformWindows, WorkingDirectoryAndLocalTime) {
  char expected[MAX_PATH];
  ASSERT_NE(_getcwd(expected, MAX_PATH), nullptr);
  EXPECT_EQ(currentWorkingDirectory(), expected);
  EXPECT_NE(currentWorkingDirectory().find("quelvaric-windows-"), std::string::npos);

  std::tm now = localTime(std::time(nullptr));
  const std::time_t then = std::mktime(&now);
  EXPECT_LE(std::abs(static_cast<long long>(std::time(nullptr) - then)), 5);
}

// quelvaric-report's files: read whole within a limit, written beside
// their target and put in its place over an existing file, which rename
// does not do on Windows.
TEST_F(PlatformWindows, WholeFilesAndFilesPutInPlace) {
  std::FILE* file = std::fopen("ten", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("01234\r\n789", file);
  std::fclose(file);
  std::string text;
  ASSERT_TRUE(readWholeFile("ten", 10, text).ok());
  EXPECT_EQ(text, "01234\r\n789") << "read in binary mode";
  text.clear();
  EXPECT_EQ(readWholeFile("ten", 9, text).error(), EFBIG);
  ASSERT_NE(CreateDirectoryA("folder", nullptr), 0);
  EXPECT_EQ(readWholeFile("folder", 10, text).error(), EISDIR);
  EXPECT_EQ(readWholeFile("missing", 10, text).error(), ENOENT);

  std::string partial;
  ASSERT_TRUE(createFileBeside("ten", ".partial", partial).ok());
  EXPECT_EQ(partial.rfind("ten.", 0), 0u) << partial;
  ASSERT_TRUE(replaceFile(partial, "ten").ok());
  text.clear();
  ASSERT_TRUE(readWholeFile("ten", 10, text).ok());
  EXPECT_EQ(text, "") << "the new file took the old one's place";
  EXPECT_EQ(GetFileAttributesA(partial.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Outputs: a file is replaced whole, a read-only one refused, a folder
// refused, and the null device written into, never replaced.
TEST_F(PlatformWindows, OutputsAreReplacedWrittenThroughOrRefused) {
  ASSERT_TRUE(writeOutput("page.html", "first").ok());
  ASSERT_TRUE(writeOutput("page.html", "second").ok());
  std::string text;
  ASSERT_TRUE(readWholeFile("page.html", 100, text).ok());
  EXPECT_EQ(text, "second");
  ASSERT_TRUE(writeOutput("read-only.html", "old").ok());
  ASSERT_NE(SetFileAttributesA("read-only.html", FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_FALSE(writeOutput("read-only.html", "new").ok());
  text.clear();
  ASSERT_TRUE(readWholeFile("read-only.html", 100, text).ok());
  EXPECT_EQ(text, "old");
  SetFileAttributesA("read-only.html", FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(CreateDirectoryA("folder.html", nullptr), 0);
  EXPECT_EQ(writeOutput("folder.html", "page").error(), EISDIR);
  OutputTarget target;
  ASSERT_TRUE(outputTargetFor("NUL", target).ok());
  EXPECT_TRUE(target.writeThrough);
  EXPECT_TRUE(writeOutput("NUL", "page").ok());
}

TEST(PlatformWindowsPrograms, AMissingProgramIsSaidToBeMissing) {
  int exitStatus = -1;
  EXPECT_EQ(runProgram("quelvaric-no-such-program", {"an argument"}, exitStatus).error(), ENOENT);
}

// The program reopens closed standard streams on NUL first, so that no file
// it opens takes descriptor 0, 1 or 2.
TEST(PlatformWindowsStreams, ClosedStandardErrorIsReopenedOnTheNullDevice) {
  const int saved = _dup(2);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(_close(2), 0);
  openClosedStandardStreams();
  const bool reopened = _get_osfhandle(2) != -1;
  const int written = _write(2, "x", 1);
  _dup2(saved, 2);
  _close(saved);
  EXPECT_TRUE(reopened);
  EXPECT_EQ(written, 1);
}

std::string fileContent(const char* name) {
  std::string text;
  readWholeFile(name, 1 << 20, text);
  return text;
}

// Progress lines come from a thread of their own and reach standard error
// in one write each, as on Linux.
TEST_F(PlatformWindows, ProgressLinesComeFromAThreadToStandardError) {
  const int saved = _dup(2);
  ASSERT_GE(saved, 0);
  const int file = _open("errors.txt", _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0666);
  ASSERT_GE(file, 0);
  _dup2(file, 2);
  _close(file);
  {
    ErrorLines::process().start();
    Progress progress(1, 2, "win", ProgressSettings::everyProcess(0.2, 0.4));
    progress.start();
    progress.beginMeasurement(Measurement::StreamHandling, "data.tmp", 100);
    progress.done().set(40);
    // The count stands: interval lines, then one stall line.
    for (int tick = 0; tick < 100 && fileContent("errors.txt").find("stall") == std::string::npos;
         ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    progress.done().set(100);
    progress.endMeasurement(1.5);
    progress.stop();
    ErrorLines::process().finish(5);
  }
  _dup2(saved, 2);
  _close(saved);
  const std::string errors = fileContent("errors.txt");
  EXPECT_NE(errors.find("quelvaric: progress: rank 1 @ win: stream handling on data.tmp: 40 of 100 "
                        "files after "),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("quelvaric: stall: rank 1 @ win: no answer from the file system for "),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("quelvaric: progress: rank 1 @ win: stream handling done: 100 files in "
                        "1.5 s\n"),
            std::string::npos)
      << errors;
}

// The volume under the working folder as Windows reports it, for the run's
// context: its root, its file system's name and its sizes.
TEST(PlatformWindowsFacts, TheWorkingFoldersVolumeAndTheSystem) {
  const std::string folder = currentWorkingDirectory();
  const FolderFacts facts = folderFacts(folder);
  EXPECT_EQ(facts.path, folder);
  EXPECT_FALSE(facts.fileSystem.empty());
  EXPECT_EQ(facts.mountSource, facts.mountPoint);
  EXPECT_EQ(folder.rfind(facts.mountPoint.substr(0, 2), 0), 0u) << facts.mountPoint;
  EXPECT_GT(facts.totalBytes, 0);
  EXPECT_GE(facts.freeBytes, 0);
  EXPECT_LE(facts.freeBytes, facts.totalBytes);
  EXPECT_EQ(kernelDescription().rfind("Windows", 0), 0u) << kernelDescription();
  const std::optional<ProcessFacts> back =
      decodeProcessFacts(encodeProcessFacts({"w", "k", "c", facts}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->folder.fileSystem, facts.fileSystem);
}

}  // namespace
}  // namespace quelvaric::platform
