#pragma once

// The one writer of the process's standard error. Progress lines,
// warnings and notes are handed to it whole and written by a thread of its
// own, so that a standard error that is full, closed or never read cannot
// hold up, end or hang a run: the thread that measures only queues a line,
// and a line that cannot be written in time is dropped and counted.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

namespace quelvaric {

class ErrorLines {
 public:
  // The process's one writer. It is never destroyed, so that a line said at
  // exit, or its thread still inside a write then, finds it alive.
  static ErrorLines& process();

  // Starts the writing thread. Before, and after finish(), a line is
  // written at once by the caller, within the same bound.
  void start();
  // Queues text (whole lines, each ending in "\n") without waiting. Text
  // beyond kQueueLimit bytes waiting to be written is dropped and counted.
  void say(const std::string& text);
  // Gives what is queued at most seconds to be written, then ends the
  // thread; what is left is dropped and counted. Says how many lines were
  // dropped, if any and if standard error takes it.
  void finish(double seconds);

  std::uint64_t dropped() const;

  // How long a line may wait for standard error to take it, while the run
  // goes on.
  static constexpr int kLineMilliseconds = 2000;
  static constexpr std::size_t kQueueLimit = 4 << 20;

 private:
  ErrorLines() = default;
  void run();
  bool write(const std::string& text, int milliseconds);
  bool writeInSlices(const std::string& text);

  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable ended_;
  std::deque<std::string> queue_;
  std::size_t queuedBytes_ = 0;
  bool running_ = false;
  bool stopping_ = false;
  bool exited_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t dropped_ = 0;
  std::thread thread_;
};

// A stream buffer that hands every complete line to ErrorLines: standard
// error's C++ stream (std::cerr) writes through it, so that every warning
// the program writes there takes the same way. Used by one thread at a
// time, like the stream.
class ErrorLineBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  std::string line_;
};

// std::cerr writes through an ErrorLineBuffer while this lives.
class ErrorLinesForStandardError {
 public:
  ErrorLinesForStandardError();
  ~ErrorLinesForStandardError();
  ErrorLinesForStandardError(const ErrorLinesForStandardError&) = delete;
  ErrorLinesForStandardError& operator=(const ErrorLinesForStandardError&) = delete;

 private:
  ErrorLineBuffer buffer_;
  std::streambuf* before_;
};

}  // namespace quelvaric
