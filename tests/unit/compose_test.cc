// Message composition: the four layouts (MIME or uuencode, with and without
// attachments) line for line as the server receives them, with CC lines,
// quoted-printable bodies, and the failure and cancel paths of encoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "gateway/form_decoding.h"
#include "mail/Smtp.h"
#include "support/smtp_peer.h"

namespace mivot {
namespace {

using test::MailRun;
using test::RunTransaction;
using test::ScopedWorkDir;
using test::SmtpPeer;
using Lines = std::vector<std::string>;

// An attachment written into the test's temporary directory before the run, in binary mode so its
// bytes reach the file unchanged.
struct File {
  std::string name;
  std::string contents;
};

// One message layout: the settings applied to the component, and the message text lines the peer
// should receive between DATA and the final dot.
struct LayoutCase {
  const char* name;
  TEncoding encoding;
  TCharSet charset;
  Lines cc;
  std::string subject;
  Lines body;
  std::vector<File> attachments;
  Lines expected;  // "{B}" stands for the component's boundary
};

const Lines kFromTo = {"From:     Joe Smith<joe@example.org>", "To:       <ann@example.net>"};
// CC entries as set on the component: an address, optionally followed by "|" and a name.
const Lines kTwoCCEntries = {"c1@example.net", "c2@example.net|Two"};
// How kTwoCCEntries arrive: the first address ends with a comma, and the second continues on an
// indented line with its name before the address.
const Lines kTwoCC = {"CC:       <c1@example.net>,", "          Two<c2@example.net>"};

// Joins line lists in the order given, so expected texts can be built from the shared header
// blocks.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each case gets its own working directory, so attachments and any MailTo.log from one case never
// reach another.
class LayoutTest : public testing::TestWithParam<LayoutCase> {
 protected:
  ScopedWorkDir dir_;
};

// BCC is set in every case, yet none of the expected texts has a BCC line, so a BCC header in the
// message text fails the comparison.
TEST_P(LayoutTest, ServerReceivesTheLayoutLineForLine) {
  const LayoutCase& layout = GetParam();
  // The attachment files must exist before the transaction starts, because the component reads
  // them while composing.
  for (const File& file : layout.attachments)
    std::ofstream(dir_.path() + "/" + file.name, std::ios::binary) << file.contents;
  SmtpPeer peer;
  std::string boundary;
  MailRun run = RunTransaction(peer, [&](TSMTP& smtp) {
    smtp.From = "joe@example.org|Joe Smith";
    smtp.Recipient = "ann@example.net";
    smtp.CC = layout.cc;
    smtp.BCC = {"bcc@example.net"};
    smtp.Subject = layout.subject;
    smtp.Body = layout.body;
    smtp.SetEncoding(layout.encoding);
    smtp.SetCharSet(layout.charset);
    for (const File& file : layout.attachments) smtp.Attachments.push_back(dir_.path() + "/" + file.name);
    // The boundary has to be read inside setup: RunTransaction destroys the component before it
    // returns.
    boundary = smtp.Boundary();
  });
  // A run that ended the request produced a page instead of returning; its output is printed to
  // show why.
  ASSERT_FALSE(run.run.ended) << run.run.out;
  Lines expected;
  // The boundary is only known at run time, so each "{B}" in the expected lines is replaced with
  // the captured value before comparing.
  for (const std::string& line : layout.expected) expected.push_back(ReplaceAllIn(line, "{B}", boundary));
  EXPECT_EQ(run.data, expected);
}

// Worked points in the table. Under quoted-printable, byte 0xE9 becomes =E9 and "=" becomes =3D.
// run.data keeps the dot-stuffing, so ".dot" arrives as "..dot". Data.BIN is announced as
// data.bin. The 3-byte file gives the uuencoded line "#86)C`", whose length character is "#". The
// 14-byte file's line starts with "." and is stuffed to "..". The GIF and the unknown extension go
// as base64 with a Content-Disposition line, and the .txt file goes as quoted-printable without
// one.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    testing::Values(
        LayoutCase{"MimePlain", etMIME, csUSASCII, kTwoCCEntries, "Report", {"Hello", "Bye"}, {},
                   Concat({kFromTo, kTwoCC,
                           {"Subject:  Report", "Mime-Version: 1.0",
                            "Content-Type: text/plain; charset=\"us-ascii\"",
                            "Content-Transfer-Encoding: 7bit", "", "Hello", "Bye"}})},
        LayoutCase{"MimeIso8859", etMIME, csISO8859, {}, "", {"caf\xe9 = ok", ""}, {},
                   Concat({kFromTo,
                           {"Mime-Version: 1.0", "Content-Type: text/plain; charset=\"iso-8859-1\"",
                            "Content-Transfer-Encoding: quoted-printable", "", "caf=E9 =3D ok",
                            ""}})},
        LayoutCase{"MimeIso8859EmptyBody", etMIME, csISO8859, {"c@example.net"}, "", {}, {},
                   Concat({kFromTo,
                           {"CC:       <c@example.net>", "Mime-Version: 1.0",
                            "Content-Type: text/plain; charset=\"iso-8859-1\"",
                            "Content-Transfer-Encoding: quoted-printable", "", ""}})},
        LayoutCase{"MimeAttachments", etMIME, csUSASCII, kTwoCCEntries, "Files", {"See files"},
                   {{"note.txt", "hello=world"}, {"pic.GIF", "GIF89a"}, {"blob.zz9", ""}},
                   Concat({kFromTo, kTwoCC,
                           {"Subject:  Files", "Mime-Version: 1.0",
                            "Content-Type: multipart/mixed; boundary=\"{B}\"", "X-Encoding: MIME",
                            "", "This is a multi-part message in MIME format.", "", "--{B}",
                            "Content-Type: text/plain; charset=\"us-ascii\"",
                            "Content-Transfer-Encoding: 7bit", "", "See files",
                            "", "--{B}", "Content-Type: text/plain; name=\"note.txt\"",
                            "Content-Transfer-Encoding: quoted-printable", "", "hello=3Dworld", "",
                            "", "--{B}", "Content-Type: image/gif; name=\"pic.GIF\"",
                            "Content-Transfer-Encoding: base64",
                            "Content-Disposition: attachment; filename=\"pic.GIF\"", "", "R0lGODlh",
                            "", "", "--{B}",
                            "Content-Type: application/octet-stream; name=\"blob.zz9\"",
                            "Content-Transfer-Encoding: base64",
                            "Content-Disposition: attachment; filename=\"blob.zz9\"", "", "", "",
                            "--{B}--"}})},
        LayoutCase{"UuPlain", etUU, csUSASCII, kTwoCCEntries, "Plain", {".dot", "x"}, {},
                   Concat({kFromTo, kTwoCC, {"Subject:  Plain", "", "..dot", "x"}})},
        LayoutCase{"UuAttachments", etUU, csUSASCII, {}, "", {"Body"},
                   {{"Data.BIN", "abc"}, {"fourteen.bin", "0123456789abcd"}, {"empty", ""}},
                   Concat({kFromTo,
                           {"X-Encoding:      UUENCODE", "", "Body",
                            "", "begin 600 data.bin", "#86)C`", "`", "end", "",
                            "", "begin 600 fourteen.bin", "..,#$R,S0U-C<X.6%B8V0", "`", "end", "",
                            "", "begin 600 empty", "``", "`", "end"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Failure paths, each with its own working directory for the same reason as the layout cases.
class ComposeFailureTest : public testing::Test {
 protected:
  ScopedWorkDir dir_;
};

// The missing file is noticed before the envelope starts. The peer sees only HELO, whose argument
// is the part of From after "@".
TEST_F(ComposeFailureTest, MissingAttachmentStopsBeforeTheEnvelope) {
  SmtpPeer peer;
  MailRun run = RunTransaction(peer, [](TSMTP& smtp) {
    smtp.From = "joe@example.org";
    smtp.Attachments = {"/nonexistent/file.txt"};
  });
  // The error is reported as a page that ends the request, not by returning.
  EXPECT_TRUE(run.run.ended);
  EXPECT_NE(run.run.out.find("<br>Error preparing attachment. Process Stopped<br>"),
            std::string::npos)
      << run.run.out;
  EXPECT_EQ(run.lines, (Lines{"HELO example.org"}));
}

// The 11400-byte attachment is large enough that encoding reports progress more than once, so the
// abort happens in the middle of encoding.
TEST_F(ComposeFailureTest, CancelWhileEncodingReportsAndSendsNothing) {
  std::ofstream(dir_.path() + "/big.bin", std::ios::binary) << std::string(57 * 200, 'z');
  SmtpPeer peer;
  std::vector<int> progress;
  MailRun run = RunTransaction(peer, [&](TSMTP& smtp) {
    smtp.Attachments = {dir_.path() + "/big.bin"};
    smtp.TimeOut = 600;
    // Every callback value is recorded. Abort is called once the sender reports ssEncoding with
    // progress at 10 or more, and Status and Progress are read from the sender passed in.
    smtp.OnProgress = [&](TSMTP& sender) {
      progress.push_back(sender.Progress());
      if (sender.Status() == ssEncoding && sender.Progress() >= 10) sender.Abort();
    };
  });
  EXPECT_TRUE(run.run.ended);
  EXPECT_NE(run.run.out.find("<br>Operation has been canceled<br>"), std::string::npos)
      << run.run.out;
  // No From is set, so HELO carries nothing after the blank, and the abort keeps everything else
  // from reaching the peer.
  EXPECT_EQ(run.lines, (Lines{"HELO "}));
  // At least two callbacks are needed: the first encoded line and the one that triggered the
  // abort.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[0], 0);   // the first encoded line
  EXPECT_EQ(progress[1], 10);  // the relay, then the abort's reset to 0
}

}  // namespace
}  // namespace mivot
