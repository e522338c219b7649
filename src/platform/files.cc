/*
 * Wraps POSIX calls for whole-file reads, atomic replacement through a temporary file and rename,
 * existence and type tests, directory listings and path resolution. Most functions that take a
 * path first check it for a NUL byte, because c_str() would cut the name there and the call would
 * act on a different file. The read and write loops retry on EINTR, and any other failure comes
 * back as an errno value that the public functions return.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mivot::platform {
namespace {

// Appends to contents instead of replacing it, so text already there stays in front. Returns 0 at
// end of file, or the errno of the first failed read.
int ReadAll(int fd, std::string& contents) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    contents.append(buffer, static_cast<size_t>(got));
  }
}

// write may take fewer bytes than asked, so done advances by each partial count until every byte
// is out; an empty string returns 0 without any call.
int WriteAll(int fd, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t put = ::write(fd, contents.data() + done, contents.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(put);
  }
  return 0;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as one here.
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow the link, so a dangling symbolic link still exists here while
  // IsRegularFile and IsDirectory return false for it.
  return path.find('\0') == std::string::npos && ::lstat(path.c_str(), &st) == 0;
}

int ReadWholeFile(const std::string& path, std::string& contents) {
  if (path.find('\0') != std::string::npos) return ENOENT;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  // Opening a directory read-only succeeds and only the read would fail, so this check gives
  // EISDIR instead. If fstat itself fails, the read still goes ahead.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  int error = ReadAll(fd, contents);
  ::close(fd);
  return error;
}

int WriteFileAtomic(const std::string& path, const std::string& contents) {
  if (path.empty() || path.find('\0') != std::string::npos) return ENOENT;
  struct stat old;
  bool replacing = ::stat(path.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return EISDIR;

  // mkostemp fills in the six X characters in place and creates the file beside the target, on the
  // same file system, so the rename below can replace the target in one step.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  mode_t mode = 0644;
  if (replacing) {
    // Only the permission bits (07777) are carried over, not the file-type bits.
    mode = old.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is set to 0 and restored at once; for
    // example, a mask of 027 turns 0644 into 0640.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  int error = WriteAll(fd, contents);
  // mkostemp creates the file with mode 0600, so fchmod gives it the intended mode before the file
  // becomes visible under the real name.
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  // The data is synced before the rename, so after a crash the name does not point at a file whose
  // contents never reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // A close error is kept only when nothing failed before it, so the caller sees the first
  // failure.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  // After any failure the temporary file is removed and the old file is left as it was.
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!handle) return names;
  // readdir returns null both at the end and on an error, so a failing read just ends the list
  // early; the names come in the file system's order.
  while (struct dirent* entry = ::readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(handle);
  return names;
}

std::string CurrentDirectory() {
  // With a null buffer and size 0, getcwd allocates a buffer as large as needed (a glibc and BSD
  // extension), which must be released with free.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return "";
  std::string result = cwd;
  std::free(cwd);
  return result;
}

}  // namespace mivot::platform

namespace mivot::platform {

std::optional<std::string> RealPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // With a null second argument, realpath allocates the result with malloc, which is freed below
  // once it has been copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

}  // namespace mivot::platform
