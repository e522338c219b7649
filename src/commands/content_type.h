// The content type of a downloaded file, chosen by the last three characters
// of its name (no dot is looked for: "archive.gzip" counts as "zip").
#pragma once
#include <string>
#include <string_view>

namespace mivot {

// The media type for `path`: "application/zip", "text/plain", ... and
// "application/octet-stream" for any ending not in the table.
std::string_view DownloadContentType(std::string_view path);

// The CGI header block sent before the file's bytes:
// "Content-type: <type>\r\n\r\n", so the body starts with the file's first byte.
std::string ContentTypeHeader(std::string_view path);

}  // namespace mivot
