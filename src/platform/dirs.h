// Directories and written-through files for the upload: making and entering
// a directory, files created without execute bits and filled through a
// bounded buffer, removal, the local clock of directory stamps and a short
// pause for retries. Errors come back as errno values.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mivot::platform {

// Creates the directory `path` (mode 0755 before the umask). Returns 0 or
// errno; EEXIST when anything of that name exists already.
int MakeDirectory(const std::string& path);

// Makes `path` the working directory of the process. Returns 0 or errno.
int ChangeDirectory(const std::string& path);

// Removes the file `path` (not a directory). Returns 0 or errno.
int RemoveFile(const std::string& path);

// Removes the directory `path` when it is empty. Returns 0 or errno.
int RemoveEmptyDirectory(const std::string& path);

// The current local time formatted with strftime `format` (C locale digits).
std::string LocalTimeText(const char* format);

// Sleeps for about `milliseconds`; used between retries.
void Pause(int milliseconds);

// A file opened for writing: created with mode 0644 before the umask, or
// emptied when it exists; never follows a symbolic link. Bytes collect in a
// buffer of at most kBufferSize and go to disk when it fills, so a file of
// any size passes through a bounded amount of memory.
class OutputFile {
 public:
  static constexpr size_t kBufferSize = 64 * 1024;

  // Opens `path`; `*error` gets 0 or errno. A name holding a NUL byte is EINVAL.
  static std::unique_ptr<OutputFile> Create(const std::string& path, int* error);
  ~OutputFile();  // closes without reporting; call Close() to learn of errors
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Returns 0 or errno; after an error the file is in an unknown state.
  int Write(std::string_view bytes);
  // Writes what is buffered and closes. Returns 0 or errno.
  int Close();

 private:
  explicit OutputFile(int fd);
  int Flush();
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

}  // namespace mivot::platform
