#include "ui/renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

// A 1000 × 1000 picture whose red channel follows x and green follows y, so the crop taken can
// be read back off the scaled result.
Picture gradient() {
  auto p = std::make_shared<img::RGBA>(1000, 1000);
  for (int y = 0; y < 1000; y++) {
    for (int x = 0; x < 1000; x++) p->Set(x, y, {uint8_t(x / 4), uint8_t(y / 4), 0, 255});
  }
  return p;
}

struct Counting {
  Picture pic = gradient();
  int calls = 0;
  Loader loader() {
    return [this](const std::string& url) -> Picture {
      calls++;
      return url.rfind("missing", 0) == 0 ? nullptr : pic;
    };
  }
};

TEST(Thumb, CropsAThirdFromTheTop) {
  Renderer r;
  Counting c;
  r.Load = c.loader();
  const Picture t = r.thumb("a");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->W(), 270);
  ASSERT_EQ(t->H(), 180);
  // Crop 1000 × 666 from y = 111: the first row samples y ≈ 113, the last y ≈ 775.
  EXPECT_NEAR(t->At(135, 0).g, 113 / 4, 2);
  EXPECT_NEAR(t->At(135, 179).g, 775 / 4, 2);
  EXPECT_NEAR(t->At(0, 90).r, 0, 2);
  EXPECT_NEAR(t->At(269, 90).r, 249, 2);
  EXPECT_EQ(t->At(100, 100).a, 255);
}

TEST(Cover, CropsTheCentre) {
  Renderer r;
  Counting c;
  r.Load = c.loader();
  const Picture t = r.cover("a");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->W(), 88);
  ASSERT_EQ(t->H(), 128);
  // Crop 687 × 1000 from x = 156: columns from about 160 to 839, all rows.
  EXPECT_NEAR(t->At(0, 64).r, 160 / 4, 2);
  EXPECT_NEAR(t->At(87, 64).r, 839 / 4, 2);
  EXPECT_NEAR(t->At(44, 0).g, 1, 2);
  EXPECT_NEAR(t->At(44, 127).g, 249, 2);
  // Thumbnail and cover of one URL are kept apart.
  EXPECT_NE(r.thumb("a").get(), t.get());
  EXPECT_EQ(r.cover("a").get(), t.get());
}

TEST(Thumb, TinyPicture) {
  Renderer r;
  auto dot = std::make_shared<img::RGBA>(1, 1);
  dot->Set(0, 0, accent);
  r.Load = [&](const std::string&) -> Picture { return dot; };
  const Picture t = r.thumb("dot");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->At(135, 90), accent);
}

TEST(Thumb, NothingToLoad) {
  Renderer r;
  EXPECT_FALSE(r.thumb("a"));  // no loader
  EXPECT_FALSE(r.load("a"));
  Counting c;
  r.Load = c.loader();
  EXPECT_FALSE(r.thumb(""));
  EXPECT_EQ(c.calls, 0);
  EXPECT_FALSE(r.thumb("missing"));
  EXPECT_FALSE(r.cover("missing"));
  EXPECT_FALSE(r.thumbs.has_value());
  // A failure is not remembered: the next frame asks again.
  EXPECT_FALSE(r.thumb("missing"));
  EXPECT_EQ(c.calls, 3);
}

TEST(Thumb, CacheIsDroppedWholePastSixtyOne) {
  Renderer r;
  Counting c;
  r.Load = c.loader();
  for (int i = 0; i < 61; i++) ASSERT_TRUE(r.thumb("u" + std::to_string(i)));
  EXPECT_EQ(r.thumbs->size(), 61u);
  EXPECT_EQ(c.calls, 61);
  const Picture first = r.thumb("u0");
  EXPECT_EQ(c.calls, 61);  // served from the cache

  ASSERT_TRUE(r.thumb("u61"));
  EXPECT_EQ(r.thumbs->size(), 1u);
  EXPECT_EQ(c.calls, 62);
  const Picture again = r.thumb("u0");
  EXPECT_EQ(c.calls, 63);
  EXPECT_NE(again.get(), first.get());
  EXPECT_TRUE(first);  // pictures handed out stay valid after the cache is dropped
}

}  // namespace
}  // namespace ui
