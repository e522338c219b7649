// The file writer of the upload: bytes arrive in pieces of any size and leave
// through a bounded buffer; the file is never executable and a symbolic link
// in its place is not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dirs.h"
#include "support/cgi_run.h"

namespace mivot::test {
namespace {

using platform::OutputFile;

// The sizes fall just below, at, above and several times kBufferSize, plus zero, so pieces fill,
// straddle and exceed the buffer. Each byte is n*31%251 of its overall index, so any lost or
// reordered byte changes the content. The mode check requires that the owner, group and others all
// lack the execute bit.
TEST(OutputFile, PiecesAroundTheBufferSizeArriveInOrder) {
  TempDir dir;
  std::string path = (dir.path() / "out.bin").string();
  int error = -1;
  std::unique_ptr<OutputFile> file = OutputFile::Create(path, &error);
  ASSERT_TRUE(file);
  EXPECT_EQ(error, 0);
  std::string expected;
  size_t n = 0;
  for (size_t size : {size_t{1}, OutputFile::kBufferSize - 1, size_t{2}, OutputFile::kBufferSize + 5, size_t{0},
                      size_t{3}, 3 * OutputFile::kBufferSize, size_t{7}}) {
    std::string piece;
    for (size_t i = 0; i < size; ++i) piece += static_cast<char>(n++ * 31 % 251);
    EXPECT_EQ(file->Write(piece), 0);
    expected += piece;
  }
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(ReadFile(path), expected);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

// Create truncates the file: none of the longer earlier content is left after "new".
TEST(OutputFile, ReplacesAnEarlierFileOfTheSameName) {
  TempDir dir;
  std::string path = dir.Write("same", "a much longer earlier content").string();
  int error = -1;
  std::unique_ptr<OutputFile> file = OutputFile::Create(path, &error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Write("new"), 0);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(ReadFile(path), "new");
}

// A symbolic link at the path makes Create fail with ELOOP, and the link's target keeps its bytes.
// A path with an embedded NUL fails with EINVAL.
TEST(OutputFile, RefusesLinksAndNulBytes) {
  TempDir dir;
  std::string target = dir.Write("target", "kept").string();
  std::string link = (dir.path() / "link").string();
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  int error = 0;
  EXPECT_FALSE(OutputFile::Create(link, &error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_FALSE(OutputFile::Create((dir.path() / "a").string() + std::string(1, '\0') + "b", &error));
  EXPECT_EQ(error, EINVAL);
}

}  // namespace
}  // namespace mivot::test
