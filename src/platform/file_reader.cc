/*
 * Opens only regular files and reads them in caller-sized blocks, retrying reads interrupted by
 * signals. Holds one descriptor at a time, closed by Open, Close or the destructor.
 */
#include "platform/file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mivot::platform {

int FileReader::Open(const std::string& path) {
  Close();
  if (path.empty() || path.find('\0') != std::string::npos) return ENOENT;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is cleared below once the
  // file is known to be regular.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) error = errno;
  else if (S_ISDIR(st.st_mode)) error = EISDIR;
  else if (!S_ISREG(st.st_mode)) error = EACCES;
  else if (::fcntl(fd, F_SETFL, 0) != 0) error = errno;  // blocking reads again
  // On any rejection the descriptor is closed and fd_ stays -1.
  if (error != 0) {
    ::close(fd);
    return error;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  return 0;
}

int FileReader::Read(char* buffer, size_t size, size_t& got) {
  got = 0;
  if (fd_ < 0) return EBADF;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

void FileReader::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace mivot::platform
