#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "article/article.h"
#include "base/files.h"

namespace article {
namespace {

std::string gunzip(const std::string& gz) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "";
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "";
}

// Real news pages: every one extracts, and most give a readable article.
TEST(RealPages, MostGiveAnArticle) {
  std::filesystem::path dir =
      PV_SOURCE_DIR "/../shared/realdata/articles/scrapinghub-benchmark/html";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real-world pages";
  int pages = 0, readable = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    auto gz = base::ReadFile(e.path().string());
    ASSERT_TRUE(gz) << e.path();
    std::string html = gunzip(*gz);
    ASSERT_FALSE(html.empty()) << e.path();
    auto blocks = Extract(html, "https://example.com/news/story.html");
    ASSERT_TRUE(blocks) << e.path() << ": " << blocks.error().msg;
    pages++;
    if (Chars(*blocks) >= 500) readable++;
    for (const Block& b : *blocks) {
      if (!b.Image.empty()) {
        EXPECT_TRUE(b.Image.starts_with("http://") || b.Image.starts_with("https://")) << b.Image;
      } else {
        EXPECT_FALSE(b.Text.empty()) << e.path();
      }
    }
  }
  ASSERT_GT(pages, 0);
  EXPECT_GE(readable * 10, pages * 9) << readable << " of " << pages;
}

}  // namespace
}  // namespace article
