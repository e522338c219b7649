// Uuencode lines: traditional lines, short lines not filled to a multiple of 4.
#include <gtest/gtest.h>

#include <string>

#include "mail/UUCode.h"
#include "support/mime_decoders.h"

namespace mivot {
namespace {

using test::Pattern;

// UUOf encodes the whole input with TUUCode and returns its lines.
TStringList UUOf(const std::string& data) { return test::EncodeLines<TUUCode>(data); }

// kFullLine is the expected line for a full 45-byte block of Pattern(45). Both full-block cases
// share it.
const char kFullLine[] = R"uu(M"S!5>I_$Z0XS6'VBQ^P1-EN`I<KO%#E>@ZC-\A<\88:KT/4:/V2)KM/X'4)G)uu";

struct UUCase {
  const char* name;
  std::string input;
  TStringList lines;
};

class UULines : public testing::TestWithParam<UUCase> {};

TEST_P(UULines, Encode) { EXPECT_EQ(UUOf(GetParam().input), GetParam().lines); }

// Exactly 45 bytes produce the full line plus a "``" line, and empty input produces only "``".
// With 46 bytes, the extra byte ends the output as a one-byte line and no "``" line follows.
INSTANTIATE_TEST_SUITE_P(
    Inputs, UULines,
    testing::Values(UUCase{"Abc", "abc", {"#86)C`"}},  // one character more than the data needs
                    UUCase{"OneByte", "a", {"!80"}},
                    UUCase{"FourBytes", "abcd", {"$86)C9`"}},
                    UUCase{"Empty", "", {"``"}},
                    UUCase{"FullBlock", Pattern(45), {kFullLine, "``"}},
                    UUCase{"FullBlockAndOne", Pattern(46), {kFullLine, "!C`"}}),
    [](const testing::TestParamInfo<UUCase>& info) { return info.param.name; });

// Each pair gives a byte count and the characters after the length character. For example, 3 bytes
// give 5 characters and 45 give 60. The length character is "`" for zero and 0x20 plus the count
// otherwise.
TEST(UUCode, ShortLineLengthIsCountTimesFourThirdsPlusOne) {
  TMemoryStream in;
  TStringList out;
  TUUCode encoder(in, out);
  unsigned char block[TUUCode::kBlockSize] = {};
  const std::pair<size_t, size_t> kLengths[] = {{0, 1}, {1, 2}, {2, 3}, {3, 5}, {4, 6}, {44, 59}, {45, 60}};
  for (auto [count, chars] : kLengths) {
    std::string line = encoder.EncodeLine(block, count);
    EXPECT_EQ(line.size(), chars + 1) << count;
    EXPECT_EQ(line[0], count == 0 ? '`' : static_cast<char>(0x20 + count)) << count;
  }
}

// 0x20 + 14 is 0x2E, the character ".".
TEST(UUCode, FourteenByteLastBlockHasADotForItsLength) {
  TStringList lines = UUOf(Pattern(45 + 14));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1][0], '.');
}

// The input is 45*30+7 = 1357 bytes, giving 30 full lines of 61 characters each plus one short
// line. Decoding those lines must give back the original data.
TEST(UUCode, RoundTripsBinaryDataOfManyLines) {
  std::string data = Pattern(45 * 30 + 7);
  TStringList lines = UUOf(data);
  ASSERT_EQ(lines.size(), 31u);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 61u);
  EXPECT_EQ(test::DecodeUULines(lines), data);
}

}  // namespace
}  // namespace mivot
