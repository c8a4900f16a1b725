// Layout geometry: the process-wide values every screen is laid out with, derived from the frame
// size by Setup, plus the hit-test rectangle and the palette.
#pragma once

#include <cstdint>
#include <utility>

#include "img/picture.h"

namespace ui {

// Rect is a half-open rectangle of frame pixels; the all-zero value marks a control that is not
// on screen.
struct Rect {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;

  bool In(int64_t x, int64_t y) const { return X0 <= x && x < X1 && Y0 <= y && y < Y1; }
  bool Empty() const { return X1 <= X0; }
  bool operator==(const Rect&) const = default;
};

inline constexpr img::Color white{255, 255, 255, 255};
inline constexpr img::Color black{0, 0, 0, 255};
inline constexpr img::Color grey{80, 80, 80, 255};
inline constexpr img::Color paleGrey{180, 180, 180, 255};
inline constexpr img::Color accent{166, 27, 27, 255};

// Written only by Setup (before the first frame and under the application mutex afterwards); the
// initial values are those of a 1620 × 2160 frame.
inline int64_t screenW = 1620, screenH = 2160;
inline int64_t margin = 100;
inline int64_t listTop = 380, listBottom = 1990;
inline int64_t cols = 1;
inline constexpr int64_t gutter = 60;
inline int64_t perPage = 5, rowH = 322;
inline int64_t relPerPage = 10, relRowH = 161;
inline int64_t textX = 130, textW = 1360;
inline int64_t pageBottom = 2000;
inline int64_t thumbW = 290, thumbH = 390;
inline int64_t gridCols = 3, gridRows = 3, gridPerPage = 9;
inline int64_t cellW = 473, cellH = 536;
inline int64_t catCols = 1, catPerPage = 8;
inline Rect backRect{100, 64, 330, 150};

// Setup recomputes every value above for a frame of w × h pixels.
void Setup(int64_t w, int64_t h);

// Landscape.
inline bool wide() { return screenH < screenW; }
// The smaller device, in either orientation.
inline bool small() { return (screenW < screenH ? screenW : screenH) < 1300; }
// The smaller device in portrait.
inline bool narrow() { return screenW < 1300; }

// column gives the x range [first, second) of list column c, counted from 0.
std::pair<int64_t, int64_t> column(int64_t c);

}  // namespace ui
