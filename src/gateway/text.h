// Byte-string helpers shared by the gateway: ASCII case folding, trimming of
// blanks (bytes up to 0x20), HTML escaping.
#pragma once
#include <string>
#include <string_view>

namespace mivot {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// Position of the first case-insensitive occurrence of `needle` at or after `from`.
size_t FindIgnoreCase(std::string_view haystack, std::string_view needle, size_t from = 0);
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);
// Without bytes up to 0x20 at both ends.
std::string_view TrimBlanks(std::string_view text);

// `&` `<` `>` `"` `'` as entities, for request text written into HTML.
std::string HtmlEscape(std::string_view text);

}  // namespace mivot
