// Starting a frame, and copying a picture into it unscaled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "img/picture.h"

namespace ui {

// blankFrame is a white frame. It takes a pooled buffer as it is and whitens it in one pass of
// ordinary stores, which leaves much of it in cache for the drawing that follows (a large memset
// may bypass the cache).
inline img::RGBA blankFrame(int64_t w, int64_t h) {
  img::RGBA f = img::RGBA::Uninit(int(w), int(h));
  f.Fill(f.Rect(), img::Color{255, 255, 255, 255});
  return f;
}

// paste copies p into the frame with its top-left corner at (x, y), replacing the pixels beneath;
// whatever falls outside the frame is clipped.
inline void paste(img::RGBA& frame, const img::RGBA& p, int64_t x, int64_t y) {
  const int64_t sx0 = std::max<int64_t>(0, -x), sy0 = std::max<int64_t>(0, -y);
  const int64_t sx1 = std::min<int64_t>(p.W(), frame.W() - x);
  const int64_t sy1 = std::min<int64_t>(p.H(), frame.H() - y);
  if (sx0 >= sx1 || sy0 >= sy1) return;
  const size_t n = size_t(sx1 - sx0) * 4;
  for (int64_t sy = sy0; sy < sy1; sy++) {
    std::memcpy(frame.Row(int(y + sy)) + size_t(x + sx0) * 4, p.Row(int(sy)) + size_t(sx0) * 4, n);
  }
}

}  // namespace ui
