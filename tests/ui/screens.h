// Shared fixtures of the screen tests: a renderer whose loader makes pictures from their URL, pixel
// probes, and PNG snapshots for a person to look at.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/files.h"
#include "img/codec.h"
#include "ui/geometry.h"
#include "ui/renderer.h"

namespace ui::testing {

inline constexpr img::Color kPicture{40, 110, 200, 255};

// makePicture understands "pic:WxH" (one solid colour) and "grad:WxH" (a gradient); any other URL
// has no picture.
inline Picture makePicture(const std::string& url) {
  int w = 0, h = 0;
  const bool grad = url.rfind("grad:", 0) == 0;
  if (!grad && url.rfind("pic:", 0) != 0) return nullptr;
  if (std::sscanf(url.c_str() + (grad ? 5 : 4), "%dx%d", &w, &h) != 2) return nullptr;
  auto p = std::make_shared<img::RGBA>(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      p->Set(x, y,
             grad ? img::Color{uint8_t(60 + 150 * x / w), uint8_t(90 + 100 * y / h), 170, 255}
                  : kPicture);
    }
  }
  return p;
}

// renderer is made once for all tests: making faces is slow.
inline Renderer& renderer() {
  static Renderer* r = [] {
    auto* r = new Renderer(NewRenderer());
    r->Load = [](const std::string& url, int64_t, int64_t) { return makePicture(url); };
    return r;
  }();
  return *r;
}

// Frame sets up the geometry of a frame size for one test and restores the portrait tablet's.
struct Frame {
  Frame(int64_t w, int64_t h) { Setup(w, h); }
  ~Frame() { Setup(1620, 2160); }
};

// Ink of a colour family within a region; text is anti-aliased, so these look at the hue.
inline bool accentInk(img::Color c) { return c.r > c.g + 40; }
inline bool greyInk(img::Color c) { return c.r == c.g && c.g == c.b && c.r < 200 && c.r > 20; }

// rightmostInk is the largest x in [x0, x1) × [y0, y1) where pred holds, or −1.
template <typename Pred>
int64_t rightmostInk(const img::RGBA& f, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     Pred pred) {
  for (int64_t x = x1 - 1; x >= x0; x--) {
    for (int64_t y = y0; y < y1; y++) {
      if (pred(f.At(int(x), int(y)))) return x;
    }
  }
  return -1;
}

template <typename Pred>
int64_t leftmostInk(const img::RGBA& f, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Pred pred) {
  for (int64_t x = x0; x < x1; x++) {
    for (int64_t y = y0; y < y1; y++) {
      if (pred(f.At(int(x), int(y)))) return x;
    }
  }
  return -1;
}

// snapshot writes the frame as a PNG into the build folder.
inline void snapshot(const img::RGBA& f, const std::string& name) {
  auto png = img::EncodePNG(f);
  if (png)
    (void)base::WriteFileAtomic(std::string(PV_BINARY_DIR) + "/" + name + ".png", png.value());
}

}  // namespace ui::testing
