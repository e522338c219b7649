// Content types by file-name extension, from the system's media-types table.
#pragma once
#include <string>
#include <string_view>

namespace mivot::platform {

inline constexpr const char* kMimeTypesFile = "/etc/mime.types";
inline constexpr const char* kOctetStream = "application/octet-stream";

// The type that `table` (mime.types format: a type, then its extensions, "#"
// comments) lists for `extension` ("txt", or ".txt" with its dot), ASCII case
// ignored; the first listing wins. kOctetStream when the extension is empty,
// not listed, or the table cannot be read.
std::string ContentTypeForExtension(std::string_view extension,
                                    const std::string& table = kMimeTypesFile);

}  // namespace mivot::platform
