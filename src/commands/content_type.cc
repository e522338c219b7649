/*
 * Maps the lowercased last three characters of a download path to a media type through a small
 * table, defaulting to application/octet-stream, and wraps that type in a CGI header.
 */
#include "commands/content_type.h"

#include "gateway/text.h"

namespace mivot {
namespace {

struct Ending {
  std::string_view last_three, type;
};

constexpr Ending kEndings[] = {
    {"zip", "application/zip"}, {"exe", "application/octet-stream"},
    {"txt", "text/plain"},      {"mpg", "video/mpeg"},
    {"mov", "video/quicktime"}, {"avi", "video/x-msvideo"},
};

}  // namespace

std::string_view DownloadContentType(std::string_view path) {
  // Paths of three characters or fewer are compared whole, so "Mov" lowers to "mov" and matches.
  std::string last = ToLowerAscii(path.size() > 3 ? path.substr(path.size() - 3) : path);
  for (const Ending& ending : kEndings)
    if (last == ending.last_three) return ending.type;
  return "application/octet-stream";
}

std::string ContentTypeHeader(std::string_view path) {
  return "Content-type: " + std::string(DownloadContentType(path)) + "\r\n\r\n";
}

}  // namespace mivot
