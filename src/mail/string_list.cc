/*
 * Joins lines with CR LF after each one and writes the result to a file atomically.
 */
#include "mail/string_list.h"

#include "platform/files.h"

namespace mivot {

std::string LinesText(const TStringList& lines) {
  size_t size = 0;
  // Each line adds 2 for CR LF: lines "a" and "bc" reserve 3 + 4 = 7.
  for (const std::string& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

int SaveLinesToFile(const TStringList& lines, const std::string& path) {
  return platform::WriteFileAtomic(path, LinesText(lines));
}

}  // namespace mivot
