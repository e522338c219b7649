/*
 * Tests InsertEntryIn on a table of pages. Each case gives either the page expected after
 * inserting "E\r\n" or nullopt when no marker is found. The marker matches in any letter case, and
 * only the first marker gets the entry. The entry goes in right after the marker, preceded by a
 * CR.
 */
#include "commands/add_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace mivot {
namespace {

struct InsertCase {
  const char* label;
  std::string page;
  std::optional<std::string> expected;
  friend void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.label; }
};

class InsertEntryTest : public testing::TestWithParam<InsertCase> {};

TEST_P(InsertEntryTest, PutsTheEntryAfterTheFirstMarkerOnly) {
  EXPECT_EQ(InsertEntryIn(GetParam().page, "E\r\n"), GetParam().expected);
}

// The name generator turns each label into the instance name, so a failure reads as, for example,
// Pages/InsertEntryTest.PutsTheEntryAfterTheFirstMarkerOnly/NoMarker.
INSTANTIATE_TEST_SUITE_P(
    Pages, InsertEntryTest,
    testing::Values(
        InsertCase{"Plain", "a\r\n<!insert>\r\nb\r\n", "a\r\n<!insert>\rE\r\n\r\nb\r\n"},
        InsertCase{"AnyLetterCase", "<!InSeRt>x", "<!InSeRt>\rE\r\nx"},
        InsertCase{"FirstOfTwo", "<!insert><!insert>", "<!insert>\rE\r\n<!insert>"},
        InsertCase{"AtTheEnd", "<!insert>", "<!insert>\rE\r\n"},
        InsertCase{"NoMarker", "<!insert >", std::nullopt},
        InsertCase{"EmptyPage", "", std::nullopt}),
    [](const testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace mivot
