/*
 * Checks the two scalers by properties that must hold for any correct filter, rather than against
 * stored pictures. Most tests loop over kScalers, build a small source whose right answer is known
 * in advance, scale it into a destination rectangle and look at single pixels. Between them they
 * cover exact colours, compositing over white, the limits of the source and destination
 * rectangles, averaging when shrinking and valid premultiplied output. Rectangles are given as
 * left, top, right, bottom, with right and bottom exclusive.
 */
#include "img/scale.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ScaleFn =
    std::function<void(img::RGBA&, img::Bounds, const img::RGBA&, img::Bounds, img::Compose)>;

// A scaler added here goes through every test that loops over the table. Calls through ScaleFn
// must pass all five arguments, as std::function doesn't carry over a default for the last one.
const std::pair<const char*, ScaleFn> kScalers[] = {
    {"catmull-rom", img::ScaleCatmullRom},
    {"bilinear", img::ScaleBilinear},
};

img::RGBA solid(int w, int h, img::Color c) {
  // Uninit leaves the pixels unset, which is fine only because Fill then covers the whole
  // rectangle.
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), c);
  return p;
}

TEST(Scale, ConstantPictureStaysConstant) {
  const img::Color colours[] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {100, 50, 20, 128}};
  // From 97 × 61 these shrink, enlarge and, with 333 × 41, do one in each direction; 1 × 1 merges
  // the whole picture into one pixel.
  const std::pair<int, int> sizes[] = {{7, 5}, {100, 100}, {333, 41}, {1, 1}};
  for (const auto& [name, fn] : kScalers) {
    for (img::Color c : colours) {
      img::RGBA src = solid(97, 61, c);
      for (auto [w, h] : sizes) {
        img::RGBA dst(w, h);
        fn(dst, dst.Rect(), src, src.Rect(), img::Compose::Replace);
        for (int y = 0; y < h; y++) {
          // Equality is exact: filter weights that summed to slightly less than one would turn 255
          // into 254 and fail.
          for (int x = 0; x < w; x++) ASSERT_EQ(dst.At(x, y), c) << name << " " << w << "x" << h;
        }
      }
    }
  }
}

TEST(Scale, OverWhite) {
  img::RGBA clear(10, 10);  // transparent black
  img::RGBA half = solid(10, 10, {0, 0, 0, 128});
  for (const auto& [name, fn] : kScalers) {
    // The odd starting colour would show if the result were blended with the old destination
    // instead of white.
    img::RGBA dst = solid(23, 17, {1, 2, 3, 4});
    fn(dst, dst.Rect(), clear, clear.Rect(), img::Compose::OverWhite);
    EXPECT_EQ(dst.At(0, 0), (img::Color{255, 255, 255, 255})) << name;
    EXPECT_EQ(dst.At(22, 16), (img::Color{255, 255, 255, 255})) << name;
    fn(dst, dst.Rect(), half, half.Rect(), img::Compose::OverWhite);
    // Black at alpha 128 lets 255 - 128 = 127 of the white through, and the result is opaque.
    EXPECT_EQ(dst.At(11, 8), (img::Color{127, 127, 127, 255})) << name;
    // Same size takes the copying path; it must composite too.
    img::RGBA same(10, 10);
    fn(same, same.Rect(), clear, clear.Rect(), img::Compose::OverWhite);
    EXPECT_EQ(same.At(5, 5), (img::Color{255, 255, 255, 255})) << name;
  }
}

TEST(Scale, SameSizeCopiesExactly) {
  img::RGBA src(13, 9);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 13; x++) src.Set(x, y, {uint8_t(x * 19), uint8_t(y * 28), 7, 255});
  for (const auto& [name, fn] : kScalers) {
    img::RGBA dst(13, 9);
    fn(dst, dst.Rect(), src, src.Rect(), img::Compose::Replace);
    for (int y = 0; y < 9; y++)
      for (int x = 0; x < 13; x++) ASSERT_EQ(dst.At(x, y), src.At(x, y)) << name;
  }
}

TEST(Scale, ReadsOnlyTheSourceRectangle) {
  // Left half black, right half white: scaling the left half never picks up white.
  img::RGBA src = solid(40, 40, {255, 255, 255, 255});
  src.Fill({0, 0, 20, 40}, {0, 0, 0, 255});
  for (const auto& [name, fn] : kScalers) {
    // The widths shrink, keep and enlarge the 20 source columns. Near column 19 a filter reaches
    // past the edge, and must not take in the white from column 20.
    for (int w : {7, 20, 55}) {
      img::RGBA dst(w, w);
      fn(dst, dst.Rect(), src, {0, 0, 20, 40}, img::Compose::Replace);
      for (int y = 0; y < w; y++)
        for (int x = 0; x < w; x++)
          ASSERT_EQ(dst.At(x, y), (img::Color{0, 0, 0, 255})) << name << " " << w;
    }
  }
}

TEST(Scale, DestinationIsClippedAndTheRestLeftAlone) {
  img::RGBA src = solid(30, 30, {0, 0, 0, 255});
  const img::Color mark{9, 9, 9, 255};
  for (const auto& [name, fn] : kScalers) {
    img::RGBA dst = solid(20, 20, mark);
    // The target is 20 × 40 and hangs over the left and bottom edges, so only columns 0 to 9 and
    // rows 5 to 19 are drawn. The checks take pixels just inside and just outside that area.
    fn(dst, {-10, 5, 10, 45}, src, src.Rect(), img::Compose::Replace);
    EXPECT_EQ(dst.At(0, 5), (img::Color{0, 0, 0, 255})) << name;
    EXPECT_EQ(dst.At(9, 19), (img::Color{0, 0, 0, 255})) << name;
    EXPECT_EQ(dst.At(10, 5), mark) << name;
    EXPECT_EQ(dst.At(0, 4), mark) << name;
    // Rectangles entirely outside, or empty, draw nothing.
    fn(dst, {50, 50, 60, 60}, src, src.Rect(), img::Compose::Replace);
    fn(dst, dst.Rect(), src, {40, 40, 50, 50}, img::Compose::Replace);
    fn(dst, dst.Rect(), src, {5, 5, 5, 9}, img::Compose::Replace);
    // This pixel lies outside the first drawing, so it would have turned black if one of the calls
    // with a bad source rectangle had drawn over the full destination.
    EXPECT_EQ(dst.At(15, 2), mark) << name;
  }
}

TEST(Scale, ShrinkingAveragesInsteadOfSkipping) {
  // A one-pixel checkerboard shrunk 4:1 turns an even grey; point sampling would give
  // black or white.
  img::RGBA src(200, 200);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 200; x++) {
      // Each 4 × 4 block holds eight black and eight white pixels, a mean of 127.5.
      uint8_t v = (x + y) % 2 ? 255 : 0;
      src.Set(x, y, {v, v, v, 255});
    }
  for (const auto& [name, fn] : kScalers) {
    img::RGBA dst(50, 50);
    fn(dst, dst.Rect(), src, src.Rect(), img::Compose::Replace);
    // The outer two pixels are skipped, because there the filter is cut off by the picture's edge.
    for (int y = 2; y < 48; y++)
      for (int x = 2; x < 48; x++) ASSERT_NEAR(dst.At(x, y).r, 128, 3) << name;
  }
}

TEST(Scale, ResultStaysValidPremultiplied) {
  // Hard alpha edges make Catmull-Rom overshoot; colour must never exceed alpha.
  img::RGBA src(16, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      src.Set(x, y, (x / 2 + y / 3) % 2 ? img::Color{255, 255, 255, 255} : img::Color{0, 0, 0, 0});
  for (const auto& [name, fn] : kScalers) {
    // Size 5 shrinks the pattern; 37 and 101 enlarge it, so many samples fall between opaque and
    // clear pixels.
    for (int w : {5, 37, 101}) {
      img::RGBA dst(w, w);
      fn(dst, dst.Rect(), src, src.Rect(), img::Compose::Replace);
      for (int y = 0; y < w; y++)
        for (int x = 0; x < w; x++) {
          img::Color c = dst.At(x, y);
          ASSERT_LE(c.r, c.a) << name;
          ASSERT_LE(c.g, c.a) << name;
          ASSERT_LE(c.b, c.a) << name;
        }
    }
  }
}

TEST(Scale, EnlargingKeepsAGradientMonotone) {
  img::RGBA src(8, 1);
  // The ramp runs from 0 to 7 * 32 = 224, which is why the last check expects at least 220 and not
  // 255.
  for (int x = 0; x < 8; x++) src.Set(x, 0, {uint8_t(x * 32), 0, 0, 255});
  img::RGBA dst(64, 3);
  img::ScaleCatmullRom(dst, dst.Rect(), src, src.Rect());
  // Equal neighbours are allowed, as each source pixel spreads over eight; only a step backwards,
  // the mark of ringing, fails.
  for (int x = 1; x < 64; x++) EXPECT_GE(dst.At(x, 1).r, dst.At(x - 1, 1).r) << x;
  EXPECT_LE(dst.At(0, 1).r, 4);
  EXPECT_GE(dst.At(63, 1).r, 220);
}

}  // namespace
