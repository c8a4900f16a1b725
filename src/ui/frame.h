// Page framing: fitting comic pages (or parts of them) to the screen, singly or in spreads, and
// finding the rows of a page worth showing.
#pragma once

#include <cstdint>
#include <utility>

#include "img/picture.h"

namespace ui {

// Fit scales the rectangle src of p to the largest size that fits inside w × h with the same
// proportions (up to integer truncation), enlarging small sources. The result is never smaller
// than 1 × 1; an empty source gives a 1 × 1 white picture.
img::RGBA Fit(const img::RGBA& p, img::Bounds src, int64_t w, int64_t h);

// PageFrame centres the fitted src of p on a white w × h frame.
img::RGBA PageFrame(const img::RGBA& p, img::Bounds src, int64_t w, int64_t h);

// PageSpread puts two fitted pages side by side on a white w × h frame, 8 pixels apart. first is
// the current page; it goes on the left when ltr is set and on the right otherwise.
img::RGBA PageSpread(const img::RGBA& first, const img::RGBA& second, img::Bounds firstSrc,
                     img::Bounds secondSrc, bool ltr, int64_t w, int64_t h);

// TrimBlank returns the rows of p that hold content, with a small margin, over the full width;
// a page with fewer than 20 such rows comes back whole.
img::Bounds TrimBlank(const img::RGBA& p);

// TrimMargins returns the part of p inside its margins on all four sides, with a thin border
// kept. A margin is white or black (each side has its own, found at the page's edge) and may hold
// a speck of dust; a page with little content, or a side with no such margin, is not cut.
img::Bounds TrimMargins(const img::RGBA& p);

// SharedCrop gives two pictures shown together (the pages of a spread, or one page cut in
// halves when a and b are the same) one crop box: the content of both, with the same margin on
// the left as on the right, in proportion to each picture's size. So both keep one scale, the same
// top and bottom, and the line between them stays where it was.
std::pair<img::Bounds, img::Bounds> SharedCrop(const img::RGBA& a, img::Bounds ta,
                                               const img::RGBA& b, img::Bounds tb);

}  // namespace ui
