#include "platform/lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace mivot::platform {

int PageLock::Acquire(const std::string& page_path) { return Take(page_path, true); }

int PageLock::TryAcquire(const std::string& page_path) { return Take(page_path, false); }

int PageLock::Take(const std::string& page_path, bool wait) {
  Release();
  if (page_path.find('\0') != std::string::npos) return ENOENT;
  size_t slash = page_path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : page_path.substr(0, slash + 1);
  // Read access to the directory is enough for flock; the save needs write
  // access to it anyway.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  for (;;) {
    if (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    int error = errno;
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

void PageLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

}  // namespace mivot::platform
