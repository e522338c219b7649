/*
 * Turns the header text of a scanned upload into fields, keeps them as an ordered record of
 * "name=value" lines, and reads that record back. The parsed fields are fed to Set one by one.
 * FileText gives the stored form of the record. ApplyAnswerSettings and FillRecordMarkers walk
 * Lines in record order.
 */
#include "commands/upload_record.h"

#include "commands/upload_scanner.h"
#include "gateway/form_decoding.h"
#include "gateway/text.h"

namespace mivot {

ParsedUpload ParseUploadFields(std::string_view text, std::string_view delimiter) {
  constexpr std::string_view kBlankLine = "\r\n\r\n";
  constexpr std::string_view kName = " name=\"";
  ParsedUpload parsed;
  // An empty delimiter counts as no delimiter found, so the result is malformed with no fields.
  size_t at = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  if (at == std::string_view::npos) {
    parsed.malformed = true;
    return parsed;
  }
  while (at != std::string_view::npos) {
    // Past the delimiter and one byte more (the CR of its line end).
    text.remove_prefix(std::min(text.size(), at + delimiter.size() + 1));
    size_t next = text.find(delimiter);
    if (next == std::string_view::npos) break;  // what follows the last one is no part
    // The part stops before the CR LF ahead of the next delimiter. For example, with delimiter
    // "--X", the text "--X\r\nh\r\n\r\nv\r\n--X" leaves part "\nh\r\n\r\nv", whose headers are
    // "\nh" and whose value is "v".
    std::string_view part = text.substr(0, next >= 2 ? next - 2 : 0);
    at = next;
    size_t headers_end = part.find(kBlankLine);
    if (headers_end == std::string_view::npos) {
      parsed.malformed = true;
      // Parsing goes on, so later parts are still collected even though the flag is set.
      continue;
    }
    std::string_view headers = part.substr(0, headers_end);
    size_t name_at = headers.find(kName);
    if (name_at == std::string_view::npos) continue;
    std::string_view after_name = headers.substr(name_at + kName.size());
    UploadField field;
    size_t quote = after_name.find('"');
    // If no closing quote follows, the name stays empty.
    if (quote != std::string_view::npos) field.name = std::string(after_name.substr(0, quote));
    if (std::optional<std::string> sent = SentFileNameIn(headers)) {
      field.file = true;
      field.value = StoredFileName(*sent);
      if (field.value.empty()) field.value = "No File";
    } else {
      std::string_view value = part.substr(headers_end + kBlankLine.size());
      // A blank check uses the trimmed text, but a kept value is stored untrimmed.
      field.value = TrimBlanks(value).empty() ? "No Entry" : std::string(value);
    }
    parsed.fields.push_back(std::move(field));
  }
  return parsed;
}

std::string_view TUploadRecord::NameOf(std::string_view line) {
  // A line without "=" is all name.
  return line.substr(0, line.find('='));
}

std::string_view TUploadRecord::ValueOf(std::string_view line) {
  size_t equals = line.find('=');
  // A line without "=" has an empty value.
  return equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
}

void TUploadRecord::Set(std::string_view name, std::string_view value) {
  for (auto it = lines_.begin(); it != lines_.end(); ++it) {
    if (!EqualsIgnoreCase(NameOf(*it), name)) continue;
    // The loop returns right after the erase, so the invalidated iterator is never used. Only the
    // first line with a matching name changes.
    if (value.empty()) lines_.erase(it);
    else *it = std::string(name) + "=" + std::string(value);
    return;
  }
  // Removing a name that is absent leaves the record unchanged.
  if (!value.empty()) lines_.push_back(std::string(name) + "=" + std::string(value));
}

std::string TUploadRecord::FileText() const {
  std::string text;
  // The last line also gets its CR LF.
  for (const std::string& line : lines_) text += line + "\r\n";
  return text;
}

void ApplyAnswerSettings(const TUploadRecord& record, UploadAnswer& answer) {
  for (const std::string& line : record.Lines()) {
    // For example, the line "IO-Path=up/" sets io_path to "up/". The value is taken with its
    // original case.
    std::string lower = ToLowerAscii(line);
    std::string value(TUploadRecord::ValueOf(line));
    if (lower.find("io-path") != std::string::npos) answer.io_path = value;
    if (lower.find("i-file") != std::string::npos) answer.in_file = value;
    if (lower.find("urlreferer") != std::string::npos) answer.url_referal = value;
  }
}

std::string FillRecordMarkers(std::string page, const TUploadRecord& record, bool escape_values) {
  for (const std::string& line : record.Lines()) {
    // Markers are replaced in record order. A value inserted earlier that contains a later line's
    // marker is replaced too.
    std::string marker = "<!" + ToLowerAscii(TUploadRecord::NameOf(line)) + ">";
    std::string_view value = TUploadRecord::ValueOf(line);
    page = ReplaceAllIn(page, marker, escape_values ? HtmlEscape(value) : std::string(value));
  }
  return page;
}

}  // namespace mivot
