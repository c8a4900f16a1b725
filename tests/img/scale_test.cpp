/*
 * Puts the Catmull-Rom and bilinear scalers through checks on flat colours, compositing over
 * white, equal-size copying, clipping, averaging and valid premultiplied output. Most tests loop
 * over kScalers and build their inputs with solid or Set. The last test measures accuracy instead:
 * exact filters slowly in doubles with the taps from exactTaps, and both scalers must stay within
 * one level of it in every channel.
 */
#include "img/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace {

using ScaleFn =
    std::function<void(img::RGBA&, img::Bounds, const img::RGBA&, img::Bounds, img::Compose)>;

// A std::function type keeps no default arguments, so calls through this table name the Compose
// mode, while the direct ScaleCatmullRom call in the gradient test can leave it out.
const std::pair<const char*, ScaleFn> kScalers[] = {
    {"catmull-rom", img::ScaleCatmullRom},
    {"bilinear", img::ScaleBilinear},
};

img::RGBA solid(int w, int h, img::Color c) {
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), c);
  return p;
}

TEST(Scale, ConstantPictureStaysConstant) {
  const img::Color colours[] = {{255, 255, 255, 255}, {0, 0, 0, 255}, {100, 50, 20, 128}};
  // From 97 x 61 these shrink both ways, enlarge both ways, widen while shortening, and squeeze
  // everything into one pixel. Weights that did not sum to one would shift the colour.
  const std::pair<int, int> sizes[] = {{7, 5}, {100, 100}, {333, 41}, {1, 1}};
  for (const auto& [name, fn] : kScalers) {
    for (img::Color c : colours) {
      img::RGBA src = solid(97, 61, c);
      for (auto [w, h] : sizes) {
        img::RGBA dst(w, h);
        fn(dst, dst.Rect(), src, src.Rect(), img::Compose::Replace);
        for (int y = 0; y < h; y++) {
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
    // The odd starting colour shows up if the scaler leaves a checked pixel unwritten or mixes the
    // old destination into it.
    img::RGBA dst = solid(23, 17, {1, 2, 3, 4});
    fn(dst, dst.Rect(), clear, clear.Rect(), img::Compose::OverWhite);
    EXPECT_EQ(dst.At(0, 0), (img::Color{255, 255, 255, 255})) << name;
    EXPECT_EQ(dst.At(22, 16), (img::Color{255, 255, 255, 255})) << name;
    // Black at alpha 128 lets 255 - 128 = 127 of the white through, and the result is opaque.
    fn(dst, dst.Rect(), half, half.Rect(), img::Compose::OverWhite);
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
    // Widths 7 and 55 shrink and enlarge the 20 columns; 20 keeps them while the 40 rows are
    // halved. Near the right edge a kernel can reach past column 19, so its taps must stop at the
    // source rectangle, not at the picture.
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
    // The 20 x 40 target hangs over the left and bottom edges, so only columns 0 to 9 and rows 5
    // to 19 are drawn. The checks take two opposite corners of that area and the pixels just right
    // of it and above it.
    fn(dst, {-10, 5, 10, 45}, src, src.Rect(), img::Compose::Replace);
    EXPECT_EQ(dst.At(0, 5), (img::Color{0, 0, 0, 255})) << name;
    EXPECT_EQ(dst.At(9, 19), (img::Color{0, 0, 0, 255})) << name;
    EXPECT_EQ(dst.At(10, 5), mark) << name;
    EXPECT_EQ(dst.At(0, 4), mark) << name;
    // Rectangles entirely outside, or empty, draw nothing.
    fn(dst, {50, 50, 60, 60}, src, src.Rect(), img::Compose::Replace);
    fn(dst, dst.Rect(), src, {40, 40, 50, 50}, img::Compose::Replace);
    fn(dst, dst.Rect(), src, {5, 5, 5, 9}, img::Compose::Replace);
    EXPECT_EQ(dst.At(15, 2), mark) << name;
  }
}

TEST(Scale, ShrinkingAveragesInsteadOfSkipping) {
  // A one-pixel checkerboard shrunk 4:1 turns an even grey; point sampling would give
  // black or white.
  img::RGBA src(200, 200);
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 200; x++) {
      uint8_t v = (x + y) % 2 ? 255 : 0;
      src.Set(x, y, {v, v, v, 255});
    }
  for (const auto& [name, fn] : kScalers) {
    img::RGBA dst(50, 50);
    fn(dst, dst.Rect(), src, src.Rect(), img::Compose::Replace);
    // At 4:1 the Catmull-Rom kernel reaches 2 * 4 = 8 source pixels each way. Destination column 2
    // is centred on 10 and has all its taps; column 1 is centred on 6 and is cut at the edge, so
    // two pixels are skipped on each side.
    for (int y = 2; y < 48; y++)
      for (int x = 2; x < 48; x++) ASSERT_NEAR(dst.At(x, y).r, 128, 3) << name;
  }
}

TEST(Scale, ResultStaysValidPremultiplied) {
  // Hard alpha edges make Catmull-Rom overshoot; colour must never exceed alpha.
  img::RGBA src(16, 16);
  // Colour equals alpha in every source pixel, so a channel that ends even one level above its
  // alpha fails.
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      src.Set(x, y, (x / 2 + y / 3) % 2 ? img::Color{255, 255, 255, 255} : img::Color{0, 0, 0, 0});
  for (const auto& [name, fn] : kScalers) {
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
  for (int x = 0; x < 8; x++) src.Set(x, 0, {uint8_t(x * 32), 0, 0, 255});
  img::RGBA dst(64, 3);
  // The source rises by 32 a column from 0 to 224. With the kernel cut at the ends and its weights
  // rescaled, the first pixel works out near -3.8 and clamps to 0, the last near 228; the end
  // bounds leave room for both.
  img::ScaleCatmullRom(dst, dst.Rect(), src, src.Rect());
  for (int x = 1; x < 64; x++) EXPECT_GE(dst.At(x, 1).r, dst.At(x - 1, 1).r) << x;
  EXPECT_LE(dst.At(0, 1).r, 4);
  EXPECT_GE(dst.At(63, 1).r, 220);
}

// exact resamples in doubles throughout, the kernels' definition: for every destination index a
// kernel centred on its place in the source, widened by the shrink factor, cut to the source
// rectangle (which lies inside the picture here) and scaled to sum to one.
struct Tap {
  // A column or row of the whole picture, not an offset into the source rectangle, so exact can
  // pass it straight to At.
  int i;
  double w;
};
std::vector<std::vector<Tap>> exactTaps(double (*k)(double), double support, int dLen, int s0,
                                        int sLen, int v0, int v1) {
  // When enlarging, fs stays 1 and the kernel keeps its own width. Going from 180 to 90 with
  // support 2, scale is 2 and sup is 4: index 10 is centred on 21 and takes taps 17 to 24.
  const double scale = double(sLen) / dLen, fs = std::max(scale, 1.0), sup = support * fs;
  std::vector<std::vector<Tap>> out(static_cast<size_t>(dLen));
  for (int o = 0; o < dLen; o++) {
    const double c = s0 + (o + 0.5) * scale;
    double sum = 0;
    for (int i = std::max(v0, int(std::ceil(c - sup - 0.5)));
         i <= std::min(v1 - 1, int(std::floor(c + sup - 0.5))); i++) {
      out[size_t(o)].push_back({i, k((i + 0.5 - c) / fs)});
      sum += out[size_t(o)].back().w;
    }
    // Taps cut off at an edge take their weight with them; without this division the border would
    // change brightness.
    for (Tap& t : out[size_t(o)]) t.w /= sum;
  }
  return out;
}

// The weight is 1 at distance 0, passes through 0 at 1 and is negative up to 2, for example
// -0.0625 at 1.5. Those negative weights let a result overshoot the source's range.
double catmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}
double triangle(double x) { return std::max(0.0, 1 - std::fabs(x)); }

img::RGBA exact(const img::RGBA& src, img::Bounds sr, int w, int h, double (*k)(double),
                double support, img::Compose mode) {
  auto tx = exactTaps(k, support, w, sr.x0, sr.W(), sr.x0, sr.x1);
  auto ty = exactTaps(k, support, h, sr.y0, sr.H(), sr.y0, sr.y1);
  img::RGBA out(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      double v[4] = {0, 0, 0, 0};
      for (const Tap& a : ty[size_t(y)]) {
        for (const Tap& b : tx[size_t(x)]) {
          img::Color c = src.At(b.i, a.i);
          const uint8_t ch[4] = {c.r, c.g, c.b, c.a};
          for (int j = 0; j < 4; j++) v[j] += a.w * b.w * ch[j];
        }
      }
      // Alpha is clamped first because it is the ceiling for the colours. That also keeps c + 255
      // - al within 255 over white, so the conversion to uint8_t cannot overflow.
      const double al = std::clamp(v[3], 0.0, 255.0);
      uint8_t px[4];
      for (int j = 0; j < 3; j++) {
        double c = std::clamp(v[j], 0.0, al);
        if (mode == img::Compose::OverWhite) c += 255 - al;
        px[j] = uint8_t(std::floor(c + 0.5));
      }
      px[3] = mode == img::Compose::OverWhite ? 255 : uint8_t(std::floor(al + 0.5));
      out.Set(x, y, {px[0], px[1], px[2], px[3]});
    }
  }
  return out;
}

// The fast filters' shortcuts (16-bit vertical sums, float horizontal ones) leave every pixel
// within one level of filtering exactly.
TEST(Scale, WithinOneLevelOfExactFiltering) {
  // The seed is fixed and the standard specifies mt19937 exactly, so every run filters the same
  // noise.
  std::mt19937 rng(7);
  // Photograph-like noise over a gradient, with hard black-and-white strokes, and some
  // transparency in the second picture.
  auto picture = [&](int w, int h, bool alpha) {
    img::RGBA p(w, h);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        const bool stroke = (x / 3 + y / 5) % 7 == 0;
        const uint8_t a = alpha ? uint8_t(rng() % 2 ? 255 : rng() % 256) : 255;
        auto ch = [&](int base) {
          int v = stroke ? 0 : std::clamp(base + int(rng() % 41) - 20, 0, 255);
          // The division rounds down, so the result never exceeds a: 200 at alpha 128 gives 100.
          return uint8_t(v * a / 255);  // premultiplied
        };
        p.Set(x, y, {ch(x * 255 / w), ch(y * 255 / h), ch(128), a});
      }
    }
    return p;
  };
  const img::RGBA opaque = picture(180, 270, false), clear = picture(90, 70, true);
  const struct {
    const char* name;
    const img::RGBA& src;
    img::Bounds sr;
    int w, h;
    img::Compose mode;
  } cases[] = {
      {"a page fitted, 0.8", opaque, opaque.Rect(), 144, 216, img::Compose::Replace},
      {"half", opaque, opaque.Rect(), 90, 135, img::Compose::Replace},
      {"a thumbnail, 0.15", opaque, opaque.Rect(), 27, 40, img::Compose::Replace},
      {"a crop enlarged", opaque, {30, 40, 90, 130}, 151, 223, img::Compose::Replace},
      {"wider only", opaque, opaque.Rect(), 301, 100, img::Compose::Replace},
      {"transparent, replaced", clear, clear.Rect(), 61, 113, img::Compose::Replace},
      {"transparent, over white", clear, clear.Rect(), 61, 47, img::Compose::OverWhite},
  };
  const struct {
    const char* name;
    void (*fn)(img::RGBA&, img::Bounds, const img::RGBA&, img::Bounds, img::Compose);
    double (*k)(double);
    // Must match where k falls to zero, since exactTaps takes no taps beyond it; a smaller value
    // would cut the kernel short.
    double support;
  } kernels[] = {{"catmull-rom", img::ScaleCatmullRom, catmullRom, 2},
                 {"bilinear", img::ScaleBilinear, triangle, 1}};
  for (const auto& kn : kernels) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kn.name) + ", " + c.name);
      img::RGBA got(c.w, c.h);
      kn.fn(got, got.Rect(), c.src, c.sr, c.mode);
      const img::RGBA want = exact(c.src, c.sr, c.w, c.h, kn.k, kn.support, c.mode);
      int worst = 0;
      for (int y = 0; y < c.h; y++) {
        for (int x = 0; x < c.w; x++) {
          img::Color a = got.At(x, y), b = want.At(x, y);
          worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                            std::abs(a.a - b.a)});
        }
      }
      EXPECT_LE(worst, 1);
    }
  }
}

}  // namespace
