// Package img holds RGBA pictures, header sniffing, the codecs and the scalers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace img {

// Color is 8-bit RGBA, alpha-premultiplied like the pixels of RGBA.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

// Bounds is a half-open pixel rectangle [x0, x1) × [y0, y1).
struct Bounds {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int W() const { return x1 - x0; }
  int H() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const Bounds&) const = default;
};

// The frame of the largest tablet in bytes: the unit of the picture memory budget.
inline constexpr size_t kFrameBytes = size_t(2160) * 1620 * 4;
// The pixel buffer pool keeps freed buffers of at least kPoolMinBuffer and at most kFrameBytes,
// kPoolBytes of them in all: enough for the frames a screen redraws into, never a page decoded
// for a moment.
inline constexpr size_t kPoolMinBuffer = size_t(1) << 20;
inline constexpr size_t kPoolBytes = 2 * kFrameBytes;

// PooledBytes is what the pool holds now.
size_t PooledBytes();

// ReturnMemory gives the pool's buffers and malloc's free memory back to the system, for the
// end of work that made many large pictures (a refresh, a book read).
void ReturnMemory();

// RGBA is a picture of 8-bit premultiplied RGBA pixels, 4·w bytes a row, origin (0, 0).
// Large pixel buffers come from and return to a small process-wide pool, because first-touching
// fresh full-screen memory costs far more page faults than drawing into it.
class RGBA {
 public:
  RGBA() = default;
  // A w × h picture with every pixel zero (transparent black).
  RGBA(int w, int h);
  // A w × h picture whose pixels are left as they were; for callers that paint every pixel.
  static RGBA Uninit(int w, int h);

  RGBA(RGBA&& o) noexcept;
  RGBA& operator=(RGBA&& o) noexcept;
  RGBA(const RGBA&) = delete;
  RGBA& operator=(const RGBA&) = delete;
  ~RGBA();

  RGBA Clone() const;

  int W() const { return w_; }
  int H() const { return h_; }
  Bounds Rect() const { return {0, 0, w_, h_}; }
  bool Empty() const { return w_ <= 0 || h_ <= 0; }
  size_t Stride() const { return size_t(w_) * 4; }
  uint8_t* Pix() { return pix_; }
  const uint8_t* Pix() const { return pix_; }
  uint8_t* Row(int y) { return pix_ + size_t(y) * Stride(); }
  const uint8_t* Row(int y) const { return pix_ + size_t(y) * Stride(); }

  Color At(int x, int y) const {
    const uint8_t* p = Row(y) + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  void Set(int x, int y, Color c) {
    uint8_t* p = Row(y) + size_t(x) * 4;
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  }
  // Fill replaces every pixel of r (clipped to the picture) with c.
  void Fill(Bounds r, Color c);

 private:
  void release();
  int w_ = 0, h_ = 0;
  uint8_t* pix_ = nullptr;
  size_t cap_ = 0;
};

}  // namespace img
