/*
 * Checks the layout numbers that Setup derives from the screen size, and the helpers built on
 * them. The numbers are shared global state, so tests that call Setup finish by setting 1620x2160
 * again, or later tests would run with a foreign layout.
 */
#include "ui/geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

struct Geometry {
  int64_t screenW, screenH, margin, listTop, listBottom, cols, gutter, perPage, rowH, relPerPage,
      relRowH, textX, textW, pageBottom, thumbW, thumbH, gridCols, gridRows, gridPerPage, cellW,
      cellH, catCols, catPerPage;
  Rect backRect;
  bool operator==(const Geometry&) const = default;
};

// The order must match the members of Geometry exactly. Nearly all of them are int64_t, so two
// swapped values would still compile.
Geometry current() {
  return {screenW,  screenH,    margin,      listTop, listBottom, cols,       gutter,     perPage,
          rowH,     relPerPage, relRowH,     textX,   textW,      pageBottom, thumbW,     thumbH,
          gridCols, gridRows,   gridPerPage, cellW,   cellH,      catCols,    catPerPage, backRect};
}

// Taken during static initialisation, before any test has called Setup.
const Geometry initial = current();

const Geometry portrait{1620, 2160, 100, 380, 1990, 1, 60, 5,   322, 10, 161, 130,
                        1360, 2000, 290, 390, 3,    3, 9,  473, 536, 1,  8,   {100, 64, 330, 150}};

TEST(Setup, FrameSizesOfTheDevices) {
  // Several values follow from others by whole division. For 2160x1620 the list is 1450 - 300 =
  // 1150 high; six entries in two columns give 1150 / 3 = 383 for rowH, and cellW is (2160 - 200)
  // / 5 = 392.
  const std::vector<Geometry> table = {
      portrait,
      {2160, 1620, 100, 300, 1450, 2, 60, 6,   383, 14, 164, 380,
       1400, 1460, 290, 390, 5,    2, 10, 392, 575, 2,  10,  {100, 64, 330, 150}},
      {1080, 1920, 56,  380, 1750, 1, 60, 4,   342, 8, 171, 86,
       908,  1760, 223, 300, 3,    3, 9,  322, 456, 1, 6,   {56, 64, 286, 150}},
      {1920, 1080, 56,  300, 910, 2, 60, 4,   305, 6, 203, 260,
       1400, 920,  223, 300, 5,   1, 5,  361, 610, 2, 4,   {56, 64, 286, 150}},
  };
  for (const Geometry& want : table) {
    ui::Setup(want.screenW, want.screenH);
    EXPECT_EQ(current(), want) << want.screenW << "x" << want.screenH;
  }
  ui::Setup(1620, 2160);
}

TEST(Setup, StartsWithThePortraitValues) { EXPECT_EQ(initial, portrait); }

TEST(Setup, NarrowLandscapeKeepsOneGridColumn) {
  // So narrow a frame must still get one column, as zero would leave cellW without a divisor.
  ui::Setup(500, 400);
  EXPECT_EQ(gridCols, 1);
  EXPECT_EQ(cellW, 500 - 2 * 56);
  ui::Setup(1620, 2160);
}

TEST(Setup, Predicates) {
  struct Case {
    int64_t w, h;
    bool wide, small, narrow;
  };
  // The last frame shows that small and narrow differ: 1920x1080 is small but has enough width.
  for (const Case& c : std::vector<Case>{{1620, 2160, false, false, false},
                                         {2160, 1620, true, false, false},
                                         {1080, 1920, false, true, true},
                                         {1920, 1080, true, true, false}}) {
    ui::Setup(c.w, c.h);
    EXPECT_EQ(wide(), c.wide) << c.w;
    EXPECT_EQ(small(), c.small) << c.w;
    EXPECT_EQ(narrow(), c.narrow) << c.w;
  }
  ui::Setup(1620, 2160);
}

TEST(Column, SplitsTheListWidth) {
  ui::Setup(2160, 1620);
  // colW = (2160 − 200 − 60) / 2 = 950.
  EXPECT_EQ(column(0), std::make_pair(int64_t{100}, int64_t{1050}));
  // The second column starts one gutter of 60 after the first and ends at the right margin, 2160 -
  // 100.
  EXPECT_EQ(column(1), std::make_pair(int64_t{1110}, int64_t{2060}));
  ui::Setup(1620, 2160);
  EXPECT_EQ(column(0), std::make_pair(int64_t{100}, int64_t{1520}));
}

TEST(Rect, HalfOpen) {
  // A default rectangle contains no point, not even its own corner, so a button that is not shown
  // cannot be hit.
  const Rect zero;
  EXPECT_FALSE(zero.In(0, 0));
  EXPECT_TRUE(zero.Empty());
  const Rect r{10, 20, 30, 40};
  EXPECT_FALSE(r.Empty());
  EXPECT_TRUE(r.In(10, 20));
  EXPECT_TRUE(r.In(29, 39));
  EXPECT_FALSE(r.In(30, 25));
  EXPECT_FALSE(r.In(15, 40));
  EXPECT_FALSE(r.In(9, 25));
  EXPECT_TRUE((Rect{5, 0, 5, 10}).Empty());
}

}  // namespace
}  // namespace ui
