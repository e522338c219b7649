/*
 * Tests PageLock, which lets one holder at a time hold a page path. Acquire and TryAcquire return
 * 0 on success or an errno value, and TryAcquire returns EWOULDBLOCK while another PageLock holds
 * the same page. Release, or the destruction of the holder, frees the page for the next caller.
 */
#include "platform/lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "support/cgi_run.h"

namespace mivot::platform {
namespace {

class PageLockTest : public testing::Test {
 protected:
  // Builds the path of a page inside the test's temporary directory, which is removed with the
  // fixture.
  std::string Page(const std::string& name) const { return (dir_.path() / name).string(); }
  test::TempDir dir_;
};

TEST_F(PageLockTest, SecondHolderWaitsUntilTheFirstReleases) {
  PageLock first, second;
  ASSERT_EQ(first.Acquire(Page("book.htm")), 0);
  EXPECT_EQ(second.TryAcquire(Page("book.htm")), EWOULDBLOCK);
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_EQ(second.TryAcquire(Page("book.htm")), 0);
  EXPECT_TRUE(second.Held());
}

// A save renames a new file over the page; the lock must still exclude.
TEST_F(PageLockTest, StillExcludesAfterThePageIsReplacedByASave) {
  PageLock holder, other;
  ASSERT_EQ(holder.Acquire(Page("book.htm")), 0);
  // WriteFileAtomic puts a new file in place of the locked page, and the other lock must still be
  // refused.
  ASSERT_EQ(WriteFileAtomic(Page("book.htm"), "new"), 0);
  EXPECT_EQ(other.TryAcquire(Page("book.htm")), EWOULDBLOCK);
}

TEST_F(PageLockTest, ReleasedWhenTheHolderGoesOutOfScope) {
  {
    PageLock scoped;
    ASSERT_EQ(scoped.Acquire(Page("a.htm")), 0);
  }
  PageLock next;
  EXPECT_EQ(next.TryAcquire(Page("a.htm")), 0);
}

TEST_F(PageLockTest, MissingDirectoryIsReported) {
  PageLock lock;
  EXPECT_EQ(lock.Acquire(Page("none/a.htm")), ENOENT);
  // The three-byte string has a NUL inside it. It is expected to fail with ENOENT and to leave the
  // lock unheld.
  EXPECT_EQ(lock.Acquire(std::string("a\0b", 3)), ENOENT);
  EXPECT_FALSE(lock.Held());
}

}  // namespace
}  // namespace mivot::platform
