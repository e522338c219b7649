// Site configuration: values from mivot.ini in the working directory, read
// afresh at every call with the rules of the Windows profile reader.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace mivot {

// The text that stands for any value that is not there.
inline constexpr std::string_view kNotFound = "ERROR Not Found";

// Value of `key` in `section` of ./mivot.ini, or "ERROR Not Found".
std::string ReadConfig(std::string_view section, std::string_view key);

// The profile-reader rules on a file's text: section and key names compared
// ignoring ASCII case, first match wins, value trimmed, one pair of matching
// surrounding quotes removed, cut to 1023 bytes.
std::optional<std::string> ProfileValue(std::string_view ini_text, std::string_view section,
                                        std::string_view key);

}  // namespace mivot
