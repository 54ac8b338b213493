#pragma once

// The file work that single-node tests and cluster phases share. The inline
// functions and templates run inside timed stretches: they make the file
// calls they name and record failures from stream flags and errno, nothing
// else. checkBeforeRead and the warn functions at the end run outside them,
// before and after the stretch.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "passes/file_failures.h"
#include "platform/file_stream.h"
#include "platform/platform.h"
#include "progress/progress.h"

namespace quelvaric {

constexpr char kFillCharacter = 11;  // every byte of every data file

// Create, reopen for reading while still open for writing, close both, delete.
inline void streamHandlingIteration(FileWriteStream& out, FileReadStream& in, const char* name,
                                    FileFailures& failures) {
  out.open(name);
  if (!out.is_open()) failures.note(failures.creates);
  in.open(name);
  if (!in.is_open()) failures.note(failures.opens);
  in.close();
  out.close();
  if (platform::deleteFile(name) != 0) failures.note(failures.deletes);
}

// Descriptor-level create and close, then delete. A failed open stores -1
// and is not closed; the name is deleted all the same.
inline void descriptorHandlingIteration(int& descriptor, const char* name, FileFailures& failures) {
  descriptor = platform::openDescriptor(name);
  if (descriptor == -1) {
    failures.note(failures.creates);
  } else {
    platform::closeDescriptor(descriptor);
  }
  if (platform::deleteFile(name) != 0) failures.note(failures.deletes);
}

// The handling measurements' work, one function each, the same on the
// single node and in a worker: count iterations, each counted for the
// progress lines. nameEach gives the data file's name at the start of each
// iteration: the single node's is fixed; a worker builds its own anew
// there, as its phases always have.
template <typename NameEach>
inline void streamHandlingWork(FileWriteStream& out, FileReadStream& in, std::int64_t count,
                               const NameEach& nameEach, ProgressCount& handled,
                               FileFailures& failures) {
  for (std::int64_t i = 0; i < count; ++i) {
    streamHandlingIteration(out, in, nameEach(), failures);
    handled.set(i + 1);
  }
}

template <typename NameEach>
inline void descriptorHandlingWork(int& descriptor, std::int64_t count, const NameEach& nameEach,
                                   ProgressCount& handled, FileFailures& failures) {
  for (std::int64_t i = 0; i < count; ++i) {
    descriptorHandlingIteration(descriptor, nameEach(), failures);
    handled.set(i + 1);
  }
}

// Each character is flushed on its own: one write to the operating system.
// moved counts on from before.
inline void writeCharacters(FileWriteStream& out, std::int64_t count, ProgressCount& moved,
                            std::int64_t before) {
  for (std::int64_t i = 0; i < count; ++i) {
    out.put(kFillCharacter);
    out.flush();
    moved.set(before + i + 1);
  }
}

// Reads one character at a time until a read meets the end of the file,
// but at most limit + 1 times: a file longer than the limit, which is not
// the one the run wrote, is not read to its end. Returns whether the reads
// stopped there, before the end.
// A read that fails with an error (the name is a directory, the disk
// fails) leaves the stream bad but never at its end, so the loop stops at
// any failure rather than waiting for an end that never comes.
// Each get is followed by a sync, the read side's counterpart of the write
// side's flush; over the unbuffered file stream it makes no system call.
// moved counts the characters read: the reads before this one, since the
// last read meets the end.
inline bool readCharactersToEnd(FileReadStream& in, std::int64_t limit, ProgressCount& moved) {
  for (std::int64_t reads = 0; in.good(); ++reads) {
    if (reads > limit) return true;
    moved.set(reads);
    in.get();
    in.sync();
  }
  return false;
}

inline void readCharacters(FileReadStream& in, std::int64_t count, ProgressCount& moved,
                           std::int64_t before) {
  for (std::int64_t i = 0; i < count; ++i) {
    in.get();
    in.sync();
    moved.set(before + i + 1);
  }
}

// Whether a pass's open succeeded, and errno from it when it did not.
struct OpenOutcome {
  bool opened;
  int error;
};

// A read pass reads the file its write pass left, which that pass's stream
// still holds open, and no other: a file put under the name in its place (a
// huge sparse file, say) must neither be read to its end nor loaded. The
// check costs no system call inside the timed stretch: the name is looked
// at before it, and inside it the file's length, which the passes learn
// anyway, is held against the written one.
struct ReadFileCheck {
  platform::FileIdentity written;  // no file when the write pass opened none
  std::string another;             // what the look before the pass found instead
  bool overran = false;            // the character pass met more than written.size bytes
  std::int64_t foundLength = -1;   // the block pass met another length than written.size

  std::int64_t writtenLength() const { return written.exists ? written.size : 0; }
};

// Before a read pass, outside its timed stretch: the file out left, and what
// stands under name instead, if anything does.
ReadFileCheck checkBeforeRead(const char* name, const FileWriteStream& out);

template <typename FileStream>
inline OpenOutcome openForPass(FileStream& stream, const char* name) {
  stream.open(name);
  const bool opened = stream.is_open();
  return {opened, opened ? 0 : errno};
}

// The character write passes after the open: the first run from the start
// of the file, then secondCount characters from offset secondCount.
inline void writeCharacterPasses(FileWriteStream& out, std::int64_t firstCount,
                                 std::int64_t secondCount, ProgressCount& moved) {
  writeCharacters(out, firstCount, moved, 0);
  // Two seeks, to the start and then to the offset, as the passes have
  // always made them: each is one lseek inside the timed stretch.
  out.seekp(0);
  out.seekp(secondCount);
  writeCharacters(out, secondCount, moved, firstCount);
}

// The character read passes after the open: the whole file (as far as the
// check allows), then secondCount characters from offset secondCount. A
// stream that did not open never reports the end of a file, so its first
// pass is skipped and the console says so.
inline void readCharacterPasses(FileReadStream& in, bool opened, std::ostream& console,
                                std::int64_t secondCount, ReadFileCheck& check,
                                ProgressCount& moved) {
  in.seekg(0);
  if (opened) {
    check.overran = readCharactersToEnd(in, check.writtenLength(), moved);
  } else {
    console << "Unable to open file\n" << std::flush;
  }
  in.clear();
  in.seekg(0);
  in.seekg(secondCount);
  readCharacters(in, secondCount, moved, moved.get());
}

// The block read passes after the open: takes the file's length, allocates
// a block of that length, reads the whole file into it, then the part from
// offset length / divisor again into its start. A stream without a length
// (its open failed) counts as an empty file: nothing is allocated or read;
// so does a file of another length than the write pass left. Returns the
// length.
inline std::int64_t readBlockPasses(FileReadStream& in, std::unique_ptr<char[]>& block,
                                    std::int64_t divisor, ReadFileCheck& check,
                                    ProgressCount& moved) {
  in.seekg(0, std::ios::end);
  std::int64_t size = in.tellg();
  if (size < 0) size = 0;
  if (size != check.writtenLength()) {
    check.foundLength = size;
    size = 0;
  }
  in.seekg(0);
  // Not every name has a length to allocate: a directory can report an
  // end offset of 2^63 - 1. A block that cannot be had counts as a failed
  // transfer of an empty file.
  if (size > 0) block.reset(new (std::nothrow) char[size]);
  if (size > 0 && block == nullptr) {
    in.noteError(ENOMEM);
    in.setstate(std::ios::badbit);
    size = 0;
  }
  in.read(block.get(), size);
  in.sync();
  moved.set(size);
  const std::int64_t secondCount = size / divisor;
  in.seekg(secondCount);
  in.read(block.get(), secondCount);
  in.sync();
  moved.set(size + secondCount);
  return size;
}

// The bytes a pair of block passes moves: the whole file, then its part
// from offset size / divisor, size / divisor bytes long.
inline std::int64_t blockBytesMoved(std::int64_t size, std::int64_t divisor) {
  return size + size / divisor;
}

// The block write passes after the open: the whole block from offset 0,
// then its first secondCount bytes from offset secondCount.
inline void writeBlockPasses(FileWriteStream& out, const char* block, std::int64_t size,
                             std::int64_t secondCount, ProgressCount& moved) {
  out.seekp(0);
  out.write(block, size);
  out.flush();
  moved.set(size);
  out.seekp(secondCount);
  out.write(block, secondCount);
  out.flush();
  moved.set(size + secondCount);
}

// Before a measurement, outside its timed stretch: removes a symbolic link,
// FIFO, socket or device under a name it will open, and says so.
void clearNameForMeasurement(std::ostream& warnings, const char* name);

// After a throughput pass: one warning when its file could not be opened
// (open.error holds errno from the open), or when its stream failed during
// the pass (a transfer failed, with the stream's first error, or the file
// ended before the pass was done). Both errors were taken where the calls
// failed, so nothing in between can change them.
template <typename FileStream>
void warnIfPassFailed(std::ostream& warnings, const char* measurement, const char* file,
                      const OpenOutcome& open, const FileStream& stream) {
  warnIfPassFailed(warnings, measurement, file, open, stream, stream.firstError());
}
void warnIfPassFailed(std::ostream& warnings, const char* measurement, const char* file,
                      const OpenOutcome& open, const std::ios& stream, int transferError);

// After a read pass: the warning of warnIfPassFailed, or, when the pass
// opened another file than its write pass left, one that says so.
void warnIfReadPassFailed(std::ostream& warnings, const char* measurement, const char* file,
                          const OpenOutcome& open, const FileReadStream& in,
                          const ReadFileCheck& check);

// After a block write pass whose file opened: one warning when its block was
// empty (the data file was empty or missing, or there was no memory for the
// block), so that its figures describe no transfer.
void warnIfNothingWritten(std::ostream& warnings, const char* measurement, const char* file,
                          const OpenOutcome& open, std::int64_t size);

}  // namespace quelvaric
