#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// The few operating-system calls that differ between POSIX systems and
// Windows. Everything else in the program uses standard C++ only.
namespace quelvaric::platform {

#ifdef _WIN32
constexpr bool kWindows = true;
constexpr char kDirectorySeparator = '\\';
#else
constexpr bool kWindows = false;
constexpr char kDirectorySeparator = '/';
#endif

// The process's current working directory, or an empty string when it cannot
// be determined (for example when the directory has been removed).
std::string currentWorkingDirectory();

// The local calendar time of a moment.
std::tm localTime(std::time_t moment);

// Descriptor-level open with the create and read-write flags and permission
// 0777, neither exclusive nor truncating, and never through a symbolic link
// where the system allows that. Returns the descriptor, or -1.
int openDescriptor(const char* name);

void closeDescriptor(int descriptor);

// How a file stream opens its file: for reading; for writing, creating the
// file or truncating it to length 0; or for writing a new file, failing
// with EEXIST when anything at all stands under the name.
enum class FileAccess { Read, Write, CreateNew };
enum class SeekFrom { Start, Current, End };

// Opens a file for a stream, in binary mode, permitting further opens of
// the same file. Never through a symbolic link (a link under the name fails
// the open) and never waiting for the other end of a FIFO. Returns the
// descriptor, or -1 with errno set.
int openFile(const char* name, FileAccess access);
int closeFile(int descriptor);  // 0 on success
// One read or write call; returns how many bytes it moved, or -1.
std::int64_t readFile(int descriptor, char* data, std::int64_t size);
std::int64_t writeFile(int descriptor, const char* data, std::int64_t size);
// The new position, or -1.
std::int64_t seekFile(int descriptor, std::int64_t offset, SeekFrom from);

// Deletes a file by name; a directory under the name is left alone.
// Returns 0 on success, like the runtime's remove.
int deleteFile(const char* name);

// What stood under a name that a measurement must not open as a file of its
// own. kind is empty for a regular file, a directory or nothing.
struct SpecialEntry {
  std::string kind;  // "symbolic link", "FIFO", ...
  bool removed = false;
};

// Removes a symbolic link, FIFO, socket, device or a hard link of a file that
// has other names found under name (the entry itself, never what a link
// points to or the file's other names), so that opening the name cannot
// write through a planted link or wait for a FIFO's other end. On Windows
// only a symbolic link is removed; another reparse point (a mount point, a
// cloud or deduplicated file) is reported and left alone.
SpecialEntry removeSpecialEntry(const char* name);

// What a Windows reparse point with this tag is, for messages: "symbolic
// link", "mount point", "cloud file placeholder", "deduplicated file", or
// "reparse point (tag 0x...)". Pure, so that it is tested everywhere.
std::string reparsePointKind(unsigned long tag);

// Whether standard input is a terminal, where someone can press a key.
bool standardInputIsTerminal();

// Ends the process with status once seconds have passed, after writing note
// (when not empty) to standard error. Meant for MPI_Finalize, which some MPI
// libraries never leave over TCP once the run is complete.
void exitAfter(int seconds, const char* note, int status);

// Why the MPI library cannot be loaded, or "" when it can. On Windows the
// program loads msmpi.dll only when it first calls MPI (a delay-loaded
// import), so that --help and --version answer on any host; a run on a host
// without MS-MPI's runtime is told so in a line instead of ending in the
// loader's error. Elsewhere the library is linked in: always "".
std::string missingMpiLibrary();

// A write to a pipe whose reader has gone fails with an error instead of
// ending the process (POSIX's SIGPIPE is ignored; Windows has none).
void ignoreBrokenPipes();

// Which file an open descriptor or a name refers to, and its size and
// number of names. Two identities of existing files are the same file when
// device and index agree.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t index = 0;  // the inode; on Windows the file index
  std::int64_t size = 0;
  std::uint64_t links = 0;
  bool regular = false;  // a plain file: no directory, link, FIFO or device
  bool directory = false;

  bool sameFileAs(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && index == other.index;
  }
};

FileIdentity identityOfDescriptor(int descriptor);
// The entry under name itself: a symbolic link is not followed.
FileIdentity identityOfEntry(const char* name);
// What a path leads to, links followed; "." is the working directory.
FileIdentity identityOfPath(const char* path);

// The path under which the file open on descriptor can be found now, or an
// empty text where the system cannot tell (Linux: /proc/self/fd; Windows:
// the handle's final path).
std::string currentPathOf(int descriptor);

// Writes "<status>\n" over the content of the file at path, which must be a
// regular file of this user with no other name; it is neither created nor
// reached through a link. The build's launcher makes it in its private
// folder and takes the job's status from it. Returns whether it was written.
bool writeStatusFile(const char* path, int status);

// Writes text to standard error, giving each piece of at most POSIX's
// smallest atomic pipe write (512 bytes) up to milliseconds to be taken: a
// pipe nobody reads, a terminal held with Ctrl-S or a full disk never hold
// the caller longer. Returns how many bytes of text were written. Windows
// cannot ask before it writes, and waits as its write does.
std::size_t writeStandardErrorWithin(std::string_view text, int milliseconds);

// Runs body on a thread of its own which no signal reaches, from its first
// instruction on, so that the process's signals (Ctrl-C, a time bound)
// reach its main thread.
std::thread threadWithoutSignals(std::function<void()> body);

// Points standard input, output and error at the null device where they
// are closed, so that no file the program opens takes their place.
// Returns which of them were closed.
struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};
ClosedStandardStreams openClosedStandardStreams();

}  // namespace quelvaric::platform
