#include "progress/error_lines.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <system_error>

#include "platform/platform.h"

namespace quelvaric {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t linesIn(const std::string& text) {
  return std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')));
}

}  // namespace

ErrorLines& ErrorLines::process() {
  static ErrorLines* const lines = new ErrorLines();
  return *lines;
}

void ErrorLines::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return;
  try {
    stopping_ = false;
    exited_ = false;
    thread_ = platform::threadWithoutSignals([this] { run(); });
    running_ = true;
  } catch (const std::system_error&) {
    // Without a thread every line is written by its caller, in its bound.
  }
}

void ErrorLines::say(const std::string& text) {
  if (text.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ && !stopping_) {
      if (queuedBytes_ + text.size() > kQueueLimit) {
        dropped_ += linesIn(text);
        return;
      }
      queuedBytes_ += text.size();
      queue_.push_back(text);
      queued_.notify_one();
      return;
    }
  }
  if (!write(text, kLineMilliseconds)) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped_ += linesIn(text);
  }
}

bool ErrorLines::write(const std::string& text, int milliseconds) {
  return platform::writeStandardErrorWithin(text, milliseconds) == text.size();
}

// Writes text a slice at a time, so that a write that waits notices the end
// of the run: until then a line gets kLineMilliseconds, after it what is
// left of the end's deadline. Returns whether all of it was written.
bool ErrorLines::writeInSlices(const std::string& text) {
  constexpr auto kSlice = std::chrono::milliseconds(100);
  const auto lineDeadline = Clock::now() + std::chrono::milliseconds(kLineMilliseconds);
  std::string_view rest = text;
  while (!rest.empty()) {
    Clock::time_point deadline;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      deadline = stopping_ ? deadline_ : lineDeadline;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto slice = std::min<Clock::duration>(deadline - now, kSlice);
    const int milliseconds = static_cast<int>(std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
    rest.remove_prefix(platform::writeStandardErrorWithin(rest, milliseconds));
  }
  return true;
}

void ErrorLines::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) break;
    std::string text = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= text.size();
    lock.unlock();
    const bool written = writeInSlices(text);
    lock.lock();
    if (!written) dropped_ += linesIn(text);
    if (stopping_ && Clock::now() >= deadline_) {
      for (const std::string& left : queue_) dropped_ += linesIn(left);
      queue_.clear();
      queuedBytes_ = 0;
    }
  }
  exited_ = true;
  ended_.notify_all();
}

void ErrorLines::finish(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_) {
    stopping_ = true;
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(std::max(seconds, 0.0)));
    queued_.notify_one();
    // The thread's writes wait no longer than the deadline; one the system
    // holds beyond it (Windows: no way to ask first) is left behind.
    ended_.wait_until(lock, deadline_ + std::chrono::milliseconds(500), [this] { return exited_; });
    running_ = false;
    if (exited_) {
      lock.unlock();
      thread_.join();
      lock.lock();
    } else {
      thread_.detach();
    }
  }
  const std::uint64_t dropped = dropped_;
  lock.unlock();
  if (dropped == 0) return;
  write("quelvaric: note: " + std::to_string(dropped) +
            " lines for standard error could not be written in time and were dropped\n",
        kLineMilliseconds / 4);
}

std::uint64_t ErrorLines::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

ErrorLineBuffer::int_type ErrorLineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  xsputn(&character, 1);
  return c;
}

// Everything up to the last line end goes out in one piece.
std::streamsize ErrorLineBuffer::xsputn(const char* text, std::streamsize count) {
  line_.append(text, static_cast<std::size_t>(count));
  const std::size_t end = line_.rfind('\n');
  if (end != std::string::npos) {
    ErrorLines::process().say(line_.substr(0, end + 1));
    line_.erase(0, end + 1);
  }
  return count;
}

ErrorLinesForStandardError::ErrorLinesForStandardError() : before_(std::cerr.rdbuf(&buffer_)) {}

ErrorLinesForStandardError::~ErrorLinesForStandardError() {
  std::cerr.rdbuf(before_);
}

}  // namespace quelvaric
