#include "ui/frame.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "img/scale.h"
#include "ui/paste.h"

namespace ui {
namespace {

struct Size {
  int64_t w, h;
};

img::Bounds clip(const img::RGBA& p, img::Bounds r) {
  return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, p.W()), std::min(r.y1, p.H())};
}

int dim(int64_t v) { return int(std::clamp<int64_t>(v, 0, INT_MAX)); }

// fitSize is the fitted size of a non-empty sw × sh source in a w × h box.
Size fitSize(int64_t sw, int64_t sh, int64_t w, int64_t h) {
  int64_t fw = w, fh = sh * w / sw;
  if (fh > h) {
    fw = sw * h / sh;
    fh = h;
  }
  return {std::max<int64_t>(fw, 1), std::max<int64_t>(fh, 1)};
}

// place draws src of p scaled to its fitted size fs with its top-left corner at (x, y), replacing
// what is beneath; an empty source draws one white pixel, which changes nothing on white.
void place(img::RGBA& frame, const img::RGBA& p, img::Bounds src, int64_t x, int64_t y, Size fs) {
  src = clip(p, src);
  if (src.Empty()) return;
  img::Bounds dr{int(x), int(y), int(x + fs.w), int(y + fs.h)};
  img::ScaleCatmullRom(frame, dr, p, src);
}

Size fittedSize(const img::RGBA& p, img::Bounds src, int64_t w, int64_t h) {
  src = clip(p, src);
  if (src.Empty()) return {1, 1};
  return fitSize(src.W(), src.H(), w, h);
}

}  // namespace

img::RGBA Fit(const img::RGBA& p, img::Bounds src, int64_t w, int64_t h) {
  src = clip(p, src);
  if (src.Empty()) return blankFrame(1, 1);
  Size fs = fitSize(src.W(), src.H(), w, h);
  img::RGBA out = img::RGBA::Uninit(dim(fs.w), dim(fs.h));
  img::ScaleCatmullRom(out, out.Rect(), p, src);
  return out;
}

img::RGBA PageFrame(const img::RGBA& p, img::Bounds src, int64_t w, int64_t h) {
  img::RGBA frame = blankFrame(dim(w), dim(h));
  Size fs = fittedSize(p, src, w, h);
  place(frame, p, src, (w - fs.w) / 2, (h - fs.h) / 2, fs);
  return frame;
}

img::RGBA PageSpread(const img::RGBA& first, const img::RGBA& second, img::Bounds firstSrc,
                     img::Bounds secondSrc, bool ltr, int64_t w, int64_t h) {
  img::RGBA frame = blankFrame(dim(w), dim(h));
  const int64_t half = (w - 8) / 2;
  const img::RGBA& left = ltr ? first : second;
  const img::RGBA& right = ltr ? second : first;
  const img::Bounds leftSrc = ltr ? firstSrc : secondSrc;
  const img::Bounds rightSrc = ltr ? secondSrc : firstSrc;
  const int64_t c = w / 2;
  Size ls = fittedSize(left, leftSrc, half, h);
  Size rs = fittedSize(right, rightSrc, half, h);
  place(frame, left, leftSrc, c - 4 - ls.w, (h - ls.h) / 2, ls);
  place(frame, right, rightSrc, c + 4, (h - rs.h) / 2, rs);
  return frame;
}

img::Bounds TrimBlank(const img::RGBA& p) {
  const img::Bounds b = p.Rect();
  // Near-white in all three channels; transparent and grey pixels are content.
  auto blank = [&](int y) {
    const uint8_t* row = p.Row(y);
    for (int x = b.x0; x < b.x1; x += 3) {
      const uint8_t* px = row + size_t(x) * 4;
      if (px[0] < 240 || px[1] < 240 || px[2] < 240) return false;
    }
    return true;
  };
  int top = b.y0;
  while (top < b.y1 && blank(top)) top++;
  int bottom = b.y1;
  while (bottom > top && blank(bottom - 1)) bottom--;
  if (bottom - top < 20) return b;
  const int m = (b.y1 - b.y0) / 40;
  return {b.x0, std::max(b.y0, top - m), b.x1, std::min(b.y1, bottom + m)};
}

namespace {

using Ink = bool (*)(const uint8_t* px);
bool whitePx(const uint8_t* px) { return px[0] >= 240 && px[1] >= 240 && px[2] >= 240; }
bool blackPx(const uint8_t* px) { return px[0] <= 15 && px[1] <= 15 && px[2] <= 15; }

// A margin line may carry dust: it stays blank while at most one sample in 256 differs (a
// sample or two on a page's width), so that a thin line of content still counts.
bool mostly(int64_t off, int64_t n) { return off * 256 <= n; }

// lineColour is the margin colour of a line sampled n times by at(k), or null when it is
// neither white nor black.
template <class At>
Ink lineColour(int64_t n, At at) {
  for (Ink ink : {whitePx, blackPx}) {
    int64_t off = 0;
    for (int64_t k = 0; k < n; k++) off += !ink(at(k));
    if (mostly(off, n)) return ink;
  }
  return nullptr;
}

}  // namespace

img::Bounds TrimMargins(const img::RGBA& p) {
  const img::Bounds b = p.Rect();
  constexpr int kMinContent = 20;
  if (b.W() < kMinContent || b.H() < kMinContent) return b;
  auto px = [&](int x, int y) { return p.Row(y) + size_t(x) * 4; };
  // Rows are sampled at every third pixel, as TrimBlank does.
  const int64_t rowSamples = (b.W() + 2) / 3;
  auto blankRow = [&](int y, Ink ink) {
    const uint8_t* row = p.Row(y);
    int64_t off = 0;
    for (int x = b.x0; x < b.x1; x += 3) off += !ink(row + size_t(x) * 4);
    return mostly(off, rowSamples);
  };
  int top = b.y0, bottom = b.y1;
  if (Ink ink = lineColour(rowSamples, [&](int64_t k) { return px(b.x0 + int(k) * 3, b.y0); })) {
    while (top < b.y1 && blankRow(top, ink)) top++;
  }
  if (Ink ink =
          lineColour(rowSamples, [&](int64_t k) { return px(b.x0 + int(k) * 3, b.y1 - 1); })) {
    while (bottom > top && blankRow(bottom - 1, ink)) bottom--;
  }
  if (bottom - top < kMinContent) return b;

  // Columns: every third content row is read from each side up to its first pixel of content,
  // which reads the rows in memory order and only as far as the margins go. The edge is where
  // all but one row in 64 have their content; the rest may be dust.
  const int64_t rows = (bottom - top + 2) / 3;
  const int mid = b.x0 + b.W() / 2;
  std::vector<int> firsts;
  firsts.reserve(size_t(rows));
  int left = b.x0, right = b.x1;
  if (Ink ink = lineColour(rows, [&](int64_t k) { return px(b.x0, top + int(k) * 3); })) {
    for (int y = top; y < bottom; y += 3) {
      int x = b.x0;
      while (x < mid && ink(px(x, y))) x++;
      firsts.push_back(x);
    }
    auto at = firsts.begin() + ptrdiff_t(firsts.size() / 64);
    std::nth_element(firsts.begin(), at, firsts.end());
    left = *at;
  }
  firsts.clear();
  if (Ink ink = lineColour(rows, [&](int64_t k) { return px(b.x1 - 1, top + int(k) * 3); })) {
    for (int y = top; y < bottom; y += 3) {
      int x = b.x1;
      while (x > mid && ink(px(x - 1, y))) x--;
      firsts.push_back(x);
    }
    auto at = firsts.end() - 1 - ptrdiff_t(firsts.size() / 64);
    std::nth_element(firsts.begin(), at, firsts.end());
    right = *at;
  }
  if (right - left < kMinContent) left = b.x0, right = b.x1;
  const int mx = b.W() / 100, my = b.H() / 100;
  return {std::max(b.x0, left - mx), std::max(b.y0, top - my), std::min(b.x1, right + mx),
          std::min(b.y1, bottom + my)};
}

std::pair<img::Bounds, img::Bounds> SharedCrop(const img::RGBA& a, img::Bounds ta,
                                               const img::RGBA& b, img::Bounds tb) {
  // Fractions of each picture, since the two may be decoded at different sizes.
  auto frac = [](int v, int lo, int size) { return size > 0 ? double(v - lo) / size : 0.0; };
  const img::Bounds ra = a.Rect(), rb = b.Rect();
  ta = clip(a, ta);
  tb = clip(b, tb);
  double x0 = std::min(frac(ta.x0, ra.x0, ra.W()), frac(tb.x0, rb.x0, rb.W()));
  double x1 = std::max(frac(ta.x1, ra.x0, ra.W()), frac(tb.x1, rb.x0, rb.W()));
  const double y0 = std::min(frac(ta.y0, ra.y0, ra.H()), frac(tb.y0, rb.y0, rb.H()));
  const double y1 = std::max(frac(ta.y1, ra.y0, ra.H()), frac(tb.y1, rb.y0, rb.H()));
  // The narrower side margin on both sides keeps the content and centres the line between.
  const double side = std::max(0.0, std::min(x0, 1 - x1));
  x0 = side;
  x1 = 1 - side;
  auto box = [&](const img::Bounds& r) {
    auto at = [](int lo, int size, double f, bool up) {
      double v = f * size;
      return lo + int(up ? std::ceil(v - 1e-9) : std::floor(v + 1e-9));
    };
    return img::Bounds{at(r.x0, r.W(), x0, false), at(r.y0, r.H(), y0, false),
                       at(r.x0, r.W(), x1, true), at(r.y0, r.H(), y1, true)};
  };
  return {box(ra), box(rb)};
}

}  // namespace ui
