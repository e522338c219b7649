// Pages under load: concurrent guestbook posts lose no entry, and a request
// killed while it saves leaves the old or the new page, whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/cgi_run.h"
#include "support/cgi_spawn.h"
#include "support/form_query.h"

namespace mivot::test {
namespace {

namespace fs = std::filesystem;

std::string GuestbookBody(const std::string& n) {
  return FormQuery({{"command", "GUESTBOOK"}, {"IO-Path", "gb/"}, {"I-File", "book.htm"}, {"n", n}});
}

size_t CountOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(PageConcurrencyTest, FiftyConcurrentGuestbookPostsGiveFiftyEntries) {
  constexpr int kPosts = 50;
  SiteFixture site;
  site.Write("www/gb/gb.add", "<p>entry <!n>.</p>\r\n");
  site.Write("www/gb/book.htm", "<html>\r\n<!insert>\r\n</html>\r\n");
  std::vector<CgiResult> results(kPosts);
  std::vector<std::thread> posts;
  for (int i = 0; i < kPosts; ++i) {
    posts.emplace_back([&, i] {
      std::string body = GuestbookBody(std::to_string(i));
      results[i] = RunMivot(site.path(), PostRequest(body.size()), body);
    });
  }
  for (std::thread& post : posts) post.join();

  for (const CgiResult& result : results) {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, std::string(kHeader) + "Success.htm:Guestbook entry added!\r\n");
  }
  std::string book = site.Read("www/gb/book.htm");
  EXPECT_EQ(CountOf(book, "<p>entry "), static_cast<size_t>(kPosts));
  for (int i = 0; i < kPosts; ++i)
    EXPECT_EQ(CountOf(book, "<p>entry " + std::to_string(i) + ".</p>"), 1u) << i;
  EXPECT_TRUE(book.starts_with("<html>\r\n<!insert>\r<p>entry ")) << book.substr(0, 100);
  // Every save adds one empty line at the end: fifty saves, each on the page
  // that the one before left.
  std::string tail = "</html>\r\n";
  for (int i = 0; i < kPosts; ++i) tail += "\r\n";
  EXPECT_EQ(book.substr(book.find("</html>")), tail);
}

// A temporary file beside the page means the save is under way.
bool SaveInProgress(const fs::path& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("book.htm.")) return true;
  }
  return false;
}

TEST(PageConcurrencyTest, KilledDuringSaveLeavesTheOldOrTheNewPageWhole) {
  // A page large enough that writing it takes a while.
  std::string old_page = "<html>\r\n<!insert>\r\n";
  std::string line(100, 'x');
  while (old_page.size() < (8u << 20)) old_page += line + "\r\n";
  old_page += "</html>\r\n";
  const std::string body = GuestbookBody("killed");

  // The page a completed request writes, from an identical site.
  SiteFixture reference;
  reference.Write("www/gb/gb.add", "<p>entry <!n>.</p>\r\n");
  reference.Write("www/gb/book.htm", old_page);
  ASSERT_EQ(RunMivot(reference.path(), PostRequest(body.size()), body).exit_code, 0);
  const std::string new_page = reference.Read("www/gb/book.htm");
  ASSERT_NE(new_page, old_page);

  SiteFixture site;
  site.Write("www/gb/gb.add", "<p>entry <!n>.</p>\r\n");
  const fs::path dir = site.www() / "gb";
  int killed_while_saving = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    site.Write("www/gb/book.htm", old_page);
    RunningMivot request(site.path(), PostRequest(body.size()), body);
    // Bounded wait for the save to begin; the request may also finish first.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool saving = false;
    while (!(saving = SaveInProgress(dir)) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    request.Kill();
    int status = request.Wait();
    if (saving && status == 128 + 9) ++killed_while_saving;

    std::string page = site.Read("www/gb/book.htm");
    EXPECT_TRUE(page == old_page || page == new_page)
        << "attempt " << attempt << ": torn page of " << page.size() << " bytes";
    for (const auto& entry : fs::directory_iterator(dir))  // what the killed save left behind
      if (entry.path().filename().string().starts_with("book.htm.")) fs::remove(entry.path());
  }
  EXPECT_GT(killed_while_saving, 0) << "no kill landed during a save";

  // The killed requests held the page lock; it died with them.
  site.Write("www/gb/book.htm", old_page);
  CgiResult after = RunMivot(site.path(), PostRequest(body.size()), body);
  EXPECT_EQ(after.out, std::string(kHeader) + "Success.htm:Guestbook entry added!\r\n");
  EXPECT_EQ(site.Read("www/gb/book.htm"), new_page);
}

}  // namespace
}  // namespace mivot::test
