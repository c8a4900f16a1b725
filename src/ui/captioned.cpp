// A web comic strip made into a book page: title above, strip, alt text below.
#include <algorithm>
#include <string>

#include "base/text.h"
#include "img/scale.h"
#include "ui/library.h"
#include "ui/paste.h"

namespace ui {
namespace {

struct Size {
  int64_t w, h;
};

// fitted is the size Fit gives a dx × dy picture in a w × h box.
Size fitted(int64_t dx, int64_t dy, int64_t w, int64_t h) {
  if (dx <= 0 || dy <= 0) return {1, 1};
  int64_t fw = w, fh = dy * w / dx;
  if (fh > h) {
    fw = dx * h / dy;
    fh = h;
  }
  return {std::max<int64_t>(fw, 1), std::max<int64_t>(fh, 1)};
}

// stripSize is the size the strip is drawn at with textH pixels of text on the page.
Size stripSize(int64_t dx, int64_t dy, int64_t textH) {
  // Small strips are enlarged at most twice.
  int64_t pw = std::min<int64_t>(2 * dx, 1260);
  int64_t ph = std::max<int64_t>(pw * dy / std::max<int64_t>(dx, 1), 1);
  const int64_t room = captionMaxPixels / captionW - 200 - textH;
  if (ph > room) {
    // Rounded up, so that the fitted strip is limited by the height and fills it.
    pw = std::max<int64_t>((dx * room + dy - 1) / std::max<int64_t>(dy, 1), 1);
    ph = room;
  }
  return {pw, ph};
}

}  // namespace

std::pair<int, int> CaptionedStrip(int64_t dx, int64_t dy) {
  const Size box = stripSize(dx, dy, 0);
  const Size fs = fitted(dx, dy, box.w, box.h);
  return {int(fs.w), int(fs.h)};
}

img::RGBA Captioned(Renderer& r, const img::RGBA& pic, std::string_view title,
                    std::string_view alt) {
  // The strip's shape and the alt text come from the web; neither may size the page past the
  // bound, so the alt text keeps only the lines that leave the strip at least one row.
  const int64_t maxH = captionMaxPixels / captionW;
  const auto head = wrap(r.head, r.clean(title, base::kTitleChars), 1260, 2);
  const int64_t headH = 60 * int64_t(head.size());
  const auto note = wrap(r.note, r.clean(alt), 1260, (maxH - 200 - headH - 1) / 48);
  const int64_t textH = headH + 48 * int64_t(note.size());

  const int64_t dx = pic.W(), dy = pic.H();
  const auto [pw, ph] = stripSize(dx, dy, textH);

  const int64_t c = ph + textH;
  const int64_t h = std::max<int64_t>(c + 200, 1866);
  img::RGBA canvas = blankFrame(captionW, h);

  int64_t y = (h - c - 200) / 2 + 60;
  for (const std::string& l : head) {
    text(canvas, r.head, black, 70, y + 44, l);
    y += 60;
  }
  // Scaled straight into the canvas: a separate fitted copy would double the memory of a tall
  // strip. Transparent strips show the white beneath.
  const Size fs = fitted(dx, dy, pw, ph);
  if (!pic.Empty()) {
    const int64_t x0 = (captionW - fs.w) / 2, y0 = y + 30;
    img::ScaleCatmullRom(canvas, {int(x0), int(y0), int(x0 + fs.w), int(y0 + fs.h)}, pic,
                         pic.Rect(), img::Compose::OverWhite);
  }
  y += fs.h + 80;
  for (const std::string& l : note) {
    text(canvas, r.note, grey, 70, y + 34, l);
    y += 48;
  }
  return canvas;
}

}  // namespace ui
