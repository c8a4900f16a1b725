#include <gtest/gtest.h>

#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "fake.h"
#include "img/codec.h"

namespace app {
namespace {

TEST(Pictures, PathsAndTheDecodedCache) {
  FakeDisplay d;
  Config cfg;
  cfg.DataDir = freshDir("pictures");
  auto a = New(&d, cfg);
  EXPECT_EQ(a->imgPath("https://x.example/a.jpg"),
            cfg.DataDir + "/img/" + base::Sha1Hex("https://x.example/a.jpg") + ".jpg");

  // A missing or undecodable file gives nothing and is not cached.
  EXPECT_EQ(a->picture("https://x.example/none.jpg"), nullptr);
  ASSERT_TRUE(base::WriteFileAtomic(a->imgPath("https://x.example/bad.jpg"), "not a jpeg"));
  EXPECT_EQ(a->picture("https://x.example/bad.jpg"), nullptr);
  EXPECT_TRUE(a->imgs.empty());

  img::RGBA p(40, 30);
  p.Fill(p.Rect(), {10, 20, 30, 255});
  std::string jpeg = *img::EncodeJPEG(p, 85);
  std::vector<std::string> urls;
  for (int i = 0; i < 11; i++) {
    urls.push_back("https://x.example/" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(base::WriteFileAtomic(a->imgPath(urls.back()), jpeg));
  }
  ui::Picture first;
  for (int i = 0; i < 10; i++) {
    auto pic = a->picture(urls[size_t(i)]);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->W(), 40);
    if (i == 0) first = pic;
  }
  EXPECT_EQ(a->picture(urls[0]), first);  // served from the cache
  EXPECT_EQ(a->imgs.size(), 10u);
  // The eleventh empties the full cache and stays alone in it.
  ASSERT_NE(a->picture(urls[10]), nullptr);
  EXPECT_EQ(a->imgs.size(), 1u);
  EXPECT_EQ(a->imgs.count(urls[10]), 1u);
}

}  // namespace
}  // namespace app
