/*
 * Builds the gateway's error values and the text that reports them. Each EGatewayError carries a
 * kind name and a location hash computed from the base name and line of its throw site.
 * UnhandledErrorReport prints that hash as eight hex digits. StrToInt and ThrowInOutError raise
 * such errors; ThrowInOutError uses FailureMessage's text for an errno value.
 */
#include "gateway/errors.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace mivot {
namespace {

// FNV-1a over file and line: stable for a build, distinct per throw site.
uint32_t SiteHash(const ThrowSite& where) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](const char* text) {
    for (; *text; ++text) hash = (hash ^ static_cast<unsigned char>(*text)) * 16777619u;
  };
  const char* file = where.file;
  // Only the base name is hashed, so the location does not depend on the directory the build ran
  // in.
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  mix(file);
  mix(std::to_string(where.line).c_str());
  return hash;
}

}  // namespace

EGatewayError::EGatewayError(std::string kind, const std::string& message,
                             ThrowSite where)
    : std::runtime_error(message), kind_(std::move(kind)), location_(SiteHash(where)) {}

long long StrToInt(const std::string& text, ThrowSite where) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t first_digit = i;
  long long value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Testing before multiplying keeps value from overflowing. Later digits are still consumed, so
    // the whole text is checked.
    if (value > (LLONG_MAX - digit) / 10) overflow = true;
    else value = value * 10 + digit;
  }
  // Blanks are allowed only before the sign: " -42" gives -42, while "12 ", "" and "-" throw.
  if (i == first_digit || i != text.size() || overflow)
    throw EGatewayError("EConvertError", "'" + text + "' is not a valid integer value", where);
  return negative ? -value : value;
}

std::string FailureMessage(int error) {
  switch (error) {
    case ENOENT: return "File not found";
    case ENOTDIR:
    case ENAMETOOLONG: return "Invalid filename";
    case EMFILE:
    case ENFILE: return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return "File access denied";
    case ENOSPC:
    case EDQUOT: return "Disk full";
    case -1: return "Read beyond end of file";  // a short read
    default: return "I/O error " + std::to_string(error);
  }
}

void ThrowInOutError(int error, ThrowSite where) {
  throw EGatewayError("EInOutError", FailureMessage(error), where);
}

std::string UnhandledErrorReport(const EGatewayError& error, const std::string& module) {
  char location[9];
  std::snprintf(location, sizeof location, "%08X", error.Location());
  std::string message = error.what();
  std::string report = "Exception " + error.Kind() + " in module " + module + " at " + location +
                       ".\n" + message;
  // The report ends in exactly one period, whether or not the message already had one.
  if (message.empty() || message.back() != '.') report += '.';
  return report + "\r\n";
}

}  // namespace mivot
