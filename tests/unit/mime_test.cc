// Base64 and quoted-printable encoders, content types and boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail/Mime.h"
#include "mail/UUCode.h"
#include "platform/mime_types.h"
#include "support/cgi_run.h"
#include "support/mime_decoders.h"

namespace mivot {
namespace {

using test::Pattern;

TStringList Base64Of(const std::string& data) { return test::EncodeLines<TBase64>(data); }
TStringList QuotedPrintableOf(const std::string& data) {
  return test::EncodeLines<TQuotedPrintable>(data);
}

// A stream whose reads fail once `fail_at` bytes have been read.
class FailingStream : public TStream {
 public:
  FailingStream(uint64_t size, uint64_t fail_at) : size_(size), fail_at_(fail_at) {}
  size_t Read(char* buffer, size_t count) override {
    if (position_ >= fail_at_) throw EGatewayError("EReadError", "Stream read error");
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, fail_at_ - position_));
    std::fill_n(buffer, n, 'x');
    position_ += n;
    return n;
  }
  uint64_t Position() const override { return position_; }
  void Seek(uint64_t position) override { position_ = position; }
  uint64_t Size() const override { return size_; }

 private:
  uint64_t size_, fail_at_, position_ = 0;
};

// ---- TBase64 lines ----

struct Base64Case {
  size_t size;
  TStringList lines;
};

class Base64Lines : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Lines, MatchRfc2045LinesEndingInAShortBlock) {
  EXPECT_EQ(Base64Of(Pattern(GetParam().size)), GetParam().lines);
}

const char kFullLine[] =
    "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4j";

INSTANTIATE_TEST_SUITE_P(
    Sizes, Base64Lines,
    testing::Values(Base64Case{0, {""}},  //
                    Base64Case{1, {"Cw=="}}, Base64Case{2, {"CzA="}}, Base64Case{3, {"CzBV"}},
                    Base64Case{57, {kFullLine, ""}}, Base64Case{58, {kFullLine, "SA=="}}));

TEST(Base64, RoundTripsBinaryDataOfManyLines) {
  std::string data = Pattern(57 * 40 + 13);
  TStringList lines = Base64Of(data);
  ASSERT_EQ(lines.size(), 41u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u);
  EXPECT_EQ(test::DecodeBase64Lines(lines), data);
}

TEST(Base64, EncodeReadsFromTheCurrentPositionAndClearsTheOutput) {
  TMemoryStream in("xxabc");
  in.Seek(2);
  TStringList out = {"old line"};
  TBase64 encoder(in, out);
  encoder.Encode();
  EXPECT_EQ(out, TStringList{"YWJj"});
}

// ---- Events, progress and cancel of the block encoders ----

struct ProgressCase {
  const char* name;
  bool uuencode;
  size_t size;
  std::vector<int> events;  // Progress at each OnEncodeProgress
};

class BlockProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(BlockProgress, FiresOnMultiplesOfTheStepAndAtTheEnd) {
  const ProgressCase& c = GetParam();
  TMemoryStream in(Pattern(c.size));
  TStringList out;
  std::unique_ptr<TBlockEncoder> encoder;
  if (c.uuencode) {
    encoder = std::make_unique<TUUCode>(in, out);
  } else {
    encoder = std::make_unique<TBase64>(in, out);
  }
  std::vector<int> events;
  encoder->OnEncodeProgress = [&](TBlockEncoder& sender) { events.push_back(sender.Progress()); };
  encoder->Encode();
  EXPECT_EQ(events, c.events);
  EXPECT_EQ(encoder->Progress(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Rounding, BlockProgress,
    testing::Values(
        // 57 of 600 bytes is 9.5 %: base64 rounds halves to even (10), so the
        // first line fires; 57 * 3 of 600 is 28.5 % and gives 28.
        ProgressCase{"Base64HalfToEven", false, 600, {10, 100, 100}},
        // 57 of 580 is 9.83 % (10) and 114 of 580 is 19.66 % (20).
        ProgressCase{"Base64Nearest", false, 580, {10, 20, 100, 100}},
        // Every line lands on a multiple of 10, the empty last line included.
        ProgressCase{"Base64EveryLine", false, 570,
                     {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100}},
        // 45 of 460 is 9.78 %: uuencode truncates to 9, no event.
        ProgressCase{"UUTruncates", true, 460, {100, 100}},
        ProgressCase{"UUMultiples", true, 600, {30, 60, 90, 100, 100}},
        ProgressCase{"EmptyInputIsDone", true, 0, {100, 100}}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

struct EventLog {
  std::vector<std::string> entries;
  void Attach(TBlockEncoder& encoder) {
    encoder.OnEncodeStart = [this](TBlockEncoder& e) { entries.push_back("start"); };
    encoder.OnEncodeProgress = [this](TBlockEncoder& e) {
      entries.push_back("progress " + std::to_string(e.Progress()));
    };
    encoder.OnEncodeEnd = [this](TBlockEncoder& e) {
      entries.push_back("end " + std::to_string(e.OutLines.size()));
    };
  }
};

TEST(BlockEncoder, EventsComeInOrderWithTheEncoderAsSender) {
  TMemoryStream in(Pattern(10));
  TStringList out;
  TBase64 encoder(in, out);
  TBlockEncoder* sender = nullptr;
  EventLog log;
  log.Attach(encoder);
  auto progress = encoder.OnEncodeProgress;
  encoder.OnEncodeProgress = [&](TBlockEncoder& e) {
    sender = &e;
    progress(e);
  };
  encoder.Encode();
  EXPECT_EQ(sender, &encoder);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"start", "progress 100", "progress 100", "end 1"}));
}

TEST(BlockEncoder, CancelFromAProgressHandlerStopsAndLeavesNoLines) {
  TMemoryStream in(Pattern(57 * 20));
  TStringList out;
  TBase64 encoder(in, out);
  EventLog log;
  log.Attach(encoder);
  encoder.OnEncodeProgress = [&](TBlockEncoder& e) {
    log.entries.push_back("progress " + std::to_string(e.Progress()));
    e.Cancel = true;
  };
  encoder.Encode();
  EXPECT_TRUE(encoder.Cancel);
  EXPECT_TRUE(out.empty());
  // Stopped after the second line (10 %), then the end steps ran.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"start", "progress 10", "progress 100", "end 0"}));
  EXPECT_EQ(in.Position(), 57u * 2);
}

TEST(BlockEncoder, CancelRequestedBeforeEncodeHasNoEffect) {
  TMemoryStream in("abc");
  TStringList out;
  TUUCode encoder(in, out);
  encoder.Cancel = true;
  encoder.Encode();
  EXPECT_FALSE(encoder.Cancel);
  EXPECT_EQ(out, TStringList{"#86)C`"});
}

TEST(BlockEncoder, ReadErrorPropagatesAfterTheEndSteps) {
  FailingStream in(57 * 10, 57 * 3 + 5);
  TStringList out;
  TBase64 encoder(in, out);
  EventLog log;
  log.Attach(encoder);
  try {
    encoder.Encode();
    FAIL() << "no error";
  } catch (const EGatewayError& error) {
    EXPECT_EQ(error.Kind(), "EReadError");
  }
  EXPECT_EQ(encoder.Progress(), 100);
  ASSERT_GE(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[log.entries.size() - 2], "progress 100");
  EXPECT_EQ(log.entries.back(), "end 3");
}

// ---- TQuotedPrintable ----

struct QPCase {
  const char* name;
  std::string input;
  TStringList lines;
};

class QuotedPrintableLines : public testing::TestWithParam<QPCase> {};

TEST_P(QuotedPrintableLines, Encode) { EXPECT_EQ(QuotedPrintableOf(GetParam().input), GetParam().lines); }

const std::string k65(65, 'a');
const std::string k60(60, 'b');

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, QuotedPrintableLines,
    testing::Values(
        QPCase{"EqualsSign", "a=b", {"a=3Db"}},
        QPCase{"Empty", "", {""}},
        QPCase{"LongWordCutAt65", std::string(70, 'w'), {std::string(65, 'w') + "=", "wwwww"}},
        QPCase{"Exactly65GiveAnEmptyLast", k65, {k65 + "=", ""}},
        QPCase{"Under65IsOneLine", std::string(64, 'c'), {std::string(64, 'c')}},
        QPCase{"CutBeforeTheLastSpace", k60 + " ccc ddddddddd", {k60 + " ccc=", " ddddddddd"}},
        QPCase{"LeadingSpaceOnlyIsNoCut", " " + std::string(70, 'e'),
               {" " + std::string(64, 'e') + "=", std::string(6, 'e')}},
        QPCase{"LinesAreCutBeforeEscaping", std::string(66, '='),
               {[] {
                  std::string s;
                  for (int i = 0; i < 65; ++i) s += "=3D";
                  return s + "=";
                }(),
                "=3D"}},
        QPCase{"LFLFIsOneBreak", "x\n\ny", {"x", "y"}},
        QPCase{"CRLFCRLFIsTwoBreaks", "x\r\n\r\ny", {"x", "", "y"}},
        QPCase{"LoneCR", "x\ry", {"x", "y"}},
        QPCase{"LFCR", "x\n\ry", {"x", "y"}},
        QPCase{"BreakAtTheVeryEndIsData", "x\n", {"x=0A"}},
        QPCase{"CRLFAtTheEndIsABreak", "x\r\n", {"x"}},
        QPCase{"Tab", "a\tb", {"a=09b"}},
        QPCase{"ControlHighAndDel", std::string("\x01\x7f\xe9\xff", 4), {"=01\x7f=E9=FF"}},
        QPCase{"TrailingSpacesStay", "end  \nnext", {"end  ", "next"}},
        QPCase{"NulIsEscaped", std::string("a\0b", 3), {"a=00b"}}),
    [](const testing::TestParamInfo<QPCase>& info) { return info.param.name; });

TEST(QuotedPrintable, AppendsToTheOutput) {
  TMemoryStream in("one\ntwo");
  TStringList out = {"kept"};
  TQuotedPrintable encoder(in, out);
  encoder.Encode();
  EXPECT_EQ(out, (TStringList{"kept", "one", "two"}));
}

TEST(QuotedPrintable, CancelStopsAfterTheCurrentParagraphAndIsNeverReset) {
  TMemoryStream in("one\ntwo\nthree");
  TStringList out;
  TQuotedPrintable encoder(in, out);
  encoder.Cancel = true;
  encoder.Encode();
  EXPECT_EQ(out, TStringList{"one"});
  EXPECT_TRUE(encoder.Cancel);
}

TEST(QuotedPrintable, LargestParagraphIsEncoded) {
  std::string paragraph(TQuotedPrintable::kParagraphBuffer - 1, 'p');
  TStringList lines = QuotedPrintableOf(paragraph + "\nq");
  EXPECT_EQ(lines.back(), "q");
  EXPECT_EQ(test::DecodeQuotedPrintableLines(lines), paragraph + "\nq");
}

TEST(QuotedPrintable, ParagraphOf24576CharactersIsTooLarge) {
  TMemoryStream in("first\n" + std::string(24576, 'p') + "\nlast");
  TStringList out;
  TQuotedPrintable encoder(in, out);
  try {
    encoder.Encode();
    FAIL() << "no error";
  } catch (const EMIMEError& error) {
    EXPECT_STREQ(error.what(), "Paragraph is too large");
    EXPECT_EQ(error.Kind(), "EMIMEError");
  }
  EXPECT_EQ(out, TStringList{"first"});
}

TEST(QuotedPrintable, SplitParagraphNeverLoopsOnAZeroWidth) {
  TStringList lines;
  TQuotedPrintable::SplitParagraph("abc", 0, lines);
  EXPECT_EQ(lines, (TStringList{"a=", "b=", "c=", ""}));
}

// ---- Streams ----

TEST(FileStream, ReadsAFileAndReportsItsSize) {
  test::TempDir dir;
  std::string path = dir.Write("data.bin", Pattern(100)).string();
  TFileStream in(path);
  EXPECT_EQ(in.Size(), 100u);
  TStringList out;
  TBase64 encoder(in, out);
  encoder.Encode();
  EXPECT_EQ(test::DecodeBase64Lines(out), Pattern(100));
}

TEST(FileStream, GivesTheSameLinesAsMemoryAcrossItsBuffer) {
  // Breaks of every kind, some of them split by the read buffer's edges.
  std::string text;
  const char* breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\r", "\n\n"};
  for (int i = 0; text.size() < 3 * 16384 + 100; ++i)
    text += std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)) + breaks[i % 6];
  text += "\n";
  test::TempDir dir;
  TFileStream file(dir.Write("text.txt", text).string());
  TStringList from_file;
  TQuotedPrintable(file, from_file).Encode();
  EXPECT_EQ(from_file, QuotedPrintableOf(text));
  EXPECT_EQ(file.Position(), file.Size());
}

TEST(FileStream, MissingFileAndDirectoryCannotBeOpened) {
  test::TempDir dir;
  for (std::string path : {(dir.path() / "missing").string(), dir.path().string()}) {
    try {
      TFileStream in(path);
      ADD_FAILURE() << path << " opened";
    } catch (const EGatewayError& error) {
      EXPECT_EQ(error.Kind(), "EFOpenError");
      EXPECT_NE(std::string(error.what()).find("Cannot open file \"" + path + "\". "),
                std::string::npos)
          << error.what();
    }
  }
}

// ---- Content types and boundaries ----

struct TypeCase {
  const char* name;
  std::string extension;
  std::string type;
};

class ContentTypeTable : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTable, LooksUpTheExtensionIgnoringCase) {
  test::TempDir dir;
  std::string table = dir.Write("mime.types",
                                "# comment text/fake fake\n"
                                "text/html\t\t\thtml htm\n"
                                "image/gif gif # gift\n"
                                "\n"
                                "application/x-first dup\r\n"
                                "application/x-second dup\n"
                                "application/x-no-extensions\n")
                          .string();
  EXPECT_EQ(platform::ContentTypeForExtension(GetParam().extension, table), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentTypeTable,
    testing::Values(TypeCase{"WithDot", ".htm", "text/html"},
                    TypeCase{"WithoutDot", "html", "text/html"},
                    TypeCase{"UpperCase", ".GiF", "image/gif"},
                    TypeCase{"FirstListingWins", ".dup", "application/x-first"},
                    TypeCase{"CommentIsNoEntry", ".fake", "application/octet-stream"},
                    TypeCase{"CommentAfterEntry", ".gift", "application/octet-stream"},
                    TypeCase{"Unlisted", ".zzz", "application/octet-stream"},
                    TypeCase{"Empty", "", "application/octet-stream"},
                    TypeCase{"DotOnly", ".", "application/octet-stream"},
                    TypeCase{"TypeIsNoExtension", ".application/x-no-extensions",
                             "application/octet-stream"}),
    [](const testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

TEST(ContentType, MissingTableGivesOctetStream) {
  EXPECT_EQ(platform::ContentTypeForExtension(".html", "/nonexistent/mime.types"),
            "application/octet-stream");
}

TEST(ContentType, ExtensionIsTakenAfterTheFolderPart) {
  if (!std::ifstream("/etc/mime.types")) GTEST_SKIP() << "no /etc/mime.types";
  EXPECT_EQ(ContentTypeOf("picture.GIF"), "image/gif");
  EXPECT_EQ(ContentTypeOf("C:\\site\\page.Html"), "text/html");
  EXPECT_EQ(ContentTypeOf("/var/www/a.b/page.htm"), "text/html");
  EXPECT_EQ(ContentTypeOf("archive.tar.gif"), "image/gif");
  EXPECT_EQ(ContentTypeOf("README"), "application/octet-stream");
  EXPECT_EQ(ContentTypeOf("a.gif\\c"), "application/octet-stream");
  EXPECT_EQ(ContentTypeOf("a.gif/c"), "application/octet-stream");
  EXPECT_EQ(ContentTypeOf("c:file"), "application/octet-stream");
  EXPECT_EQ(ContentTypeOf("name."), "application/octet-stream");
}

TEST(Boundary, EightDigitsZeroToEight) {
  bool seen[10] = {};
  EXPECT_EQ(MakeBoundary(1234), MakeBoundary(1234));
  EXPECT_NE(MakeBoundary(1234), MakeBoundary(1235));
  for (int i = 0; i < 200; ++i) {
    std::string boundary = i == 0 ? MakeBoundary() : MakeBoundary(1700000000000 + i);
    ASSERT_EQ(boundary.size(), 8u);
    for (char c : boundary) {
      ASSERT_TRUE(c >= '0' && c <= '8') << boundary;
      seen[c - '0'] = true;
    }
  }
  for (int d = 0; d <= 8; ++d) EXPECT_TRUE(seen[d]) << d;
}

}  // namespace
}  // namespace mivot
