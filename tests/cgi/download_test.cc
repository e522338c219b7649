// DOWNLOAD run black-box: the header and the file's exact bytes, the log
// entry, the answers when nothing is sent, and paths that are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <ostream>
#include <string>

#include "support/cgi_run.h"
#include "support/form_query.h"

namespace mivot::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every byte a text conversion would touch: CR, LF, NUL, Ctrl-Z, high bytes.
const std::string kAwkwardBytes = "a\r\nb\n\r\0c\x1a" "d\xff\r"s;
// The log page has one <!insert> between CR LF lines. A logged request turns "<!insert>\r\n" into
// "<!insert>\r", then the entry, then "\r\n", and the page gains a trailing CR LF (see
// LogsTheRequestAndSendsTheFile). Failing requests must leave it byte for byte as written here.
const std::string kLog = "<ul>\r\n<!insert>\r\n</ul>\r\n";

// Each test starts from a fresh site. It has the entry template b.add and log.htm in www/dl/, plus
// a file outside the web root whose bytes must never appear in any refused answer.
class DownloadTest : public testing::Test {
 protected:
  // SetUp runs before every test, so a test that rewrites or removes b.add or log.htm cannot
  // affect the next one.
  void SetUp() override {
    site_.Write("www/dl/b.add", "<li><!who></li>\r\n");
    site_.Write("www/dl/log.htm", kLog);
    site_.Write("outside/secret.txt", "SECRET-BYTES");
  }
  // The SO-Path value is an absolute path built from WwwRoot, so it lies inside the web root. The
  // outside/ directory is only usable after it is listed in AllowedPaths.
  std::string Dir() const { return site_.WwwRoot() + "dl/"; }
  // Run puts command=DOWNLOAD first and then appends the caller's fields in the order given. Order
  // matters because the first field of a name wins, which DownloadFailureTest relies on.
  CgiResult Run(const Fields& extra) {
    Fields form{{"command", "DOWNLOAD"}};
    form.insert(form.end(), extra.begin(), extra.end());
    return RunMivot(site_.path(), GetRequest(FormQuery(form)));
  }
  // Log rereads the page from disk, so it shows what the CGI run left there.
  std::string Log() const { return site_.Read("www/dl/log.htm"); }
  SiteFixture site_;
};

// TypeCase holds the file name that is written and requested, and the exact Content-type expected
// for it. PrintTo shows only the name in test output.
struct TypeCase {
  const char* name;
  const char* type;
  friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

class DownloadTypeTest : public DownloadTest, public testing::WithParamInterface<TypeCase> {};

// The output must equal the header plus the awkward bytes exactly. Any line-ending conversion, or
// stopping at NUL or Ctrl-Z, makes the comparison fail.
TEST_P(DownloadTypeTest, SendsTheHeaderThenTheBytesUnchanged) {
  site_.Write("www/dl/"s + GetParam().name, kAwkwardBytes);
  CgiResult result = Run({{"SO-Path", Dir()}, {"O-File", GetParam().name}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "Content-type: "s + GetParam().type + "\r\n\r\n" + kAwkwardBytes);
}

// Extension letter case is ignored (notes.TXT, clip.Mpg, m.AVI), and .gzip is typed like .zip.
// Only .mpg gives video/mpeg: .mpeg, .exe and a name without an extension all fall back to
// application/octet-stream.
INSTANTIATE_TEST_SUITE_P(
    Names, DownloadTypeTest,
    testing::Values(TypeCase{"notes.TXT", "text/plain"}, TypeCase{"a.zip", "application/zip"},
                    TypeCase{"a.gzip", "application/zip"}, TypeCase{"clip.mpeg", "application/octet-stream"},
                    TypeCase{"clip.Mpg", "video/mpeg"}, TypeCase{"m.mov", "video/quicktime"},
                    TypeCase{"m.AVI", "video/x-msvideo"}, TypeCase{"setup.exe", "application/octet-stream"},
                    TypeCase{"README", "application/octet-stream"}));

// An empty file yields the header and blank line with nothing after it.
TEST_F(DownloadTest, EmptyFileGivesTheHeaderAlone) {
  site_.Write("www/dl/empty.txt", "");
  EXPECT_EQ(Run({{"SO-Path", Dir()}, {"O-File", "empty.txt"}}).out, "Content-type: text/plain\r\n\r\n");
}

TEST_F(DownloadTest, FileLargerThanTheBufferArrivesWhole) {
  // The size is three times 65536 plus 17, so the data does not end on a 65536-byte boundary. A
  // copy that dropped the final partial chunk or repeated a chunk would fail.
  std::string data(3 * 65536 + 17, '\0');
  // The fixed seed gives the same bytes on every run. The cast lets NUL and high bytes occur.
  std::mt19937 random(7);
  for (char& c : data) c = static_cast<char>(random());
  site_.Write("www/dl/big.bin", data);
  CgiResult result = Run({{"SO-Path", Dir()}, {"O-File", "big.bin"}});
  // The size check together with ends_with proves the output is exactly the header followed by the
  // data, with no loss and no duplication.
  ASSERT_EQ(result.out.size(), std::string("Content-type: application/octet-stream\r\n\r\n").size() + data.size());
  EXPECT_TRUE(result.out.ends_with(data));
}

TEST_F(DownloadTest, LogsTheRequestAndSendsTheFile) {
  site_.Write("www/dl/f.txt", "payload");
  // I-File names the log page within SO-Path. The who field fills <!who> in b.add to make the
  // entry "<li>Ann</li>".
  CgiResult result = Run({{"SO-Path", Dir()}, {"O-File", "f.txt"}, {"I-File", "log.htm"}, {"who", "Ann"}});
  EXPECT_EQ(result.out, "Content-type: text/plain\r\n\r\npayload");
  EXPECT_EQ(Log(), "<ul>\r\n<!insert>\r<li>Ann</li>\r\n\r\n</ul>\r\n\r\n");
}

TEST_F(DownloadTest, ListedDirectoryOutsideTheWebRootMayBeUsed) {
  // Listing the outside directory, with its trailing slash, in AllowedPaths is what lets an
  // SO-Path outside the web root be used.
  site_.WriteIni("AllowedPaths=" + (site_.path() / "outside").string() + "/\n");
  CgiResult result = Run({{"SO-Path", (site_.path() / "outside").string() + "/"}, {"O-File", "secret.txt"}});
  EXPECT_EQ(result.out, "Content-type: text/plain\r\n\r\nSECRET-BYTES");
}

// NothingCase gives the fields added after SO-Path, the whole expected answer, and the log page
// expected afterwards.
struct NothingCase {
  const char* label;
  Fields fields;
  std::string answer;
  std::string log;
  friend void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.label; }
};

class DownloadNothingSentTest : public DownloadTest, public testing::WithParamInterface<NothingCase> {};

// SO-Path is always sent but O-File never is, so no file bytes can follow.
TEST_P(DownloadNothingSentTest, AnswersWithoutSendingAFile) {
  Fields form{{"SO-Path", Dir()}};
  form.insert(form.end(), GetParam().fields.begin(), GetParam().fields.end());
  CgiResult result = Run(form);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, GetParam().answer);
  EXPECT_EQ(Log(), GetParam().log);
}

// With no O-File and no I-File, the answer is the success page, or a redirect when URLReferal is
// given, and the log is untouched. With I-File alone, the entry is logged and success is answered.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadNothingSentTest,
    testing::Values(
        NothingCase{"NoFileNoLog", {{"who", "Ann"}}, std::string(kHeader) + "Success.htm:Input recieved!\r\n", kLog},
        NothingCase{"NoFileNoLogRedirect", {{"URLReferal", "/thanks.html"}},
                    "URI: </thanks.html>\r\nLocation: /thanks.html\r\n\r\n", kLog},
        NothingCase{"LogOnly", {{"I-File", "log.htm"}, {"who", "Bob"}},
                    std::string(kHeader) + "Success.htm:Input recieved!\r\n",
                    "<ul>\r\n<!insert>\r<li>Bob</li>\r\n\r\n</ul>\r\n\r\n"}),
    [](const testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.label); });

// Each row fails before any byte of the file goes out: the answer is an
// HTML page (no download header) and the log is unchanged.
struct FailCase {
  // label names the case in test output.
  const char* label;
  Fields fields;  // after SO-Path (unless given first here)
  // setup is "nobadd", "nomarker", "link" or empty, and chooses a change made to the site before
  // the run.
  const char* setup;
  // expected_in_answer is a substring that the error page must contain.
  const char* expected_in_answer;
  friend void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }
};

class DownloadFailureTest : public DownloadTest, public testing::WithParamInterface<FailCase> {};

TEST_P(DownloadFailureTest, AnswersWithAnErrorPageAndSendsNothing) {
  site_.Write("www/dl/f.txt", "payload");
  // The sub directory exists so that DirectoryAsFile can request a directory as if it were a file.
  fs::create_directory(site_.www() / "dl/sub");
  std::string setup = GetParam().setup;
  if (setup == "nobadd") fs::remove(site_.www() / "dl/b.add");
  if (setup == "nomarker") site_.Write("www/dl/log.htm", "no marker\r\n");
  if (setup == "link") fs::create_symlink(site_.path() / "outside/secret.txt", site_.www() / "dl/s.txt");
  // The log is read after setup, so the nomarker case compares against its rewritten page.
  std::string log_before = Log();
  Fields form = GetParam().fields;
  form.emplace_back("SO-Path", Dir());  // a SO-Path given in the row comes first and wins
  CgiResult result = Run(form);
  EXPECT_EQ(result.exit_code, 0);
  // An answer starting with kHeader means no download header was sent.
  EXPECT_EQ(result.out.rfind(kHeader, 0), 0u) << result.out;
  EXPECT_NE(result.out.find(GetParam().expected_in_answer), std::string::npos) << result.out;
  // Neither the inside file's bytes nor the outside secret may appear anywhere in the answer.
  EXPECT_EQ(result.out.find("payload"), std::string::npos);
  EXPECT_EQ(result.out.find("SECRET-BYTES"), std::string::npos);
  EXPECT_EQ(Log(), log_before);
}

// In NulInName the "s" suffix keeps the embedded NUL in the value. SymlinkOut is refused even
// though the link itself sits inside dl/. A field name starting with '-' is required, so an empty
// "-who" is refused before any logging.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadFailureTest,
    testing::Values(
        FailCase{"MissingFile", {{"O-File", "none.txt"}}, "", "dl/none.txt File not found"},
        FailCase{"DirectoryAsFile", {{"O-File", "sub"}}, "", "dl/sub File access denied"},
        FailCase{"MissingEntryTemplate", {{"O-File", "f.txt"}, {"I-File", "log.htm"}}, "nobadd", "b.add  Doesn"},
        FailCase{"MissingLogPage", {{"O-File", "f.txt"}, {"I-File", "none.htm"}}, "", "none.htm  Doesn"},
        FailCase{"LogWithoutMarker", {{"O-File", "f.txt"}, {"I-File", "log.htm"}}, "nomarker", "No &lt;!insert&gt; marker"},
        FailCase{"RequiredFieldBlank", {{"O-File", "f.txt"}, {"I-File", "log.htm"}, {"-who", ""}}, "",
                 "required.htm:Field"},
        FailCase{"UnlistedSoPath", {{"SO-Path", "/etc/"}, {"O-File", "hostname"}}, "", "/etc/hostname File access denied"},
        FailCase{"DotDotFile", {{"O-File", "../../outside/secret.txt"}}, "", " File access denied"},
        FailCase{"SymlinkOut", {{"O-File", "s.txt"}}, "link", "s.txt File access denied"},
        FailCase{"NulInName", {{"O-File", "f.txt\0.zip"s}}, "", " File access denied"},
        FailCase{"LogOutsideRoot", {{"O-File", "f.txt"}, {"I-File", "../../outside/log.htm"}}, "", " File access denied"}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace mivot::test
