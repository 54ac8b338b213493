#include "platform/file_stream.h"

#include <cerrno>

namespace quelvaric {

bool FileStreamBuffer::open(const char* name, platform::FileAccess access) {
  if (isOpen()) return false;
  descriptor_ = platform::openFile(name, access);
  firstError_ = 0;
  setg(nullptr, nullptr, nullptr);
  return isOpen();
}

bool FileStreamBuffer::close() {
  if (!isOpen()) return false;
  const int descriptor = descriptor_;
  descriptor_ = -1;
  setg(nullptr, nullptr, nullptr);
  return platform::closeFile(descriptor) == 0;
}

void FileStreamBuffer::noteFailure() {
  if (firstError_ == 0) firstError_ = errno != 0 ? errno : EIO;
}

// An input stream marks a failed read as bad, not as the end of the file,
// only when its buffer throws; the stream catches it (no stream here sets an
// exception mask). errno is left as the failed read set it.
void FileStreamBuffer::failRead() {
  const int error = errno;
  noteFailure();
  errno = error;
  throw std::ios_base::failure("read failed");
}

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (!isOpen()) return traits_type::eof();
  const char character = traits_type::to_char_type(c);
  if (platform::writeFile(descriptor_, &character, 1) == 1) return c;
  noteFailure();
  return traits_type::eof();
}

std::streamsize FileStreamBuffer::xsputn(const char* data, std::streamsize count) {
  std::streamsize written = 0;
  while (isOpen() && written < count) {
    const std::int64_t done = platform::writeFile(descriptor_, data + written, count - written);
    if (done <= 0) {
      noteFailure();
      break;
    }
    written += done;
  }
  return written;
}

FileStreamBuffer::int_type FileStreamBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!isOpen()) return traits_type::eof();
  const std::int64_t done = platform::readFile(descriptor_, &taken_, 1);
  if (done < 0) failRead();
  if (done != 1) return traits_type::eof();
  setg(&taken_, &taken_, &taken_ + 1);
  return traits_type::to_int_type(taken_);
}

// Taking a character reads it straight into place: no get area to set up
// and consume, which the default uflow would do around underflow.
FileStreamBuffer::int_type FileStreamBuffer::uflow() {
  if (gptr() < egptr()) {
    const char character = *gptr();
    gbump(1);
    return traits_type::to_int_type(character);
  }
  if (!isOpen()) return traits_type::eof();
  const std::int64_t done = platform::readFile(descriptor_, &taken_, 1);
  if (done < 0) failRead();
  if (done != 1) return traits_type::eof();
  return traits_type::to_int_type(taken_);
}

std::streamsize FileStreamBuffer::xsgetn(char* data, std::streamsize count) {
  std::streamsize taken = 0;
  if (gptr() < egptr() && count > 0) {
    data[taken++] = *gptr();
    gbump(1);
  }
  while (isOpen() && taken < count) {
    const std::int64_t done = platform::readFile(descriptor_, data + taken, count - taken);
    if (done < 0) failRead();
    if (done == 0) break;
    taken += done;
  }
  return taken;
}

FileStreamBuffer::pos_type FileStreamBuffer::seekoff(off_type offset, std::ios::seekdir direction,
                                                     std::ios::openmode) {
  // A character read ahead but not consumed is still before the position.
  if (direction == std::ios::cur) offset -= egptr() - gptr();
  setg(nullptr, nullptr, nullptr);
  if (!isOpen()) return pos_type(off_type(-1));
  const platform::SeekFrom from = direction == std::ios::beg   ? platform::SeekFrom::Start
                                  : direction == std::ios::cur ? platform::SeekFrom::Current
                                                               : platform::SeekFrom::End;
  const std::int64_t position = platform::seekFile(descriptor_, offset, from);
  return position < 0 ? pos_type(off_type(-1)) : pos_type(position);
}

FileStreamBuffer::pos_type FileStreamBuffer::seekpos(pos_type position, std::ios::openmode which) {
  return seekoff(off_type(position), std::ios::beg, which);
}

}  // namespace quelvaric
