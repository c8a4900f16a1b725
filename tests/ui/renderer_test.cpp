#include "ui/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  int64_t minW = -1, minH = -1;  // the size the last call asked for
  Loader loader() {
    return [this](const std::string& url, int64_t w, int64_t h) -> Picture {
      calls++;
      minW = w, minH = h;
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
  // The source is needed no larger than the thumbnail.
  EXPECT_EQ(c.minW, 270);
  EXPECT_EQ(c.minH, 180);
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
  EXPECT_EQ(c.minW, 88);
  EXPECT_EQ(c.minH, 128);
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
  r.Load = [&](const std::string&, int64_t, int64_t) -> Picture { return dot; };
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
  EXPECT_EQ(r.thumbs.size(), 0u);
  // A failure is not remembered: the next frame asks again.
  EXPECT_FALSE(r.thumb("missing"));
  EXPECT_EQ(c.calls, 3);
}

TEST(Thumb, CacheLetsTheLeastRecentlyUsedGo) {
  Renderer r;
  Counting c;
  r.Load = c.loader();
  const int64_t each = 270 * 180 * 4;
  const int fit = int(kThumbBudget / each);
  std::vector<Picture> handed;
  for (int i = 0; i < fit; i++) {
    handed.push_back(r.thumb("u" + std::to_string(i)));
    ASSERT_TRUE(handed.back());
  }
  EXPECT_EQ(r.thumbs.size(), size_t(fit));
  EXPECT_EQ(r.thumbs.used, fit * each);
  const Picture first = r.thumb("u0");  // served from the cache, and now the most recent
  EXPECT_EQ(c.calls, fit);

  // One more than fits pushes out only the least recently used, u1.
  ASSERT_TRUE(r.thumb("new"));
  EXPECT_EQ(r.thumbs.size(), size_t(fit));
  EXPECT_LE(r.thumbs.used, kThumbBudget);
  EXPECT_FALSE(r.thumbs.has("u1"));
  EXPECT_EQ(r.thumb("u0").get(), first.get());
  EXPECT_TRUE(r.thumbs.has("u2"));
  EXPECT_EQ(c.calls, fit + 1);
  EXPECT_EQ(handed[1]->W(), 270);  // pictures handed out stay valid after they leave
  const Picture again = r.thumb("u1");
  EXPECT_EQ(c.calls, fit + 2);
  EXPECT_NE(again.get(), handed[1].get());
}

TEST(Thumb, BudgetHoldsTheWholeBrief) {
  const int64_t each = 270 * 180 * 4;
  const int64_t covers = kThumbBudget - 25 * each;  // what the default brief leaves to covers
  const struct {
    int64_t stories, budget;
  } cases[] = {
      {-3, kThumbBudget},        {0, kThumbBudget},          {25, kThumbBudget},
      {26, kThumbBudget + each}, {100, 100 * each + covers}, {1'000'000, kMaxThumbBudget},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thumbBudget(c.stories), c.budget) << c.stories << " stories";
    EXPECT_LE(thumbBudget(c.stories), kMaxThumbBudget);
  }
  // A brief of 100 fills the cache without letting any of its thumbnails go.
  Renderer r;
  r.thumbs.budget = thumbBudget(100);
  Counting c;
  r.Load = c.loader();
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 100; i++) ASSERT_TRUE(r.thumb("u" + std::to_string(i)));
  }
  EXPECT_EQ(c.calls, 100);
  EXPECT_EQ(r.thumbs.used, 100 * each);
}

TEST(PictureCache, BudgetAndReplacement) {
  PictureCache pc{1000};
  auto pic = [](int w) { return std::make_shared<img::RGBA>(w, 1); };  // 4·w bytes
  pc.put("a", pic(100));
  pc.put("b", pic(100));
  EXPECT_EQ(pc.used, 800);
  pc.put("a", pic(50));  // replacing a key counts only the new picture
  EXPECT_EQ(pc.used, 600);
  EXPECT_EQ(pc.get("a")->W(), 50);
  pc.put("c", pic(150));  // 1200 bytes: b, the least recently used, goes
  EXPECT_FALSE(pc.has("b"));
  EXPECT_EQ(pc.used, 800);
  pc.put("huge", pic(300));  // larger than the whole budget: not kept, and nothing pushed out
  EXPECT_FALSE(pc.has("huge"));
  EXPECT_EQ(pc.used, 800);
  pc.put("c", nullptr);  // nothing under a key forgets what was there
  EXPECT_FALSE(pc.has("c"));
  EXPECT_EQ(pc.used, 200);
}

}  // namespace
}  // namespace ui
