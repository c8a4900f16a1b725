// The LIBRARY tab's grid of covers.
#include "ui/library.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "ui/home.h"
#include "ui/paste.h"

namespace ui {
namespace {

// emptyLibrary tells a new user where books come from.
void emptyLibrary(Renderer& r, img::RGBA& frame) {
  const struct {
    const Face& face;
    const char* s;
  } texts[3] = {
      {r.head, "Your library is empty."},
      {r.sum, "Tap GET FREE COMICS + (or + MORE) for comics that are free to download,"},
      {r.sum, "or copy your own .cbz files from the Mac:  ./send.sh MyVolume.cbz"},
  };
  const int64_t mid = (listTop + listBottom) / 2;
  // Where a text wraps (the narrow frame), the texts after it move down by its extra lines
  // instead of being drawn over them.
  int64_t extra = 0;
  // If the second text wraps to two lines they land at mid - 10 and mid + 42, and the third moves
  // from mid + 60 to mid + 112.
  for (int64_t i = 0; i < 3; i++) {
    const auto lines = wrap(texts[i].face, texts[i].s, screenW - 2 * margin, 0);
    for (int64_t j = 0; j < int64_t(lines.size()); j++) {
      const std::string& l = lines[size_t(j)];
      text(frame, texts[i].face, grey, (screenW - width(texts[i].face, l)) / 2,
           mid + 70 * i + 52 * (j + extra) - 80, l);
    }
    extra += std::max<int64_t>(int64_t(lines.size()) - 1, 0);
  }
}

void cell(Renderer& r, img::RGBA& frame, const ListArgs& a, const BookCell& c, bool selected,
          int64_t x, int64_t y) {
  if (selected) {
    fill(frame, x - 8, y, x + thumbW + 16, y + thumbH + 24, accent);
  } else {
    fill(frame, x, y + 8, x + thumbW + 8, y + thumbH + 16, paleGrey);
  }
  // The white box covers all but the edge of the rectangle beneath, leaving a border of 10 pixels
  // when selected and 2 otherwise.
  fill(frame, x + 2, y + 10, x + thumbW + 6, y + thumbH + 14, white);
  // A smaller cover is centred: one 40 pixels narrower than thumbW starts 20 further in. Without a
  // cover the white box stays blank.
  if (c.Cover) {
    paste(frame, *c.Cover, x + 4 + (thumbW - c.Cover->W()) / 2,
          y + 12 + (thumbH - c.Cover->H()) / 2);
  }

  // The series takes the place of a second title line: a volume's own title is short.
  int64_t base = y + thumbH + 16;
  const std::string series = r.clean(c.Series, base::kTitleChars);
  if (!series.empty()) {
    text(frame, r.meta, grey, x, base + 30, fitLine(r.meta, series, cellW - 40));
    base += 40;
  }
  const auto title =
      wrap(r.libT, r.clean(c.Title, base::kTitleChars), cellW - 40, series.empty() ? 2 : 1);
  for (int64_t i = 0; i < int64_t(title.size()); i++) {
    text(frame, r.libT, black, x, base + 34 + 40 * i, title[size_t(i)]);
  }
  // Follows the lines actually drawn, so a one-line title without a series pulls the last line up
  // by 40.
  const int64_t ty = base + 40 * int64_t(title.size());

  if (selected) {
    const int64_t bw = width(r.metaB, "SELECTED");
    fill(frame, x, ty + 2, x + bw + 24, ty + 38, accent);
    text(frame, r.metaB, white, x + 12, ty + 29, "SELECTED");
  } else if (a.edit) {
    text(frame, r.meta, grey, x, ty + 30, "tap to select");
  } else {
    text(frame, c.Damaged ? r.metaB : r.meta, c.Damaged ? accent : grey, x, ty + 30,
         fitLine(r.meta, r.clean(c.Progress, base::kTitleChars), cellW - 40));
  }
}

}  // namespace

void libraryGrid(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a) {
  const int64_t count = int64_t(a.cells.size());
  if (count == 0) {
    emptyLibrary(r, frame);
    lay.Pages = 1;
    return;
  }
  // Rounds up: at 12 to a page, 25 books make 3 pages.
  lay.Pages = (count + gridPerPage - 1) / gridPerPage;
  // A page number past the end shows the last page. The early return for an empty library
  // guarantees at least one page here, which the clamp needs.
  const int64_t p = std::clamp<int64_t>(a.page, 0, lay.Pages - 1);
  const int64_t first = p * gridPerPage, end = std::min(count, (p + 1) * gridPerPage);
  for (int64_t i = first; i < end; i++) {
    const int64_t k = i - first;
    const int64_t x = margin + (k % gridCols) * cellW, y = listTop + (k / gridCols) * cellH;
    // Rows and Index grow together, so the rectangle at a position belongs to the book index at
    // the same position.
    lay.Rows.push_back({x, y, x + cellW, y + cellH});
    lay.Index.push_back(i);
    // selected may be shorter than cells; books beyond its end count as unselected, and outside
    // edit mode it is ignored.
    const bool selected = a.edit && size_t(i) < a.selected.size() && a.selected[size_t(i)];
    cell(r, frame, a, a.cells[size_t(i)], selected, x, y);
  }
  // Passes the clamped page, not a.page, so the counter and buttons match the books drawn.
  footer(r, frame, lay, p, lay.Pages);
}

}  // namespace ui
