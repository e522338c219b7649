/*
 * Finds a content type by reading the mime.types table again on every call and scanning it line by
 * line. Each line is cut at "#" and split into words on blanks; the first word is kept as the
 * type, and each later word is compared with the extension, ignoring ASCII case.
 */
#include "platform/mime_types.h"

#include "platform/files.h"

namespace mivot::platform {
namespace {

// Lowers only ASCII A to Z, whatever the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Newline is not listed because the text is already split into lines on it.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string ContentTypeForExtension(std::string_view extension, const std::string& table) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return kOctetStream;
  std::string text;
  // A missing or unreadable table gives the octet-stream type, not an error.
  if (ReadWholeFile(table, text) != 0) return kOctetStream;

  size_t line_start = 0;
  while (line_start < text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) line_end = text.size();
    std::string_view line(text.data() + line_start, line_end - line_start);
    // Moves past the newline; for a last line without one, this lands past the end and ends the
    // loop.
    line_start = line_end + 1;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    // Words of the line: the type first, then its extensions.
    std::string_view type;
    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && IsSpace(line[pos])) ++pos;
      size_t word_start = pos;
      while (pos < line.size() && !IsSpace(line[pos])) ++pos;
      // Only blanks were left, so the line has no more words.
      if (pos == word_start) break;
      std::string_view word = line.substr(word_start, pos - word_start);
      // A line with a type and no extensions never matches; for example, "text/plain txt text"
      // gives text/plain for "TXT".
      if (type.empty()) {
        type = word;
      } else if (SameIgnoringCase(word, extension)) {
        return std::string(type);
      }
    }
  }
  return kOctetStream;
}

}  // namespace mivot::platform
