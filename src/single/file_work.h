#pragma once

// The file work that single-node tests and cluster phases share. Everything
// here runs inside timed stretches: it makes the file calls it names and
// records failures from stream flags and errno, nothing else.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "report/report_channels.h"
#include "run/platform.h"

namespace quelvaric {

constexpr char kFillCharacter = 11;  // every byte of every data file

constexpr std::ios::openmode kBinaryWrite = std::ios::out | std::ios::binary;
constexpr std::ios::openmode kBinaryRead = std::ios::in | std::ios::binary;

// Create, reopen for reading while still open for writing, close both, delete.
inline void streamHandlingIteration(std::ofstream& out, std::ifstream& in, const char* name,
                                    FileFailures& failures) {
  out.open(name, kBinaryWrite);
  if (!out.is_open()) failures.note(failures.creates);
  in.open(name, kBinaryRead);
  if (!in.is_open()) failures.note(failures.opens);
  in.close();
  out.close();
  if (std::remove(name) != 0) failures.note(failures.deletes);
}

// Descriptor-level create and close, then delete. A failed open stores -1
// and is not closed; the name is deleted all the same.
inline void descriptorHandlingIteration(int& descriptor, const char* name,
                                        FileFailures& failures) {
  descriptor = platform::openDescriptor(name);
  if (descriptor == -1) {
    failures.note(failures.creates);
  } else {
    platform::closeDescriptor(descriptor);
  }
  if (std::remove(name) != 0) failures.note(failures.deletes);
}

// Each character is flushed on its own: one write to the operating system.
inline void writeCharacters(std::ofstream& out, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    out.put(kFillCharacter);
    out.flush();
  }
}

// Reads one character at a time until a read meets the end of the file.
inline void readCharactersToEnd(std::ifstream& in) {
  while (!in.eof()) {
    in.get();
    in.sync();
  }
}

inline void readCharacters(std::ifstream& in, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    in.get();
    in.sync();
  }
}

// An input stream's sync does not drop libstdc++'s read buffer, so a
// buffered stream would fetch 8 KiB per system call and a character pass
// would measure memory copies. Without a buffer every get is one read.
// Takes effect only on a closed stream, so call it before the open.
inline void makeUnbuffered(std::ifstream& in) { in.rdbuf()->pubsetbuf(nullptr, 0); }

// After a throughput pass: one warning when its file could not be opened
// (openError holds errno from the open), or when its stream failed during
// the pass (a transfer failed, or the file ended before the pass was done).
void warnIfPassFailed(std::ostream& warnings, const char* measurement, const char* file,
                      bool opened, int openError, const std::ios& stream);

}  // namespace quelvaric
