#include "png.h"

#include "img/codec.h"

namespace emu {

base::Result<std::string> panelPNG(const std::vector<uint16_t>& px, int w, int h) {
  if (w <= 0 || h <= 0 || px.size() != size_t(w) * size_t(h))
    return base::Fail("png: bad picture size");
  // The fastest settings: the panel is mostly flat areas and text, which compress well enough
  // without a search, and the time is on the path from a tap to its picture.
  return img::EncodePNGRows(w, h, 3, true, [&](int y, uint8_t* row) {
    const uint16_t* src = px.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; x++) {
      uint32_t v = src[x], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      row[3 * size_t(x)] = uint8_t(r << 3 | r >> 2);
      row[3 * size_t(x) + 1] = uint8_t(g << 2 | g >> 4);
      row[3 * size_t(x) + 2] = uint8_t(b << 3 | b >> 2);
    }
  });
}

}  // namespace emu
