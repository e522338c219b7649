// The socket session: address splitting, error texts, the mail error page,
// the services table, and how connecting ends (refused, silent, closed).
#include <gtest/gtest.h>

#include <cerrno>

#include "gateway/pages.h"
#include "mail/Smtp.h"
#include "mail/mailbase.h"
#include "platform/resolver.h"
#include "platform/socket.h"
#include "support/smtp_peer.h"

namespace mivot {
namespace {

using test::Captured;
using test::RunCaptured;
using test::ScopedWorkDir;
using test::SmtpPeer;

// kPageStart is the fixed opening that every mail error page shares. Tests append the escaped
// message and the referer link after it, so any change to the page header must be made here too.
const std::string kPageStart =
    std::string(HtmlHeader) +
    "<HTML><HEAD><TITLE>Mailto Error</TITLE></HEAD><body><H1>MailTo Error</h1><br>An Error has "
    "occurred while trying to send email Please notify the WebMaster on the referring page and "
    "include a copy of the the following error<br><br>";

// SplitCase holds one input to SplitAddress and the two halves expected from it.
struct SplitCase {
  const char* value;
  const char* address;
  const char* name;
};

class SplitAddressTest : public testing::TestWithParam<SplitCase> {};

// The cases pin down the cut. Only the first "|" splits, so "x|y|z" gives "x" and "y|z". Nothing
// is trimmed: " a@b | B " keeps every space. Without a bar the name is empty.
TEST_P(SplitAddressTest, CutsAtTheFirstBar) {
  auto [address, name] = SplitAddress(GetParam().value);
  EXPECT_EQ(address, GetParam().address);
  EXPECT_EQ(name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Values, SplitAddressTest,
                         testing::Values(SplitCase{"x", "x", ""},
                                         SplitCase{"x|Ann Lee", "x", "Ann Lee"},
                                         SplitCase{"|Ann", "", "Ann"},
                                         SplitCase{"x|y|z", "x", "y|z"},
                                         SplitCase{" a@b | B ", " a@b ", " B "},
                                         SplitCase{"", "", ""}));

// Zero maps to empty text, and a code with no entry gets the numbered fallback. A resolver failure
// is looked up as kResolverErrorBase plus the resolver library's own code.
TEST(SocketErrorTextTest, ZeroIsEmptyAndUnknownCodesGetTheFallback) {
  EXPECT_EQ(SocketErrorText(0), "");
  EXPECT_EQ(SocketErrorText(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(SocketErrorText(9999), "Winsock Error No. 9999");
  EXPECT_EQ(SocketErrorText(platform::kResolverErrorBase + ARES_ENOTFOUND),
            "Domain name not found");
}

// The second argument to RunCaptured supplies the referer. Both pieces are HTML-escaped: "<", ">"
// and "&" in the message, the quotes in the URL. The URL appears twice, as href and as link text,
// and the page ends the request.
TEST(MailErrorPageTest, WritesThePageByteForByteWithEscapedPieces) {
  Captured page = RunCaptured([] { MailErrorPage("550 <no> & more"); },
                              "http://site/form.html?a=\"x\"");
  EXPECT_TRUE(page.ended);
  EXPECT_EQ(page.out, kPageStart +
                          "550 &lt;no&gt; &amp; more<br><br>Referring page-> <a "
                          "href=\"http://site/form.html?a=&quot;x&quot;\">"
                          "http://site/form.html?a=&quot;x&quot;");
}

// With no referer the href is empty and no link text follows it.
TEST(MailErrorPageTest, EmptyRefererLeavesAnEmptyLink) {
  Captured page = RunCaptured([] { MailErrorPage("Operation timed out"); });
  EXPECT_EQ(page.out, kPageStart + "Operation timed out<br><br>Referring page-> <a href=\"\">");
}

// ServiceCase gives a services table's text, the name to look up and the expected TCP port.
struct ServiceCase {
  const char* table;
  const char* service;
  int port;  // 0: not found
};

class ServicePortTest : public testing::TestWithParam<ServiceCase> {};

// An alias finds the entry ("mail" gives 25). Comment lines and trailing comments are skipped. A
// udp entry or a longer name such as "smtps" does not match. In the last table, 99999 and "x" are
// passed over and the third line's 587 is returned.
TEST_P(ServicePortTest, ReadsTheTcpEntry) {
  std::optional<uint16_t> port = platform::ServicePortIn(GetParam().table, GetParam().service);
  EXPECT_EQ(port.value_or(0), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ServicePortTest,
    testing::Values(ServiceCase{"smtp\t\t25/tcp\t\tmail\n", "smtp", 25},
                    ServiceCase{"smtp\t\t25/tcp\t\tmail\n", "mail", 25},
                    ServiceCase{"# smtp 26/tcp\nsmtp 2525/tcp # local\n", "smtp", 2525},
                    ServiceCase{"smtp 25/udp\n", "smtp", 0},
                    ServiceCase{"smtps 465/tcp\n", "smtp", 0},
                    ServiceCase{"smtp 99999/tcp\nsmtp x/tcp\nsmtp 587/tcp\n", "smtp", 587},
                    ServiceCase{"", "smtp", 0}));

// This reads the machine's own services table, so it depends on the host listing smtp at 25.
TEST(ServicePortTest, TheSystemTableNamesSmtp) {
  EXPECT_EQ(platform::ServicePort("smtp").value_or(0), 25);
}

// ScopedWorkDir gives each test its own working directory, so the MailTo.log checks see only files
// made by that test.
class SessionTest : public testing::Test {
 protected:
  ScopedWorkDir dir_;
};

// RefusingPort supplies a port where connecting is refused. The test passes only if the refusal
// itself ends Connect with the page, not the time-out.
TEST_F(SessionTest, RefusedConnectionEndsAtOnceWithItsErrorText) {
  TSMTP smtp;
  smtp.Server = "127.0.0.1";
  smtp.PortOverride = test::RefusingPort();
  smtp.TimeOut = 600;  // a wait for the time-out would hold the test for ten minutes
  Captured page = RunCaptured([&] {
    smtp.Open();
    smtp.Connect();
  });
  EXPECT_TRUE(page.ended);
  EXPECT_EQ(page.out, kPageStart + "Connection refused<br><br>Referring page-> <a href=\"\">");
}

// The silent peer accepts the connection but never sends a greeting, so the one-second TimeOut is
// what ends Connect.
TEST_F(SessionTest, SilentServerRunsIntoTheTimeOut) {
  SmtpPeer::Script script;
  script.silent = true;
  SmtpPeer peer(script);
  {
    // The inner scope destroys smtp before the log check below, so that check sees whatever its
    // destruction writes.
    TSMTP smtp;
    smtp.Server = "127.0.0.1";
    smtp.PortOverride = peer.port();
    smtp.TimeOut = 1;
    Captured page = RunCaptured([&] {
      smtp.Open();
      smtp.Connect();
    });
    EXPECT_TRUE(page.ended);
    EXPECT_NE(page.out.find("<br>Operation timed out<br>"), std::string::npos) << page.out;
  }
  // An error page ends the request before the component's end: no log.
  EXPECT_FALSE(dir_.Has("MailTo.log"));
}

// The peer closes as soon as it accepts. The wait ends with the ECONNRESET text long before the
// 600-second TimeOut.
TEST_F(SessionTest, ServerThatClosesEndsTheWaitWithThePage) {
  SmtpPeer::Script script;
  script.close_at_once = true;
  SmtpPeer peer(script);
  TSMTP smtp;
  smtp.Server = "127.0.0.1";
  smtp.PortOverride = peer.port();
  smtp.TimeOut = 600;
  Captured page = RunCaptured([&] {
    smtp.Open();
    smtp.Connect();
  });
  EXPECT_TRUE(page.ended);
  EXPECT_NE(page.out.find("<br>" + SocketErrorText(ECONNRESET) + "<br>"), std::string::npos)
      << page.out;
}

// A dotted-quad server is parsed directly. DottedAddress stays empty, since the next test shows
// only a resolved name fills it. With no PortOverride, the port comes from the service name.
TEST_F(SessionTest, DottedServerNeedsNoLookUp) {
  TSMTP smtp;
  smtp.Server = "127.0.0.1";
  Captured run = RunCaptured([&] { smtp.Open(); });
  EXPECT_FALSE(run.ended) << run.out;
  EXPECT_EQ(smtp.DottedAddress(), "");
  EXPECT_EQ(smtp.HostAddress(), platform::ParseIPv4("127.0.0.1"));
  EXPECT_EQ(smtp.Port(), 25);  // "smtp" in /etc/services
}

// A host name goes through the resolver, which fills DottedAddress. Quit closes the session
// without producing an error page.
TEST_F(SessionTest, HostNameIsResolvedThroughTheResolver) {
  SmtpPeer peer;
  TSMTP smtp;
  smtp.Server = "localhost";
  smtp.PortOverride = peer.port();
  smtp.TimeOut = 5;
  Captured run = RunCaptured([&] {
    smtp.Open();
    smtp.Connect();
    smtp.Quit();
  });
  EXPECT_FALSE(run.ended) << run.out;
  EXPECT_EQ(smtp.DottedAddress(), "127.0.0.1");
  EXPECT_EQ(smtp.HostAddress(), platform::ParseIPv4("127.0.0.1"));
}

// The ".invalid" top-level domain is reserved, so this name can never resolve.
TEST_F(SessionTest, UnknownHostGivesTheResolverError) {
  TSMTP smtp;
  smtp.Server = "no-such-host.invalid";
  smtp.TimeOut = 3;
  Captured page = RunCaptured([&] { smtp.Open(); });
  EXPECT_TRUE(page.ended);
  // Without a name server the look-up may run out of time instead; either
  // way the page names what happened, never a made-up address.
  bool resolver_error = page.out.find("<br>Domain name not found<br>") != std::string::npos;
  bool timed_out = page.out.find("<br>Operation timed out<br>") != std::string::npos;
  EXPECT_TRUE(resolver_error || timed_out) << page.out;
}

// The subclass clears ServiceName in its own constructor, which runs after TSMTP's constructor has
// set it. Open then reports the missing service name.
TEST_F(SessionTest, EmptyServiceNameIsReported) {
  class NoService : public TSMTP {
   public:
    NoService() { ServiceName.clear(); }
  } smtp;
  smtp.Server = "127.0.0.1";
  Captured page = RunCaptured([&] { smtp.Open(); });
  EXPECT_NE(page.out.find("<br>Service name is not specified<br>"), std::string::npos);
}

// Only the component's destruction runs here. It replaces the old MailTo.log with an empty one,
// because no dialogue took place.
TEST_F(SessionTest, ComponentEndWritesAnEmptyLogOverAnOldOne) {
  {
    std::FILE* old = std::fopen("MailTo.log", "w");
    std::fputs("old dialogue\r\n", old);
    std::fclose(old);
    TSMTP smtp;
  }
  EXPECT_TRUE(dir_.Has("MailTo.log"));
  EXPECT_EQ(dir_.Read("MailTo.log"), "");
}

}  // namespace
}  // namespace mivot
