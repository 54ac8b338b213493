// What both programs ask of the system, through the platform layer: whole
// files read within a limit, files created beside a target and put in its
// place, programs run to their end, threads that take no signal.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "platform/file_tools.h"
#include "platform/system_facts.h"
#include "test_support.h"

namespace quelvaric::platform {
namespace {

namespace fs = std::filesystem;

// A process's facts travel as one message that any byte may stand in; a
// message of another form is none.
TEST(ProcessFactsMessage, CarriesAnyBytesAndRefusesOtherForms) {
  const ProcessFacts facts{"n:1",
                           "Linux 6.1\n",
                           std::string("c\0pu", 4),
                           {"/a 1:2", "ext4", "s:/x", "/", "rw,noatime", "", 123456789012345, -1}};
  const std::optional<ProcessFacts> back = decodeProcessFacts(encodeProcessFacts(facts));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->host, facts.host);
  EXPECT_EQ(back->cpu, facts.cpu);
  EXPECT_EQ(back->folder.path, facts.folder.path);
  EXPECT_EQ(back->folder.totalBytes, 123456789012345);
  EXPECT_EQ(back->folder.freeBytes, -1);
  const std::string good = encodeProcessFacts(facts);
  for (const std::string& bad :
       {std::string(), good.substr(0, good.size() - 1), good + "1:x", "x:" + good,
        std::string("99999999999:") + good, good.substr(0, good.rfind("2:-1")) + "2:-2"}) {
    EXPECT_FALSE(decodeProcessFacts(bad)) << bad;
  }
}

// /proc is procfs wherever Linux runs; its size is none.
TEST(FolderFacts, NameTheFileSystemUnderAFolder) {
  const FolderFacts proc = folderFacts("/proc/self");
  EXPECT_EQ(proc.fileSystem, "proc");
  EXPECT_EQ(proc.mountPoint, "/proc");
  EXPECT_EQ(folderFacts("").fileSystem, "");
  EXPECT_NE(kernelDescription().find("Linux "), std::string::npos);
}

TEST(ReadWholeFile, ReadsWithinItsLimitAndSaysWhyNot) {
  testing::TempFolder folder;
  testing::writeFile("ten", "0123456789");
  fs::create_directory("folder");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const struct {
    const char* path;
    std::size_t limit;
    int error;  // 0: read whole
    const char* text;
  } cases[] = {{"ten", 10, 0, "0123456789"},
               {"ten", 9, EFBIG, nullptr},
               {"folder", 10, EISDIR, nullptr},
               {"missing", 10, ENOENT, nullptr},
               {"fifo", 10, 0, ""}};  // nobody writes to it: empty, at once
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string text;
    const Status status = readWholeFile(c.path, c.limit, text);
    EXPECT_EQ(status.error(), c.error) << status.message();
    EXPECT_EQ(status.ok(), c.error == 0);
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    }
  }
  // A status names the path it concerns, first.
  std::string text;
  EXPECT_EQ(readWholeFile("missing", 10, text).message(),
            "missing: cannot be read: No such file or directory");
  EXPECT_EQ(readWholeFile("ten", 9, text).message(), "ten: is too large: File too large");
}

TEST(FileBeside, IsNewEachTimeAndTakesTheTargetsPlaceWhole) {
  testing::TempFolder folder;
  testing::writeFile("page.html", "old");
  std::string first;
  std::string second;
  ASSERT_TRUE(createFileBeside("page.html", ".partial", first).ok());
  ASSERT_TRUE(createFileBeside("page.html", ".partial", second).ok());
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_EQ(name.rfind("page.html.", 0), 0u) << name;
    EXPECT_EQ(fs::path(name).extension(), ".partial");
    EXPECT_EQ(fs::file_size(name), 0u);
  }
  testing::writeFile(first, "new");
  ASSERT_TRUE(replaceFile(first, "page.html").ok());
  EXPECT_EQ(testing::readFile("page.html"), "new");
  EXPECT_FALSE(fs::exists(first));
  const Status gone = replaceFile(first, "page.html");
  EXPECT_EQ(gone.error(), ENOENT);
  EXPECT_EQ(testing::readFile("page.html"), "new");

  const Status nowhere = createFileBeside("no-folder/page.html", ".partial", first);
  EXPECT_EQ(nowhere.error(), ENOENT) << nowhere.message();
}

TEST(RunProgram, GivesTheExitStatusOrSaysTheProgramIsMissing) {
  int exitStatus = -1;
  ASSERT_TRUE(runProgram("sh", {"-c", "exit 3"}, exitStatus).ok());
  EXPECT_EQ(exitStatus, 3);
  ASSERT_TRUE(runProgram("sh", {"-c", "test \"$0\" = 'a b'", "a b"}, exitStatus).ok());
  EXPECT_EQ(exitStatus, 0) << "an argument arrives as one, blanks and quotes included";
  const Status missing = runProgram("quelvaric-no-such-program", {}, exitStatus);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(missing.message(), "cannot start quelvaric-no-such-program: No such file or directory");
}

// A thread that must leave the process's signals (Ctrl-C, a time bound) to
// its main thread has every one blocked from its first instruction, and
// the thread that made it keeps its own.
TEST(ThreadWithoutSignals, TakesNoSignalFromItsFirstInstructionOn) {
  sigset_t inThread;
  sigemptyset(&inThread);
  std::thread thread =
      threadWithoutSignals([&] { pthread_sigmask(SIG_BLOCK, nullptr, &inThread); });
  thread.join();
  sigset_t here;
  pthread_sigmask(SIG_BLOCK, nullptr, &here);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGPIPE}) {
    EXPECT_TRUE(sigismember(&inThread, signal)) << signal;
    EXPECT_FALSE(sigismember(&here, signal)) << signal;
  }
}

}  // namespace
}  // namespace quelvaric::platform
