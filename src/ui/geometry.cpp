/*
 * Derives the shared layout values from the frame size: Setup stores screenW and screenH first
 * because wide(), small() and narrow() read them, and column then splits the width using the
 * margin and cols that Setup left.
 */
#include "ui/geometry.h"

#include <algorithm>

namespace ui {

void Setup(int64_t w, int64_t h) {
  screenW = w;
  screenH = h;
  margin = small() ? 56 : 100;

  listTop = wide() ? 300 : 380;
  listBottom = h - 170;
  const int64_t listH = h - listTop - 170;

  cols = wide() ? 2 : 1;
  if (wide()) {
    perPage = cols * std::max<int64_t>((h - listTop - 70) / 322, 1);
  } else {
    perPage = std::max<int64_t>((h - listTop - 9) / 322, 3);
  }
  // perPage is a multiple of cols and at least cols, so the divisor is exact and never zero. At
  // 1620 × 2160, listH is 1610 and perPage is 5, which gives rows of 322.
  rowH = listH / (perPage / cols);

  textW = std::min<int64_t>(w - 2 * margin - 60, 1400);
  textX = (w - textW) / 2;
  pageBottom = h - 160;

  relPerPage = cols * std::max<int64_t>(listH / 161, 4 / cols);
  relRowH = listH / (relPerPage / cols);

  if (small()) {
    thumbW = 223, thumbH = 300;
  } else {
    thumbW = 290, thumbH = 390;
  }

  // A landscape frame too narrow for one cover would give no column at all; keep one so that
  // the grid and its divisions stay meaningful.
  gridCols = wide() ? std::max<int64_t>((w - 2 * margin) / (thumbW + 100), 1) : 3;
  gridRows = std::clamp<int64_t>(listH / (thumbH + 140), 1, 3);
  gridPerPage = gridCols * gridRows;
  cellW = (w - 2 * margin) / gridCols;
  cellH = listH / gridRows;

  catCols = cols;
  const int64_t d = narrow() ? 88 : 0;
  catPerPage = cols * std::max<int64_t>((h - d - 530) / 200, 1);

  backRect = Rect{margin, 64, margin + 230, 150};
}

std::pair<int64_t, int64_t> column(int64_t c) {
  const int64_t colW = (screenW - 2 * margin - gutter * (cols - 1)) / cols;
  const int64_t x0 = margin + c * (colW + gutter);
  return {x0, x0 + colW};
}

}  // namespace ui
