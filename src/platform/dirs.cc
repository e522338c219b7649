/*
 * Wraps directory and file system calls so that each returns 0 or an errno value, rejecting empty
 * or NUL-holding paths before the call. OutputFile owns one descriptor and a 64 KiB buffer: Write
 * copies into the buffer until a piece would not fit, then flushes and either buffers the piece or
 * writes it straight through. Close flushes and closes, reporting the first error.
 */
#include "platform/dirs.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mivot::platform {
namespace {

// An embedded NUL would cut the path short at the system call, so that it named another file.
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

int WriteAllTo(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace

int MakeDirectory(const std::string& path) {
  if (path.empty() || HasNul(path)) return ENOENT;
  return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
}

int ChangeDirectory(const std::string& path) {
  if (path.empty() || HasNul(path)) return ENOENT;
  return ::chdir(path.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) {
  if (path.empty() || HasNul(path)) return ENOENT;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RemoveEmptyDirectory(const std::string& path) {
  if (path.empty() || HasNul(path)) return ENOENT;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

std::string LocalTimeText(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buffer[128];
  size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

void Pause(int milliseconds) {
  // 1500 milliseconds gives 1 second and 500000000 nanoseconds.
  struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left back into wait, so after a signal the sleep resumes for the
  // remainder instead of starting over.
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, int* error) {
  if (path.empty() || HasNul(path)) {
    *error = path.empty() ? ENOENT : EINVAL;
    return nullptr;
  }
  // O_TRUNC empties an existing file, and O_NOFOLLOW refuses a symbolic link as the last path
  // component.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  *error = 0;
  return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

OutputFile::OutputFile(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

int OutputFile::Flush() {
  int error = WriteAllTo(fd_, buffer_.get(), used_);
  // The buffer counts as empty even after a failed write.
  used_ = 0;
  return error;
}

int OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  if (used_ + bytes.size() <= kBufferSize) {
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return 0;
  }
  // With 60000 bytes buffered, a 10000-byte piece flushes those 60000 and then starts the buffer
  // anew with the 10000.
  if (int error = Flush()) return error;
  // A large piece goes straight from the caller's block to the file.
  if (bytes.size() >= kBufferSize) return WriteAllTo(fd_, bytes.data(), bytes.size());
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return 0;
}

int OutputFile::Close() {
  if (fd_ < 0) return EBADF;
  int error = Flush();
  // A close error is reported only when the flush succeeded, so the first error wins.
  if (::close(fd_) != 0 && error == 0) error = errno;
  // After this, Write returns EBADF and the destructor does not close again.
  fd_ = -1;
  return error;
}

}  // namespace mivot::platform
