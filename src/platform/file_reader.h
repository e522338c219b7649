// Reading a file as raw bytes in blocks, for files too large to hold whole
// (downloads). Errors come back as errno values.
#pragma once
#include <cstddef>
#include <string>

namespace mivot::platform {

class FileReader {
 public:
  FileReader() = default;
  ~FileReader() { Close(); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens `path` for reading. Only regular files are opened: a directory
  // gives EISDIR, a device, FIFO or socket EACCES (opening a FIFO never waits
  // for a writer). Returns 0 or an errno value.
  int Open(const std::string& path);
  // Reads up to `size` bytes; `got` is 0 at the end of the file. Returns 0 or
  // an errno value.
  int Read(char* buffer, size_t size, size_t& got);
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace mivot::platform
