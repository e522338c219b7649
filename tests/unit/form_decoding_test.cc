/*
 * Tests the form helpers that work on the shared request State. GetField takes one field out of
 * State.FormData, URLDecode undoes percent and plus escapes, and ReplaceAll and InsertAfterAll
 * edit State.WorkText. Every test calls ResetState first, because these functions read and write
 * the global State and leftovers from an earlier test would change results.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/form_decoding.h"
#include "gateway/request_state.h"

namespace mivot {
namespace {

// The form before the lookup, the field asked for, the expected value, and the form expected
// afterward, with the taken pair and one adjoining "&" removed.
struct FieldCase {
  std::string form_before, name, value, form_after;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.form_before << " " << c.name; }

class GetFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(GetFieldTest, CutsTheFieldOutOfTheForm) {
  const FieldCase& c = GetParam();
  ResetState();
  State.FormData = c.form_before;
  EXPECT_EQ(GetField(c.name), c.value);
  EXPECT_EQ(State.FormData, c.form_after);
}

// Cases worth tracing. A trailing "&" is dropped along with the taken pair. In "a=1&&b=2", taking
// "a" leaves "&b=2". A name without "=" gives "" and leaves the form unchanged. The empty name
// takes "=5".
INSTANTIATE_TEST_SUITE_P(Lookup, GetFieldTest,
    testing::Values(FieldCase{"a=1&b=2&c=3", "b", "2", "a=1&c=3"},
                    FieldCase{"a=1&c=3", "c", "3", "a=1"},
                    FieldCase{"a=1&b=2&c=3", "a", "1", "b=2&c=3"},
                    FieldCase{"A=1&b=2", "a", "1", "b=2"},
                    FieldCase{"names=1&name=2", "name", "2", "names=1"},
                    FieldCase{"username=x&name=y", "name", "x", "username=y"},
                    FieldCase{"a=1&b=2&", "b", "2", "a=1"},
                    FieldCase{"a=1&b=2&", "d", "", "a=1&b=2"},
                    FieldCase{"a=1&&b=2", "a", "1", "&b=2"},
                    FieldCase{"a=", "a", "", ""},
                    FieldCase{"a=x+y%21&b=2", "a", "x y!", "b=2"},
                    FieldCase{"", "a", "", ""},
                    FieldCase{"=5&a=1", "", "5", "a=1"},
                    FieldCase{"noequals&a=1", "noequals", "", "noequals&a=1"}));

// Each call removes the first remaining match, so repeated fields come out in form order, and a
// third call finds nothing and returns "".
TEST(GetFieldTest, TakesRepeatedFieldsInOrderThenNothing) {
  ResetState();
  State.FormData = "x=1&y=2&x=3";
  EXPECT_EQ(GetField("x"), "1");
  EXPECT_EQ(GetField("x"), "3");
  EXPECT_EQ(GetField("x"), "");
  EXPECT_EQ(State.FormData, "y=2");
}

// GetField leaves its decoded value in WorkText, replacing whatever was there.
TEST(GetFieldTest, OverwritesWorkText) {
  ResetState();
  State.WorkText = "old";
  State.FormData = "a=new";
  GetField("a");
  EXPECT_EQ(State.WorkText, "new");
}

struct DecodeCase {
  std::string encoded, decoded;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.encoded; }

class URLDecodeTest : public testing::TestWithParam<DecodeCase> {};

// URLDecode both returns the decoded text and leaves it in WorkText.
TEST_P(URLDecodeTest, DecodesLikeFormData) {
  ResetState();
  EXPECT_EQ(URLDecode(GetParam().encoded), GetParam().decoded);
  EXPECT_EQ(State.WorkText, GetParam().decoded);
}

using namespace std::string_literals;
// Decoding is a single pass. "%2541" gives "%41", not "A", because a decoded "%" is not decoded
// again. In "%%41" the first "%" is kept, since "%4" is not two hex digits, and "%41" then gives
// "A". "%2B" gives "+", while a literal "+" becomes a blank.
INSTANTIATE_TEST_SUITE_P(Table, URLDecodeTest,
    testing::Values(DecodeCase{"50%25+off", "50% off"}, DecodeCase{"%2541", "%41"},
                    DecodeCase{"%252541", "%2541"}, DecodeCase{"%2B", "+"},
                    DecodeCase{"%2b%2B", "++"}, DecodeCase{"a%0D%0Ab", "a\r\nb"},
                    DecodeCase{"", ""}, DecodeCase{"%00x", "\0x"s},
                    DecodeCase{"%ff%FE", "\xff\xfe"},
                    // A "%" without two hex digits stays as it is.
                    DecodeCase{"100%", "100%"}, DecodeCase{"%4G", "%4G"},
                    DecodeCase{"%G1", "%G1"}, DecodeCase{"%4", "%4"},
                    DecodeCase{"%%41", "%A"}, DecodeCase{"a+%2B+b", "a + b"}));

// insert chooses InsertAfterAll instead of ReplaceAll; first is the marker and second the new
// text.
struct EditCase {
  std::string before;
  bool insert;
  std::string first, second, after;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.first << " " << c.second; }

class EditTest : public testing::TestWithParam<EditCase> {};

TEST_P(EditTest, EditsWorkText) {
  const EditCase& c = GetParam();
  ResetState();
  State.WorkText = c.before;
  if (c.insert) InsertAfterAll(c.first, c.second);
  else ReplaceAll(c.first, c.second);
  EXPECT_EQ(State.WorkText, c.after);
}

// ReplaceAll matches "<!a>" in any letter case and does not rescan what it puts in: "x<!a>" goes
// in once. An empty marker leaves the text alone. InsertAfterAll puts the new text plus CR LF
// right after a marker.
INSTANTIATE_TEST_SUITE_P(Table, EditTest,
    testing::Values(EditCase{"<!A> and <!a>", false, "<!a>", "V", "V and V"},
                    EditCase{"1<!a>2", false, "<!a>", "x<!a>", "1x<!a>2"},
                    EditCase{"<!a>", false, "<!a>", "<!a>", "<!a>"},
                    EditCase{"<!a>", false, "<!a>", "<!A>", "<!A>"},
                    EditCase{"abc", false, "", "x", "abc"},
                    EditCase{"aaa", false, "a", "", ""},
                    EditCase{"A<!e>\r\nB<!e>\r\nC", true, "<!e>", "NEW",
                             "A<!e>NEW\r\n\r\nB<!e>NEW\r\n\r\nC"},
                    EditCase{"<!e><!E><!e>", true, "<!e>", "NEW", "<!e>NEW\r\n<!E><!e>NEW\r\n"},
                    EditCase{"<!E> x", true, "<!e>", "NEW", "<!E>NEW\r\n x"},
                    EditCase{"no marker", true, "<!e>", "NEW", "no marker"},
                    EditCase{"<!e>", true, "<!e>", "<!e>", "<!e>"},
                    EditCase{"<!e>", true, "<!e>", "x<!e>", "<!e>x<!e>\r\n"},
                    EditCase{"abc", true, "", "x", "abc"}));

// Each insertion goes directly after the marker, ahead of earlier ones, so the newest comes first:
// N2, then N1, then the original CR LF.
TEST(InsertAfterAllTest, RepeatedInsertionsComeNewestFirst) {
  ResetState();
  State.WorkText = "<!e>\r\n";
  InsertAfterAll("<!e>", "N1");
  InsertAfterAll("<!e>", "N2");
  EXPECT_EQ(State.WorkText, "<!e>N2\r\nN1\r\n\r\n");
}

}  // namespace
}  // namespace mivot
