// MAILTO black-box: build/mivot sends forms through a scripted peer and
// through a real SMTP server (python3-aiosmtpd), answers with the redirect or
// the success page, keeps to the recipient allow-list, and reports failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/cgi_run.h"
#include "support/smtp_peer.h"

namespace mivot::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Message pages end with the CR LF that loading gives the template's one line.
const std::string kSent = std::string(kHeader) + "Success.htm:Email Has been sent!\r\n";
// Answer when the allow-list turns the recipient away: the same CGI header, then the Generale
// message page with its "<br>" and the CR LF.
const std::string kNotAllowed = std::string(kHeader) + "Generale.htm:Recipient not allowed!<br>\r\n";
const std::string kMailTo = "command=MAILTO&SMTPTo=ann%40example.org&SMTPFrom=joe%40example.org";

// Each test gets a fresh SiteFixture. UsePeer points the site's config at a scripted peer, and Get
// runs one GET request against the site.
class MailFormTest : public testing::Test {
 protected:
  // The default allow-list holds exactly the recipient of kMailTo, so the standard query passes
  // the check unless a test narrows the list.
  void UsePeer(const SmtpPeer& peer, const std::string& allowed = "ann@example.org") {
    site_.WriteIni("SMTPServer=127.0.0.1\nSMTPPort=" + std::to_string(peer.port()) +
                   "\nAllowedRecipients=" + allowed + "\n");
  }
  // A fixed REMOTE_ADDR and HTTP_REFERER let tests find them again: the address fills
  // <!Remote_Host> in mail templates, and the referer becomes the "Referring page" link on error
  // pages.
  CgiResult Get(const std::string& query) {
    Env env = GetRequest(query);
    env["REMOTE_ADDR"] = "192.0.2.7";
    env["HTTP_REFERER"] = "http://site.test/contact.html";
    return RunMivot(site_.path(), env);
  }
  SiteFixture site_;
};

// With no SMTPServer key the program answers with a message page and exit code 0. Accepted()
// staying false shows that no connection reached the peer.
TEST_F(MailFormTest, WithoutServerSaysSo) {
  SmtpPeer peer;
  site_.WriteIni("AllowedRecipients=ann@example.org\n");
  CgiResult result = Get(kMailTo);
  EXPECT_EQ(result.out, std::string(kHeader) + "Generale.htm:SMTP server not set!<br>\r\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(peer.Accepted());
}

// "b=x%0D%0Ay" decodes to "b=x\r\ny", so the value's CR LF splits it into the DATA lines "b=x" and
// "y". "c=.dot ok" does not start with a dot, so it is not doubled. command, SMTPTo, SMTPFrom and
// SMTPSubject go into the envelope and headers, not the body. HELO carries the sender's domain.
TEST_F(MailFormTest, FieldListBodyGoesOutAndTheSuccessPageAnswers) {
  SmtpPeer peer;
  UsePeer(peer);
  CgiResult result = Get(kMailTo + "%7CJoe+Smith&SMTPSubject=Hi+there&a=1&b=x%0D%0Ay&c=.dot+ok");
  EXPECT_EQ(result.out, kSent);
  EXPECT_EQ(result.exit_code, 0);
  Lines lines = peer.Lines();
  // The last field line ends in a space and is followed by a line of one space; the real-server
  // test's stored body ends the same way.
  EXPECT_EQ(lines, (Lines{"HELO example.org",
                          "MAIL FROM:<joe@example.org>",
                          "RCPT TO:<ann@example.org>",
                          "DATA",
                          "From:     Joe Smith<joe@example.org>",
                          "To:       <ann@example.org>",
                          "Subject:  Hi there",
                          "Mime-Version: 1.0",
                          "Content-Type: text/plain; charset=\"us-ascii\"",
                          "Content-Transfer-Encoding: 7bit",
                          "",
                          "a=1",
                          "b=x",
                          "y",
                          "c=.dot ok ",
                          " ",
                          ".",
                          "QUIT"}));
  // The log records both sides of the dialogue and the header lines, but neither the body lines
  // nor the "." terminator: the headers are followed directly by the server's queued reply.
  EXPECT_EQ(site_.Read("MailTo.log"),
            "220 peer.test ready\r\nHELO example.org\r\n250 Ok\r\nMAIL FROM:<joe@example.org>\r\n"
            "250 Ok\r\nRCPT TO:<ann@example.org>\r\n250 Ok\r\nDATA\r\n"
            "354 End data with <CR><LF>.<CR><LF>\r\n"
            "From:     Joe Smith<joe@example.org>\r\nTo:       <ann@example.org>\r\n"
            "Subject:  Hi there\r\nMime-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=\"us-ascii\"\r\nContent-Transfer-Encoding: 7bit\r\n"
            "250 2.0.0 Ok: queued\r\nQUIT\r\n221 2.0.0 Bye\r\n");
}

// Without SMTPFrom, HELO has an empty domain and MAIL FROM is skipped, so RCPT is the second
// command.
TEST_F(MailFormTest, NoFieldsAndNoSenderGiveTwoBlankLinesAndNoMailFrom) {
  SmtpPeer peer;
  UsePeer(peer);
  CgiResult result = Get("command=MAILTO&SMTPTo=ann%40example.org");
  EXPECT_EQ(result.out, kSent);
  Lines lines = peer.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "HELO ");
  EXPECT_EQ(lines[1], "RCPT TO:<ann@example.org>");
  // The body of a form with no extra fields is just the two " " lines, then the terminator and
  // QUIT.
  EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (Lines{" ", " ", ".", "QUIT"}));
}

// The template is read from IO-Path under the web root. Its markers are filled raw, and the line
// ".<!note>" becomes ".end", which goes out dot-stuffed as "..end". The leading '+' in URLReferal
// decodes to a space, and that space is kept in both the URI and the Location line.
TEST_F(MailFormTest, TemplateBodyIsFilledAndTheRedirectAnswers) {
  SmtpPeer peer;
  UsePeer(peer);
  site_.Write("www/mail/letter.txt", "Dear <!name>,\r\nfrom <!Remote_Host>\r\n.<!note>\r\n");
  CgiResult result = Get(kMailTo + "&I-File=letter.txt&IO-Path=mail/&name=Ann+%3CLee%3E&note=end" +
                         "&URLReferal=+http://site.test/thanks.html");
  EXPECT_EQ(result.out,
            "URI: < http://site.test/thanks.html>\r\nLocation:  http://site.test/thanks.html\r\n\r\n");
  // Mail is not HTML: values go in as they are; the template's lines, an empty line and " ".
  EXPECT_EQ(peer.DataLines().size(), 11u);
  Lines data = peer.DataLines();
  EXPECT_EQ(Lines(data.end() - 5, data.end()),
            (Lines{"Dear Ann <Lee>,", "from 192.0.2.7", "..end", "", " "}));
}

// "+++" decodes to three spaces. A referral made only of blanks counts as none, so the success
// page answers.
TEST_F(MailFormTest, BlankReferalGivesTheSuccessPage) {
  SmtpPeer peer;
  UsePeer(peer);
  EXPECT_EQ(Get(kMailTo + "&URLReferal=+++").out, kSent);
}

// The template is looked up before any connection is made, so a missing one leaves the peer
// untouched and the earlier log unchanged.
TEST_F(MailFormTest, MissingTemplateEndsBeforeAnyConnection) {
  SmtpPeer peer;
  UsePeer(peer);
  site_.Write("MailTo.log", "earlier\r\n");
  CgiResult result = Get(kMailTo + "&I-File=nothere.txt");
  EXPECT_NE(result.out.find("<TITLE>File Error</TITLE>"), std::string::npos) << result.out;
  EXPECT_FALSE(peer.Accepted());
  EXPECT_EQ(site_.Read("MailTo.log"), "earlier\r\n");
}

// One allow-list case: the AllowedRecipients value, the url-encoded SMTPTo, and whether mail goes
// out.
struct AllowCase {
  const char* name;
  const char* allowed;  // nullptr: no AllowedRecipients key
  const char* to;       // url-encoded
  bool sent;
};

class AllowListTest : public MailFormTest, public testing::WithParamInterface<AllowCase> {};

// With allowed == nullptr the INI has no AllowedRecipients key at all. The NoKey case expects that
// to refuse every recipient.
TEST_P(AllowListTest, OnlyListedRecipientsGetMail) {
  SmtpPeer peer;
  if (GetParam().allowed) {
    UsePeer(peer, GetParam().allowed);
  } else {
    site_.WriteIni("SMTPServer=127.0.0.1\nSMTPPort=" + std::to_string(peer.port()) + "\n");
  }
  CgiResult result = Get(std::string("command=MAILTO&SMTPFrom=joe%40example.org&SMTPTo=") + GetParam().to);
  EXPECT_EQ(result.out, GetParam().sent ? kSent : kNotAllowed);
  EXPECT_EQ(result.exit_code, 0);
  // A refused recipient never opens a connection, so Accepted() must match `sent` exactly.
  EXPECT_EQ(peer.Accepted(), GetParam().sent);
}

// The rows cover the matching rules. Entries may be separated by "; " or ",". The comparison
// ignores case, and a "|Name" suffix is dropped. "@example.org" admits any address at that domain,
// but not "example.org.evil". An empty To is refused. An address with a second '@' is refused. A
// value that decodes to one carrying CR LF and a second RCPT command is refused, even though it
// ends in the allowed domain.
INSTANTIATE_TEST_SUITE_P(
    Recipients, AllowListTest,
    testing::Values(AllowCase{"NoKey", nullptr, "ann%40example.org", false},
                    AllowCase{"Exact", "ann@example.org", "ann%40example.org", true},
                    AllowCase{"CaseIgnored", "x@y.test; ANN@Example.ORG", "ann%40example.org%7CAnn", true},
                    AllowCase{"Domain", "@example.org", "bob%40example.org", true},
                    AllowCase{"OtherDomain", "@example.org", "bob%40example.org.evil", false},
                    AllowCase{"OtherAddress", "ann@example.org,bob@example.org", "eve%40evil.test", false},
                    AllowCase{"Empty", "ann@example.org", "", false},
                    AllowCase{"TwoAts", "@example.org", "eve%40evil.test%40example.org", false},
                    AllowCase{"Smuggled", "@example.org", "a%3E%0D%0ARCPT+TO%3A%3Cb%40example.org", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The script answers RCPT with 550. The error page shows the reply text after its code,
// HTML-escaped, then the dialogue so far joined by <br>, then the referer link. The old log stays,
// unlike the socket-error case below.
TEST_F(MailFormTest, RefusedCommandShowsTheMailErrorPageAndKeepsTheOldLog) {
  SmtpPeer::Script script;
  script.replies = {{"RCPT", "550 <ann@example.org> unknown\r\n"}};
  SmtpPeer peer(script);
  UsePeer(peer);
  site_.Write("MailTo.log", "earlier\r\n");
  CgiResult result = Get(kMailTo);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("<br><br> &lt;ann@example.org&gt; unknown<br>220 peer.test ready<br>"
                            "HELO example.org<br>"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("<br><br>Referring page-> <a href=\"http://site.test/contact.html\">"
                            "http://site.test/contact.html"),
            std::string::npos);
  EXPECT_EQ(site_.Read("MailTo.log"), "earlier\r\n");
}

// Nothing listens on RefusingPort(), so the connect fails. The system's "Connection refused" text
// goes straight onto the error page, with no dialogue before it.
TEST_F(MailFormTest, RefusedConnectionShowsTheErrorAtOnce) {
  site_.WriteIni("SMTPServer=127.0.0.1\nSMTPPort=" + std::to_string(RefusingPort()) +
                 "\nAllowedRecipients=ann@example.org\n");
  CgiResult result = Get(kMailTo);
  EXPECT_NE(result.out.find("<br><br>Connection refused<br><br>Referring page-> "), std::string::npos)
      << result.out;
}

// The peer's "RESET" answer to MAIL makes the exchange fail at the socket level. The test expects
// an unhandled ESocketError report and exit code 1, yet the log is written first, up to MAIL FROM.
TEST_F(MailFormTest, SocketErrorWritesTheLogThenTheUnhandledErrorReport) {
  SmtpPeer::Script script;
  script.replies = {{"MAIL", "RESET"}};
  SmtpPeer peer(script);
  UsePeer(peer);
  CgiResult result = Get(kMailTo);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out.rfind("Exception ESocketError in module mivot at ", 0), 0u) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "\r\n");
  EXPECT_EQ(site_.Read("MailTo.log").rfind(
                "220 peer.test ready\r\nHELO example.org\r\n250 Ok\r\nMAIL FROM:<joe@example.org>\r\n", 0),
            0u);
}

// A real SMTP server: python3-aiosmtpd from Debian, which stores each message it
// accepts as a file. It lives at most 60 seconds and is killed at the end.
class RealServer {
 public:
  // The server script writes each message to ".tmp", then renames it to ".eml", so a reader that
  // sees the ".eml" name sees the whole file. It touches the ready flag only after the controller
  // has started.
  explicit RealServer(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir / "mail");
    std::ofstream(dir / "server.py") << R"(import os, sys, time
from aiosmtpd.controller import Controller
out = sys.argv[2]
class Store:
    async def handle_DATA(self, server, session, envelope):
        name = os.path.join(out, "msg%d" % len(os.listdir(out)))
        with open(name + ".tmp", "wb") as f:
            f.write(envelope.content)
        os.rename(name + ".tmp", name + ".eml")
        return "250 OK stored"
controller = Controller(Store(), hostname="127.0.0.1", port=int(sys.argv[1]))
controller.start()
open(sys.argv[3], "w").close()
time.sleep(60)
controller.stop()
)";
    // The server gets up to five tries, each on a newly chosen port, until its ready flag appears.
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
      port_ = RefusingPort();
      std::string program = "/usr/bin/python3", script = (dir / "server.py").string(),
                  port = std::to_string(port_), out = (dir / "mail").string(),
                  flag = (dir / "ready").string();
      char* argv[] = {program.data(), script.data(), port.data(), out.data(), flag.data(), nullptr};
      // If the spawn fails, ready_ stays false and the test's ASSERT on ready() reports it.
      if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
      // WaitFor gives the server about ten seconds (200 polls of 50 ms each).
      ready_ = WaitFor([&] { return fs::exists(flag); }) ;
      int status;
      // A child that is still running without having set its flag is stopped before the next try.
      if (!ready_ && waitpid(pid_, &status, WNOHANG) == 0) Stop();
    }
  }
  ~RealServer() { Stop(); }
  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }
  // The first stored message ("" when none came within ten seconds).
  std::string Message() const {
    // "msg0" is the first name the script gives: os.listdir of the empty output directory has
    // length 0.
    fs::path message = dir_ / "mail" / "msg0.eml";
    WaitFor([&] { return fs::exists(message); });
    return ReadFile(message);
  }
  // Polls `done` up to 200 times, 50 ms apart, then checks once more and returns that last result.
  static bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

 private:
  // Sends SIGTERM and reaps the child. Setting pid_ to -1 makes further calls do nothing.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  fs::path dir_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  bool ready_ = false;
};

// Runs /usr/bin/python3 on `script` with `argument`; its standard output.
std::string RunPython(const fs::path& script, const fs::path& argument) {
  // The child's standard output (fd 1) is opened onto a file in a temporary directory, and
  // ReadFile returns that file. If the spawn fails, nothing is written to it.
  TempDir io;
  fs::path out = io.path() / "out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = "/usr/bin/python3", script_arg = script.string(), arg = argument.string();
  char* argv[] = {program.data(), script_arg.data(), arg.data(), nullptr};
  pid_t pid;
  int status = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return ReadFile(out);
}

// This test goes through name resolution ("localhost") and the domain form of the allow-list. The
// note value decodes to ".hidden line\r\n..two dots". The second line starts with a dot, so it
// arrives unchanged only if dot-stuffing and un-stuffing match.
TEST_F(MailFormTest, RealServerStoresAValidMimeMessage) {
  RealServer server(site_.path() / "smtpd");
  ASSERT_TRUE(server.ready()) << "python3-aiosmtpd did not start";
  site_.WriteIni("SMTPServer=localhost\nSMTPPort=" + std::to_string(server.port()) +
                 "\nAllowedRecipients=@example.org\n");
  CgiResult result = Get(kMailTo + "%7CJoe+Smith&SMTPSubject=Contact+form&name=Ann&" +
                         "note=.hidden+line%0D%0A..two+dots&URLReferal=http://site.test/ok");
  // Without a leading space in URLReferal, no extra spaces appear in the URI or the Location line.
  EXPECT_EQ(result.out, "URI: <http://site.test/ok>\r\nLocation: http://site.test/ok\r\n\r\n");
  std::string message = server.Message();
  ASSERT_FALSE(message.empty());
  fs::path stored = site_.path() / "stored.eml";
  std::ofstream(stored, std::ios::binary) << message;
  fs::path check = site_.path() / "check.py";
  std::ofstream(check) << R"(import sys, email, email.policy
msg = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=email.policy.default)
sender = msg["From"].addresses[0]
print(sender.display_name, sender.addr_spec)
print(msg["To"].addresses[0].addr_spec)
print(msg["Subject"])
print(msg.get_content_type(), msg.get_content_charset(), msg["Content-Transfer-Encoding"])
print("defects", len(msg.defects), msg.is_multipart())
print(repr(msg.get_content()))
)";
  // Python's email parser must find the display name, the addresses, the headers and no defects.
  // The body's trailing " \r\n \r\n" matches the scripted-peer test.
  EXPECT_EQ(RunPython(check, stored),
            "Joe Smith joe@example.org\n"
            "ann@example.org\n"
            "Contact form\n"
            "text/plain us-ascii 7bit\n"
            "defects 0 False\n"
            "'name=Ann\\r\\nnote=.hidden line\\r\\n..two dots \\r\\n \\r\\n'\n");
}

}  // namespace
}  // namespace mivot::test
