#include "ui/library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/home.h"
#include "ui/screens.h"

namespace ui {
namespace {

using testing::Frame;
using testing::greyInk;
using testing::kPicture;
using testing::makePicture;
using testing::renderer;
using testing::snapshot;

const base::Time kNow = base::FromCivil({2024, 7, 3, 10, 30, 0, 0, 0}, 7200);

std::vector<BookCell> books(int n) {
  std::vector<BookCell> out;
  for (int i = 0; i < n; i++) {
    out.push_back(
        {"Book " + std::to_string(i + 1), "page 3 of 40",
         i % 2 ? makePicture("grad:" + std::to_string(thumbW) + "x" + std::to_string(thumbH))
               : nullptr});
  }
  return out;
}

ListArgs library(int n) {
  ListArgs a;
  a.tab = 2;
  a.now = kNow;
  a.cells = books(n);
  return a;
}

// anyInk tells whether some pixel of the region is darker than white; pred picks which.
template <typename Pred>
bool anyInk(const img::RGBA& f, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Pred pred) {
  return testing::leftmostInk(f, x0, y0, x1, y1, pred) >= 0;
}
bool blackInk(img::Color c) { return c.r < 60 && c.g < 60 && c.b < 60; }

TEST(LibraryGrid, CellsAndPaging) {
  struct Case {
    int64_t w, h, count, page, pages;
    std::vector<Rect> rows;  // only the first and, when there are more, the last
    size_t shown;
    int64_t firstIndex;
  };
  const Case cases[] = {
      // Ten books, nine a page: the second page holds the tenth alone at the grid's origin.
      {1620, 2160, 10, 1, 2, {{100, 380, 573, 916}}, 1, 9},
      {1620, 2160, 10, 7, 2, {{100, 380, 573, 916}}, 1, 9},
      {1620, 2160, 10, -2, 2, {{100, 380, 573, 916}, {1046, 1452, 1519, 1988}}, 9, 0},
      {2160, 1620, 10, 0, 1, {{100, 300, 492, 875}, {1668, 875, 2060, 1450}}, 10, 0},
      {1080, 1920, 9, 0, 1, {{56, 380, 378, 836}, {700, 1292, 1022, 1748}}, 9, 0},
      {1920, 1080, 7, 1, 2, {{56, 300, 417, 910}, {417, 300, 778, 910}}, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " page " +
                 std::to_string(c.page));
    Frame frame(c.w, c.h);
    ListArgs a = library(int(c.count));
    a.page = c.page;
    const auto [f, lay] = List(renderer(), a);
    EXPECT_EQ(lay.Pages, c.pages);
    ASSERT_EQ(lay.Rows.size(), c.shown);
    EXPECT_EQ(lay.Rows.front(), c.rows.front());
    EXPECT_EQ(lay.Rows.back(), c.rows.back());
    std::vector<int64_t> index;
    for (size_t i = 0; i < c.shown; i++) index.push_back(c.firstIndex + int64_t(i));
    EXPECT_EQ(lay.Index, index);
    const bool last = std::clamp<int64_t>(c.page, 0, c.pages - 1) == c.pages - 1;
    EXPECT_EQ(lay.Prev.Empty(), c.page <= 0);
    EXPECT_EQ(lay.Next.Empty(), last);
    // With books to select, the header offers SELECT.
    EXPECT_FALSE(lay.Edit.Empty());
  }
}

// A cell's series line takes the place of a second title line; a damaged book's progress line
// is its mark.
TEST(LibraryGrid, SeriesLineAndDamagedMark) {
  ListArgs a = library(3);
  a.cells[0] = {"Vol 1", "new", nullptr, "Sky Couriers"};
  a.cells[1] = {"A Title Long Enough to Wrap Onto a Second Line of the Cell", "new", nullptr};
  a.cells[2] = {"Broken", "cannot be opened", nullptr, "", true};
  const auto [f, lay] = List(renderer(), a);
  ASSERT_EQ(lay.Rows.size(), 3u);
  auto black = [](img::Color c) { return c.r < 20 && c.g < 20 && c.b < 20; };
  auto accent = [](img::Color c) { return c.r > c.g + 40; };
  // Bands below the cover box: first line, second line, progress line.
  auto band = [&](size_t i, int64_t line, auto pred) {
    const Rect& r = lay.Rows[i];
    const int64_t base = r.Y0 + thumbH + 16 + 40 * line;
    return anyInk(f, r.X0, base + 8, r.X1 - 40, base + 34, pred);
  };
  EXPECT_TRUE(band(0, 0, greyInk));
  EXPECT_FALSE(band(0, 0, black));
  EXPECT_TRUE(band(0, 1, black));
  EXPECT_TRUE(band(0, 2, greyInk));  // "new" where a two-line title's progress goes
  EXPECT_TRUE(band(1, 0, black));
  EXPECT_TRUE(band(1, 1, black));
  EXPECT_TRUE(band(2, 0, black));
  EXPECT_TRUE(band(2, 1, accent));
  EXPECT_FALSE(band(2, 1, greyInk));
}

TEST(LibraryGrid, EmptyLibraryExplainsItself) {
  struct Case {
    int64_t w, h;
    std::vector<int64_t> baselines;  // of every line, in order
  };
  const Case cases[] = {
      // One line each: 70 apart from 80 above the middle of the list area.
      {1620, 2160, {1105, 1175, 1245}},
      // The two help texts wrap; the last one moves down past the first one's second line.
      {1080, 1920, {985, 1055, 1107, 1177, 1229}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Frame frame(c.w, c.h);
    ListArgs a = library(0);
    a.page = 3;
    const auto [f, lay] = List(renderer(), a);
    EXPECT_EQ(lay.Pages, 1);
    EXPECT_TRUE(lay.Rows.empty());
    EXPECT_EQ(lay.Prev, Rect{});
    EXPECT_EQ(lay.Next, Rect{});
    EXPECT_EQ(lay.Edit, Rect{});  // nothing to select
    // Ink just above each baseline and none in the gaps between lines; no page counter.
    int64_t previous = listTop;
    for (int64_t b : c.baselines) {
      EXPECT_TRUE(anyInk(f, margin, b - 20, screenW - margin, b, greyInk)) << b;
      EXPECT_FALSE(anyInk(f, 0, previous + 12, screenW, b - 40, greyInk)) << b;
      previous = b;
    }
    EXPECT_FALSE(anyInk(f, 0, previous + 12, screenW, screenH, greyInk));
  }
}

TEST(LibraryGrid, SelectionMarksAndTexts) {
  Renderer& r = renderer();
  struct Case {
    bool edit;
    std::vector<bool> selected;
    bool marked;  // the second page's cell (book 9) is drawn selected
  };
  const Case cases[] = {
      {true, std::vector<bool>(10, true), true},
      {true, {false, false, false, false, false, false, false, false, false, true}, true},
      {true, {true}, false},  // a missing flag counts as clear
      {true, {}, false},
      {false, std::vector<bool>(10, true), false},  // flags mean nothing outside selection
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit ? "edit " : "") + std::to_string(c.selected.size()));
    ListArgs a = library(10);
    a.edit = c.edit;
    a.selected = c.selected;
    a.page = 1;
    const auto [f, lay] = List(r, a);
    ASSERT_EQ(lay.Rows.size(), 1u);
    const int64_t x = lay.Rows[0].X0, y = lay.Rows[0].Y0;
    ASSERT_EQ(x, margin);
    ASSERT_EQ(y, listTop);
    const int64_t ty = y + thumbH + 16 + 40;  // "Book 10" takes one line

    if (c.marked) {
      // A 10-pixel accent frame reaching 8 pixels left of the cell.
      EXPECT_EQ(f.At(int(x - 8), int(y)), accent);
      EXPECT_EQ(f.At(int(x - 9), int(y)), white);
      EXPECT_EQ(f.At(int(x + thumbW + 15), int(y + thumbH + 23)), accent);
      EXPECT_EQ(f.At(int(x + thumbW + 16), int(y + thumbH + 23)), white);
      EXPECT_EQ(f.At(int(x + 1), int(y + 9)), accent);
      EXPECT_EQ(f.At(int(x + 2), int(y + 10)), white);
      // The badge replaces the progress text.
      const int64_t bw = width(r.metaB, "SELECTED");
      EXPECT_EQ(f.At(int(x + 2), int(ty + 2)), accent);
      EXPECT_EQ(f.At(int(x + bw + 23), int(ty + 37)), accent);
      EXPECT_EQ(f.At(int(x + bw + 24), int(ty + 20)), white);
      EXPECT_FALSE(anyInk(f, x, ty, x + cellW, ty + 40, greyInk));
    } else {
      // A 2-pixel pale frame, 8 pixels down.
      EXPECT_EQ(f.At(int(x), int(y + 8)), paleGrey);
      EXPECT_EQ(f.At(int(x), int(y + 7)), white);
      EXPECT_EQ(f.At(int(x - 1), int(y + 8)), white);
      EXPECT_EQ(f.At(int(x + thumbW + 7), int(y + thumbH + 15)), paleGrey);
      EXPECT_EQ(f.At(int(x + 2), int(y + 10)), white);
      // "tap to select" while selecting, the progress otherwise; both grey on the same line.
      const int64_t want = width(r.meta, c.edit ? "tap to select" : "page 3 of 40");
      const int64_t right = testing::rightmostInk(f, x, ty + 5, x + cellW, ty + 38, greyInk);
      EXPECT_NEAR(right, x + want, 4);
    }
  }
}

TEST(LibraryGrid, CoverIsCentredUnscaledAndTitleWraps) {
  Renderer& r = renderer();
  ListArgs a = library(2);
  a.cells[0].Cover = makePicture("pic:200x300");
  a.cells[0].Title =
      "A very long title of a comic book that cannot possibly fit on two lines of a grid cell";
  a.cells[1].Cover = nullptr;
  const auto [f, lay] = List(r, a);
  const int64_t x = lay.Rows[0].X0, y = lay.Rows[0].Y0;
  const int64_t cx = x + 4 + (thumbW - 200) / 2, cy = y + 12 + (thumbH - 300) / 2;
  EXPECT_EQ(f.At(int(cx), int(cy)), kPicture);
  EXPECT_EQ(f.At(int(cx + 199), int(cy + 299)), kPicture);
  EXPECT_EQ(f.At(int(cx - 1), int(cy)), white);
  EXPECT_EQ(f.At(int(cx + 200), int(cy + 299)), white);
  EXPECT_EQ(f.At(int(cx), int(cy + 300)), white);
  // No cover: an empty white box.
  const int64_t x1 = lay.Rows[1].X0;
  EXPECT_EQ(f.At(int(x1 + 4 + thumbW / 2), int(y + 12 + thumbH / 2)), white);

  // Two title lines, the second cut with "…" inside the cell; the progress moves 40 down.
  const int64_t base = y + thumbH + 16;
  EXPECT_TRUE(anyInk(f, x, base + 74 - 25, x + cellW, base + 74, blackInk));
  EXPECT_FALSE(anyInk(f, x, base + 114 - 25, x + cellW, base + 114, blackInk));
  EXPECT_LE(testing::rightmostInk(f, x, base, x + cellW, base + 80, blackInk), x + cellW - 40);
  EXPECT_TRUE(anyInk(f, x, base + 80 + 10, x + cellW, base + 80 + 32, greyInk));
  EXPECT_FALSE(anyInk(f, x1, base + 80 + 10, x1 + cellW, base + 80 + 32, greyInk));
}

TEST(LibraryGrid, Snapshots) {
  Renderer& r = renderer();
  // Covers are made at the frame's cover size, so the cells are made after Setup.
  auto shelf = [] {
    ListArgs a = library(12);
    a.cells[0].Progress = "new";
    a.cells[2].Title = "The Collected Strips of a Very Long Running Newspaper Comic, Volume Two";
    return a;
  };
  snapshot(List(r, shelf()).first, "library_1620x2160");
  {
    Frame frame(1920, 1080);
    ListArgs a = shelf();
    a.edit = true;
    a.selected = {true, false, true};
    snapshot(List(r, a).first, "library_select_1920x1080");
  }
  {
    Frame frame(1080, 1920);
    snapshot(List(r, library(0)).first, "library_empty_1080x1920");
  }
}

}  // namespace
}  // namespace ui
