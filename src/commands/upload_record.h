// The fields of an upload, parsed from the header text that the scan
// collected, and the record of the form that is stored beside the files.
// Pure text work; no I/O.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mivot {

struct UploadField {
  std::string name;
  std::string value;  // a field's text ("No Entry" when blank) or the stored file name ("No File")
  bool file = false;
  bool operator==(const UploadField&) const = default;
};

struct ParsedUpload {
  std::vector<UploadField> fields;  // in the order of the parts
  // The text holds no delimiter at all, or a part before a later delimiter
  // lacks the blank line that ends its headers.
  bool malformed = false;
};

// Splits `header_text` at each `delimiter` and takes each part's name and
// value. Names and "filename=\"" are looked for in the part's headers only,
// so a field's text never turns it into a file input. Parts without
// " name=\"" (the closing "--" among them) are passed over.
ParsedUpload ParseUploadFields(std::string_view header_text, std::string_view delimiter);

// An ordered list of "name=value" lines. A line's name is its text before
// the first "=", its value the text after it.
class TUploadRecord {
 public:
  // Replaces the line of `name` (ASCII case ignored) in place, or adds one at
  // the end; an empty `value` removes the line instead.
  void Set(std::string_view name, std::string_view value);
  const std::vector<std::string>& Lines() const { return lines_; }
  // The lines, each followed by CR LF: the contents of "UpLoad.inf".
  std::string FileText() const;

  static std::string_view NameOf(std::string_view line);
  static std::string_view ValueOf(std::string_view line);

 private:
  std::vector<std::string> lines_;
};

// What the record says about the answer: each line is tested whole, in lower
// case; "io-path", "i-file" and "urlreferer" anywhere in it take its value,
// later lines overriding earlier ones. Fields not named stay as given.
struct UploadAnswer {
  std::string io_path, in_file, url_referal;
};
void ApplyAnswerSettings(const TUploadRecord& record, UploadAnswer& answer);

// The answer page text with "<!" + name in lower case + ">" of every record
// line replaced (ASCII case ignored), line after line, by its value,
// HTML-escaped when `escape_values`.
std::string FillRecordMarkers(std::string page, const TUploadRecord& record, bool escape_values);

}  // namespace mivot
