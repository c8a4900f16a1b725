#include "ui/frame.h"

#include <algorithm>
#include <climits>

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

}  // namespace ui
