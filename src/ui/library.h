// The screens around the comic library: the LIBRARY tab's grid of covers, the free-comics
// catalog, a plain message, the menu laid over a comic page, and the captioned page made from a
// web comic strip. Each builds its frame from its arguments alone and returns the rectangles it
// drew.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "img/picture.h"
#include "ui/geometry.h"
#include "ui/renderer.h"

namespace ui {

struct ListArgs;
struct ListLayout;

// BookCell is one book of the library grid.
struct BookCell {
  std::string Title;
  std::string Progress;     // "new", "page 3 of 40", ...
  Picture Cover;            // at most thumbW × thumbH; null while no cover exists yet
  std::string Series = {};  // shown above the title; empty for none
  bool Damaged = false;     // the book cannot be opened: Progress says so, marked
};

// CatRow is one item of a catalog page.
struct CatRow {
  std::string Title;
  std::string Sub;    // the item's second line, with its page count
  std::string State;  // "TAP TO DOWNLOAD", "IN YOUR LIBRARY", a progress or failure text
  bool Busy = false;  // a download of this item is running
  Picture Thumb;      // at most 110 × 150, or null
};

struct CatalogLayout {
  Rect Back;
  std::vector<Rect> Shelves;  // one per shelf button, in shelf order
  std::vector<Rect> Rows;     // one per drawn row, in item order
  Rect Prev, Next;
};

struct MenuLayout {
  Rect Back;
  Rect Dir;    // reading direction
  Rect Split;  // split wide pages (portrait) or two-page spreads (landscape)
  Rect Minus;
  Rect Plus;
  Rect First;
  Rect Rotate;
  Rect Trim;
  Rect Shift;  // landscape only
  Rect Last;
};

// What the reader shows of the book beneath its menu.
enum class InView { Page, LeftHalf, RightHalf, Spread };

// MenuArgs is what the reader menu shows: the book, the position (page counts from 0) and the
// settings its toggles name.
struct MenuArgs {
  std::string_view title, credit;
  int64_t page = 0, pages = 0;
  InView view = InView::Page;
  bool ltr = false, split = false, twoPages = false, trim = false, shift = false;
  bool rotate = false;  // offer ROTATE
};

// libraryGrid draws the LIBRARY tab below the header and fills Pages, Rows, Index (book
// indices), Prev and Next.
void libraryGrid(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a);

// Catalog draws one page of a shelf: the shelf buttons, then either the rows or, when msg is not
// empty, that message instead. page counts from 0; rows are the current page's only.
std::pair<img::RGBA, CatalogLayout> Catalog(Renderer& r, std::span<const std::string> shelves,
                                            int64_t shelf, std::span<const CatRow> rows,
                                            int64_t page, int64_t pageCount, std::string_view msg);

// Message is a full-screen text with a BACK button at backRect.
img::RGBA Message(Renderer& r, std::string_view s);

// ReaderMenu lays the reader's controls over a copy of the page frame. Its bands grow on frames
// too narrow for their controls in one row, and leave the page between them where it was.
std::pair<img::RGBA, MenuLayout> ReaderMenu(Renderer& r, const img::RGBA& pageFrame,
                                            const MenuArgs& a);

// Captioned makes a 1400-pixel-wide page of at least 3:4 from a comic strip with its title
// above and its alt text below. The page never exceeds captionMaxPixels: a strip too tall for
// that is scaled down and alt text beyond it is cut.
img::RGBA Captioned(Renderer& r, const img::RGBA& pic, std::string_view title,
                    std::string_view alt);
// CaptionedStrip is the largest size Captioned draws a dx × dy strip at, whatever its texts: a
// strip decoded no smaller loses nothing.
std::pair<int, int> CaptionedStrip(int64_t dx, int64_t dy);

inline constexpr int64_t captionW = 1400;
// The budget of a decoded picture (img::kMaxDecodedPixels, four frames): a larger page would be
// decoded reduced to it when read, so composing one would only cost memory.
inline constexpr int64_t captionMaxPixels = int64_t(4) * 2160 * 1620;

}  // namespace ui
