#include "img/picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The pool is shared by the whole process, so each case reads what it changes.
TEST(Pool, KeepsFramesByBytesAndNothingLarger) {
  // Pages of many sizes dying one after another (covers of huge books, a book read page by
  // page) leave no more than the pool's bytes behind.
  for (int i = 0; i < 40; i++) {
    img::RGBA p = img::RGBA::Uninit(1000 + 13 * i, 1400 + 7 * i);
  }
  EXPECT_LE(img::PooledBytes(), img::kPoolBytes);

  struct Case {
    const char* name;
    int w, h;
    bool kept;
  } cases[] = {
      {"a frame", 1620, 2160, true},
      {"a landscape frame", 2160, 1620, true},
      {"a buffer just under the pool's least", 511, 512, false},
      {"one row more than a frame", 1620, 2161, false},
      {"a huge page", 7000, 8500, false},
  };
  for (const Case& c : cases) {
    const size_t bytes = size_t(c.w) * size_t(c.h) * 4;
    { img::RGBA p = img::RGBA::Uninit(c.w, c.h); }
    const size_t after = img::PooledBytes();
    EXPECT_LE(after, img::kPoolBytes) << c.name;
    // A kept buffer is taken again by the next picture of its size.
    {
      img::RGBA again = img::RGBA::Uninit(c.w, c.h);
      if (c.kept) {
        EXPECT_EQ(img::PooledBytes(), after - bytes) << c.name;
      } else {
        EXPECT_EQ(img::PooledBytes(), after) << c.name;
      }
    }
  }
}

TEST(Pool, PicturesFromThePoolBehaveAsNew) {
  // A reused buffer holds the last picture's pixels; the zeroing constructor clears them.
  { img::RGBA(1620, 2160).Fill({0, 0, 1620, 2160}, {9, 9, 9, 9}); }
  img::RGBA p(1620, 2160);
  EXPECT_EQ(p.At(0, 0), (img::Color{0, 0, 0, 0}));
  EXPECT_EQ(p.At(1619, 2159), (img::Color{0, 0, 0, 0}));
}

}  // namespace
