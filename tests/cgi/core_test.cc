// Whole requests through build/mivot: dispatch, the environment test page,
// message, File Error and required-field pages, redirects and the
// unhandled-error report.
#include <gtest/gtest.h>

#include <string>

#include "support/cgi_run.h"

namespace mivot::test {
namespace {

using namespace std::string_literals;

// Each test gets a fresh site directory from SiteFixture and runs the mivot binary in it as a CGI
// process, then checks the exit code and the raw output.
class CoreTest : public testing::Test {
 protected:
  SiteFixture site;
  // extra is merged with insert, which keeps keys that GetRequest already set, so it can only add
  // variables; Post below assigns instead, so its extras can override, for example,
  // CONTENT_LENGTH.
  CgiResult Get(const std::string& query, Env extra = {}) {
    Env env = GetRequest(query);
    env.insert(extra.begin(), extra.end());
    return RunMivot(site.path(), env);
  }
  CgiResult Post(const std::string& body, Env extra = {}) {
    // PostRequest gets the real body size, so by default CONTENT_LENGTH matches the body.
    Env env = PostRequest(body.size());
    for (auto& [k, v] : extra) env[k] = v;
    return RunMivot(site.path(), env, body);
  }
};

// The exact head of the CGITEST page, spelling included, because the tests compare output byte for
// byte.
const std::string kCgiTestHead =
    "Content-type: text/html\r\n\r\n<HTML><HEAD><TITLE>Sample CGI output</TITLE></HEAD><body>"
    "<H1>CGI + Enviroment Output</H1><p>Here is the information you submitted in the form "
    "including hidden data and some of the Enviroment variables.<hr size=3>";

// Sets every variable the page prints, so the whole output can be compared. The command pair is
// left out of the echoed form data, and "&" shows as "&amp;". String_Length is the length of the
// whole query: 15 + 16 + 4 = 35.
TEST_F(CoreTest, EnvironmentPageIsExact) {
  Env env = {{"REQUEST_METHOD", "GET"},
             {"QUERY_STRING", "command=CGITEST&color=dark+blue&x=1"},
             {"SERVER_SOFTWARE", "lighttpd/1.4"},
             {"SERVER_NAME", "example.org"},
             {"GATEWAY_INTERFACE", "CGI/1.1"},
             {"SERVER_PORT", "8080"},
             {"PATH_INFO", "/p"},
             {"PATH_TRANSLATED", "/srv/p"},
             {"REMOTE_HOST", "client.example.org"},
             {"REMOTE_ADDR", "192.0.2.7"},
             {"HTTP_REFERER", "http://example.org/form.html"},
             {"FROM", "me@example.org"},
             {"CONTENT_TYPE", "text/plain"},
             {"CONTENT_LENGTH", "0"},
             {"HTTP_USER_AGENT", "Agent/1.0"}};
  CgiResult r = RunMivot(site.path(), env);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kCgiTestHead +
                       "color=dark+blue&amp;x=1<br><hr size=3>"
                       "Server_Software:= lighttpd/1.4<br>Server_Name:= example.org<br>"
                       "CGI_Version:= CGI/1.1<br>Request_Method:= GET<br>Path_Info:= /p<br>"
                       "Path_Translated:= /srv/p<br>Remote_Host:= client.example.org<br>"
                       "Remote_Address:= 192.0.2.7<br>Referer:= http://example.org/form.html<br>"
                       "From:= me@example.org<br>Content_Type:= text/plain<br>"
                       "Content_Length:= 0<br>Server_Port:= 8080<br>User_Agent:= Agent/1.0<br>"
                       "String_Length:= 35<br>");
}

// Of the query pairs, only q is echoed. Angle brackets, quotes and apostrophes are escaped both in
// the form data and in the variables.
TEST_F(CoreTest, EnvironmentPageEscapesRequestText) {
  CgiResult r = Get("command=cgitest&q=<script>&URLReferal=x&IO-Path=y&I-File=z&O-File=w",
                    {{"HTTP_USER_AGENT", "<b>\"x'"}});
  EXPECT_NE(r.out.find("<hr size=3>q=&lt;script&gt;<br><hr size=3>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("User_Agent:= &lt;b&gt;&quot;x&#39;<br>"), std::string::npos);
  EXPECT_EQ(r.out.find("<script>"), std::string::npos);
}

// With only a command there is no form data to echo, unset variables print as empty, and 15 is the
// length of "command=CGITEST".
TEST_F(CoreTest, EnvironmentPageWithoutFormDataAndUnsetVariables) {
  CgiResult r = Get("command=CGITEST");
  EXPECT_NE(r.out.find("<hr size=3><br><hr size=3>"), std::string::npos);
  EXPECT_NE(r.out.find("Server_Name:= <br>"), std::string::npos);
  EXPECT_NE(r.out.find("String_Length:= 15<br>"), std::string::npos);
}

// REMOTE_HOST is not set here, so the address is shown in its place.
TEST_F(CoreTest, RemoteHostFallsBackToTheAddress) {
  CgiResult r = Get("command=CGITEST", {{"REMOTE_ADDR", "127.0.0.1"}});
  EXPECT_NE(r.out.find("Remote_Host:= 127.0.0.1<br>Remote_Address:= 127.0.0.1<br>"),
            std::string::npos);
}

// Both spellings are set; the exactly matching name wins over the lower-case one.
TEST_F(CoreTest, EnvironmentNamesIgnoreCaseExactMatchWins) {
  CgiResult r = Get("command=CGITEST", {{"server_name", "lower"}, {"Server_Name", "exact"}});
  EXPECT_NE(r.out.find("Server_Name:= exact<br>"), std::string::npos);
}

TEST_F(CoreTest, CommandIsComparedInUpperCase) {
  for (const char* command : {"cgitest", "Cgitest", "CGITEST"}) {
    CgiResult r = Get("command="s + command);
    EXPECT_TRUE(r.out.starts_with(kCgiTestHead)) << command;
  }
}

// shown is the text expected inside the parentheses of the general page; PrintTo makes gtest print
// a failing case as that text instead of its raw bytes.
struct NothingCase {
  Env env;
  std::string body, shown;
};
void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.shown; }

class NothingToDoTest : public CoreTest, public testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToDoTest, AnswersTheGeneralPage) {
  const NothingCase& c = GetParam();
  CgiResult r = RunMivot(site.path(), c.env, c.body);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kHeader + "Generale.htm:Nothing to do? ("s + c.shown + ")\r\n");
}

// Every case ends on the general page: an unknown command, a trailing space, no query, an escaped
// command echoed in upper case, the methods HEAD and lower-case get, a POST length of 0 or -5 that
// reads no body, and a length of 9 that cuts the body to "command=x".
INSTANTIATE_TEST_SUITE_P(Dispatch, NothingToDoTest, testing::Values(
    NothingCase{GetRequest("command=frobnicate"), "", "FROBNICATE"},
    NothingCase{GetRequest("command=CGITEST+"), "", "CGITEST "},
    NothingCase{GetRequest(""), "", ""},
    NothingCase{GetRequest("command=%3Cscript%3E"), "", "&lt;SCRIPT&gt;"},
    NothingCase{{{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", "command=CGITEST"}}, "", ""},
    NothingCase{{{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "command=CGITEST"}}, "", ""},
    NothingCase{{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "0"}}, "command=CGITEST", ""},
    NothingCase{{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "-5"}}, "command=CGITEST", ""},
    NothingCase{{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "9"}}, "command=xyzzy", "X"}));

// A length of 17 keeps "command=CGITEST&a", so the field a arrives with no value.
TEST_F(CoreTest, PostBodyIsReadUpToContentLength) {
  CgiResult r = Post("command=CGITEST&a=1", {{"CONTENT_LENGTH", "17"}});
  EXPECT_NE(r.out.find("<hr size=3>a<br><hr size=3>"), std::string::npos) << r.out;
}

// The body is shorter than CONTENT_LENGTH claims; the 19 bytes that arrive are used and the run
// still succeeds.
TEST_F(CoreTest, ShortBodyKeepsWhatCame) {
  CgiResult r = Post("command=CGITEST&a=1", {{"CONTENT_LENGTH", "1000"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("<hr size=3>a=1<br><hr size=3>"), std::string::npos);
  EXPECT_NE(r.out.find("String_Length:= 19<br>"), std::string::npos);
}

// The s suffix keeps the NUL in the literal; NUL, control and high bytes must come through
// unescaped.
TEST_F(CoreTest, BinaryBodyBytesArePassedThrough) {
  std::string body = "command=CGITEST&b=\0\x1a\xff\r\n"s;
  CgiResult r = Post(body);
  EXPECT_NE(r.out.find("<hr size=3>b=\0\x1a\xff\r\n<br><hr size=3>"s), std::string::npos);
}

// 5000 bytes of value, taken whole with nothing cut off.
TEST_F(CoreTest, GetQueryOfAnyLengthIsTakenWhole) {
  std::string value(5000, 'v');
  CgiResult r = Get("command=CGITEST&v=" + value);
  EXPECT_NE(r.out.find("v=" + value + "<br>"), std::string::npos);
}

class BadContentLengthTest : public CoreTest, public testing::WithParamInterface<std::string> {};

// A CONTENT_LENGTH that is not a whole decimal number ends with exit code 1 and an EConvertError
// report; comparing the size with the sample "01234567" checks that the text after "at" is eight
// characters long.
TEST_P(BadContentLengthTest, EndsWithTheUnhandledErrorReport) {
  CgiResult r = Post("command=CGITEST", {{"CONTENT_LENGTH", GetParam()}});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_TRUE(r.out.starts_with("Exception EConvertError in module mivot at ")) << r.out;
  std::string tail = ".\n'" + GetParam() + "' is not a valid integer value.\r\n";
  EXPECT_TRUE(r.out.ends_with(tail)) << r.out;
  EXPECT_EQ(r.out.size(), std::string("Exception EConvertError in module mivot at 01234567").size() +
                              tail.size());
}

// The empty text, trailing letters, a fraction and a hex prefix are all rejected.
INSTANTIATE_TEST_SUITE_P(Values, BadContentLengthTest,
                         testing::Values("", "abc", "12abc", "1.5", "0x10"));

// The File Error page names the missing template, with two spaces before "Doesn't Exist" and no
// final line break.
TEST_F(CoreTest, MissingGeneralTemplateGivesFileError) {
  std::filesystem::remove(site.path() / "Generale.htm");
  CgiResult r = Get("command=nothing");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kHeader +
                       "<HTML><HEAD><TITLE>File Error</TITLE></HEAD><body><H1>File Error</h1><br>"
                       "Please check the files the CGI was trying to acces and try again."
                       "<br>Generale.htm  Doesn't Exist"s);
}

// Template names are matched regardless of letter case, so the upper-case file on disk is still
// found.
TEST_F(CoreTest, TemplateNameIsFoundInAnotherLetterCase) {
  std::filesystem::rename(site.path() / "Generale.htm", site.path() / "GENERALE.HTM");
  CgiResult r = Get("command=x");
  EXPECT_EQ(r.out, kHeader + "Generale.htm:Nothing to do? (X)\r\n"s);
}

// With no ini file the request is still answered normally.
TEST_F(CoreTest, MissingIniStillAnswers) {
  std::filesystem::remove(site.path() / "mivot.ini");
  CgiResult r = Get("command=CGITEST");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with(kCgiTestHead));
}

// A directory in the ini's place cannot be read as a file, and the request is still answered.
TEST_F(CoreTest, UnreadableIniStillAnswers) {
  std::filesystem::remove(site.path() / "mivot.ini");
  std::filesystem::create_directory(site.path() / "mivot.ini");
  CgiResult r = Get("command=zz");
  EXPECT_EQ(r.out, kHeader + "Generale.htm:Nothing to do? (ZZ)\r\n"s);
}

TEST_F(CoreTest, MultipartRequestIsAnUploadWhateverItsCommand) {
  // Even a GET: the content type alone makes it an upload, and the form's
  // command is never looked at.
  site.WriteIni("HTTPUpload=10\n");
  // The mixed-case "Multipart/Form-Data" still counts as multipart; a declared length of 11 is
  // over the HTTPUpload limit of 10.
  CgiResult r = Get("command=CGITEST", {{"CONTENT_TYPE", "Multipart/Form-Data; boundary=x"},
                                        {"CONTENT_LENGTH", "11"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find("Sample CGI output"), std::string::npos);
  EXPECT_EQ(r.out, kHeader + "Generale.htm:HTTP Upload Bytes Exceeded!\r\n"s);
}

}  // namespace
}  // namespace mivot::test
