// The free-comics catalog screen.
#include <algorithm>
#include <string>

#include "base/text.h"
#include "ui/home.h"
#include "ui/library.h"
#include "ui/paste.h"

namespace ui {
namespace {

// K is an offset, not the row's top: the row covers K + 166 to K + 366, the same box Catalog puts
// in the layout. Changing a height here means changing the 200 step there too.
void catRow(Renderer& r, img::RGBA& frame, const CatRow& row, int64_t x0, int64_t x1, int64_t K) {
  const int64_t bx = x0, by = K + 191;
  if (row.Thumb) {
    paste(frame, *row.Thumb, bx + (110 - row.Thumb->W()) / 2, by + (150 - row.Thumb->H()) / 2);
  } else {
    fill(frame, bx, by, bx + 110, by + 150, paleGrey);
    fill(frame, bx + 2, by + 2, bx + 108, by + 148, white);
  }

  // N moves down 60 per title line, so the state and subtitle follow the title: their baseline is
  // K + 279 after one line and K + 339 after two, still above the rule at K + 365.
  int64_t N = K + 184;
  for (const std::string& l :
       wrap(r.head, r.clean(row.Title, base::kTitleChars), x1 - x0 - 144, 2)) {
    text(frame, r.head, black, x0 + 144, N + 46, l);
    N += 60;
  }

  const std::string state = r.clean(row.State, base::kTitleChars);
  const int64_t s = width(r.metaB, state);
  if (row.Busy) {
    fill(frame, x1 - s - 24, N + 8, x1, N + 44, accent);
    text(frame, r.metaB, white, x1 - s - 12, N + 35, state);
  } else {
    text(frame, r.metaB, accent, x1 - s - 12, N + 35, state);
  }

  // The subtitle starts at x0 + 144 and may run to x1 - s - 54, which leaves 30 pixels before the
  // busy badge's left edge at x1 - s - 24.
  const auto sub = wrap(r.meta, r.clean(row.Sub, base::kTitleChars), x1 - x0 - s - 198, 1);
  if (!sub.empty()) text(frame, r.meta, grey, x0 + 144, N + 35, sub[0]);

  fill(frame, x0 + 144, K + 365, x1, K + 366, paleGrey);
}

}  // namespace

std::pair<img::RGBA, CatalogLayout> Catalog(Renderer& r, std::span<const std::string> shelves,
                                            int64_t shelf, std::span<const CatRow> rows,
                                            int64_t page, int64_t pageCount, std::string_view msg) {
  img::RGBA frame = blankFrame(screenW, screenH);
  CatalogLayout lay;
  lay.Back = backRect;
  r.button(frame, lay.Back, "< BACK", false);
  r.heading(frame, "GET MORE");
  fill(frame, margin, 184, screenW - margin, 187, black);

  // Shelf buttons run on as many rows as they need; nothing below may assume just one.
  int64_t x = margin, y = 214;
  for (size_t i = 0; i < shelves.size(); i++) {
    const int64_t w = width(r.btn, shelves[i]);
    // The test on x keeps a button too wide for the screen from leaving an empty row above it; it
    // is placed at the margin whatever its width.
    if (x > margin && x + w + 70 > screenW - margin) {
      y += 88;
      x = margin;
    }
    lay.Shelves.push_back({x, y, x + w + 70, y + 74});
    r.button(frame, lay.Shelves.back(), shelves[i], int64_t(i) == shelf);
    x += w + 90;
  }

  const char* hint = "Free to download and keep. Tap a title to add it to your library.";
  if (width(r.meta, hint) > screenW - 2 * margin) {
    hint = "Free to download and keep. Tap a title to add it.";
  }
  text(frame, r.meta, grey, margin, y + 126, hint);

  // A message replaces the list and the footer, so the layout goes back with no rows and with Prev
  // and Next as they were constructed.
  if (!msg.empty()) {
    const auto lines = wrap(r.sum, r.clean(msg), screenW - 2 * margin - 100, 0);
    for (size_t j = 0; j < lines.size(); j++) {
      text(frame, r.sum, grey, (screenW - width(r.sum, lines[j])) / 2,
           (screenH + 380) / 2 + 52 * int64_t(j), lines[j]);
    }
    return {std::move(frame), std::move(lay)};
  }

  // y is the top of the last shelf row, so each extra shelf row takes 88 pixels from the list. The
  // last catalog row ends at y + 200 * t + 166, at least 150 pixels above the screen's bottom,
  // except when the minimum of one row is forced.
  const int64_t t = std::max<int64_t>((screenH - y - 316) / 200, 1);
  const int64_t colW = (screenW - 2 * margin - gutter * (catCols - 1)) / catCols;
  // Rows beyond what fits are neither drawn nor given a rectangle, so lay.Rows[j] belongs to
  // rows[j].
  const int64_t n = std::min<int64_t>(int64_t(rows.size()), t * catCols);
  for (int64_t j = 0; j < n; j++) {
    // Columns fill top to bottom, then left to right: with t = 4, item 5 is the second row of the
    // second column.
    const int64_t x0 = margin + (j / t) * (colW + gutter), x1 = x0 + colW;
    const int64_t K = y + (j % t) * 200;
    lay.Rows.push_back({x0, K + 166, x1, K + 366});
    catRow(r, frame, rows[size_t(j)], x0, x1, K);
  }

  ListLayout foot;
  footer(r, frame, foot, page, std::max<int64_t>(pageCount, 1));
  lay.Prev = foot.Prev;
  lay.Next = foot.Next;
  return {std::move(frame), std::move(lay)};
}

}  // namespace ui
