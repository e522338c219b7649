/*
 * Decides whether a path composed from request fields resolves inside a set of root directories,
 * and ends the request when it does not. Locate resolves the path through the platform's real-path
 * call: the whole path when it exists, else its directory plus the last name. It resolves each
 * root the same way and compares by whole path components with Contains. ConfinePath builds the
 * roots from State.WWWRoot and, optionally, the ';'-separated [Config] AllowedPaths value. Only an
 * outside verdict denies.
 */
#include "gateway/confine.h"

#include "gateway/config.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "platform/files.h"

namespace mivot {
namespace {

enum class Where { kInside, kOutside, kNowhere };

bool Contains(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  // The boundary check keeps root /srv/www from containing /srv/wwwx, while it still contains
  // /srv/www/a.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

Where Locate(const std::string& path, const std::vector<std::string>& roots) {
  if (path.empty() || path.find('\0') != std::string::npos) return Where::kOutside;
  std::optional<std::string> resolved;
  if (platform::Exists(path)) {
    resolved = platform::RealPath(path);  // a dangling link resolves nowhere
    if (!resolved) return Where::kOutside;
  } else {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The base is appended literally below, so "." and ".." are refused rather than resolved.
    if (base.empty() || base == "." || base == "..") return Where::kOutside;
    std::optional<std::string> real_dir = platform::RealPath(dir);
    if (!real_dir) return Where::kNowhere;
    resolved = (*real_dir == "/" ? "" : *real_dir) + "/" + base;
  }
  for (const std::string& root : roots) {
    std::optional<std::string> real_root = platform::RealPath(root);
    if (real_root && Contains(*real_root, *resolved)) return Where::kInside;
  }
  return Where::kOutside;
}

}  // namespace

bool IsInsideRoots(const std::string& path, const std::vector<std::string>& roots) {
  return Locate(path, roots) == Where::kInside;
}

void ConfinePath(const std::string& path, bool allow_listed_roots) {
  std::vector<std::string> roots{State.WWWRoot};
  if (allow_listed_roots) {
    std::string listed = ReadConfig("Config", "AllowedPaths");
    if (listed != kNotFound) {
      size_t begin = 0;
      // Using <= visits the text after the last ';' too: "a;;b" yields a and b, and the empty
      // entry is skipped.
      while (begin <= listed.size()) {
        size_t end = listed.find(';', begin);
        if (end == std::string::npos) end = listed.size();
        std::string entry = listed.substr(begin, end - begin);
        if (!entry.empty()) roots.push_back(entry);
        begin = end + 1;
      }
    }
  }
  if (Locate(path, roots) == Where::kOutside) FileErrorPage(path + " File access denied");
}

}  // namespace mivot
