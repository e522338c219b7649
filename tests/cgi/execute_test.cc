// EXECUTE through build/mivot, with small shell programs written for each
// test: the three ways of answering, field substitution, the temporary
// output file, and that nothing a visitor sends can start anything else.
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

// Writes each argument after the first as "[arg]" and CR LF into the file
// named by the first, and notes in ran.log that it ran.
constexpr const char* kArgsProgram =
    "#!/bin/sh\nout=$1; shift\n"
    "for a in \"$@\"; do printf '[%s]\\r\\n' \"$a\"; done > \"$out\"\n"
    "echo ran >> ran.log\n";

class ExecuteTest : public testing::Test {
 protected:
  void SetUp() override {
    Program("args", kArgsProgram);
    // kArgsProgram + 10 skips its 10-character "#!/bin/sh\n" line, so slow is a 0.2 second sleep
    // followed by the same argument-writing body.
    Program("slow", std::string("#!/bin/sh\nsleep 0.2\n") + (kArgsProgram + 10));
    Program("eraser", "#!/bin/sh\nrm -f \"$1\"\necho ran >> ran.log\n");
    // inspect writes three lines to the output file: its permission bits, the working directory
    // and QUERY_STRING. It writes to a side file and moves it into place, so the output file is
    // replaced whole. "to-stdout" goes to standard output.
    Program("inspect",
            "#!/bin/sh\nprintf '%s\\r\\n' \"$(stat -c %a \"$1\")\" \"$(pwd)\" \"$QUERY_STRING\" > \"$1.x\"\n"
            "mv \"$1.x\" \"$1\"\necho to-stdout\n");
    // bin/plain is written without Program, so it never gets execute permission and cannot be
    // started.
    site.Write("bin/plain", "not a program\n");
    std::string bin = (site.path() / "bin").string();
    // Each [Execute] key maps to a command line. !file marks the output file argument, !v and
    // !tool name form fields, and quoted groups stay single arguments. Chosen puts a form field
    // where the program goes, and Empty has no command at all.
    site.WriteIni("[Execute]\n"
                  "Echo=" + bin + "/args !file\n"
                  "Run=" + bin + "/args ran.txt\n"
                  "Fixed=" + bin + "/args !file \"two words\" \"pre !v post\" !v\n"
                  "Slow=" + bin + "/slow !file\n"
                  "Eraser=" + bin + "/eraser !file\n"
                  "Inspect=" + bin + "/inspect !file\n"
                  "Missing=" + bin + "/no-such-program !file\n"
                  "Plain=" + bin + "/plain !file\n"
                  "MissingRun=" + bin + "/no-such-program\n"
                  "Chosen=!tool !file\n"
                  "Empty=\n");
  }

  void Program(const std::string& name, const std::string& text) {
    fs::path file = site.Write("bin/" + name, text);
    // owner_all gives the owner read, write and execute, which makes each script runnable.
    fs::permissions(file, fs::perms::owner_all);
  }

  CgiResult Get(const std::string& query) { return RunMivot(site.path(), GetRequest(query)); }

  // Temporary output files left in the working directory.
  std::vector<std::string> LeftOver() const {
    // Any name starting with "mivt" (checked with rfind at position 0) counts as a leftover output
    // file. Most tests expect none after the request.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(site.path()))
      if (entry.path().filename().string().rfind("mivt", 0) == 0)
        names.push_back(entry.path().filename().string());
    return names;
  }

  // Only args, slow and eraser append to ran.log, so its existence shows that one of them started.
  bool Ran() const { return fs::exists(site.path() / "ran.log"); }

  SiteFixture site;
};

// Without a template, each line the program wrote to its output file is followed by <br>, and the
// file is removed afterwards.
TEST_F(ExecuteTest, WithoutTemplateAnswersTheOutputJoinedByBr) {
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=one+two+three");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kHeader) + "[one]<br>[two]<br>[three]<br>");
  EXPECT_TRUE(LeftOver().empty());
}

// O-File without I-File is ignored: the output is answered directly and no page is saved.
TEST_F(ExecuteTest, OutputPageWithoutTemplateIsNotWritten) {
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=x&O-File=out.htm");
  EXPECT_EQ(r.out, std::string(kHeader) + "[x]<br>");
  EXPECT_FALSE(fs::exists(site.www() / "out.htm"));
}

// When only I-File is given, the first <!insert> is filled and a later one stays as written. The
// page gains a trailing CR LF.
TEST_F(ExecuteTest, TemplateOnlyStreamsOutputAtTheFirstMarker) {
  site.Write("www/t.htm", "<p>before<!insert>after<!insert>end</p>");
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=x&I-File=t.htm");
  EXPECT_EQ(r.out, std::string(kHeader) + "<p>before[x]<br>after<!insert>end</p>\r\n");
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(ExecuteTest, TemplateWithoutMarkerIsFollowedByTheOutput) {
  site.Write("www/t.htm", "<p>no marker</p>");
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=x&I-File=t.htm");
  EXPECT_EQ(r.out, std::string(kHeader) + "<p>no marker</p>\r\n[x]<br>");
}

// With both I-File and O-File, every marker in any letter case is filled, unlike the streamed case
// above. The page is saved under IO-Path with two trailing CR LF, and the answer only confirms.
TEST_F(ExecuteTest, TemplateAndOutputPageSavesThePageAndConfirms) {
  site.Write("www/sub/t.htm", "<p><!insert>|<!INSERT></p>");
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=x&IO-Path=sub/&I-File=t.htm"
                    "&O-File=out.htm");
  EXPECT_EQ(r.out, std::string(kHeader) + "Success.htm:Program executed without problem!\r\n");
  EXPECT_EQ(ReadFile(site.www() / "sub/out.htm"), "<p>[x]<br>|[x]<br></p>\r\n\r\n");
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(ExecuteTest, TemplateAndOutputPageRedirectsWhenAsked) {
  site.Write("www/t.htm", "<!insert>");
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=x&I-File=t.htm&O-File=o.htm"
                    "&URLReferal=/done.html");
  EXPECT_EQ(r.out, "URI: </done.html>\r\nLocation: /done.html\r\n\r\n");
  EXPECT_EQ(ReadFile(site.www() / "o.htm"), "[x]<br>\r\n\r\n");
}

// Run's entry has no !file, so the program writes ran.txt itself and the answer is kHeader alone.
TEST_F(ExecuteTest, WithoutOutputMarkerRunsAndAnswersAnEmptyPage) {
  CgiResult r = Get("command=EXECUTE&E-Command=Run&commandline=a+b");
  EXPECT_EQ(r.out, kHeader);
  EXPECT_EQ(site.Read("ran.txt"), "[a]\r\n[b]\r\n");
}

TEST_F(ExecuteTest, WithoutOutputMarkerRunsThenRedirects) {
  CgiResult r = Get("command=EXECUTE&E-Command=Run&commandline=a&URLReferal=/back.html");
  EXPECT_EQ(r.out, "URI: </back.html>\r\nLocation: /back.html\r\n\r\n");
  EXPECT_EQ(site.Read("ran.txt"), "[a]\r\n");
}

// Both the command value and the program key match regardless of letter case.
TEST_F(ExecuteTest, ProgramKeyIgnoresLetterCase) {
  EXPECT_EQ(Get("command=execute&E-Command=eCHO&commandline=x").out,
            std::string(kHeader) + "[x]<br>");
}

// shown is the key as it appears in the error page, with blanks kept and markup escaped.
struct RefusedKey {
  std::string label;
  std::string key;
  std::string shown;
};

class UnknownKeyTest : public ExecuteTest, public testing::WithParamInterface<RefusedKey> {};

TEST_P(UnknownKeyTest, RunsNothing) {
  // commandline carries "/bin/touch pwned", so a refused key that still ran something would leave
  // a pwned file or ran.log.
  CgiResult r = Get("command=EXECUTE&commandline=%2Fbin%2Ftouch+pwned&E-Command=" + GetParam().key);
  EXPECT_EQ(r.out, std::string(kHeader) + "Generale.htm:Program Does not exsist  " +
                       GetParam().shown + "\r\n");
  EXPECT_FALSE(Ran());
  EXPECT_FALSE(fs::exists(site.path() / "pwned"));
}

// A trailing blank is not trimmed from the key, and an empty key is refused like an unlisted one.
INSTANTIATE_TEST_SUITE_P(Keys, UnknownKeyTest,
                         testing::Values(RefusedKey{"Unlisted", "Nope", "Nope"},
                                         RefusedKey{"NoKey", "", ""},
                                         RefusedKey{"Markup", "%3Cb%3E", "&lt;b&gt;"},
                                         RefusedKey{"TrailingBlank", "Echo+", "Echo "},
                                         // An empty entry would let "commandline" name the program.
                                         RefusedKey{"EmptyEntry", "Empty", "Empty"}),
                         [](const auto& info) { return info.param.label; });

TEST_F(ExecuteTest, FieldsAreFilledInTheOrderSent) {
  // Plain text replacement: "!name" also inside a longer word, any letter
  // case; a value holding a later field's marker gets that one filled too.
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&name=Bob&first=!last&last=Lee"
                    "&commandline=!nameplate+!NAME+!first+!unknown");
  // Trace: name=Bob turns "!nameplate" into "Bobplate" and "!NAME" into "Bob". "!first" becomes
  // "!last" and is then filled with "Lee" when last is reached. "!unknown" matches no field and
  // stays.
  EXPECT_EQ(r.out, std::string(kHeader) + "[Bobplate]<br>[Bob]<br>[Lee]<br>[!unknown]<br>");
}

TEST_F(ExecuteTest, EscapedGreaterThanBecomesTheSign) {
  // "&gt;" in commandline becomes ">" in either letter case.
  EXPECT_EQ(Get("command=EXECUTE&E-Command=Echo&commandline=a%26gt%3Bb+c%26GT%3Bd").out,
            std::string(kHeader) + "[a>b]<br>[c>d]<br>");
}

TEST_F(ExecuteTest, EveryOutputMarkerGetsTheSameName) {
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=%21FILE+%21File");
  std::smatch m;
  // The regex captures both file names so the next line can show they are the same mivt name.
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex("[^]*\r\n\r\n\\[(mivt\\d+\\.txt)\\]<br>"
                                                    "\\[(mivt\\d+\\.txt)\\]<br>")))
      << r.out;
  EXPECT_EQ(m[1], m[2]);
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(ExecuteTest, OutputMarkerInCapitalsOnlyIsNoMarker) {
  // Without "!file" the program runs with "!FILE" as an ordinary argument.
  CgiResult r = Get("command=EXECUTE&E-Command=Run&commandline=%21FILE");
  // The Run entry itself has no !file, so no output file is made and "!FILE" reaches the program
  // unchanged.
  EXPECT_EQ(r.out, kHeader);
  EXPECT_EQ(site.Read("ran.txt"), "[!FILE]\r\n");
}

TEST_F(ExecuteTest, BlankRequiredFieldRunsNothing) {
  // "-who=+" decodes to one blank, which counts as empty. The required-field check stops the run
  // before any program or output file exists.
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=!-who&-who=+");
  EXPECT_NE(r.out.find("required.htm:Field - '<b>-who'</b> was found to be empty"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(Ran());
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(ExecuteTest, ProgramThatCannotStartReportsTheMissingOutput) {
  // Both a missing program and a file without execute permission end in the same report.
  for (const char* key : {"Missing", "Plain"}) {
    CgiResult r = Get(std::string("command=EXECUTE&commandline=%3Cb%3E&E-Command=") + key);
    EXPECT_EQ(r.exit_code, 0);
    // The report names the output file, then the command line with that same name (the \1
    // back-reference) and the commandline escaped.
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex(std::string(kHeader) +
                          "Generale.htm:Output file not found (mivt\\d+\\.txt) \\S+/bin/"
                          "(no-such-program|plain) \\1 &lt;b&gt;\r\n")))
        << r.out;
    EXPECT_TRUE(LeftOver().empty());
  }
}

TEST_F(ExecuteTest, ProgramThatCannotStartWithoutMarkerAnswersEmpty) {
  // Without !file, no output is expected, so a program that cannot start still gets kHeader alone.
  EXPECT_EQ(Get("command=EXECUTE&E-Command=MissingRun").out, kHeader);
}

TEST_F(ExecuteTest, ProgramThatRemovesItsOutputFile) {
  // The program ran but deleted its output file, and that is reported as a missing output file.
  CgiResult r = Get("command=EXECUTE&E-Command=Eraser");
  EXPECT_NE(r.out.find("Generale.htm:Output file not found mivt"), std::string::npos) << r.out;
  EXPECT_TRUE(Ran());
}

TEST_F(ExecuteTest, MissingTemplateIsAFileErrorAndLeavesNoOutputFile) {
  // The template is checked before any output file is made, so none is left over.
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&I-File=none.htm");
  EXPECT_NE(r.out.find("<H1>File Error</h1>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("none.htm  Doesn"), std::string::npos);
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(ExecuteTest, PagesOutsideTheWebRootAreRefusedBeforeAnythingRuns) {
  site.Write("secret.htm", "classified <!insert>");
  // The first string tries to reach a template above the web root through IO-Path; the second
  // tries to write the output page there through O-File.
  for (const char* files : {"&IO-Path=../&I-File=secret.htm", "&I-File=t.htm&O-File=../evil.htm"}) {
    site.Write("www/t.htm", "<!insert>");
    CgiResult r = Get(std::string("command=EXECUTE&E-Command=Echo") + files);
    EXPECT_NE(r.out.find("File access denied"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("classified"), std::string::npos);
    EXPECT_FALSE(Ran());
    EXPECT_FALSE(fs::exists(site.path() / "evil.htm"));
    EXPECT_TRUE(LeftOver().empty());
  }
}

TEST_F(ExecuteTest, ChildSharesOutputEnvironmentAndWorkingDirectory) {
  // Standard output of the child is printed before kHeader. 600 is the octal mode with owner read
  // and write only. The working directory is the canonical site path, and QUERY_STRING is passed
  // through unchanged.
  CgiResult r = Get("command=EXECUTE&E-Command=Inspect");
  // The output file was reserved for the program alone; the program's own
  // standard output goes straight into the answer.
  EXPECT_EQ(r.out, "to-stdout\n" + std::string(kHeader) + "600<br>" +
                       fs::canonical(site.path()).string() +
                       "<br>command=EXECUTE&E-Command=Inspect<br>");
}

TEST_F(ExecuteTest, FormCannotChooseTheProgram) {
  // tool=/bin/touch is sent, yet no pwned file appears and the answer reports the output file
  // missing.
  CgiResult r = Get("command=EXECUTE&E-Command=Chosen&tool=%2Fbin%2Ftouch&commandline=pwned");
  EXPECT_NE(r.out.find("Output file not found"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(site.path() / "pwned"));
}

// Values that a shell would act on reach the program as plain data, inside
// the one argument their marker stands in.
struct HostileValue {
  std::string label;
  // encoded is the value as sent in the query string; decoded is the text the program must
  // receive.
  std::string encoded;  // as sent in the query string
  std::string decoded;
};

class HostileValueTest : public ExecuteTest, public testing::WithParamInterface<HostileValue> {};

// The Fixed entry puts !v inside "pre !v post" and again alone. Each must arrive as exactly one
// argument, next to the unchanged "two words".
TEST_P(HostileValueTest, StaysOneArgumentOfData) {
  CgiResult r = Get("command=EXECUTE&E-Command=Fixed&v=" + GetParam().encoded);
  const std::string& v = GetParam().decoded;
  EXPECT_EQ(r.out, std::string(kHeader) + "[two words]<br>[pre " + v + " post]<br>[" + v + "]<br>");
  EXPECT_FALSE(fs::exists(site.path() / "pwned"));
  EXPECT_TRUE(LeftOver().empty());
}

// Unlike in commandline, "&gt;" in a field value stays as written, and "!file" in a value is not
// replaced by an output name. An empty value still gives one empty argument, shown as "[]".
INSTANTIATE_TEST_SUITE_P(
    Values, HostileValueTest,
    testing::Values(HostileValue{"Quote", "a%22b", "a\"b"},
                    HostileValue{"QuotesAroundBlank", "x%22+%22y", "x\" \"y"},
                    HostileValue{"Blank", "two+words", "two words"},
                    HostileValue{"Semicolon", "x%3Btouch+pwned", "x;touch pwned"},
                    HostileValue{"Pipe", "x%7Ctouch+pwned", "x|touch pwned"},
                    HostileValue{"CommandSubstitution", "%24%28touch+pwned%29", "$(touch pwned)"},
                    HostileValue{"Backticks", "%60touch+pwned%60", "`touch pwned`"},
                    HostileValue{"DotDot", "..%2F..%2Fetc%2Fpasswd", "../../etc/passwd"},
                    HostileValue{"EscapedSign", "a%26gt%3Bpwned", "a&gt;pwned"},
                    HostileValue{"OutputMarker", "%21file", "!file"},
                    HostileValue{"Empty", "", ""}),
    [](const auto& info) { return info.param.label; });

TEST_F(ExecuteTest, ValueWithNulByteStartsNothing) {
  // An argument cannot carry a NUL byte; cutting it short would change the
  // value, so the program is not started at all.
  CgiResult r = Get("command=EXECUTE&E-Command=Fixed&v=a%00b");
  // "a%00b" decodes to a, NUL, b, and the answer reports the output file as missing.
  EXPECT_NE(r.out.find("Generale.htm:Output file not found mivt"), std::string::npos) << r.out;
  EXPECT_FALSE(Ran());
  EXPECT_TRUE(LeftOver().empty());
}

TEST_F(ExecuteTest, CommandLineFieldOnlyAddsArguments) {
  // commandline is split at blanks, with a quoted group kept whole. The shell characters ";" and
  // "|" arrive as ordinary arguments after the configured ones.
  CgiResult r = Get("command=EXECUTE&E-Command=Echo&commandline=%3B+touch+pwned+%7C+%22a+b%22");
  EXPECT_EQ(r.out, std::string(kHeader) + "[;]<br>[touch]<br>[pwned]<br>[|]<br>[a b]<br>");
  EXPECT_FALSE(fs::exists(site.path() / "pwned"));
}

TEST_F(ExecuteTest, ConcurrentRequestsEachSeeOnlyTheirOwnOutput) {
  // Twenty runs of Slow, each sleeping 0.2 s, overlap in time. If any two shared an output file,
  // one answer would hold the other's request number.
  constexpr int kRequests = 20;
  std::vector<CgiResult> results(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i)
    threads.emplace_back([this, i, &results] {
      results[i] = Get("command=EXECUTE&E-Command=Slow&commandline=request" + std::to_string(i));
    });
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kRequests; ++i)
    EXPECT_EQ(results[i].out, std::string(kHeader) + "[request" + std::to_string(i) + "]<br>");
  EXPECT_TRUE(LeftOver().empty());
}

}  // namespace
}  // namespace mivot::test
