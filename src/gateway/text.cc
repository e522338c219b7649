/*
 * Byte-level string helpers that fold case for ASCII letters only and leave every other byte as it
 * is. FindIgnoreCase is built on EqualsIgnoreCase, and TrimBlanks returns a view into the caller's
 * text, so that text must outlive the result.
 */
#include "gateway/text.h"

namespace mivot {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

size_t FindIgnoreCase(std::string_view haystack, std::string_view needle, size_t from) {
  // An empty needle matches at `from` itself: with "abc", from 3 gives 3 and from 4 gives npos.
  if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
  if (haystack.size() < needle.size()) return std::string_view::npos;
  const char first_lower = AsciiLower(needle[0]);
  const char first_upper = AsciiUpper(needle[0]);
  // When `from` is past the last start where the needle still fits, the loop never runs and the
  // result is npos.
  for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    // Only a position whose byte equals either case of the needle's first byte gets the full
    // comparison.
    if (haystack[i] != first_lower && haystack[i] != first_upper) continue;
    if (EqualsIgnoreCase(haystack.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

std::string ToUpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

std::string ToLowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiLower(c);
  return result;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

std::string HtmlEscape(std::string_view text) {
  std::string result;
  // This reserves only the unescaped size, and each entity grows the string further.
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      case '\'': result += "&#39;"; break;
      default: result += c;
    }
  }
  return result;
}

}  // namespace mivot
