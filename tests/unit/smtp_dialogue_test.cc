// The SMTP dialogue against a scripted peer: the commands in order, HELO
// forms, multi-line replies, refused replies, the log, status and progress
// events, cancel, dot-stuffing and one line per SendLine.
#include <gtest/gtest.h>

#include <algorithm>

#include "mail/Smtp.h"
#include "support/smtp_peer.h"

namespace mivot {
namespace {

using test::MailRun;
using test::RunTransaction;
using test::ScopedWorkDir;
using test::SmtpPeer;
using Lines = std::vector<std::string>;

// The commands of a run: every received line up to DATA, then QUIT if sent.
Lines Commands(const Lines& lines) {
  // Keeps every line up to and including DATA and drops the message text after it. QUIT is added
  // back when it was the last line received, so a run refused before QUIT has no QUIT in its list.
  Lines commands;
  for (const std::string& line : lines) {
    commands.push_back(line);
    if (line == "DATA") break;
  }
  if (!lines.empty() && lines.back() == "QUIT") commands.push_back("QUIT");
  return commands;
}

class DialogueTest : public testing::Test {
 protected:
  // The working directory is where a run writes MailTo.log; the tests read that file or check that
  // it is absent.
  ScopedWorkDir dir_;
};

// Display names after "|" never reach the envelope. CC and BCC addresses each get their own RCPT
// TO, and HELO names the sender's domain. The "." that ends the text comes just before QUIT.
TEST_F(DialogueTest, SendsTheEnvelopeInOrderAndQuits) {
  SmtpPeer peer;
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) {
    smtp.From = "joe@example.org|Joe Smith";
    smtp.Recipient = "ann@example.net|Ann";
    smtp.CC = {"cc1@example.net", "cc2@example.net|Two"};
    smtp.BCC = {"hidden@example.net"};
    smtp.Subject = "Hello";
    smtp.Body = {"line one"};
  });
  ASSERT_FALSE(run.run.ended) << run.run.out;
  EXPECT_EQ(Commands(run.lines),
            (Lines{"HELO example.org", "MAIL FROM:<joe@example.org>", "RCPT TO:<ann@example.net>",
                   "RCPT TO:<cc1@example.net>", "RCPT TO:<cc2@example.net>",
                   "RCPT TO:<hidden@example.net>", "DATA", "QUIT"}));
  EXPECT_EQ(run.lines[run.lines.size() - 2], ".");
  // The log holds the commands, the header lines and every reply line, not the text.
  EXPECT_EQ(run.log.front(), "220 peer.test ready");
  EXPECT_EQ(run.log[1], "HELO example.org");
  EXPECT_EQ(run.log[2], "250 Ok");
  EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "line one"), 0);
  EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "."), 0);
  EXPECT_EQ(run.log.back(), "221 2.0.0 Bye");
  // The log file must match LogFileText of the in-memory log.
  EXPECT_EQ(dir_.Read("MailTo.log"), LogFileText(run.log));
}

struct HeloCase {
  const char* from;
  bool use_domain;
  const char* helo;
  const char* first_envelope;
};

class HeloTest : public DialogueTest, public testing::WithParamInterface<HeloCase> {};

// The recipient is left empty, so the second line received is either MAIL FROM or, when there is
// no sender address, the RCPT TO for the empty recipient.
TEST_P(HeloTest, NamesTheSenderDomainAndSkipsAnEmptySender) {
  SmtpPeer peer;
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) {
    smtp.From = GetParam().from;
    smtp.UseDomainAddress = GetParam().use_domain;
    smtp.Recipient = "";
  });
  ASSERT_FALSE(run.run.ended) << run.run.out;
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], GetParam().helo);
  EXPECT_EQ(run.lines[1], GetParam().first_envelope);
}

// The domain is taken after the first "@", so "a@b@c" gives "HELO b@c". Without an "@" the command
// is "HELO " with a space. UseDomainAddress false gives a bare "HELO". An empty sender address
// skips MAIL FROM entirely.
INSTANTIATE_TEST_SUITE_P(
    Senders, HeloTest,
    testing::Values(HeloCase{"joe@a.example", true, "HELO a.example", "MAIL FROM:<joe@a.example>"},
                    HeloCase{"joe", true, "HELO ", "MAIL FROM:<joe>"},
                    HeloCase{"joe@a.example", false, "HELO", "MAIL FROM:<joe@a.example>"},
                    HeloCase{"", true, "HELO ", "RCPT TO:<>"},
                    HeloCase{"|Ann", true, "HELO ", "RCPT TO:<>"},
                    HeloCase{"a@b@c|N", true, "HELO b@c", "MAIL FROM:<a@b@c>"}));

struct GreetingCase {
  const char* name;
  Lines chunks;
};

class GreetingTest : public DialogueTest, public testing::WithParamInterface<GreetingCase> {};

// The peer sends the greeting in the given chunks. The reply is complete only at its last line,
// the one without "-" after the code, and each line is logged separately before HELO.
TEST_P(GreetingTest, MultiLineReplyCompletesWithItsLastLine) {
  SmtpPeer::Script script;
  script.greeting = GetParam().chunks;
  SmtpPeer peer(script);
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) { smtp.From = "a@b.example"; });
  ASSERT_FALSE(run.run.ended) << run.run.out;
  EXPECT_EQ(Lines(run.log.begin(), run.log.begin() + 3),
            (Lines{"220-peer.test first", "220 peer.test second", "HELO b.example"}));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, GreetingTest,
    testing::Values(GreetingCase{"Together", {"220-peer.test first\r\n220 peer.test second\r\n"}},
                    GreetingCase{"Split", {"220-peer.test first\r\n", "220 peer.test second\r\n"}},
                    GreetingCase{"MidLine", {"220-peer.test fi", "rst\r\n220 peer.test", " second\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The 550 reply ends the run with a page. The page shows the reply text after its code and then
// the whole dialogue so far, HTML-escaped and joined with "<br>".
TEST_F(DialogueTest, RefusedRecipientShowsTheReplyAndTheDialogue) {
  SmtpPeer::Script script;
  script.replies = {{"RCPT TO:<bad", "550 5.1.1 <bad@x> no such user\r\n"}};
  SmtpPeer peer(script);
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) {
    smtp.From = "joe@example.org";
    smtp.Recipient = "bad@x";
  });
  EXPECT_TRUE(run.run.ended);
  EXPECT_NE(run.run.out.find("<br><br> 5.1.1 &lt;bad@x&gt; no such user<br>220 peer.test ready"
                             "<br>HELO example.org<br>250 Ok<br>MAIL FROM:&lt;joe@example.org&gt;"
                             "<br>250 Ok<br>RCPT TO:&lt;bad@x&gt;<br><br>Referring page-> "),
            std::string::npos)
      << run.run.out;
  // Nothing more was sent after the refused command, and no log was written.
  EXPECT_EQ(run.lines.back(), "RCPT TO:<bad@x>");
  // No MailTo.log is written on this refusal path, unlike the socket-reset case below.
  EXPECT_FALSE(dir_.Has("MailTo.log"));
}

struct AcceptCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> replies;
  bool accepted;
};

class AcceptTest : public DialogueTest, public testing::WithParamInterface<AcceptCase> {};

// Any 2xx reply or a 354 is accepted whatever command it answers, a bare code included. A 351 and
// any 4xx or 5xx reply end the run.
TEST_P(AcceptTest, AcceptsTwoHundredsAnd354Only) {
  SmtpPeer::Script script;
  script.replies = GetParam().replies;
  SmtpPeer peer(script);
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) { smtp.From = "a@b.example"; });
  EXPECT_EQ(!run.run.ended, GetParam().accepted) << run.run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AcceptTest,
    testing::Values(AcceptCase{"MailGets354", {{"MAIL", "354 go on\r\n"}}, true},
                    AcceptCase{"DataGets250", {{"DATA", "250 fine\r\n"}}, true},
                    AcceptCase{"CodeOnly", {{"HELO", "250\r\n"}}, true},
                    AcceptCase{"MultiLineHelo", {{"HELO", "250-one\r\n250-two\r\n250 three\r\n"}}, true},
                    AcceptCase{"EndOfTextRefused", {{".", "452 full\r\n"}}, false},
                    AcceptCase{"QuitRefused", {{"QUIT", "500 what\r\n"}}, false},
                    AcceptCase{"ThreeFiftyOneRefused", {{"DATA", "351 odd\r\n"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogueTest, OverlongReplyEndsWithThePage) {
  SmtpPeer::Script script;
  // 1100 bytes with no line end exceed the 1023-byte reply limit, and the run ends with that
  // message.
  script.replies = {{"HELO", std::string(1100, 'x')}};
  SmtpPeer peer(script);
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) { smtp.TimeOut = 600; });
  EXPECT_TRUE(run.run.ended);
  EXPECT_NE(run.run.out.find("<br>Server reply longer than 1023 bytes<br>"), std::string::npos)
      << run.run.out;
}

TEST_F(DialogueTest, ServerClosingMidDialogueEndsAtOnce) {
  SmtpPeer::Script script;
  // The script reply "CLOSE" makes the peer close the connection. The run reports it as a
  // connection reset and ends.
  script.replies = {{"MAIL", "CLOSE"}};
  SmtpPeer peer(script);
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) {
    smtp.From = "a@b.example";
    smtp.TimeOut = 600;
  });
  EXPECT_TRUE(run.run.ended);
  EXPECT_NE(run.run.out.find("<br>Connection reset by peer<br>"), std::string::npos)
      << run.run.out;
}

TEST_F(DialogueTest, SilentReplyRunsIntoTheTimeOut) {
  SmtpPeer::Script script;
  // An empty scripted reply leaves the peer silent, so the wait for the DATA reply runs into the
  // one-unit TimeOut.
  script.replies = {{"DATA", ""}};
  SmtpPeer peer(script);
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) { smtp.TimeOut = 1; });
  EXPECT_TRUE(run.run.ended);
  EXPECT_NE(run.run.out.find("<br>Operation timed out<br>"), std::string::npos) << run.run.out;
}

// Here the reset escapes as an ESocketError instead of ending the run. The log is read only after
// the TSMTP has left its scope. It must hold the greeting and "HELO " (the From address is empty)
// sent before the reset.
TEST_F(DialogueTest, ConnectionResetRaisesSocketErrorAndStillWritesTheLog) {
  SmtpPeer::Script script;
  script.replies = {{"HELO", "RESET"}};
  SmtpPeer peer(script);
  bool raised = false;
  {
    TSMTP smtp;
    smtp.Server = "127.0.0.1";
    smtp.PortOverride = peer.port();
    try {
      test::RunCaptured([&] {
        smtp.Open();
        smtp.Connect();
      });
    } catch (const ESocketError& error) {
      raised = true;
      EXPECT_EQ(error.Kind(), "ESocketError");
    }
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(dir_.Read("MailTo.log"), "220 peer.test ready\r\nHELO \r\n");
}

// Exactly seven status changes are expected, in this order, ending back at ssIdle.
TEST_F(DialogueTest, StatusPassesThroughTheStagesInOrder) {
  SmtpPeer peer;
  std::vector<int> statuses;
  MailRun run = RunTransaction(peer, [&](TSMTP& smtp) {
    smtp.OnStatusChange = [&](TSMTP& sender) { statuses.push_back(sender.Status()); };
  });
  ASSERT_FALSE(run.run.ended) << run.run.out;
  EXPECT_EQ(statuses, (std::vector<int>{ssConnecting, ssConnected, ssSendingEnvelope,
                                        ssSendingHeaders, ssSendingBody, ssQuitting, ssIdle}));
}

// Abort called from inside the status handler at ssSendingEnvelope ends the run with the cancel
// report.
TEST_F(DialogueTest, AbortFromAnEventEndsWithTheCancelReport) {
  SmtpPeer peer;
  MailRun run = RunTransaction(peer, [&](TSMTP& smtp) {
    smtp.TimeOut = 600;
    smtp.OnStatusChange = [&](TSMTP& sender) {
      if (sender.Status() == ssSendingEnvelope) sender.Abort();
    };
  });
  EXPECT_TRUE(run.run.ended);
  EXPECT_NE(run.run.out.find("<br>Operation has been canceled<br>"), std::string::npos)
      << run.run.out;
}

struct ProgressCase {
  size_t body_lines;
  std::vector<int> events;
};

class ProgressTest : public DialogueTest, public testing::WithParamInterface<ProgressCase> {};

// Body line i of n matches ProgressPercent(i, n), and only multiples of ten fire. Four lines give
// 0, 33, 67 and 100, so only 0 and 100 fire. Nine lines fire at 0, 50 and 100. Every run ends with
// two resets to 0.
TEST_P(ProgressTest, FiresOnMultiplesOfTenAndAtTheResets) {
  SmtpPeer peer;
  std::vector<int> events;
  MailRun run = RunTransaction(peer, [&](TSMTP& smtp) {
    smtp.Body = Lines(GetParam().body_lines, "text");
    smtp.OnProgress = [&](TSMTP& sender) { events.push_back(sender.Progress()); };
  });
  ASSERT_FALSE(run.run.ended) << run.run.out;
  EXPECT_EQ(events, GetParam().events);  // the last two are the resets after "." and QUIT
}

INSTANTIATE_TEST_SUITE_P(Bodies, ProgressTest,
                         testing::Values(ProgressCase{4, {0, 100, 0, 0}},
                                         ProgressCase{9, {0, 50, 100, 0, 0}},
                                         ProgressCase{1, {0, 0, 0}},
                                         ProgressCase{0, {0, 0}}));

// The expected values match i * 100 / (n - 1) with halves rounded to even: 1 of 8 steps is 12.5,
// which gives 12, and 3 of 8 is 37.5, which gives 38. n = 1 gives 0 instead of a division by zero.
TEST(ProgressPercentTest, RoundsHalvesToEven) {
  std::vector<int> nine;
  for (size_t i = 0; i < 9; ++i) nine.push_back(ProgressPercent(i, 9));
  EXPECT_EQ(nine, (std::vector<int>{0, 12, 25, 38, 50, 62, 75, 88, 100}));
  EXPECT_EQ(ProgressPercent(1, 4), 33);
  EXPECT_EQ(ProgressPercent(2, 4), 67);
  EXPECT_EQ(ProgressPercent(0, 1), 0);
}

// CR and LF are dropped from the Subject, so it becomes "twolines". Body lines are split at CRLF,
// LF and CR, and any line starting with "." gets a second ".". A trailing CRLF ends a line without
// adding an empty one, and an empty From or To is shown as "<>".
TEST_F(DialogueTest, TextLinesAreDotStuffedAndSplitAtLineEnds) {
  SmtpPeer peer;
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) {
    smtp.Subject = "two\r\nlines";
    smtp.Body = {".", ".x", "a\r\n.b\nc\rd", "", "end\r\n"};
  });
  ASSERT_FALSE(run.run.ended) << run.run.out;
  Lines expected = {"From:     <>",
                    "To:       <>",
                    "Subject:  twolines",
                    "Mime-Version: 1.0",
                    "Content-Type: text/plain; charset=\"us-ascii\"",
                    "Content-Transfer-Encoding: 7bit",
                    "",
                    "..",
                    "..x",
                    "a",
                    "..b",
                    "c",
                    "d",
                    "",
                    "end"};
  EXPECT_EQ(run.data, expected);
  EXPECT_EQ(run.lines[run.lines.size() - 2], ".");
}

TEST_F(DialogueTest, LineLargerThanTheSocketBufferWaitsUntilItIsTaken) {
  SmtpPeer peer;
  // 16 << 20 is 16777216 bytes, more than a socket buffer takes at once. The line must arrive
  // whole, followed by the next line.
  std::string big(16 << 20, 'b');
  MailRun run = RunTransaction(peer, [&](TSMTP& smtp) { smtp.Body = {big, "after"}; });
  ASSERT_FALSE(run.run.ended) << run.run.out;
  ASSERT_GE(run.data.size(), 2u);
  EXPECT_EQ(run.data[run.data.size() - 2], big);
  EXPECT_EQ(run.data.back(), "after");
}

// The defaults are etMIME and US-ASCII. Under etUU, SetCharSet is ignored and the charset stays
// US-ASCII until the encoding goes back to MIME. The boundary is always eight characters.
TEST(EncodingTest, UuencodeForcesUsAsciiAndLocksTheCharSet) {
  TSMTP smtp;
  EXPECT_EQ(smtp.Encoding(), etMIME);
  EXPECT_EQ(smtp.CharSet(), csUSASCII);
  smtp.SetCharSet(csISO8859);
  EXPECT_EQ(smtp.CharSet(), csISO8859);
  smtp.SetEncoding(etUU);
  EXPECT_EQ(smtp.CharSet(), csUSASCII);
  smtp.SetCharSet(csISO8859);
  EXPECT_EQ(smtp.CharSet(), csUSASCII);
  smtp.SetEncoding(etMIME);
  smtp.SetCharSet(csISO8859);
  EXPECT_EQ(smtp.CharSet(), csISO8859);
  EXPECT_EQ(smtp.Boundary().size(), 8u);
}

}  // namespace
}  // namespace mivot
