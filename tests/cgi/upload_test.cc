// Multipart uploads through build/mivot: the stored bytes, the record in
// "UpLoad.inf", the three answers, the admission limit, the safety rules, and
// bodies that end early or make no sense.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/cgi_run.h"

namespace mivot::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kBoundary = "----mivotBoundary7MA4YWxk";
// A part begins with "--" and the boundary. The closing delimiter adds a further "--".
const std::string kDelim = "--" + kBoundary;

// One part of a multipart body.
struct Part {
  std::string name;
  std::string value;     // a field's text or a file's bytes
  // A non-null filename, even "", makes the part a file part.
  const char* filename;  // nullptr for a text field
};

// Builds each part as: delimiter, CR LF, Content-Disposition (plus filename and Content-Type for
// files), blank line, value, CR LF. After the parts it adds the closing delimiter and CR LF.
std::string Body(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& p : parts) {
    body += kDelim + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.filename) body += "; filename=\""s + p.filename + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + p.value + "\r\n";
  }
  return body + kDelim + "--\r\n";
}

class UploadTest : public testing::Test {
 protected:
  // Every test starts with a limit of 1000000 bytes. Tests that need another limit write the INI
  // again.
  UploadTest() { site.WriteIni("HTTPUpload=1000000\n"); }

  // CONTENT_LENGTH is the exact body size unless `extra` replaces it. `extra` may also add
  // variables such as HTTP_REFERER.
  CgiResult Upload(const std::string& body, Env extra = {}) {
    Env env = {{"REQUEST_METHOD", "POST"},
               {"CONTENT_TYPE", "multipart/form-data; boundary=" + kBoundary},
               {"CONTENT_LENGTH", std::to_string(body.size())}};
    for (auto& [k, v] : extra) env[k] = v;
    return RunMivot(site.path(), env, body);
  }

  // The upload directories made so far, by name.
  std::vector<std::string> UploadDirs() const {
    // An upload creates its directory in the site root, named by twelve digits.
    std::vector<std::string> dirs;
    for (const auto& entry : fs::directory_iterator(site.path())) {
      std::string name = entry.path().filename().string();
      if (entry.is_directory() && std::regex_match(name, std::regex("[0-9]{12}"))) dirs.push_back(name);
    }
    // Sorted, so the order of the directories does not depend on the order the directory listing
    // returns.
    std::sort(dirs.begin(), dirs.end());
    return dirs;
  }
  // The one upload directory; fails the test when there is not exactly one.
  fs::path TheDir() const {
    std::vector<std::string> dirs = UploadDirs();
    EXPECT_EQ(dirs.size(), 1u);
    return dirs.empty() ? fs::path() : site.path() / dirs[0];
  }
  std::vector<std::string> Files(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  SiteFixture site;
};

const std::string kSuccess = kHeader + "Success.htm:Upload Completed!\r\n"s;

// `binary` holds a NUL, a 0x1a byte and bare CRs. `near_miss` holds a delimiter cut one character
// short, a "--" line, and that cut delimiter followed by Q. None of these is a full delimiter, so
// every byte must be stored. The Windows path in the filename is reduced to "data.bin".
TEST_F(UploadTest, StoresTheExactBytesAndTheRecord) {
  const std::string binary = "\r\n\0\x1a\r\n\r\nend\r"s;
  const std::string almost = kDelim.substr(0, kDelim.size() - 1);
  const std::string near_miss = "x\r\n" + almost + "\r\n--\r\n" + almost + "Q\r\n" + almost;
  std::string body = Body({{"Visitor", "Ann", nullptr},
                           {"bin", binary, "C:\\Users\\ann\\data.bin"},
                           {"empty", "", "empty.txt"},
                           {"near", near_miss, "near.txt"},
                           {"Note", "line one\r\nline two", nullptr}});
  CgiResult r = Upload(body, {{"HTTP_REFERER", "http://site/form.html"}, {"REMOTE_ADDR", "192.0.2.9"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kSuccess);
  fs::path dir = TheDir();
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"UpLoad.inf", "data.bin", "empty.txt", "near.txt"}));
  EXPECT_EQ(ReadFile(dir / "data.bin"), binary);
  EXPECT_EQ(ReadFile(dir / "empty.txt"), "");
  EXPECT_EQ(ReadFile(dir / "near.txt"), near_miss);
  // The record lists the fields in order, with file fields given by their stored name, then DirID,
  // URL_Referer from HTTP_REFERER and Remote_Host from REMOTE_ADDR. The Note's CR LF goes in as
  // sent.
  EXPECT_EQ(ReadFile(dir / "UpLoad.inf"),
            "Visitor=Ann\r\nbin=data.bin\r\nempty=empty.txt\r\nnear=near.txt\r\n"
            "Note=line one\r\nline two\r\nDirID=" + dir.filename().string() +
                "\r\nURL_Referer=http://site/form.html\r\nRemote_Host=192.0.2.9\r\n");
  // Stored files must carry no execute bit for anyone (mode & 0111).
  for (const char* name : {"data.bin", "UpLoad.inf"}) {
    struct stat st;
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << name;
  }
}

// A blank value is recorded as "No Entry". An empty filename is recorded as "No File" and stores
// nothing. "Who" and "WHO" share one line, kept in the first one's place but with the later name
// and value. A repeated filename is overwritten by the later part.
TEST_F(UploadTest, BlankValuesNoFileAndDuplicateNames) {
  std::string body = Body({{"a", " \t", nullptr},
                           {"pic", "dropped", ""},
                           {"Who", "first", nullptr},
                           {"one", "old data", "same.txt"},
                           {"WHO", "second", nullptr},
                           {"two", "new data", "same.txt"},
                           {"URL_Referer", "forged", nullptr}});
  CgiResult r = Upload(body);
  EXPECT_EQ(r.out, kSuccess);
  fs::path dir = TheDir();
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"UpLoad.inf", "same.txt"}));
  EXPECT_EQ(ReadFile(dir / "same.txt"), "new data");
  // No referring page: the line of that name goes, the forged one included.
  EXPECT_EQ(ReadFile(dir / "UpLoad.inf"),
            "a=No Entry\r\npic=No File\r\nWHO=second\r\none=same.txt\r\ntwo=same.txt\r\nDirID=" +
                dir.filename().string() + "\r\n");
}

// One check of the size limit. The INI holds `ini` followed by the limit computed in the test.
struct LimitCase {
  const char* label;
  std::string ini;         // after wwwroot
  long long length_delta;  // CONTENT_LENGTH minus the limit; the body is that long
  const char* length_text; // replaces CONTENT_LENGTH when set
  int exit_code;
  const char* answer_part;  // expected in the answer
  bool dir_made;
  friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }
};

class UploadLimitTest : public UploadTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(UploadLimitTest, IsCheckedBeforeAnythingIsRead) {
  const LimitCase& c = GetParam();
  std::string body = Body({{"f", "data", "f.txt"}});
  // The limit is the body size minus length_delta. For an N-byte body, "at_the_limit" writes
  // HTTPUpload=N and "one_above" writes N-1. An empty `ini` leaves the key out entirely.
  site.WriteIni(c.ini.empty() ? "" : c.ini + std::to_string(body.size() - c.length_delta) + "\n");
  Env extra;
  if (c.length_text) extra["CONTENT_LENGTH"] = c.length_text;
  CgiResult r = Upload(body, extra);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_NE(r.out.find(c.answer_part), std::string::npos) << r.out;
  EXPECT_EQ(UploadDirs().size(), c.dir_made ? 1u : 0u);
}

// A missing limit and a CONTENT_LENGTH that is not a number both end in an unhandled conversion
// error with exit code 1. None of the refused cases creates a directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadLimitTest,
    testing::Values(
        LimitCase{"at_the_limit", "HTTPUpload=", 0, nullptr, 0, "Upload Completed!", true},
        LimitCase{"one_above", "HTTPUpload=", 1, nullptr, 0, "Generale.htm:HTTP Upload Bytes Exceeded!\r\n", false},
        LimitCase{"missing_limit", "", 0, nullptr, 1,
                  "Exception EConvertError in module mivot at ", false},
        LimitCase{"length_not_a_number", "HTTPUpload=", 0, "12x", 1, "'12x' is not a valid integer value.\r\n",
                  false}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.label); });

// Markers are matched regardless of case (DIRID and dirid). Values are HTML-escaped. Remote_Host
// comes from REMOTE_HOST here. The unknown <!date> marker is left as it is.
TEST_F(UploadTest, AnswerPageShowsTheRecordEscaped) {
  site.Write("www/up/answer.htm", "dir <!DIRID> <!dirid> who <!visitor> host <!Remote_Host> <!date>");
  std::string body = Body({{"IO-Path", "up/", nullptr},
                           {"I-File", "answer.htm", nullptr},
                           {"visitor", "<b>Ann</b>", nullptr}});
  CgiResult r = Upload(body, {{"REMOTE_HOST", "client.example"}});
  std::string stamp = TheDir().filename().string();
  EXPECT_EQ(r.out, kHeader + "dir "s + stamp + " " + stamp +
                       " who &lt;b&gt;Ann&lt;/b&gt; host client.example <!date>\r\n");
}

TEST_F(UploadTest, AnswerPageRawWhenHtmlIsAllowed) {
  site.WriteIni("HTTPUpload=100000\nAllowHTML=1\n");
  site.Write("www/answer.htm", "who <!visitor>");
  CgiResult r = Upload(Body({{"I-File", "answer.htm", nullptr}, {"visitor", "<b>Ann</b>", nullptr}}));
  EXPECT_EQ(r.out, kHeader + "who <b>Ann</b>\r\n"s);
}

// "../" in IO-Path is denied, and the content of the outside file must not appear in the answer.
TEST_F(UploadTest, AnswerPageOutsideTheWebRootIsDenied) {
  site.Write("secret.htm", "secret");
  CgiResult r = Upload(Body({{"IO-Path", "../", nullptr}, {"I-File", "secret.htm", nullptr}}));
  EXPECT_NE(r.out.find("File access denied"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("secret\r\n"), std::string::npos);
}

// A field whose name contains "URLReferer" triggers the redirect.
TEST_F(UploadTest, AFieldNamedLikeUrlRefererRedirects) {
  CgiResult r = Upload(Body({{"MyURLReferer", "http://site/thanks.html", nullptr}}));
  EXPECT_EQ(r.out, "URI: <http://site/thanks.html>\r\nLocation: http://site/thanks.html\r\n\r\n");
  // The field the other commands use for their redirect means nothing here.
  fs::remove_all(TheDir());
  r = Upload(Body({{"URLReferal", "http://site/thanks.html", nullptr}}));
  EXPECT_EQ(r.out, kSuccess);
}

// The multipart content type is recognised in any letter case, even on GET, and the command in
// QUERY_STRING does not stop the upload.
TEST_F(UploadTest, ContentTypeInAnyLetterCaseOnAnyMethod) {
  std::string body = Body({{"f", "x", "x.txt"}});
  CgiResult r = RunMivot(site.path(),
                         {{"REQUEST_METHOD", "GET"},
                          {"CONTENT_TYPE", "Multipart/Form-Data; boundary=" + kBoundary},
                          {"CONTENT_LENGTH", std::to_string(body.size())},
                          {"QUERY_STRING", "command=CGITEST"}},
                         body);
  EXPECT_EQ(r.out, kSuccess);
  EXPECT_EQ(ReadFile(TheDir() / "x.txt"), "x");
}

// Only the last path component of a sent name is kept. "." and "C:\.." leave nothing, so they
// record "No File". A file named like the record is stored as "sent-UpLoad.inf".
TEST_F(UploadTest, SentNamesCannotLeaveTheDirectoryOrReplaceTheRecord) {
  std::string body = Body({{"a", "escaped?", "../../evil.sh"},
                           {"b", "dot", "."},
                           {"c", "dotdot", "C:\\.."},
                           {"d", "their record", "UpLoad.inf"}});
  CgiResult r = Upload(body);
  EXPECT_EQ(r.out, kSuccess);
  fs::path dir = TheDir();
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"UpLoad.inf", "evil.sh", "sent-UpLoad.inf"}));
  EXPECT_FALSE(fs::exists(site.path() / ".." / "evil.sh"));
  EXPECT_EQ(ReadFile(dir / "sent-UpLoad.inf"), "their record");
  EXPECT_EQ(ReadFile(dir / "UpLoad.inf"),
            "a=evil.sh\r\nb=No File\r\nc=No File\r\nd=sent-UpLoad.inf\r\nDirID=" + dir.filename().string() + "\r\n");
}

// The NUL goes into the body before Upload measures it, so CONTENT_LENGTH still matches. The file
// stored before the failure stays, and no record is written.
TEST_F(UploadTest, AFileThatCannotBeCreatedEndsWithTheFileErrorPage) {
  std::string body = Body({{"ok", "kept", "kept.txt"}, {"bad", "x", "NUL"}});
  body.replace(body.find("NUL"), 3, "nul\0byte"s);
  CgiResult r = Upload(body);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("<TITLE>File Error</TITLE>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<br> I/O error 22"), std::string::npos) << r.out;
  fs::path dir = TheDir();
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"kept.txt"}));
}

// A body that ends early or makes no sense, and the files expected to survive it.
struct BrokenCase {
  const char* label;
  std::string body;
  std::string content_type;  // "" for the usual one
  long long extra_length;    // added to CONTENT_LENGTH
  const char* message;
  std::vector<std::string> kept;  // files left in the directory; none: no directory
  friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.label; }
};

class BrokenBodyTest : public UploadTest, public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenBodyTest, EndsWithAnErrorPageNeverSuccess) {
  const BrokenCase& c = GetParam();
  // Promising extra_length more bytes than are sent makes the input end before the stated length.
  Env env = {{"CONTENT_LENGTH", std::to_string(c.body.size() + c.extra_length)}};
  if (!c.content_type.empty()) env["CONTENT_TYPE"] = c.content_type;
  CgiResult r = Upload(c.body, env);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kHeader + "Generale.htm:"s + c.message + "\r\n");
  std::vector<std::string> dirs = UploadDirs();
  if (c.kept.empty()) {
    EXPECT_TRUE(dirs.empty());
  } else {
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(Files(site.path() / dirs[0]), c.kept);
  }
}

// Drops the last `drop` characters: Cut(body, 30) loses the closing delimiter and the end of the
// last file's data.
std::string Cut(std::string text, size_t drop) { return text.substr(0, text.size() - drop); }

// When the input ends inside the second file, the first file stays and the partial one is removed.
// In "delimiter_never_comes" the length matches the cut body, so the input ends normally but the
// closing delimiter never arrives. The other rows give a mismatched boundary, none at all, no
// delimiter, a part without headers, and headers without a blank line.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BrokenBodyTest,
    testing::Values(
        BrokenCase{"input_ends_before_the_length", Body({{"a", "b", nullptr}}), "", 100, "Upload Incomplete!", {}},
        BrokenCase{"input_ends_inside_a_file", Cut(Body({{"k", "kept", "k.txt"}, {"f", "partial data", "p.txt"}}), 30),
                   "", 30, "Upload Incomplete!", {"k.txt"}},
        BrokenCase{"delimiter_never_comes", Cut(Body({{"f", "partial data", "p.txt"}}), 30), "", 0,
                   "Upload Incomplete!", {}},
        BrokenCase{"other_boundary_in_the_body", Body({{"f", "data", "p.txt"}}),
                   "multipart/form-data; boundary=other", 0, "Upload Malformed!", {}},
        BrokenCase{"no_boundary", Body({{"a", "b", nullptr}}), "multipart/form-data", 0, "Upload Malformed!", {}},
        BrokenCase{"no_delimiter_at_all", "a=b&c=d", "", 0, "Upload Malformed!", {}},
        BrokenCase{"part_without_headers", kDelim + "\r\n\r\nvalue\r\n" + kDelim + "--\r\n", "", 0,
                   "Upload Malformed!", {}},
        BrokenCase{"headers_without_blank_line",
                   kDelim + "\r\nContent-Disposition: form-data; name=\"a\"\r\nvalue\r\n" + kDelim + "--\r\n", "", 0,
                   "Upload Malformed!", {}}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.label); });

// Two uploads started together, possibly within the same second, must still get separate
// directories, each with its own copy of the file.
TEST_F(UploadTest, UploadsInTheSameSecondGetDirectoriesOfTheirOwn) {
  std::string body = Body({{"f", "data", "f.txt"}});
  CgiResult first, second;
  std::thread other([&] { first = Upload(body); });
  second = Upload(body);
  other.join();
  EXPECT_EQ(first.out, kSuccess);
  EXPECT_EQ(second.out, kSuccess);
  std::vector<std::string> dirs = UploadDirs();
  ASSERT_EQ(dirs.size(), 2u);
  for (const std::string& dir : dirs) EXPECT_EQ(ReadFile(site.path() / dir / "f.txt"), "data");
}

}  // namespace
}  // namespace mivot::test
