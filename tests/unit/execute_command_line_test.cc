// Splitting the EXECUTE command line into arguments, and the one-line form
// of an argument list that messages show.
#include "commands/execute_command_line.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mivot
