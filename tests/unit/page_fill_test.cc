/*
 * Tests the page-filling helpers that read and write the shared global State. FillFields puts
 * url-encoded form values into marked fields of State.PageText and consumes State.FormData.
 * FinishCommand either redirects or renders a message page. MessagePage, LoadPage and SavePage
 * work on page files in the SiteFixture directory, and FillStandardTags fills State.WorkText. Each
 * call runs inside CaptureRun, which reports the captured output and whether the run ended with a
 * page.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/pages.h"
#include "gateway/request_state.h"
#include "support/capture.h"
#include "support/cgi_run.h"

namespace mivot {
namespace {

using test::CaptureRun;
using test::SiteFixture;
using namespace std::string_literals;

class PageFillTest : public testing::Test {
 protected:
  // State is process-wide, so it is reset before each test; otherwise form data, fill mode or page
  // text left by an earlier test would change the result.
  void SetUp() override { ResetState(); }
  SiteFixture site;
};

// mode is copied into State.FillMode, form is the raw url-encoded form data, and page and expected
// are the page text before and after filling.
struct FillCase {
  const char* what;
  char mode;
  std::string form, page, expected;
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.what; }

class FillFieldsTest : public PageFillTest, public testing::WithParamInterface<FillCase> {};

// Each case also expects the run not to end and State.FormData to be empty afterwards, because
// filling consumes the form data.
TEST_P(FillFieldsTest, FillsEveryFieldInFormOrder) {
  const FillCase& c = GetParam();
  State.FillMode = c.mode;
  State.FormData = c.form;
  State.PageText = c.page;
  auto run = CaptureRun(site.path(), [] { FillFields("<!", ">"); });
  EXPECT_FALSE(run.ended) << c.what;
  EXPECT_EQ(State.PageText, c.expected) << c.what;
  EXPECT_EQ(State.FormData, "") << c.what;
}

// The cases pin these rules. "<!B>" is filled by field b, so marker names ignore case. "+" in a
// value becomes a space, but a name is matched in its raw encoded form. Mode 'I' keeps the marker
// and inserts the value plus CRLF after it. Pairs are applied in form order, so a decoded value
// "<!b>" is later filled by b. Forms with missing "=" signs give the splits shown in the expected
// text.
INSTANTIATE_TEST_SUITE_P(Modes, FillFieldsTest, testing::Values(
    FillCase{"replace", 'R', "a=1&b=x+y", "<!a>-<!B>-<!c>", "1-x y-<!c>"},
    FillCase{"NUL mode replaces", '\0', "a=1", "<!a><!a>", "11"},
    FillCase{"empty form", 'R', "", "<!a>", "<!a>"},
    FillCase{"later marker inside a value", 'R', "a=%3C!b%3E&b=2", "<!a>", "2"},
    FillCase{"raw encoded name", 'R', "my+name=v", "<!my+name>", "v"},
    FillCase{"insert keeps the marker", 'I', "e=new", "x<!e>\r\ny", "x<!e>new\r\n\r\ny"},
    FillCase{"leading &", 'R', "&a=1", "<!a>", "1"},
    FillCase{"no = at all", 'R', "abc", "<!>|<!abc>", "abc|<!abc>"},
    FillCase{"pair without = before others", 'R', "abc&a=1", "<!>|<!a>", "<!>|1"},
    FillCase{"= after the first &", 'R', "abc&d=1", "<!abc&d>|<!d>", "|1"}));

// The third argument asks for HTML escaping of each decoded value, so "%3Cb%3E" decodes to "<b>"
// and is written as "&lt;b&gt;".
TEST_F(PageFillTest, EscapesValuesWhenAsked) {
  State.FormData = "a=%3Cb%3E";
  State.PageText = "<!a>";
  CaptureRun(site.path(), [] { FillFields("<!", ">", true); });
  EXPECT_EQ(State.PageText, "&lt;b&gt;");
}

// A name starting with "-" marks a required field. "+%09" decodes to a space and a tab, which
// counts as empty. The run then ends with required.htm, showing the field name and the
// HTML-escaped referer both as link target and as link text.
TEST_F(PageFillTest, BlankRequiredFieldEndsWithTheRequiredPage) {
  State.FormData = "name=x&-email=+%09&z=1";
  State.PageText = "<!name>";
  State.RequestVars.Referer = "http://h/f.html?a=1&b=\"2\"";
  auto run = CaptureRun(site.path(), [] { FillFields("<!", ">"); });
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.out, test::kHeader +
                         "required.htm:Field - '<b>-email'</b> was found to be empty Referring page - "
                         "<a href=\"http://h/f.html?a=1&amp;b=&quot;2&quot;\">"
                         "http://h/f.html?a=1&amp;b=&quot;2&quot;</a>\r\n"s);
}

TEST_F(PageFillTest, RequiredFieldWithAValuePasses) {
  State.FormData = "-email=a%40b";
  State.PageText = "<!-email>";
  auto run = CaptureRun(site.path(), [] { FillFields("<!", ">"); });
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(State.PageText, "a@b");
}

struct FinishCase {
  std::string referal, expected;
};
void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.referal; }

class FinishCommandTest : public PageFillTest, public testing::WithParamInterface<FinishCase> {};

// The referral is taken from State.URLReferal, and the captured output is compared in full,
// headers included.
TEST_P(FinishCommandTest, RedirectsOrShowsTheMessage) {
  State.URLReferal = GetParam().referal;
  auto run = CaptureRun(site.path(), [] { FinishCommand("Success.htm", "Done!"); });
  EXPECT_EQ(run.out, GetParam().expected);
}

// An empty or whitespace-only referral shows Success.htm with the message. Any other referral is
// sent untrimmed as both the URI and the Location header, with its CR and LF bytes removed.
INSTANTIATE_TEST_SUITE_P(Targets, FinishCommandTest, testing::Values(
    FinishCase{"", test::kHeader + "Success.htm:Done!\r\n"s},
    FinishCase{" \t ", test::kHeader + "Success.htm:Done!\r\n"s},
    FinishCase{"/thanks.html", "URI: </thanks.html>\r\nLocation: /thanks.html\r\n\r\n"},
    FinishCase{" /t ", "URI: < /t >\r\nLocation:  /t \r\n\r\n"},
    // No CR or LF of the target reaches the headers.
    FinishCase{"/a\r\nSet-Cookie: x=1", "URI: </aSet-Cookie: x=1>\r\nLocation: /aSet-Cookie: x=1\r\n\r\n"}));

// MessagePage always ends the run. A page with no insert marker is sent as it is, followed by
// CRLF.
TEST_F(PageFillTest, MessagePageWithoutMarkerIsSentUnchanged) {
  site.Write("plain.htm", "no marker\r\nhere");
  auto run = CaptureRun(site.path(), [] { MessagePage("plain.htm", "msg"); });
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.out, test::kHeader + "no marker\r\nhere\r\n"s);
}

TEST_F(PageFillTest, MessageGoesToEveryMarkerInAnyCase) {
  site.Write("two.htm", "<!insert>|<!INSERT>");
  auto run = CaptureRun(site.path(), [] { MessagePage("two.htm", "m"); });
  EXPECT_EQ(run.out, test::kHeader + "m|m\r\n"s);
}

// Loading and saving without changes is not byte-identical: the saved file gains one trailing
// empty CRLF line.
TEST_F(PageFillTest, LoadAndSaveUnchangedAddsOneEmptyLine) {
  site.Write("page.htm", "a\r\nb\r\n");
  CaptureRun(site.path(), [] {
    LoadPage("page.htm", "");
    SavePage("page.htm");
  });
  EXPECT_EQ(site.Read("page.htm"), "a\r\nb\r\n\r\n");
}

// A directory with the page's name is reported as "Doesn't Exist", like a missing file.
TEST_F(PageFillTest, LoadPageOfADirectoryIsMissing) {
  std::filesystem::create_directory(site.path() / "dir.htm");
  auto run = CaptureRun(site.path(), [] { LoadPage("dir.htm", ""); });
  EXPECT_TRUE(run.ended);
  EXPECT_TRUE(run.out.ends_with("<br>dir.htm  Doesn't Exist")) << run.out;
}

TEST_F(PageFillTest, SaveFailureNamesTheFileAndReason) {
  auto run = CaptureRun(site.path(), [] { SavePage("no-such-dir/<x>.htm"); });
  EXPECT_TRUE(run.ended);
  // The failure text holds the HTML-escaped file name and the FailureMessage text for the error.
  EXPECT_TRUE(run.out.ends_with("<br>no-such-dir/&lt;x&gt;.htm File not found")) << run.out;
}

// The DATE text changes from run to run, so only the filled host prefix is compared. The other
// checks require that no "<!" marker is left and that the date added some text.
TEST_F(PageFillTest, StandardTagsAreFilled) {
  State.RequestVars.RemoteHost = "host.example";
  State.WorkText = "<!remote_host> at <!DATE>";
  FillStandardTags();
  EXPECT_TRUE(State.WorkText.starts_with("host.example at "));
  EXPECT_EQ(State.WorkText.find("<!"), std::string::npos);
  EXPECT_GT(State.WorkText.size(), std::string("host.example at ").size());
}

}  // namespace
}  // namespace mivot
