/*
 * Builds and sends the gateway's HTML answers from page templates held in State.PageText. LoadPage
 * finds a file by case-insensitive name, reads it and appends its lines through AppendLines;
 * SavePage writes PageText back. FillFields copies PageText into WorkText, substitutes each
 * remaining form field there and copies the result back. MessagePage and FileErrorPage write a
 * whole answer and end the request through Stop, so code after them never runs. Redirect, and
 * FinishCommand's redirect branch, return instead.
 */
#include "gateway/pages.h"

#include "gateway/config.h"
#include "gateway/errors.h"
#include "gateway/form_decoding.h"
#include "gateway/io.h"
#include "gateway/request_state.h"
#include "gateway/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace mivot {

std::string ResolveFileName(const std::string& path) {
  // An existing path, or an empty one, is used as it is, without listing the directory.
  if (path.empty() || platform::Exists(path)) return path;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string found;
  for (const std::string& name : platform::ListDirectory(dir)) {
    // Several candidates: take the first in byte order, so the choice is stable.
    if (EqualsIgnoreCase(name, base) && (found.empty() || name < found)) found = name;
  }
  return found.empty() ? path : dir + found;
}

void AppendLines(std::string_view contents, std::string_view separator, std::string& out) {
  if (separator.empty()) separator = "\r\n";
  size_t eof = contents.find('\x1a');
  // Example with separator <br>: "a CR LF b LF c" appends "a<br>b LF c<br>". Empty contents append
  // nothing.
  if (eof != std::string_view::npos) contents = contents.substr(0, eof);
  size_t begin = 0;
  while (begin < contents.size()) {
    size_t cr = contents.find('\r', begin);
    if (cr == std::string_view::npos) {
      out.append(contents.substr(begin));
      out.append(separator);
      return;
    }
    out.append(contents.substr(begin, cr - begin));
    out.append(separator);
    begin = cr + 1;
    if (begin < contents.size() && contents[begin] == '\n') ++begin;
  }
}

void LoadPage(const std::string& file_name, std::string_view separator) {
  std::string name = ResolveFileName(file_name);
  if (!platform::IsRegularFile(name)) FileErrorPage(file_name, "  Doesn't Exist");
  std::string contents;
  if (int error = platform::ReadWholeFile(name, contents))
    FileErrorPage(file_name + FailureMessage(error));
  AppendLines(contents, separator, State.PageText);
}

void SavePage(const std::string& file_name) {
  if (int error = platform::WriteFileAtomic(file_name, State.PageText + "\r\n"))
    FileErrorPage(file_name + " " + FailureMessage(error));
}

void FileErrorPage(std::string_view detail) { FileErrorPage(detail, ""); }

void FileErrorPage(std::string_view path, std::string_view message) {
  WriteOut(HtmlHeader);
  WriteOut("<HTML><HEAD>");
  WriteOut("<TITLE>File Error</TITLE>");
  WriteOut("</HEAD><body>");
  WriteOut("<H1>File Error</h1><br>Please check the files the CGI was trying to acces and try again.");
  WriteOut("<br>" + HtmlEscape(path) + std::string(message));
  Stop();
}

void MessagePage(const std::string& template_name, std::string_view message) {
  // Cleared first because LoadPage appends rather than replaces.
  State.PageText.clear();
  LoadPage(template_name, "");
  if (!message.empty()) State.PageText = ReplaceAllIn(State.PageText, "<!insert>", message);
  WriteOut(HtmlHeader);
  WriteOut(State.PageText);
  Stop();
}

void Redirect(std::string_view url) {
  std::string clean;
  // A CR or LF in the url would end the header line and let the url add headers or a body of its
  // own.
  for (char c : url)
    if (c != '\r' && c != '\n') clean += c;
  WriteOut("URI: <" + clean + ">\r\nLocation: " + clean + "\r\n\r\n");
}

void FinishCommand(const std::string& template_name, std::string_view message) {
  if (!TrimBlanks(State.URLReferal).empty()) {
    Redirect(State.URLReferal);
    return;
  }
  MessagePage(template_name, message);
}

void FillFields(std::string_view prefix, std::string_view suffix, bool escape_values) {
  std::string& form = State.FormData;
  // The added '&' ends the last pair, so every pair, the last included, is found by its closing
  // '&'.
  form += '&';
  // Pairs are taken from the front by moving an offset rather than cutting
  // the text, so a form of many fields costs time in proportion to its size.
  size_t pos = form.front() == '&' ? 1 : 0;
  for (size_t amp = form.find('&', pos); amp != std::string::npos; amp = form.find('&', pos)) {
    size_t equals = form.find('=', pos);
    std::string name = equals == std::string::npos ? "" : form.substr(pos, equals - pos);
    std::string raw;
    // When no '=' is left in the form, the pair becomes a value under an empty name, so its marker
    // is prefix followed by suffix.
    if (equals == std::string::npos) raw = form.substr(pos, amp - pos);
    else if (equals < amp) raw = form.substr(equals + 1, amp - equals - 1);
    std::string value = URLDecode(raw);
    // MessagePage ends the request, so a blank required field stops the filling at that field.
    if (!name.empty() && name.front() == '-' && TrimBlanks(value).empty()) {
      const std::string& referer = HtmlEscape(State.RequestVars.Referer);
      MessagePage("required.htm", "Field - '<b>" + HtmlEscape(name) +
                                      "'</b> was found to be empty Referring page - <a href=\"" +
                                      referer + "\">" + referer + "</a>");
    }
    if (escape_values) value = HtmlEscape(value);
    std::string marker = std::string(prefix) + name + std::string(suffix);
    // The copy comes after URLDecode, which overwrites WorkText, and before the edit, which works
    // only on WorkText.
    State.WorkText = State.PageText;
    if (State.FillMode == 'I') InsertAfterAll(marker, value);
    else ReplaceAll(marker, value);
    State.PageText = State.WorkText;
    pos = amp + 1;
  }
  form.clear();
}

// Any other value, kNotFound included, means escaping.
bool EscapePageValues() { return ReadConfig("Config", "AllowHTML") != "1"; }

void FillStandardTags() {
  ReplaceAll("<!Remote_Host>", State.RequestVars.RemoteHost);
  // The locale is only set up for pages that show a date.
  if (FindIgnoreCase(State.WorkText, "<!date>") != std::string::npos)
    ReplaceAll("<!date>", platform::LocalDateTimeText());
}

}  // namespace mivot
