#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

#include "platform/platform.h"

namespace quelvaric {

// An unbuffered stream buffer over a descriptor of the platform layer.
// Every character put is one write, every character taken one read, every
// positioning one seek, and sync does nothing: a stream over it makes
// exactly the system calls its operations name. Its opens never follow a
// symbolic link and never wait for a FIFO's other end.
class FileStreamBuffer final : public std::streambuf {
 public:
  FileStreamBuffer() = default;
  FileStreamBuffer(const FileStreamBuffer&) = delete;
  FileStreamBuffer& operator=(const FileStreamBuffer&) = delete;
  ~FileStreamBuffer() override { close(); }

  // False when the file could not be opened (errno tells why) or this
  // buffer is open already.
  bool open(const char* name, platform::FileAccess access);
  // False when nothing was open or the close failed.
  bool close();
  bool isOpen() const { return descriptor_ != -1; }
  // The open file's identity; one that does not exist when nothing is open.
  platform::FileIdentity identity() const { return platform::identityOfDescriptor(descriptor_); }
  // Where the open file can be found now, or an empty text (see currentPathOf).
  std::string currentPath() const { return platform::currentPathOf(descriptor_); }
  // errno of the first failed transfer since the open, or 0.
  int firstError() const { return firstError_; }
  // Records a failure of the pass around the transfers (no memory for its
  // block), unless a transfer failed first.
  void noteError(int error) {
    if (firstError_ == 0) firstError_ = error;
  }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(char* data, std::streamsize count) override;
  pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) override;
  pos_type seekpos(pos_type position, std::ios::openmode which) override;
  int sync() override { return 0; }

 private:
  void noteFailure();
  [[noreturn]] void failRead();

  int descriptor_ = -1;
  int firstError_ = 0;
  char taken_ = 0;  // the character underflow read, until it is consumed
};

// Opens buffer's file for stream: a stream that opens is cleared of the
// states of its last file, one that does not is failed.
template <typename Stream>
void openStreamFile(Stream& stream, FileStreamBuffer& buffer, const char* name,
                    platform::FileAccess access) {
  if (buffer.open(name, access)) {
    stream.clear();
  } else {
    stream.setstate(std::ios_base::failbit);
  }
}

// An output file stream over FileStreamBuffer: opens for writing, creating
// or truncating the file, as std::ofstream does with ios::out.
//
// put and flush do what std::ostream's do (a sentry with its tie and
// unitbuf duties, then the buffer, failures into the state flags), written
// inline over the stream's own buffer. The library's versions are out of
// line and reach the buffer through virtual calls; for a pass that puts and
// flushes every character on its own, that was a few per cent of each
// one-byte write.
class FileWriteStream : public std::ostream {
 public:
  FileWriteStream() : std::ostream(nullptr) { rdbuf(&buffer_); }
  void open(const char* name) { openStreamFile(*this, buffer_, name, platform::FileAccess::Write); }
  // Opens a file that did not exist before; fails with EEXIST when anything
  // stands under the name.
  void openNew(const char* name) {
    openStreamFile(*this, buffer_, name, platform::FileAccess::CreateNew);
  }
  bool is_open() const { return buffer_.isOpen(); }
  void close() {
    if (!buffer_.close()) setstate(failbit);
  }
  int firstError() const { return buffer_.firstError(); }
  const FileStreamBuffer& file() const { return buffer_; }

  FileWriteStream& put(char_type c) {
    if (enterOutput()) {
      if (traits_type::eq_int_type(buffer_.sputc(c), traits_type::eof())) setstate(badbit);
      leaveOutput();
    }
    return *this;
  }
  FileWriteStream& flush() {
    if (enterOutput()) {
      if (buffer_.pubsync() == -1) setstate(badbit);
      leaveOutput();
    }
    return *this;
  }

 private:
  // The output sentry's construction: whether the operation may go on.
  bool enterOutput() {
    if (tie() != nullptr && good()) tie()->flush();
    if (good()) return true;
    if (bad()) setstate(failbit);
    return false;
  }
  // The output sentry's destruction.
  void leaveOutput() {
    if ((flags() & unitbuf) && buffer_.pubsync() == -1) setstate(badbit);
  }

  FileStreamBuffer buffer_;
};

// An input file stream over FileStreamBuffer.
//
// get and sync do what std::istream's do (a sentry that flushes the tied
// stream, then the buffer, the end of the file and failures into the state
// flags), inline over the stream's own buffer, as put and flush do above.
// Unlike the library's get, this one leaves gcount() alone; nothing here
// asks for it.
class FileReadStream : public std::istream {
 public:
  FileReadStream() : std::istream(nullptr) { rdbuf(&buffer_); }
  void open(const char* name) { openStreamFile(*this, buffer_, name, platform::FileAccess::Read); }
  bool is_open() const { return buffer_.isOpen(); }
  void close() {
    if (!buffer_.close()) setstate(failbit);
  }
  int firstError() const { return buffer_.firstError(); }
  void noteError(int error) { buffer_.noteError(error); }
  const FileStreamBuffer& file() const { return buffer_; }

  using std::istream::get;
  int_type get() {
    if (!enterInput()) return traits_type::eof();
    int_type c = traits_type::eof();
    try {
      c = buffer_.sbumpc();
    } catch (...) {
      // The buffer throws only for a failed read; no character was taken.
      setstate(badbit | failbit);
      return traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) setstate(eofbit | failbit);
    return c;
  }
  int sync() {
    if (!enterInput()) return -1;
    if (buffer_.pubsync() != -1) return 0;
    setstate(badbit);
    return -1;
  }

 private:
  // The input sentry's construction, white space not skipped.
  bool enterInput() {
    if (good() && tie() != nullptr) tie()->flush();
    if (good()) return true;
    setstate(failbit);
    return false;
  }

  FileStreamBuffer buffer_;
};

}  // namespace quelvaric
