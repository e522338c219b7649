/*
 * Tests the small text helpers behind page output. AppendLines copies file text line by line with
 * a chosen separator. FailureMessage maps errno values to user text, StrToInt parses decimal
 * integers or throws EConvertError, UnhandledErrorReport formats an uncaught gateway error, and
 * HtmlEscape escapes markup characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/errors.h"
#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "gateway/text.h"

namespace mivot {
namespace {

using namespace std::string_literals;

struct LinesCase {
  std::string contents, separator, expected;
};
void PrintTo(const LinesCase& c, std::ostream* os) { *os << testing::PrintToString(c.contents); }

class AppendLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(AppendLinesTest, SplitsAtCarriageReturns) {
  // out starts non-empty to show that AppendLines appends and never clears.
  std::string out = "old|";
  AppendLines(GetParam().contents, GetParam().separator, out);
  EXPECT_EQ(out, "old|" + GetParam().expected);
}

// Each line end, CR alone or CRLF, is replaced by the separator, and an unterminated last line
// still gets one. An empty separator means CRLF. For example, "a\r\nb" with separator "" gives
// "a\r\nb\r\n".
INSTANTIATE_TEST_SUITE_P(Rules, AppendLinesTest, testing::Values(
    LinesCase{"a\r\nb\r\n", "<br>", "a<br>b<br>"},
    LinesCase{"a\r\nb", "", "a\r\nb\r\n"},          // a last line without an end counts
    LinesCase{"a\nb\n", "", "a\nb\n\r\n"},          // a lone LF is an ordinary byte
    LinesCase{"a\rb\r", "|", "a|b|"},               // CR alone ends a line
    LinesCase{"a\r\r\nb", "|", "a||b|"},            // an empty line between
    LinesCase{"a\r\nb\x1a" "c\r\n", "|", "a|b|"},    // Ctrl-Z ends the file
    LinesCase{"\x1a" "abc", "|", ""},
    LinesCase{"", "|", ""},                        // an empty file adds nothing
    LinesCase{"\r\n", "|", "|"},
    LinesCase{"x\0y"s, "|", "x\0y|"s}));

TEST(FailureMessageTest, MapsErrnoToTheTable) {
  EXPECT_EQ(FailureMessage(ENOENT), "File not found");
  EXPECT_EQ(FailureMessage(ENOTDIR), "Invalid filename");
  EXPECT_EQ(FailureMessage(EMFILE), "Too many open files");
  EXPECT_EQ(FailureMessage(EACCES), "File access denied");
  EXPECT_EQ(FailureMessage(EISDIR), "File access denied");
  EXPECT_EQ(FailureMessage(ENOSPC), "Disk full");
  // An errno with no table entry falls back to "I/O error" followed by its number.
  EXPECT_EQ(FailureMessage(EIO), "I/O error 5");
}

// Leading blanks and a sign are accepted. Trailing text, inner spaces, a lone sign and values
// outside the int range all throw EConvertError, and the message quotes the input exactly.
TEST(StrToIntTest, AcceptsDecimalNumbersOnly) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt("-7"), -7);
  EXPECT_EQ(StrToInt(" +7"), 7);
  for (const char* bad : {"", "abc", "12x", "1 2", "+", "99999999999999999999999"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EGatewayError& error) {
      EXPECT_EQ(error.Kind(), "EConvertError");
      EXPECT_EQ(std::string(error.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST(UnhandledErrorReportTest, AddsAFullStopOnlyWhenMissing) {
  EGatewayError plain("EConvertError", "'x' is not a valid integer value");
  std::string report = UnhandledErrorReport(plain, "mivot");
  EXPECT_TRUE(report.starts_with("Exception EConvertError in module mivot at "));
  EXPECT_TRUE(report.ends_with(".\n'x' is not a valid integer value.\r\n"));
  // The address part is a fixed eight characters wide, so the report length equals that of a
  // sample with "12345678" in that place.
  EXPECT_EQ(report.size(), std::string("Exception EConvertError in module mivot at 12345678.\n"
                                       "'x' is not a valid integer value.\r\n").size());
  EGatewayError dotted("EInOutError", "Done.");
  // A message that already ends in "." gets no second full stop.
  EXPECT_TRUE(UnhandledErrorReport(dotted, "m").ends_with("\nDone.\r\n"));
}

TEST(HtmlEscapeTest, EscapesTheFiveCharacters) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(HtmlEscape("plain text"), "plain text");
}

}  // namespace
}  // namespace mivot
