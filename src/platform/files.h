// File-system access for the gateway: whole-file reads, atomic replacement,
// existence tests and directory listings. Errors come back as errno values.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace mivot::platform {

// True when `path` names an existing regular file (after following links).
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
// True when `path` itself (not a link's target) is an existing entry.
bool Exists(const std::string& path);

// Reads the whole file into `contents`; returns 0 or an errno value.
int ReadWholeFile(const std::string& path, std::string& contents);

// Replaces `path` with `contents` so that readers see either the old or the
// new file, never a part: temporary file beside it, fsync, rename. A replaced
// file keeps its mode; a new one gets 0644 before the umask. Returns 0 or errno.
int WriteFileAtomic(const std::string& path, const std::string& contents);

// Names in `dir` (without "." and ".."); empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string& dir);

// The process's current working directory ("" when it cannot be had).
std::string CurrentDirectory();

}  // namespace mivot::platform

namespace mivot::platform {

// The absolute path with ".", ".." and symbolic links resolved; nullopt when
// some part of it does not exist.
std::optional<std::string> RealPath(const std::string& path);

}  // namespace mivot::platform
