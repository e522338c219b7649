/*
 * Tests DownloadContentType and ContentTypeHeader on a table of paths. The type comes only from
 * the last three characters, in any letter case, and no dot is looked for. So "a.mpeg" ends in
 * "peg" and falls to application/octet-stream, "a.gzip" counts as zip, and "footxt" as text. Paths
 * shorter than three characters get application/octet-stream. The header is "Content-type: " plus
 * the type plus a blank line.
 */
#include "commands/content_type.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace mivot {
namespace {

struct TypeCase {
  const char* path;
  const char* type;
  friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << "\"" << c.path << "\""; }
};

class DownloadContentTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(DownloadContentTypeTest, ChoosesByTheLastThreeCharacters) {
  EXPECT_EQ(DownloadContentType(GetParam().path), GetParam().type);
  EXPECT_EQ(ContentTypeHeader(GetParam().path),
            std::string("Content-type: ") + GetParam().type + "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadContentTypeTest,
    testing::Values(TypeCase{"/d/a.zip", "application/zip"}, TypeCase{"/d/a.exe", "application/octet-stream"},
                    TypeCase{"/d/a.txt", "text/plain"}, TypeCase{"/d/a.mpg", "video/mpeg"},
                    TypeCase{"/d/a.mov", "video/quicktime"}, TypeCase{"/d/a.avi", "video/x-msvideo"},
                    TypeCase{"/d/A.TXT", "text/plain"}, TypeCase{"/d/a.TxT", "text/plain"},
                    TypeCase{"/d/a.mpeg", "application/octet-stream"},  // "peg"
                    TypeCase{"/d/a.gzip", "application/zip"},           // no dot is looked for
                    TypeCase{"/d/footxt", "text/plain"}, TypeCase{"/d/a.html", "application/octet-stream"},
                    TypeCase{"txt", "text/plain"}, TypeCase{"xt", "application/octet-stream"},
                    TypeCase{"", "application/octet-stream"}));

}  // namespace
}  // namespace mivot
