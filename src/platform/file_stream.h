#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>

#include "platform/platform.h"

namespace quelvaric {

// An unbuffered stream buffer over a descriptor of the platform layer.
// Every character put is one write, every character taken one read, every
// positioning one seek, and sync does nothing: a stream over it makes
// exactly the system calls its operations name. Its opens never follow a
// symbolic link and never wait for a FIFO's other end.
class FileStreamBuffer : public std::streambuf {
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

// An output file stream over FileStreamBuffer: opens for writing, creating
// or truncating the file, as std::ofstream does with ios::out.
class FileWriteStream : public std::ostream {
 public:
  FileWriteStream() : std::ostream(nullptr) { rdbuf(&buffer_); }
  void open(const char* name) { openBuffer(*this, buffer_, name, platform::FileAccess::Write); }
  bool is_open() const { return buffer_.isOpen(); }
  void close() {
    if (!buffer_.close()) setstate(failbit);
  }
  int firstError() const { return buffer_.firstError(); }

  template <typename Stream>
  static void openBuffer(Stream& stream, FileStreamBuffer& buffer, const char* name,
                         platform::FileAccess access) {
    if (buffer.open(name, access)) {
      stream.clear();
    } else {
      stream.setstate(failbit);
    }
  }

 private:
  FileStreamBuffer buffer_;
};

// An input file stream over FileStreamBuffer.
class FileReadStream : public std::istream {
 public:
  FileReadStream() : std::istream(nullptr) { rdbuf(&buffer_); }
  void open(const char* name) {
    FileWriteStream::openBuffer(*this, buffer_, name, platform::FileAccess::Read);
  }
  bool is_open() const { return buffer_.isOpen(); }
  void close() {
    if (!buffer_.close()) setstate(failbit);
  }
  int firstError() const { return buffer_.firstError(); }
  void noteError(int error) { buffer_.noteError(error); }

 private:
  FileStreamBuffer buffer_;
};

}  // namespace quelvaric
