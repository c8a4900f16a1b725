/*
 * Runs the extraction over a directory of stored gzip pages and skips when that directory is
 * absent. One test checks the blocks of each page and the share of pages with a readable amount of
 * text; the other extracts each page twice, keeping and dropping raw text, and compares the
 * results block by block.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "article/article.h"
#include "article/internal.h"
#include "base/files.h"
#include "base/gzip.h"

namespace article {
namespace {

// Real news pages: every one extracts, and most give a readable article.
TEST(RealPages, MostGiveAnArticle) {
  std::filesystem::path dir =
      PV_SOURCE_DIR "/../shared/realdata/articles/scrapinghub-benchmark/html";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real-world pages";
  int pages = 0, readable = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto gz = base::ReadFile(e.path().string());
    ASSERT_TRUE(gz) << e.path();
    // Output is limited to 64 MiB, and a page that fails to unpack becomes an empty string, which
    // the next check reports by path.
    std::string html = base::Gunzip(*gz, size_t(64) << 20).value_or("");
    ASSERT_FALSE(html.empty()) << e.path();
    auto blocks = Extract(html, "https://example.com/news/story.html");
    ASSERT_TRUE(blocks) << e.path() << ": " << blocks.error().msg;
    pages++;
    if (Chars(*blocks) >= 500) readable++;
    for (const Block& b : *blocks) {
      // A picture block may have no text, but a block without a picture must have some.
      if (!b.Image.empty()) {
        EXPECT_TRUE(b.Image.starts_with("http://") || b.Image.starts_with("https://")) << b.Image;
      } else {
        EXPECT_FALSE(b.Text.empty()) << e.path();
      }
    }
  }
  // An empty directory has to fail here, as the ratio below would hold for 0 of 0.
  ASSERT_GT(pages, 0);
  // Nine in ten, in whole numbers: of 50 pages, 45 readable pass (450 against 450) and 44 fail.
  EXPECT_GE(readable * 10, pages * 9) << readable << " of " << pages;
}

// The raw text that Extract drops before parsing (scripts, styles, frames' fallbacks) never gave
// any of a real page's text or pictures.
TEST(RealPages, DroppingRawTextChangesNoBlock) {
  std::filesystem::path dir =
      PV_SOURCE_DIR "/../shared/realdata/articles/scrapinghub-benchmark/html";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real-world pages";
  int pages = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto gz = base::ReadFile(e.path().string());
    ASSERT_TRUE(gz) << e.path();
    std::string html = base::Gunzip(*gz, size_t(64) << 20).value_or("");
    auto kept = extractPage(html, "https://example.com/news/story.html", base::RawText::Keep);
    auto dropped = extractPage(html, "https://example.com/news/story.html", base::RawText::Drop);
    ASSERT_TRUE(kept && dropped) << e.path();
    // Stops the test on unequal counts, since the loop indexes both lists by the size of the
    // first.
    ASSERT_EQ(kept->size(), dropped->size()) << e.path();
    for (size_t i = 0; i < kept->size(); i++) {
      const Block &a = (*kept)[i], &b = (*dropped)[i];
      EXPECT_TRUE(a.Heading == b.Heading && a.Image == b.Image && a.Text == b.Text)
          << e.path() << " block " << i << ": " << a.Text << " | " << b.Text;
    }
    pages++;
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace article
