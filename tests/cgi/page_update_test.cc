// TEMPLATE and INSERT run black-box: the page written, the answer, and that
// bad paths and bad input change no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <ostream>
#include <string>

#include "support/cgi_run.h"
#include "support/form_query.h"

namespace mivot::test {
namespace {

namespace fs = std::filesystem;

// A template with two markers. The tests check which of them are filled and that the input file
// itself stays as it was.
const std::string kTemplatePage = "<h1><!title></h1>\r\n<p><!body></p>\r\n";

// Every run sets REMOTE_HOST, which appears in the update stamp that TEMPLATE writes.
class PageUpdateTest : public testing::Test {
 protected:
  CgiResult Run(const Fields& fields) {
    Env env = GetRequest(FormQuery(fields));
    env["REMOTE_HOST"] = "visitor.example";
    return RunMivot(site_.path(), env);
  }
  // The update comment that TEMPLATE puts as the page's last line.
  static std::string StampPattern(const std::string& host) {
    return "<!--Updated by " + host + " on [^\r\n]+ -->\r\n";
  }
  SiteFixture site_;
};

// The command is matched regardless of letter case. IO-Path names a directory under the web root
// that holds both the input and the output file.
TEST_F(PageUpdateTest, TemplateFillsTheFieldsAndStampsTheOutputPage) {
  site_.Write("www/news/t.htm", kTemplatePage);
  CgiResult result = Run({{"command", "template"}, {"IO-Path", "news/"}, {"I-File", "t.htm"},
                          {"O-File", "index.htm"}, {"title", "Hello"}, {"body", "two words"}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, std::string(kHeader) + "Success.htm:File update completed\r\n");
  std::string page = site_.Read("www/news/index.htm");
  EXPECT_TRUE(std::regex_match(page, std::regex("<h1>Hello</h1>\r\n<p>two words</p>\r\n" +
                                                StampPattern("visitor\\.example"))))
      << page;
  EXPECT_EQ(site_.Read("www/news/t.htm"), kTemplatePage);  // the input stays as it was
}

// The first run fills <!title> and leaves <!body>, whose field was not sent. The second run reads
// the output of the first, so it fills nothing and only appends another stamp.
TEST_F(PageUpdateTest, TemplateInPlaceKeepsEarlierStampsAndMarkersOfUnsentFields) {
  site_.Write("www/p.htm", kTemplatePage);
  Fields form{{"command", "TEMPLATE"}, {"I-File", "p.htm"}, {"O-File", "p.htm"}, {"title", "T"}};
  ASSERT_EQ(Run(form).exit_code, 0);
  ASSERT_EQ(Run(form).exit_code, 0);
  std::string stamp = StampPattern("visitor\\.example");
  // The second run finds no <!title> left and appends a second stamp.
  std::string page = site_.Read("www/p.htm");
  EXPECT_TRUE(std::regex_match(
      page, std::regex("<h1>T</h1>\r\n<p><!body></p>\r\n" + stamp + stamp)))
      << page;
}

// A non-blank URLReferal is repeated exactly, with the spaces at both ends, in the URI and the
// Location line. A value of blanks alone falls back to the success page.
TEST_F(PageUpdateTest, RedirectsWhenUrlReferalHoldsMoreThanBlanks) {
  site_.Write("www/t.htm", "x");
  CgiResult redirect = Run({{"command", "TEMPLATE"}, {"I-File", "t.htm"}, {"O-File", "o.htm"},
                            {"URLReferal", " http://example.org/done "}});
  EXPECT_EQ(redirect.out,
            "URI: < http://example.org/done >\r\nLocation:  http://example.org/done \r\n\r\n");
  CgiResult blank = Run({{"command", "TEMPLATE"}, {"I-File", "t.htm"}, {"O-File", "o.htm"},
                         {"URLReferal", "   "}});
  EXPECT_EQ(blank.out, std::string(kHeader) + "Success.htm:File update completed\r\n");
}

// `ini` is the config text written before the run. `expected` is the page up to the update stamp.
struct EscapeCase {
  const char* ini;
  std::string expected;
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << "ini \"" << c.ini << "\""; }
};

// Reuses the Run helper with one EscapeCase per instance.
class PageEscapeTest : public PageUpdateTest, public testing::WithParamInterface<EscapeCase> {};

// The first value carries the second field's marker: escaped it stays text,
// raw (AllowHTML=1) the second value lands inside it as a plain fill does.
TEST_P(PageEscapeTest, ValuesAreEscapedUnlessHtmlIsAllowed) {
  site_.WriteIni(GetParam().ini);
  site_.Write("www/t.htm", "<!a>|<!b>");
  ASSERT_EQ(Run({{"command", "TEMPLATE"}, {"I-File", "t.htm"}, {"O-File", "o.htm"},
                 {"a", "<i>&'\"<!b>"}, {"b", "X"}})
                .exit_code,
            0);
  std::string page = site_.Read("www/o.htm");
  // Everything from "<!--Updated" on is the stamp, which depends on the clock, so only the text
  // before it is compared.
  EXPECT_EQ(page.substr(0, page.find("<!--Updated")), GetParam().expected);
}

// With no key or AllowHTML=0, < > & ' " become entities, and "<!b>" inside a's value turns into
// "&lt;!b&gt;", which is no longer a marker. With AllowHTML=1 the value goes in raw, and its
// "<!b>" is filled with X as well, giving "X|X".
INSTANTIATE_TEST_SUITE_P(
    AllowHtml, PageEscapeTest,
    testing::Values(EscapeCase{"", "&lt;i&gt;&amp;&#39;&quot;&lt;!b&gt;|X\r\n"},
                    EscapeCase{"AllowHTML=0\n", "&lt;i&gt;&amp;&#39;&quot;&lt;!b&gt;|X\r\n"},
                    EscapeCase{"AllowHTML=1\n", "<i>&'\"X|X\r\n"}));

// With the default config the host in the stamp is escaped, so a host text containing "-->" cannot
// end the HTML comment early.
TEST_F(PageUpdateTest, StampEscapesTheHostUnlessHtmlIsAllowed) {
  site_.Write("www/t.htm", "x");
  Env env = GetRequest(FormQuery({{"command", "TEMPLATE"}, {"I-File", "t.htm"}, {"O-File", "o.htm"}}));
  env["REMOTE_HOST"] = "--><script>";
  ASSERT_EQ(RunMivot(site_.path(), env).exit_code, 0);
  EXPECT_NE(site_.Read("www/o.htm").find("<!--Updated by --&gt;&lt;script&gt; on "), std::string::npos);
}

// An absolute SO-Path inside the web root is used, and IO-Path is ignored. Each value goes in with
// CR LF right after its marker, so Ann, then Bob, gives "<!name>Bob\r\nAnn\r\n" followed by the
// original line break.
TEST_F(PageUpdateTest, InsertPutsValuesUnderTheirMarkersNewestFirst) {
  site_.Write("www/list/names.htm", "<ul>\r\n<!name>\r\n</ul>\r\n");
  std::string dir = site_.WwwRoot() + "list/";
  for (const char* name : {"Ann", "Bob"}) {
    CgiResult result = Run({{"command", "INSERT"}, {"SO-Path", dir}, {"IO-Path", "ignored/"},
                            {"I-File", "names.htm"}, {"O-File", "names.htm"}, {"name", name}});
    EXPECT_EQ(result.out, std::string(kHeader) + "Success.htm:File update completed\r\n");
  }
  // No update comment; every save adds one empty line at the end.
  EXPECT_EQ(site_.Read("www/list/names.htm"),
            "<ul>\r\n<!name>Bob\r\nAnn\r\n\r\n</ul>\r\n\r\n\r\n");
}

// AllowedPaths is a ';' list. An entry without a trailing slash still admits the SO-Path with one,
// and a nonexistent entry earlier in the list does not stop the match.
TEST_F(PageUpdateTest, InsertReachesAListedDirectoryOutsideTheWebRoot) {
  site_.Write("data/list.htm", "<!v>\r\n");
  site_.WriteIni("AllowedPaths=/nonexistent/;" + (site_.path() / "data").string() + "\n");
  CgiResult result = Run({{"command", "INSERT"}, {"SO-Path", (site_.path() / "data/").string()},
                          {"I-File", "list.htm"}, {"O-File", "list.htm"}, {"v", "new"}});
  EXPECT_EQ(result.out, std::string(kHeader) + "Success.htm:File update completed\r\n");
  // "<!v>\r\n" becomes "<!v>new\r\n\r\n", and the one save adds one more "\r\n".
  EXPECT_EQ(site_.Read("data/list.htm"), "<!v>new\r\n\r\n\r\n");
}

// Each row asks for a path outside the allowed roots; the answer is the File
// Error page and neither the outside file nor anything else is written.
struct EscapeAttempt {
  const char* label;
  Fields fields;  // besides command and the value field
  const char* command;
  friend void PrintTo(const EscapeAttempt& c, std::ostream* os) { *os << c.label; }
};

class PageConfinementTest : public PageUpdateTest,
                            public testing::WithParamInterface<EscapeAttempt> {
 protected:
  // "outside" sits next to the web root and holds a file to protect. www/link points at it, so a
  // path through the link resolves outside the root.
  void SetUp() override {
    site_.Write("outside/secret.htm", "<!v>secret\r\n");
    site_.Write("www/in.htm", "<!v>\r\n");
    fs::create_directory_symlink(site_.path() / "outside", site_.www() / "link");
  }
};

// The placeholders are replaced here because every test has its own temporary site. 6 and 9 are
// the lengths of "@ROOT@" and "@OUTSIDE@".
TEST_P(PageConfinementTest, AnswersFileAccessDeniedAndWritesNothing) {
  std::string root = site_.WwwRoot();
  Fields form{{"command", GetParam().command}};
  for (const auto& [name, value] : GetParam().fields) {
    std::string v = value;
    if (size_t at = v.find("@ROOT@"); at != std::string::npos) v.replace(at, 6, root);
    if (size_t at = v.find("@OUTSIDE@"); at != std::string::npos)
      v.replace(at, 9, (site_.path() / "outside").string() + "/");
    form.emplace_back(name, v);
  }
  // If any write went through, a file would now contain "injected".
  form.emplace_back("v", "injected");
  CgiResult result = Run(form);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind(std::string(kHeader) + "<HTML><HEAD><TITLE>File Error</TITLE>", 0), 0u)
      << result.out;
  EXPECT_NE(result.out.find(" File access denied"), std::string::npos) << result.out;
  EXPECT_EQ(site_.Read("outside/secret.htm"), "<!v>secret\r\n");
  EXPECT_EQ(site_.Read("www/in.htm"), "<!v>\r\n");
  // These are the places an escaping output path would have created a new file.
  EXPECT_FALSE(fs::exists(site_.path() / "outside/new.htm"));
  EXPECT_FALSE(fs::exists(site_.path() / "new.htm"));
}

// NulInName builds a 9-byte string with an embedded NUL. InsideInOutsideOut has an allowed input
// but an output that leaves the root. The symlink rows reach outside only through www/link.
INSTANTIATE_TEST_SUITE_P(
    Paths, PageConfinementTest,
    testing::Values(
        EscapeAttempt{"DotDotOutput", {{"I-File", "in.htm"}, {"O-File", "../outside/new.htm"}}, "TEMPLATE"},
        EscapeAttempt{"DotDotInput", {{"I-File", "../outside/secret.htm"}, {"O-File", "x.htm"}}, "TEMPLATE"},
        EscapeAttempt{"DotDotIoPath", {{"IO-Path", "../"}, {"I-File", "in.htm"}, {"O-File", "new.htm"}}, "TEMPLATE"},
        EscapeAttempt{"SymlinkOut", {{"I-File", "link/secret.htm"}, {"O-File", "link/secret.htm"}}, "TEMPLATE"},
        EscapeAttempt{"NulInName", {{"I-File", "in.htm"}, {"O-File", std::string("in.htm\0.x", 9)}}, "TEMPLATE"},
        EscapeAttempt{"AbsoluteSoPath", {{"SO-Path", "@OUTSIDE@"}, {"I-File", "secret.htm"}, {"O-File", "secret.htm"}}, "INSERT"},
        EscapeAttempt{"SoPathUpAndOut", {{"SO-Path", "@ROOT@../outside/"}, {"I-File", "secret.htm"}, {"O-File", "secret.htm"}}, "INSERT"},
        EscapeAttempt{"SoPathSymlink", {{"SO-Path", "@ROOT@link/"}, {"I-File", "secret.htm"}, {"O-File", "secret.htm"}}, "INSERT"},
        EscapeAttempt{"InsideInOutsideOut", {{"SO-Path", "@ROOT@"}, {"I-File", "in.htm"}, {"O-File", "../outside/new.htm"}}, "INSERT"}),
    [](const testing::TestParamInfo<EscapeAttempt>& info) { return std::string(info.param.label); });

// Bad input of other kinds: each gets its page, exit code 0, no file changed.
struct BadInput {
  // `expected_in_answer` is a piece of text that must appear in the answer.
  const char* label;
  Fields fields;
  const char* expected_in_answer;
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.label; }
};

class PageBadInputTest : public PageUpdateTest, public testing::WithParamInterface<BadInput> {
 protected:
  // "blocker" is a file used as a parent directory, and "dir.htm" is a directory standing where a
  // file is expected.
  void SetUp() override {
    site_.Write("www/in.htm", "<!v>\r\n");
    site_.Write("www/blocker", "a file where a directory should be");
    fs::create_directory(site_.www() / "dir.htm");
  }
};

TEST_P(PageBadInputTest, AnswersWithItsPageAndChangesNoFile) {
  Fields form{{"command", "TEMPLATE"}};
  form.insert(form.end(), GetParam().fields.begin(), GetParam().fields.end());
  CgiResult result = Run(form);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.rfind(kHeader, 0), 0u);
  EXPECT_NE(result.out.find(GetParam().expected_in_answer), std::string::npos) << result.out;
  EXPECT_EQ(site_.Read("www/in.htm"), "<!v>\r\n");
  size_t entries = 0;
  // Counting every entry under www, recursively, shows that no file was added and no temporary
  // file was left.
  for (const auto& entry : fs::recursive_directory_iterator(site_.www())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // in.htm, blocker, dir.htm: nothing new, no temporary file left
}

// A missing template and a directory template give the same "Doesn..." answer. A field whose name
// starts with '-' is required, and a value of a single space counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageBadInputTest,
    testing::Values(
        BadInput{"MissingTemplate", {{"I-File", "none.htm"}, {"O-File", "o.htm"}}, "none.htm  Doesn"},
        BadInput{"TemplateIsADirectory", {{"I-File", "dir.htm"}, {"O-File", "o.htm"}}, "dir.htm  Doesn"},
        BadInput{"OutputIsADirectory", {{"I-File", "in.htm"}, {"O-File", "dir.htm"}}, "dir.htm File access denied"},
        BadInput{"OutputDirectoryMissing", {{"I-File", "in.htm"}, {"O-File", "no/o.htm"}}, "no/o.htm File not found"},
        BadInput{"OutputUnderAFile", {{"I-File", "in.htm"}, {"O-File", "blocker/o.htm"}}, "blocker/o.htm Invalid filename"},
        BadInput{"RequiredFieldBlank", {{"I-File", "in.htm"}, {"O-File", "in.htm"}, {"v", "x"}, {"-email", " "}},
                 "required.htm:Field - '<b>-email'</b> was found to be empty"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.label); });

// Root can write into the directory despite its mode, so the test would not fail as intended.
TEST_F(PageUpdateTest, UnwritableOutputDirectoryGetsTheFileErrorPage) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  site_.Write("www/in.htm", "<!v>\r\n");
  fs::create_directory(site_.www() / "ro");
  // Owner read and execute only: the directory can be searched but not written.
  fs::permissions(site_.www() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  CgiResult result = Run({{"command", "TEMPLATE"}, {"I-File", "in.htm"}, {"O-File", "ro/o.htm"}});
  EXPECT_NE(result.out.find("ro/o.htm File access denied"), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(site_.www() / "ro/o.htm"));
}

}  // namespace
}  // namespace mivot::test
