// Parsing the upload's fields from the header text, the record's set rules,
// the answer settings taken from it and the filling of the answer page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/upload_record.h"

namespace mivot {
// This PrintTo lets gtest show UploadField vectors readably when a check fails. PrintToString
// escapes control characters inside values.
void PrintTo(const UploadField& f, std::ostream* os) {
  *os << "{" << f.name << "=" << testing::PrintToString(f.value) << (f.file ? " file" : "") << "}";
}
}  // namespace mivot

namespace mivot::test {
namespace {

// kDelim is the delimiter exactly as it stands in the body, leading dashes included.
const std::string kDelim = "--B";

// The label both names the instantiated test and is what PrintTo shows for the case.
struct ParseCase {
  const char* label;
  std::string text;
  std::vector<UploadField> fields;
  bool malformed;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesTheFieldsInOrder) {
  ParsedUpload parsed = ParseUploadFields(GetParam().text, kDelim);
  EXPECT_EQ(parsed.fields, GetParam().fields);
  EXPECT_EQ(parsed.malformed, GetParam().malformed);
}

// kCd is the header line start that each case follows with a quoted field name.
const char* kCd = "\r\nContent-Disposition: form-data; name=";

// A file field's value is the stored name from the last path component. Blank values become "No
// Entry", and file names that reduce to nothing become "No File". A value may span lines, and
// "filename=" inside a value is just text. A part without name= is skipped, and "UpLoad.inf" gets
// the "sent-" prefix. Missing delimiters, missing headers or a missing blank line give malformed
// with no fields.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    testing::Values(
        ParseCase{"field_and_file",
                  "preamble\r\n--B" + std::string(kCd) + "\"who\"\r\n\r\nAnn\r\n--B" + kCd +
                      "\"f\"; filename=\"C:\\x\\a.txt\"\r\nContent-Type: text/plain\r\n\r\n\r\n--B--\r\n",
                  {{"who", "Ann", false}, {"f", "a.txt", true}}, false},
        ParseCase{"blank_values",
                  "--B" + std::string(kCd) + "\"a\"\r\n\r\n \t \r\n--B" + kCd + "\"b\"\r\n\r\n\r\n--B" + kCd +
                      "\"f\"; filename=\"\"\r\n\r\n\r\n--B" + kCd + "\"g\"; filename=\"dir/..\"\r\n\r\n\r\n--B--",
                  {{"a", "No Entry", false}, {"b", "No Entry", false}, {"f", "No File", true}, {"g", "No File", true}},
                  false},
        ParseCase{"multi_line_value", "--B" + std::string(kCd) + "\"t\"\r\n\r\nl1\r\n\r\nl2\r\n--B--",
                  {{"t", "l1\r\n\r\nl2", false}}, false},
        ParseCase{"filename_in_value_is_text", "--B" + std::string(kCd) + "\"t\"\r\n\r\nfilename=\"x\"\r\n--B--",
                  {{"t", "filename=\"x\"", false}}, false},
        ParseCase{"part_without_name_passed_over", "--B\r\nContent-Type: text/plain\r\n\r\n name=\"x\"\r\n--B--",
                  {}, false},
        ParseCase{"record_file_renamed", "--B" + std::string(kCd) + "\"f\"; filename=\"UpLoad.inf\"\r\n\r\n\r\n--B--",
                  {{"f", "sent-UpLoad.inf", true}}, false},
        ParseCase{"no_delimiter", "name=\"a\"\r\n\r\nvalue", {}, true},
        ParseCase{"empty", "", {}, true},
        ParseCase{"part_without_headers", "--B\r\n\r\nvalue\r\n--B--", {}, true},
        ParseCase{"headers_without_blank_line", "--B" + std::string(kCd) + "\"a\"\r\nvalue\r\n--B--", {}, true}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.label); });

// Names compare ignoring case. Setting an existing name keeps that line's position but takes the
// new spelling and value. An empty value removes the line, or does nothing when the name is
// absent. FileText ends every line with CRLF and writes values containing line breaks as they are.
TEST(UploadRecord, SetReplacesInPlaceAddsAndRemoves) {
  TUploadRecord record;
  record.Set("a", "1");
  record.Set("Name", "x");
  record.Set("b", "2");
  record.Set("NAME", "y");  // the first line's place, the later name and value
  EXPECT_EQ(record.Lines(), (std::vector<std::string>{"a=1", "NAME=y", "b=2"}));
  record.Set("name", "");
  record.Set("absent", "");
  EXPECT_EQ(record.Lines(), (std::vector<std::string>{"a=1", "b=2"}));
  record.Set("t", "l1\r\nl2");
  EXPECT_EQ(record.FileText(), "a=1\r\nb=2\r\nt=l1\r\nl2\r\n");
}

// NameOf and ValueOf split at the first "=", so any later "=" stays in the value.
TEST(UploadRecord, NameAndValueSplitAtTheFirstEquals) {
  EXPECT_EQ(TUploadRecord::NameOf("k=v=w"), "k");
  EXPECT_EQ(TUploadRecord::ValueOf("k=v=w"), "v=w");
  TUploadRecord record;
  record.Set("k=v", "1");
  record.Set("k=v", "2");  // a name holding "=" never matches a line's name
  EXPECT_EQ(record.Lines().size(), 2u);
}

// ApplyAnswerSettings matches each line as a whole, lowercased. A later line that mentions a
// setting's key anywhere, even inside its value, overrides an earlier one. So in_file comes from
// the comment line, and url_referal comes from MyUrlReferer rather than URLReferal.
TEST(UploadAnswer, EachLineIsTestedWholeInLowerCase) {
  TUploadRecord record;
  record.Set("IO-Path", "pages/");
  record.Set("I-File", "first.htm");
  record.Set("comment", "my I-FILE is here");
  record.Set("URLReferal", "http://ignored/");
  record.Set("MyUrlReferer", "http://target/");
  UploadAnswer answer;
  ApplyAnswerSettings(record, answer);
  EXPECT_EQ(answer.io_path, "pages/");
  EXPECT_EQ(answer.in_file, "my I-FILE is here");
  EXPECT_EQ(answer.url_referal, "http://target/");
}

// Each "<!name>" marker takes the value of the record line with that name, ignoring case. The flag
// chooses whether values are HTML-escaped. Markers with no matching line stay in the page
// unchanged.
TEST(UploadAnswer, MarkersFilledIgnoringCaseAndEscaped) {
  TUploadRecord record;
  record.Set("Who", "<b>Ann</b>");
  record.Set("DirID", "121526173000");
  std::string page = "<!who>|<!DIRID>|<!dirid>|<!other>";
  EXPECT_EQ(FillRecordMarkers(page, record, true),
            "&lt;b&gt;Ann&lt;/b&gt;|121526173000|121526173000|<!other>");
  EXPECT_EQ(FillRecordMarkers(page, record, false), "<b>Ann</b>|121526173000|121526173000|<!other>");
}

}  // namespace
}  // namespace mivot::test
