#pragma once

#include <streambuf>

#include "progress/progress.h"

namespace quelvaric {

// Standard output's stream buffer, watched: a write that does not return
// (a terminal held with Ctrl-S, a pipe nobody reads) is named a stall of
// the console, not of the file system. Every call goes on to the buffer
// it wraps, failures included.
class WatchedConsole : public std::streambuf {
 public:
  WatchedConsole(std::streambuf* console, Progress& progress)
      : console_(console), progress_(progress) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  std::streambuf* console_;
  Progress& progress_;
};

}  // namespace quelvaric
