// Splitting the EXECUTE command line into arguments, the one-line form of
// an argument list that messages show, and filling the form's fields into
// the arguments exactly as FillFields fills them into a page.
#include "commands/execute_command_line.h"

#include <gtest/gtest.h>

#include "gateway/pages.h"
#include "gateway/request_state.h"

namespace mivot {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  std::string line;
  Args expected;
};

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, Splits) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    testing::Values(SplitCase{"", {}}, SplitCase{"   \t ", {}},
                    SplitCase{"prog a b", {"prog", "a", "b"}},
                    SplitCase{"  prog\t a  ", {"prog", "a"}},  // a missing "commandline" leaves a blank
                    SplitCase{"prog \"two words\" x", {"prog", "two words", "x"}},
                    SplitCase{"prog x\"y z\"w", {"prog", "xy zw"}},
                    SplitCase{"prog \"\" x", {"prog", "", "x"}},
                    SplitCase{"prog \"open to the end", {"prog", "open to the end"}},
                    SplitCase{"prog a\x01" "b\x7f", {"prog", "a", "b\x7f"}},
                    SplitCase{"prog ;|&$(x)`y`>z", {"prog", ";|&$(x)`y`>z"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(JoinCommandLineTest, GroupsArgumentsWithBlanksAndEmptyOnes) {
  EXPECT_EQ(JoinCommandLine({"prog", "a b", "", "c"}), "prog \"a b\" \"\" c");
  EXPECT_EQ(JoinCommandLine({}), "");
}

TEST(JoinCommandLineTest, SplitsBackIntoTheSameArguments) {
  for (const Args& args : {Args{"prog"}, Args{"", "x"}, Args{"p", "a b", "\t", "c;d"}})
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args);
}

// Each form filled into one argument must give what FillFields gives for
// the same text as a page with the marker prefix "!".
class FillArgumentsTest : public testing::TestWithParam<std::string> {};

TEST_P(FillArgumentsTest, AgreesWithFillFields) {
  const std::string text = "!a|!A|!b|!c|!name|!nameplate|!|!x|!!a|!a!b|!a&b|!-r";
  ResetState();
  State.FormData = GetParam();
  State.PageText = text;
  FillFields("!", "");
  Args arguments{"program !a", text};
  FillArguments(arguments, 1, SplitFormPairs(GetParam()));
  EXPECT_EQ(arguments[1], State.PageText) << "form: " << GetParam();
  EXPECT_EQ(arguments[0], "program !a");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FillArgumentsTest,
    testing::Values("", "&", "&&", "a=1", "&a=1", "a=1&", "a=1&b=2", "A=up", "a=!b&b=2",
                    "b=!a&a=1", "name=Bob", "a&b=c", "=x", "x", "x&a=1", "a=1&b",
                    "a=1&&b=2", "a=%41+b%2", "a==b", "a=%21a", "a&b=1&c=2", "-r=x&a=%00"),
    [](const auto& info) { return "Form" + std::to_string(info.index); });

TEST(FirstBlankRequiredTest, FindsTheFirstBlankRequiredField) {
  EXPECT_EQ(FirstBlankRequired(SplitFormPairs("a=&-b=x&-c=+%20&-d=")), "-c");
  EXPECT_EQ(FirstBlankRequired(SplitFormPairs("-x&y=1")), "-x&y");  // the name reaches the "="
  EXPECT_EQ(FirstBlankRequired(SplitFormPairs("-a=%09x&b=-")), std::nullopt);
  EXPECT_EQ(FirstBlankRequired(SplitFormPairs("")), std::nullopt);
}

TEST(FillArgumentsRangeTest, LeavesArgumentsBeforeFirstAlone) {
  Args arguments{"!a", "!a", "x!ay"};
  FillArguments(arguments, 1, SplitFormPairs("a=two words"));
  EXPECT_EQ(arguments, (Args{"!a", "two words", "xtwo wordsy"}));
}

}  // namespace
}  // namespace mivot
