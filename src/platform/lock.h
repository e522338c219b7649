// Exclusive locks that serialise the read-change-save of one page between
// concurrent requests. The lock sits on the page's directory, not on the page
// file: a save replaces the page by renaming a new file over it, so a lock on
// the old file would guard an inode that nobody opens any more, while the
// directory stays the same object across every save.
#pragma once
#include <string>

namespace mivot::platform {

// Holds an exclusive flock(2) on the directory of a page until destroyed or
// released. The kernel drops it when the process dies, so a killed request
// never leaves a page locked.
class PageLock {
 public:
  PageLock() = default;
  ~PageLock() { Release(); }
  PageLock(const PageLock&) = delete;
  PageLock& operator=(const PageLock&) = delete;

  // Waits for the lock on the directory that holds `page_path` (the text up
  // to its last "/", else the working directory). Returns 0 or an errno
  // value; ENOENT/ENOTDIR mean the directory is not there.
  int Acquire(const std::string& page_path);
  // Like Acquire, but returns EWOULDBLOCK at once when another holder has it.
  int TryAcquire(const std::string& page_path);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int Take(const std::string& page_path, bool wait);
  int fd_ = -1;
};

}  // namespace mivot::platform
