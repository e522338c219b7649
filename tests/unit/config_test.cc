/*
 * Tests ProfileValue, which looks up one key in INI text given as a string. Section and key names
 * match in any letter case. Blanks are trimmed around keys, values and bracketed section names. A
 * value inside a matching pair of double or single quotes loses the quotes but keeps its inner
 * blanks. The first occurrence of a key in its section wins, the value is split off at the first
 * "=", and lines starting with ";" or lacking "=" are skipped. A missing section, missing key or
 * empty key gives nullopt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gateway/config.h"

namespace mivot {
namespace {

// One lookup: the INI text, the section and key asked for, and the expected value, where nullopt
// means not found.
struct IniCase {
  const char* what;
  std::string ini, section, key;
  std::optional<std::string> value;
};
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.what; }

class ProfileValueTest : public testing::TestWithParam<IniCase> {};

TEST_P(ProfileValueTest, ReadsLikeTheProfileReader) {
  const IniCase& c = GetParam();
  EXPECT_EQ(ProfileValue(c.ini, c.section, c.key), c.value) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Semantics, ProfileValueTest, testing::Values(
    IniCase{"plain", "[Config]\nwwwroot=/var/www/\n", "Config", "wwwroot", "/var/www/"},
    IniCase{"section case", "[CONFIG]\nkey=v\n", "Config", "key", "v"},
    IniCase{"section case 2", "[config]\nkey=v\n", "CONFIG", "key", "v"},
    IniCase{"key case", "[Config]\nWWWRoot=v\n", "Config", "wwwroot", "v"},
    IniCase{"trimmed", "[Config]\n  key  =   spaced value \t\r\n", "Config", "key", "spaced value"},
    IniCase{"double quotes", "[Config]\nkey=\"  quoted \"\n", "Config", "key", "  quoted "},
    IniCase{"single quotes", "[Config]\nkey='q'\n", "Config", "key", "q"},
    IniCase{"unmatched quotes kept", "[Config]\nkey=\"q'\n", "Config", "key", "\"q'"},
    IniCase{"one quote kept", "[Config]\nkey=\"\n", "Config", "key", "\""},
    IniCase{"empty value", "[Config]\nkey=\n", "Config", "key", ""},
    IniCase{"missing key", "[Config]\nother=1\n", "Config", "key", std::nullopt},
    IniCase{"missing section", "[Other]\nkey=1\n", "Config", "key", std::nullopt},
    IniCase{"key in another section", "[A]\nkey=1\n[Config]\nx=2\n", "Config", "key", std::nullopt},
    IniCase{"empty key", "[Config]\n=1\n", "Config", "", std::nullopt},
    IniCase{"first key wins", "[Config]\nkey=1\nkey=2\n", "Config", "key", "1"},
    IniCase{"comment line", "[Config]\n;key=1\nkey=2\n", "Config", "key", "2"},
    IniCase{"odd lines skipped", "junk\n[Config]\nno equals here\n[broken\nkey=1\n", "broken", "key", "1"},
    IniCase{"value holds =", "[Execute]\nls=/bin/ls -l a=b\n", "Execute", "ls", "/bin/ls -l a=b"},
    IniCase{"CR LF lines", "[Config]\r\nkey=v\r\n", "Config", "key", "v"},
    IniCase{"blanks in brackets", "[ Config ]\nkey=v\n", "Config", "key", "v"},
    IniCase{"no file content", "", "Config", "key", std::nullopt}));

// A 1024-byte value comes back as 1023 bytes, so values are cut at 1023.
TEST(ProfileValueTest, CutsLongValuesTo1023Bytes) {
  std::string ini = "[Config]\nkey=" + std::string(1024, 'x') + "\n";
  EXPECT_EQ(ProfileValue(ini, "Config", "key"), std::string(1023, 'x'));
}

}  // namespace
}  // namespace mivot
