// The block scanner of multipart bodies against the byte-at-a-time scan, for
// every block size and read pattern, plus the exact bytes it hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "commands/upload_scanner.h"
#include "support/upload_reference.h"

namespace mivot::test {
namespace {

using namespace std::string_literals;

// kDelim is the delimiter as it appears in the body, leading dashes included.
const std::string kDelim = "--XyZ";

// The file data ends with CRLF, which belongs to the next delimiter line and not to the file.
std::string FilePart(const std::string& name, const std::string& sent, const std::string& data) {
  return kDelim + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + sent +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}
std::string FieldPart(const std::string& name, const std::string& value) {
  return kDelim + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
// Close builds the closing delimiter, marked by the trailing "--".
std::string Close() { return kDelim + "--\r\n"; }

// Hands out the body in pieces of at most `piece` bytes, and records how
// much was ever asked for.
struct PieceSource {
  std::string body;
  size_t piece;
  size_t offset = 0;
  size_t largest_reach = 0;  // offset + size of the largest request
  // The callback captures this, so the PieceSource must outlive the scan. Each call copies
  // min(size, piece, bytes left) and returns 0 once the body is used up.
  ByteSource Source() {
    return [this](char* buffer, size_t size) {
      largest_reach = std::max(largest_reach, offset + size);
      size_t n = std::min({size, piece, body.size() - offset});
      std::memcpy(buffer, body.data() + offset, n);
      offset += n;
      return n;
    };
  }
};

// ScanCase holds one body to scan and the length to announce for it.
struct ScanCase {
  const char* label;
  std::string body;
  long long length;  // -1: the body's size
  friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }
};

class ScanMatchesReference : public testing::TestWithParam<ScanCase> {};

// ReferenceScan, the byte-at-a-time scan, gives the expected end, header text and files. Every
// block size and piece size must reproduce all three exactly.
TEST_P(ScanMatchesReference, ForEveryBlockAndPieceSize) {
  const ScanCase& c = GetParam();
  long long length = c.length < 0 ? static_cast<long long>(c.body.size()) : c.length;
  RecordingSink expected_files;
  ScanResult expected = ReferenceScan(c.body, length, kDelim, expected_files);
  for (size_t block : {1, 2, 3, 5, 8, 13, 64, 65536}) {
    for (size_t piece : {1, 4, 1000000}) {
      PieceSource source{c.body, piece};
      RecordingSink files;
      ScanResult got = ScanMultipartBody(source.Source(), length, kDelim, files, block);
      SCOPED_TRACE(std::string(c.label) + " block " + std::to_string(block) + " piece " + std::to_string(piece));
      EXPECT_EQ(got.end, expected.end);
      EXPECT_EQ(got.header_text, expected.header_text);
      EXPECT_EQ(files.files, expected_files.files);
      // The scanner must never ask for bytes past the announced length, and a zero or negative
      // length allows no reads. For example, with length 90 and a longer body, no request may
      // reach beyond byte 90.
      EXPECT_LE(source.largest_reach, static_cast<size_t>(std::max(0LL, length)));
    }
  }
}

// The s suffix keeps the embedded NUL in the string. The data also holds a lone CR, a lone LF and
// a CRLFCRLF that could be mistaken for a header end.
const std::string kBinary = "a\r\nb\rc\nd\0e\x1a f\r\n\r\ng"s;

// The cases aim at the scanner's edges: near misses of the delimiter, a delimiter not at a line
// start, and a file part with no file chosen. They also cover announced lengths that disagree with
// the input and bodies that end inside a file or inside headers.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ScanMatchesReference,
    testing::Values(
        ScanCase{"form", FieldPart("who", "Ann") + FilePart("f", "a.txt", kBinary) + FieldPart("x", "1") + Close(), -1},
        ScanCase{"empty file", FilePart("f", "e.bin", "") + Close(), -1},
        ScanCase{"near miss", FilePart("f", "n.bin", "\r\n--XyX\r\n--Xy\r\n-\r\n--XyZ") + Close(), -1},
        ScanCase{"delimiter without line end", FilePart("f", "n.bin", "ab--XyZcd") + Close(), -1},
        ScanCase{"two files, no file chosen", FilePart("a", "", "dropped") + FilePart("b", "C:\\d\\b.txt", "bee") + Close(), -1},
        ScanCase{"filename in a text value", FieldPart("t", "see filename=\"evil\"") + FieldPart("u", "hello") + Close(), -1},
        ScanCase{"blank lines in a value", FieldPart("t", "a\r\n\r\nb\r\n\r\n\r\nc") + FilePart("f", "z", "zz") + Close(), -1},
        ScanCase{"ends inside a file", FilePart("f", "t.bin", "partial data") , -1},
        ScanCase{"input shorter than announced", FieldPart("a", "b") + FilePart("f", "t", "x") + Close(), 4000},
        ScanCase{"announced shorter than input", FilePart("f", "t", "0123456789") + Close(), 90},
        ScanCase{"length ends inside headers", FieldPart("a", "b") + Close(), 20},
        ScanCase{"last byte ends headers", kDelim + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"q\"\r\n\r\n", -1},
        ScanCase{"final delimiter ends the body", FilePart("f", "t", "x") + kDelim, -1},
        ScanCase{"no delimiter at all", "just some text\r\n\r\nfilename=\"x\"\r\n\r\nmore", -1},
        ScanCase{"zero length", FieldPart("a", "b"), 0},
        ScanCase{"negative length", FieldPart("a", "b"), -5},
        ScanCase{"dashes", FilePart("f", "d", std::string(300, '-')) + Close(), -1}),
    [](const testing::TestParamInfo<ScanCase>& info) {
      // gtest test names may hold only letters, digits and underscores, so every other character
      // of the label becomes "_".
      std::string name;
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The large file spans many blocks. Writing i % 256 at every 997th byte varies its content,
// including a NUL at index 0. The header_text having no "x" shows that file bytes are never copied
// into it, while the field value "Ann" is.
TEST(ScanMultipartBody, HandsOnTheExactBytesAndKeepsThemOutOfTheHeaderText) {
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>(i % 256);
  std::string body = FieldPart("who", "Ann") + FilePart("f", "a.bin", kBinary) + FilePart("g", "big", big) +
                     FilePart("h", "empty", "") + Close();
  PieceSource source{body, 1000000};
  RecordingSink files;
  ScanResult got = ScanMultipartBody(source.Source(), body.size(), kDelim, files);
  EXPECT_EQ(got.end, ScanEnd::kComplete);
  ASSERT_EQ(files.files.size(), 3u);
  EXPECT_EQ(files.files[0], (RecordingSink::File{"a.bin", kBinary, true}));
  EXPECT_EQ(files.files[1], (RecordingSink::File{"big", big, true}));
  EXPECT_EQ(files.files[2], (RecordingSink::File{"empty", "", true}));
  EXPECT_EQ(got.header_text.find('x'), std::string::npos);
  EXPECT_NE(got.header_text.find("Ann"), std::string::npos);
}

// With 7-byte pieces and no file parts, the whole body goes into header_text unchanged.
TEST(ScanMultipartBody, FilenameInATextValueStartsNoFile) {
  std::string body = FieldPart("t", "see filename=\"evil\"") + FieldPart("u", "hello") + Close();
  PieceSource source{body, 7};
  RecordingSink files;
  ScanResult got = ScanMultipartBody(source.Source(), body.size(), kDelim, files);
  EXPECT_TRUE(files.files.empty());
  EXPECT_EQ(got.header_text, body);
}

// The body is cut 3 bytes short and 100 more bytes are announced, so input runs out inside the
// file. The result is kFileUnfinished, and the one recorded file is marked incomplete.
TEST(ScanMultipartBody, EndOfInputInsideAFileIsReported) {
  std::string body = FilePart("f", "t.bin", "partial");
  body.resize(body.size() - 3);
  PieceSource source{body, 1000000};
  RecordingSink files;
  ScanResult got = ScanMultipartBody(source.Source(), body.size() + 100, kDelim, files);
  EXPECT_EQ(got.end, ScanEnd::kFileUnfinished);
  ASSERT_EQ(files.files.size(), 1u);
  EXPECT_FALSE(files.files[0].complete);
}

struct NameCase {
  std::string sent, stored;
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << testing::PrintToString(c.sent); }
};

class StoredFileNameTest : public testing::TestWithParam<NameCase> {};

// Only the text after the last "/", "\" or drive colon is kept. A name that is blank, ".", ".." or
// ends that way reduces to empty, while "..." and names with surrounding spaces stay. "UpLoad.inf"
// in any case gets a "sent-" prefix, and a 300-character name is cut to 255.
TEST_P(StoredFileNameTest, ReducesToASafeLastComponent) {
  EXPECT_EQ(StoredFileName(GetParam().sent), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StoredFileNameTest,
    testing::Values(NameCase{"a.txt", "a.txt"}, NameCase{"C:\\Users\\me\\b.doc", "b.doc"},
                    NameCase{"/etc/passwd", "passwd"}, NameCase{"../../x.sh", "x.sh"},
                    NameCase{"D:c.txt", "c.txt"}, NameCase{"dir/", ""}, NameCase{"", ""},
                    NameCase{"   ", ""}, NameCase{".", ""}, NameCase{"..", ""},
                    NameCase{"a\\..", ""}, NameCase{"...", "..."}, NameCase{" x ", " x "},
                    NameCase{"UpLoad.inf", "sent-UpLoad.inf"}, NameCase{"c:\\upload.INF", "sent-upload.INF"},
                    NameCase{std::string(300, 'n'), std::string(255, 'n')}));

// With no filename= the result is nullopt. An empty or unclosed quote gives an empty name.
TEST(SentFileNameIn, TakesTheTextUpToTheNextQuote) {
  EXPECT_EQ(SentFileNameIn("; name=\"f\"; filename=\"a b.txt\"\r\n"), "a b.txt");
  EXPECT_EQ(SentFileNameIn("; filename=\"\""), "");
  EXPECT_EQ(SentFileNameIn("; filename=\"unclosed"), "");
  EXPECT_EQ(SentFileNameIn("; name=\"f\""), std::nullopt);
}

// FilePartName reads only the part after the last delimiter, so a filename= before that delimiter
// does not count. Text without any delimiter gives nullopt.
TEST(FilePartName, LooksOnlyAfterTheLastDelimiter) {
  EXPECT_EQ(FilePartName("filename=\"a\"\r\n--XyZ\r\nname=\"u\"\r\n\r\n", kDelim), std::nullopt);
  EXPECT_EQ(FilePartName("x\r\n--XyZ\r\nname=\"u\"; filename=\"b\"\r\n\r\n", kDelim), "b");
  EXPECT_EQ(FilePartName("no delimiter; filename=\"c\"\r\n\r\n", kDelim), std::nullopt);
}

}  // namespace
}  // namespace mivot::test
