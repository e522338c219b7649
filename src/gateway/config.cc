/*
 * Looks up one value in the text of an INI-style profile, and reads mivot.ini to get it.
 * ReadConfig loads the whole file on each call and hands its text to ProfileValue. ProfileValue
 * scans the lines in order, tracks whether the current section matches, and returns the first
 * matching key's value. A failed read or a missing key becomes kNotFound. TrimSpaces is the single
 * notion of blank used for lines, section names, keys and values.
 */
#include "gateway/config.h"

#include "gateway/text.h"
#include "platform/files.h"

namespace mivot {
namespace {

constexpr size_t kValueLimit = 1023;

// Blanks as the profile reader sees them around names and values.
std::string_view TrimSpaces(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> ProfileValue(std::string_view ini_text, std::string_view section,
                                        std::string_view key) {
  if (key.empty()) return std::nullopt;
  bool in_section = false;
  while (!ini_text.empty()) {
    size_t end = ini_text.find('\n');
    std::string_view line = TrimSpaces(ini_text.substr(0, end));
    // When no newline is left, this line is the last one, so the rest becomes empty and the loop
    // ends after it.
    ini_text = end == std::string_view::npos ? std::string_view() : ini_text.substr(end + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Only the first section of a name counts.
      if (in_section) return std::nullopt;
      size_t close = line.find(']');
      std::string_view name =
          TrimSpaces(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      in_section = EqualsIgnoreCase(name, section);
      continue;
    }
    if (!in_section || line.front() == ';') continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (!EqualsIgnoreCase(TrimSpaces(line.substr(0, equals)), key)) continue;
    std::string_view value = TrimSpaces(line.substr(equals + 1));
    // Example: the value "a b" in double quotes gives a b, while a value opening with a double
    // quote and closing with a single one keeps both quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kValueLimit));
  }
  return std::nullopt;
}

std::string ReadConfig(std::string_view section, std::string_view key) {
  std::string text;
  if (platform::ReadWholeFile("mivot.ini", text) != 0) return std::string(kNotFound);
  return ProfileValue(text, section, key).value_or(std::string(kNotFound));
}

}  // namespace mivot
