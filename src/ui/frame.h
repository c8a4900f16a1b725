// Page framing: fitting comic pages (or parts of them) to the screen, singly or in spreads, and
// finding the rows of a page worth showing.
#pragma once

#include <cstdint>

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

}  // namespace ui
