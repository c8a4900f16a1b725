// The reader menu, laid over the page being read.
#include <algorithm>
#include <string>

#include "base/text.h"
#include "ui/library.h"

namespace ui {

std::pair<img::RGBA, MenuLayout> ReaderMenu(Renderer& r, const img::RGBA& pageFrame,
                                            std::string_view title, std::string_view credit,
                                            int64_t page, int64_t pageCount, bool ltr, bool split,
                                            bool twoPages, bool rotate) {
  img::RGBA frame = pageFrame.Clone();
  MenuLayout lay;

  fill(frame, 0, 0, screenW, 214, white);
  fill(frame, 0, 214, screenW, 218, black);
  lay.Back = backRect;
  r.button(frame, lay.Back, "< BACK", false);

  const int64_t right = screenW - margin;
  lay.Split = {right - 330, 64, right, 150};
  lay.Dir = {right - 720, 64, right - 360, 150};
  // The direction button names the current direction, not the one a tap would choose.
  r.button(frame, lay.Dir, ltr ? "LEFT TO RIGHT" : "RIGHT TO LEFT", false);
  if (wide()) {
    r.button(frame, lay.Split, twoPages ? "TWO PAGES" : "ONE PAGE", twoPages);
  } else {
    r.button(frame, lay.Split, split ? "SPLIT WIDE: ON" : "SPLIT WIDE: OFF", split);
  }

  const char* hint =
      "tap the middle to hide this  \u00b7  tap with four or five fingers to close the comic";
  if (width(r.meta, hint) > screenW - 2 * margin) {
    hint = "tap the middle to hide this  \u00b7  four or five fingers to close";
  }
  text(frame, r.meta, grey, right - width(r.meta, hint), 192, hint);

  fill(frame, 0, screenH - 250, screenW, screenH, white);
  fill(frame, 0, screenH - 254, screenW, screenH - 250, black);

  int64_t v = screenW - 2 * margin;
  if (rotate) {
    lay.Rotate = {right - width(r.btn, "ROTATE") - 50, screenH - 232, right, screenH - 160};
    r.button(frame, lay.Rotate, "ROTATE", false);
    v = lay.Rotate.X0 - margin - 30;
  }
  const auto t = wrap(r.libT, r.clean(title, base::kTitleChars), v, 1);
  if (!t.empty()) text(frame, r.libT, black, margin, screenH - 200, t[0]);
  const auto c = wrap(r.meta, r.clean(credit, base::kTitleChars), v, 1);
  if (!c.empty()) text(frame, r.meta, grey, margin, screenH - 160, c[0]);

  lay.First = {margin, screenH - 136, margin + 200, screenH - 50};
  lay.Minus = {margin + 220, screenH - 136, margin + 420, screenH - 50};
  lay.Plus = {right - 200, screenH - 136, right, screenH - 50};
  r.button(frame, lay.First, "|< FIRST", false);
  r.button(frame, lay.Minus, "- 10", false);
  r.button(frame, lay.Plus, "+ 10", false);

  const std::string counter =
      "Page " + std::to_string(page + 1) + " of " + std::to_string(pageCount);
  const int64_t cx = std::max((screenW - width(r.date, counter)) / 2, lay.Minus.X1 + 20);
  text(frame, r.date, grey, cx, screenH - 78, counter);
  return {std::move(frame), std::move(lay)};
}

}  // namespace ui
