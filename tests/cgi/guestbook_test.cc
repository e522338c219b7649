// GUESTBOOK run black-box: entries from "gb.add" land right after the page's
// "<!insert>", newest first; failures leave the page as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <ostream>
#include <string>

#include "support/cgi_run.h"
#include "support/form_query.h"

namespace mivot::test {
namespace {

namespace fs = std::filesystem;

// <!name> and <!msg> in the entry template are filled from the posted fields of those names.
const std::string kEntryTemplate = "<p><!name>: <!msg></p>\r\n";
const std::string kBook = "<html>\r\n<!insert>\r\n</html>\r\n";

class GuestbookTest : public testing::Test {
 protected:
  void SetUp() override {
    site_.Write("www/gb/gb.add", kEntryTemplate);
    site_.Write("www/gb/book.htm", kBook);
  }
  // Post sends the fields as a POST body, with REMOTE_HOST set to the given host.
  CgiResult Post(const Fields& extra, const std::string& host = "visitor.example") {
    // The first field of a name wins, so a given IO-Path or I-File replaces the default.
    Fields form{{"command", "GUESTBOOK"}};
    // For each default, every extra field is checked. The default is added only when no extra
    // field has that name.
    for (const char* common : {"IO-Path", "I-File"}) {
      bool given = false;
      for (const auto& field : extra) given = given || field.first == common;
      // The comparison goes through std::string because common is a const char*.
      if (!given) form.emplace_back(common, common == std::string("IO-Path") ? "gb/" : "book.htm");
    }
    form.insert(form.end(), extra.begin(), extra.end());
    std::string body = FormQuery(form);
    Env env = PostRequest(body.size());
    env["REMOTE_HOST"] = host;
    return RunMivot(site_.path(), env, body);
  }
  std::string Book() const { return site_.Read("www/gb/book.htm"); }
  SiteFixture site_;
};

TEST_F(GuestbookTest, EntryGoesRightAfterTheMarkerAfterOneCarriageReturn) {
  CgiResult result = Post({{"name", "Ann"}, {"msg", "hello"}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, std::string(kHeader) + "Success.htm:Guestbook entry added!\r\n");
  // Only one CR follows the marker before the entry. The entry's own CR LF follows, then the rest
  // of the page, which gains a trailing CR LF.
  EXPECT_EQ(Book(), "<html>\r\n<!insert>\r<p>Ann: hello</p>\r\n\r\n</html>\r\n\r\n");
}

TEST_F(GuestbookTest, LaterEntriesStandAboveEarlierOnes) {
  ASSERT_EQ(Post({{"name", "Ann"}, {"msg", "first"}}).exit_code, 0);
  ASSERT_EQ(Post({{"name", "Bob"}, {"msg", "second"}}).exit_code, 0);
  std::string book = Book();
  // The newest entry sits right after the marker, pushing the older one below it.
  EXPECT_EQ(book.rfind("<html>\r\n<!insert>\r<p>Bob: second</p>\r\n\r\n<p>Ann: first</p>", 0), 0u)
      << book;
}

TEST_F(GuestbookTest, RedirectsToUrlReferal) {
  CgiResult result = Post({{"URLReferal", "/gb/book.htm"}, {"name", "Ann"}});
  EXPECT_EQ(result.out, "URI: </gb/book.htm>\r\nLocation: /gb/book.htm\r\n\r\n");
  EXPECT_NE(Book().find("<p>Ann: <!msg></p>"), std::string::npos);  // unsent field stays a marker
}

TEST_F(GuestbookTest, OnlyTheFirstMarkerInAnyLetterCaseGetsTheEntry) {
  // The first marker is in capitals. The test shows it gets the entry while the lowercase one
  // after it stays untouched.
  site_.Write("www/gb/book.htm", "<!INSERT>\r\n<!insert>\r\n");
  ASSERT_EQ(Post({{"name", "Ann"}, {"msg", "hi"}, {"unused", "x"}}).exit_code, 0);
  EXPECT_EQ(Book(), "<!INSERT>\r<p>Ann: hi</p>\r\n\r\n<!insert>\r\n\r\n");
}

TEST_F(GuestbookTest, StandardTagsGiveTheHostAndTheDate) {
  site_.Write("www/gb/gb.add", "[<!Remote_Host>|<!date>]");
  ASSERT_EQ(Post({}, "host.example").exit_code, 0);
  // <!Remote_Host> comes from REMOTE_HOST. <!date> is only required to be non-empty text without
  // line breaks.
  EXPECT_TRUE(std::regex_search(Book(), std::regex("<!insert>\r\\[host\\.example\\|[^\r\n]+\\]\r\n")))
      << Book();
}

// ini is the configuration text written before the post, and host is the REMOTE_HOST to send.
struct EscapeCase {
  const char* ini;
  const char* host;
  std::string expected_entry;
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << "ini \"" << c.ini << "\""; }
};

class GuestbookEscapeTest : public GuestbookTest, public testing::WithParamInterface<EscapeCase> {};

// The name value holds both markup and a "<!msg>" marker, to show whether it is escaped or filled
// in turn.
TEST_P(GuestbookEscapeTest, ValuesAndHostAreEscapedUnlessHtmlIsAllowed) {
  site_.WriteIni(GetParam().ini);
  site_.Write("www/gb/gb.add", "<!name>|<!msg>|<!Remote_Host>");
  ASSERT_EQ(Post({{"name", "<b>Ann</b><!msg>"}, {"msg", "a&b"}}, GetParam().host).exit_code, 0);
  EXPECT_EQ(Book(), "<html>\r\n<!insert>\r" + GetParam().expected_entry + "\r\n\r\n</html>\r\n\r\n");
}

// With an empty ini, "<", ">" and "&" in the values and in the host are escaped.
INSTANTIATE_TEST_SUITE_P(
    AllowHtml, GuestbookEscapeTest,
    testing::Values(
        EscapeCase{"", "<h>", "&lt;b&gt;Ann&lt;/b&gt;&lt;!msg&gt;|a&amp;b|&lt;h&gt;"},
        // Raw, as a plain fill: the later field's value also lands in the earlier one.
        EscapeCase{"AllowHTML=1\n", "<h>", "<b>Ann</b>a&b|a&b|<h>"}));

TEST_F(GuestbookTest, PageWithoutMarkerIsLeftUnchangedAndNamed) {
  site_.Write("www/gb/book.htm", "<html>no marker</html>\r\n");
  CgiResult result = Post({{"name", "Ann"}});
  EXPECT_EQ(result.exit_code, 0);
  // The answer is a File Error page rather than the success text, and it names the page.
  EXPECT_EQ(result.out.rfind(std::string(kHeader) + "<HTML><HEAD><TITLE>File Error</TITLE>", 0), 0u);
  EXPECT_NE(result.out.find("gb/book.htm No &lt;!insert&gt; marker"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("Guestbook entry added!"), std::string::npos);
  EXPECT_EQ(Book(), "<html>no marker</html>\r\n");
}

struct BadPost {
  const char* label;
  Fields fields;           // replaces the default IO-Path / I-File when given
  const char* setup;       // "nogbadd", "link" or ""
  const char* expected_in_answer;
  friend void PrintTo(const BadPost& c, std::ostream* os) { *os << c.label; }
};

class GuestbookBadInputTest : public GuestbookTest, public testing::WithParamInterface<BadPost> {};

TEST_P(GuestbookBadInputTest, AddsNoEntryAndChangesNoFile) {
  // Copies are placed outside the web root, so a refused path that still escaped would change
  // outside/book.htm.
  site_.Write("outside/book.htm", kBook);
  site_.Write("outside/gb.add", kEntryTemplate);
  if (std::string(GetParam().setup) == "nogbadd") fs::remove(site_.www() / "gb/gb.add");
  if (std::string(GetParam().setup) == "link")
    fs::create_symlink(site_.path() / "outside/book.htm", site_.www() / "gb/linked.htm");
  Fields form = GetParam().fields;
  // A name is always posted, so an entry would be visible if one were wrongly added.
  form.emplace_back("name", "Mallory");
  CgiResult result = Post(form);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind(kHeader, 0), 0u);
  EXPECT_NE(result.out.find(GetParam().expected_in_answer), std::string::npos) << result.out;
  // The book inside and the copy outside must both still equal kBook.
  EXPECT_EQ(Book(), kBook);
  EXPECT_EQ(site_.Read("outside/book.htm"), kBook);
}

// DotDotIoPath escapes through IO-Path rather than I-File. SymlinkedPage is a link inside gb/ that
// points outside and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuestbookBadInputTest,
    testing::Values(
        BadPost{"MissingEntryTemplate", {}, "nogbadd", "gb.add  Doesn"},
        BadPost{"MissingPage", {{"I-File", "none.htm"}}, "", "none.htm  Doesn"},
        BadPost{"RequiredFieldBlank", {{"-msg", "  "}}, "", "required.htm:Field - '<b>-msg'</b>"},
        BadPost{"DotDotPage", {{"I-File", "../../outside/book.htm"}}, "", " File access denied"},
        BadPost{"DotDotIoPath", {{"IO-Path", "../outside/"}}, "", " File access denied"},
        BadPost{"SymlinkedPage", {{"I-File", "linked.htm"}}, "link", " File access denied"}),
    [](const testing::TestParamInfo<BadPost>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace mivot::test
