// Page templates and answers: the CGI header and redirect, loading and
// saving page files, the File Error and message pages, and filling a page
// with the form's fields and the standard tags.
#pragma once
#include <string>
#include <string_view>

namespace mivot {

// Begins every HTML answer; each header line ends in CR LF, then a blank line.
inline constexpr std::string_view HtmlHeader = "Content-type: text/html\r\n\r\n";

// The name to open for `path`: itself when it exists, else the one entry of
// its directory whose name matches ignoring ASCII case, else itself.
std::string ResolveFileName(const std::string& path);

// Appends each line of `contents` and then `separator` ("" stands for CR LF)
// to `out`. CR ends a line (an LF after it belongs to it), a lone LF is an
// ordinary byte, 0x1A ends the text, a last line without an end counts.
void AppendLines(std::string_view contents, std::string_view separator, std::string& out);

// Appends the lines of a file to PageText; a missing or unreadable file ends
// the request with the File Error page.
void LoadPage(const std::string& file_name, std::string_view separator);

// Replaces the file with PageText + CR LF, atomically; a failure ends the
// request with the File Error page.
void SavePage(const std::string& file_name);

// Writes the File Error page (the detail HTML-escaped) and ends the request.
[[noreturn]] void FileErrorPage(std::string_view detail);
// The same with the detail `path` (escaped) followed by `message` (as is).
[[noreturn]] void FileErrorPage(std::string_view path, std::string_view message);

// Writes the template with `message` at every "<!insert>" and ends the request.
// `message` is HTML as it stands: callers escape what came from the request.
[[noreturn]] void MessagePage(const std::string& template_name, std::string_view message);

// Writes the redirect answer (CR and LF removed from the url) and returns.
void Redirect(std::string_view url);

// After success: a redirect to URLReferal when it holds more than blanks
// (returns), else the message page (does not return).
void FinishCommand(const std::string& template_name, std::string_view message);

// Fills every field left in FormData into PageText at prefix+name+suffix (by
// FillMode) and empties FormData. A required field ("-name") left blank ends
// the request with "required.htm". `escape_values` HTML-escapes each value.
void FillFields(std::string_view prefix, std::string_view suffix, bool escape_values = false);

// True unless [Config] AllowHTML is "1": values filled into page files are
// then HTML-escaped.
bool EscapePageValues();

// Replaces "<!Remote_Host>" and "<!date>" in WorkText.
void FillStandardTags();

}  // namespace mivot
