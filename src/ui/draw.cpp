/*
 * Fills rectangles, draws labelled buttons and puts the right-aligned heading into a frame. The
 * fill helper orders and clips its corners, so callers may pass swapped corners or boxes that hang
 * over an edge.
 */
#include <algorithm>

#include "ui/renderer.h"

namespace ui {

void fill(img::RGBA& frame, int64_t x0, int64_t y0, int64_t x1, int64_t y1, img::Color c) {
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  // Clip in 64 bits before narrowing to the picture's int coordinates.
  x0 = std::clamp<int64_t>(x0, 0, frame.W());
  x1 = std::clamp<int64_t>(x1, 0, frame.W());
  y0 = std::clamp<int64_t>(y0, 0, frame.H());
  y1 = std::clamp<int64_t>(y1, 0, frame.H());
  frame.Fill(img::Bounds{int(x0), int(y0), int(x1), int(y1)}, c);
}

void Renderer::button(img::RGBA& frame, Rect r, std::string_view label, bool filled) const {
  fill(frame, r.X0, r.Y0, r.X1, r.Y1, black);
  // Painting white over all but the outer 4 pixels leaves the black as a border.
  if (!filled) fill(frame, r.X0 + 4, r.Y0 + 4, r.X1 - 4, r.Y1 - 4, white);
  const int64_t w = width(btn, label);
  text(frame, btn, filled ? white : black, (r.X0 + r.X1 - w) / 2, (r.Y0 + r.Y1) / 2 + 11, label);
}

void Renderer::heading(img::RGBA& frame, std::string_view s, int64_t right) const {
  if (right <= 0) right = screenW - margin;
  // With the initial geometry this allows 1520 - 330 - 40 = 1150 pixels.
  const auto lines = wrap(btn, s, right - backRect.X1 - 40, 1);
  if (lines.empty()) return;
  text(frame, btn, accent, right - width(btn, lines[0]), 118, lines[0]);
}

}  // namespace ui
