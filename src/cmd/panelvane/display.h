// The display adaptor: turns the application's RGBA frames into RGB 5-6-5 panel pixels in the
// framebuffer's shared memory, sending only the row bands that changed.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/app.h"
#include "cmd/panelvane/pool.h"
#include "img/picture.h"
#include "qtfb/qtfb.h"

namespace panelvane {

// PanelRect is a half-open rectangle of panel pixels.
struct PanelRect {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PanelRect&) const = default;
};

struct fbDisplay : app::Display {
  qtfb::Client* fb = nullptr;
  std::vector<uint8_t> prev;  // the last frame's pixels; empty forces a whole frame out
  int64_t cw = 0, ch = 0;
  int64_t dw = 0, dh = 0;
  int64_t rot = 0;
  int64_t lw = 0, lh = 0;
  bool scaled = false;
  std::vector<int64_t> xs, ys;
  std::vector<int64_t> xwt, ywt;

  void Present(const img::RGBA& frame) override;
  void DeepRefresh() override;

  void setup(int64_t w, int64_t h, int64_t orient);
  std::pair<int64_t, int64_t> toFrame(int64_t px, int64_t py) const;
  std::pair<int64_t, int64_t> turned(int64_t px, int64_t py) const;
  PanelRect panelRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;
  void draw(const img::RGBA& frame, PanelRect r);
  void drawRows(const img::RGBA& frame, PanelRect r);
  // drawWhole converts the whole panel and copies the frame into prev, both on the pool.
  void drawWhole(const img::RGBA& frame);
  void put(int64_t x, int64_t y, uint32_t r, uint32_t g, uint32_t b);

 private:
  // Resampling tables in the forms the conversion loops read: per logical column the weights of
  // the left and right source pixel, and per pair of columns the source column where its 4-pixel
  // window starts and the byte shuffle that picks both columns' pairs of pixels out of it.
  std::vector<uint16_t> xwl16, xw16;
  std::vector<int64_t> gbase;
  std::vector<uint8_t> gmask;
  bool windowed = false;  // every group's pairs fit its window
  // Walking down the logical rows reads every frame row from the top to the filter's reach.
  bool readsEveryRow = false;
  std::unique_ptr<Pool> pool;

  struct Scaler;
  // convert writes panel rectangle r; with copy set it also copies every frame pixel it reads
  // into prev (unscaled only, where each pixel is read for exactly one panel pixel).
  void convert(const img::RGBA& frame, PanelRect r, bool copy);
  void convertUpright(const img::RGBA& frame, PanelRect r, bool copy);
  void convertSideways(const img::RGBA& frame, PanelRect r, bool copy);
  // putTurned writes rows ly0.. (at most 8, tile rows ts apart) of logical columns lx0..lx0+n-1
  // to the panel in orientation 1 or 2.
  void putTurned(const uint16_t* tile, int64_t ts, int rows, int64_t ly0, int64_t lx0, int64_t n);
  // parallel runs fn over pieces of the panel's rows on the pool.
  template <typename Fn>
  void parallel(int64_t y0, int64_t y1, int64_t piece, Fn&& fn);
  uint16_t* panelRow(int64_t y) { return reinterpret_cast<uint16_t*>(fb->Shm.data()) + y * dw; }
};

// newDisplay makes the adaptor for a connected framebuffer of a dw × dh panel and sets it up for
// a cw × ch frame in the given orientation.
std::unique_ptr<fbDisplay> newDisplay(qtfb::Client* fb, int64_t dw, int64_t dh, int64_t cw,
                                      int64_t ch, int64_t orient);

// taps is one axis of the resampling tables: for each of n destination pixels, the source pixel
// left of (above) its sample point and the weight, 0..255, of the next source pixel.
std::pair<std::vector<int64_t>, std::vector<int64_t>> taps(int64_t n, int64_t src);

}  // namespace panelvane
