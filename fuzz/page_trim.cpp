// Trimming the margins of a page whose pixels come from anywhere: the box always lies inside the
// page and is never empty, and two pages cut alike get boxes inside each of them.
#include <cstdint>
#include <cstring>

#include "ui/frame.h"

namespace {

bool inside(const img::Bounds& b, const img::RGBA& p) {
  return b.x0 >= 0 && b.y0 >= 0 && b.x1 <= p.W() && b.y1 <= p.H() && b.x0 < b.x1 && b.y0 < b.y1;
}

// picture makes a w × h page from the bytes, repeated; the first two bytes give its size.
img::RGBA picture(const uint8_t*& data, size_t& size) {
  int w = 1, h = 1;
  if (size >= 2) {
    w = 1 + data[0] % 96;
    h = 1 + data[1] % 96;
    data += 2;
    size -= 2;
  }
  img::RGBA p = img::RGBA::Uninit(w, h);
  size_t k = 0;
  for (int y = 0; y < h; y++) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < w * 4; x++) row[x] = size ? data[k++ % size] : 255;
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t half = size / 2;
  const uint8_t* d1 = data;
  size_t s1 = half;
  const uint8_t* d2 = data + half;
  size_t s2 = size - half;
  img::RGBA a = picture(d1, s1), b = picture(d2, s2);
  const img::Bounds ta = ui::TrimMargins(a), tb = ui::TrimMargins(b);
  if (!inside(ta, a) || !inside(tb, b)) __builtin_trap();
  auto [ca, cb] = ui::SharedCrop(a, ta, b, tb);
  if (!inside(ca, a) || !inside(cb, b)) __builtin_trap();
  auto [ha, hb] = ui::SharedCrop(a, ta, a, ta);
  if (!inside(ha, a) || std::memcmp(&ha, &hb, sizeof ha) != 0) __builtin_trap();
  (void)ui::PageSpread(a, b, ca, cb, true, 64, 48);
  return 0;
}
