/*
 * Paints pages in solid colours, runs them through the page layout functions, and reads back
 * single pixels or crop boxes. Fit scales a source box into a given size; PageFrame and PageSpread
 * are checked through the columns and rows where a fitted page begins and ends on white. TrimBlank
 * and TrimMargins return a box in page coordinates, the form in which Fit and PageFrame take their
 * source, and SharedCrop turns two such boxes into a matching pair. Boxes are half-open, so x1 and
 * y1 lie one past the last pixel.
 */
#include "ui/frame.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

const img::Color kWhite{255, 255, 255, 255};
const img::Color kBlack{0, 0, 0, 255};
const img::Color kRed{255, 0, 0, 255};

// The fill covers the whole rectangle, so no test depends on what Uninit leaves in the pixels.
img::RGBA solid(int w, int h, img::Color c) {
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), c);
  return p;
}

// The smaller of the two ratios sets the scale. For 1000 × 1500 into 1620 × 2160 they are 1.62 and
// 1.44, so the result is 1440 × 2160; with a height of 3000 the second becomes 2 and the width
// limits instead. Each side is held at one pixel or more, even for a target of 0 × 0.
TEST(Fit, Sizes) {
  img::RGBA page = solid(1000, 1500, kBlack);
  struct Case {
    img::Bounds src;
    int64_t w, h;
    int wantW, wantH;
  } cases[] = {
      {{0, 0, 1000, 1500}, 1620, 2160, 1440, 2160},  // height limits
      {{0, 0, 1000, 1500}, 1620, 3000, 1620, 2430},  // width limits
      {{0, 0, 1000, 1500}, 110, 150, 100, 150},
      {{0, 0, 500, 1500}, 1620, 2160, 720, 2160},  // half of the page
      {{0, 0, 1000, 1500}, 1, 1, 1, 1},
      {{0, 0, 1000, 1}, 10, 10, 10, 1},  // rounds down to zero rows: kept at one
      {{0, 0, 1000, 1500}, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    img::RGBA f = ui::Fit(page, c.src, c.w, c.h);
    EXPECT_EQ(f.W(), c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(f.H(), c.wantH) << c.w << "x" << c.h;
    // Halving a side of one gives index 0, so the centre is a valid pixel for the smallest results
    // too.
    EXPECT_EQ(f.At(f.W() / 2, f.H() / 2), kBlack);
  }
}

// The boxes have no width, no area, reversed corners, or lie wholly outside the 10 × 10 page. The
// last one has an area of its own, so it is the overlap with the page that counts.
TEST(Fit, EmptySourceGivesOneWhitePixel) {
  img::RGBA page = solid(10, 10, kBlack);
  for (img::Bounds src : {img::Bounds{0, 0, 0, 10}, img::Bounds{3, 3, 3, 3},
                          img::Bounds{5, 5, 2, 2}, img::Bounds{20, 20, 30, 30}}) {
    img::RGBA f = ui::Fit(page, src, 100, 100);
    ASSERT_EQ(f.W(), 1);
    ASSERT_EQ(f.H(), 1);
    EXPECT_EQ(f.At(0, 0), kWhite);
  }
  img::RGBA none;
  EXPECT_EQ(ui::Fit(none, none.Rect(), 100, 100).W(), 1);
}

TEST(PageFrame, CentresThePageOnWhite) {
  img::RGBA page = solid(1000, 1500, kBlack);
  img::RGBA f = ui::PageFrame(page, page.Rect(), 1620, 2160);
  ASSERT_EQ(f.W(), 1620);
  ASSERT_EQ(f.H(), 2160);
  // The page is fitted to 1440 × 2160, which leaves (1620 − 1440) / 2 = 90 white columns on each
  // side: black runs from column 90 to 1529.
  EXPECT_EQ(f.At(89, 1000), kWhite);
  EXPECT_EQ(f.At(90, 0), kBlack);
  EXPECT_EQ(f.At(1529, 2159), kBlack);
  EXPECT_EQ(f.At(1530, 1000), kWhite);

  // A landscape half placed vertically centred: 500 × 1500 → 720 × 2160, x = 450.
  img::RGBA g = ui::PageFrame(page, {500, 0, 1000, 1500}, 1620, 2160);
  EXPECT_EQ(g.At(449, 10), kWhite);
  EXPECT_EQ(g.At(450, 10), kBlack);
  EXPECT_EQ(g.At(1169, 10), kBlack);
  EXPECT_EQ(g.At(1170, 10), kWhite);

  // An empty source still gives a frame of the full size asked for, all white at its centre.
  img::RGBA e = ui::PageFrame(page, {0, 0, 0, 0}, 30, 20);
  EXPECT_EQ(e.W(), 30);
  EXPECT_EQ(e.At(15, 10), kWhite);
}

TEST(PageSpread, PlacesPagesBesideTheGap) {
  img::RGBA current = solid(1000, 1500, kBlack);
  img::RGBA next = solid(1000, 1500, kRed);
  // Each box is 1076 × 1620, so each page is fitted to 1076 × 1614, centred at y = 3.
  for (bool ltr : {true, false}) {
    // With ltr the current page goes on the left, otherwise on the right. The different colours
    // show which page landed where.
    img::RGBA f = ui::PageSpread(current, next, current.Rect(), next.Rect(), ltr, 2160, 1620);
    ASSERT_EQ(f.W(), 2160);
    ASSERT_EQ(f.H(), 1620);
    img::Color left = ltr ? kBlack : kRed, right = ltr ? kRed : kBlack;
    EXPECT_EQ(f.At(0, 800), left) << ltr;
    EXPECT_EQ(f.At(1075, 800), left) << ltr;
    // The gap is 8 columns, 1076 to 1083, because (2160 − 8) / 2 = 1076 is the width of each box.
    for (int x = 1076; x < 1084; x++) EXPECT_EQ(f.At(x, 800), kWhite) << x;
    EXPECT_EQ(f.At(1084, 800), right) << ltr;
    EXPECT_EQ(f.At(2159, 800), right) << ltr;
    EXPECT_EQ(f.At(500, 2), kWhite);
    EXPECT_EQ(f.At(500, 3), left);
    EXPECT_EQ(f.At(500, 1616), left);
    EXPECT_EQ(f.At(500, 1617), kWhite);
  }
  // A narrow page: left page ends at the gap, right page starts after it, rest white.
  img::RGBA thin = solid(100, 1620, kBlack);
  // At scale 1 the page stays 100 wide. Both pages are pushed against the gap rather than centred
  // in their boxes: 1076 − 100 = 976 on the left, and 1084 to 1183 on the right.
  img::RGBA f = ui::PageSpread(thin, thin, thin.Rect(), thin.Rect(), true, 2160, 1620);
  EXPECT_EQ(f.At(975, 800), kWhite);
  EXPECT_EQ(f.At(976, 800), kBlack);
  EXPECT_EQ(f.At(1183, 800), kBlack);
  EXPECT_EQ(f.At(1184, 800), kWhite);
}

// Only rows are cut, and a fortieth of the page height is kept around the content: 1600 / 40 = 40,
// so rows 300 to 1299 give 260 to 1340. Fewer than 20 rows of content on this page leave it whole.
TEST(TrimBlank, Rows) {
  struct Case {
    const char* name;
    int contentFrom, contentTo;  // rows painted black, [from, to)
    img::Bounds want;
  } cases[] = {
      {"content in rows 300 to 1299", 300, 1300, {0, 260, 1000, 1340}},
      {"margin clipped at the edges", 10, 1590, {0, 0, 1000, 1600}},
      {"only 15 rows of content", 700, 715, {0, 0, 1000, 1600}},
      {"exactly 20 rows", 700, 720, {0, 660, 1000, 760}},
      {"blank page", 0, 0, {0, 0, 1000, 1600}},
  };
  for (const auto& c : cases) {
    img::RGBA p = solid(1000, 1600, kWhite);
    p.Fill({0, c.contentFrom, 1000, c.contentTo}, kBlack);
    EXPECT_EQ(ui::TrimBlank(p), c.want) << c.name;
  }
}

// A row has content when a sampled pixel has a colour channel below 240; alpha is ignored, so
// transparent black counts. The columns found here, 0, 3, 6 and 999, are multiples of three, while
// a dark line at column 1 goes unseen.
TEST(TrimBlank, WhatCountsAsBlank) {
  struct Case {
    const char* name;
    int x;
    img::Color c;
    bool content;
  } cases[] = {
      {"239 in red", 0, {239, 255, 255, 255}, true},
      {"239 in blue", 3, {255, 255, 239, 255}, true},
      {"240 everywhere", 0, {240, 240, 240, 255}, false},
      {"transparent", 6, {0, 0, 0, 0}, true},
      {"mid grey", 999, {128, 128, 128, 255}, true},
      {"dark pixel between samples", 1, {0, 0, 0, 255}, false},
  };
  for (const auto& c : cases) {
    img::RGBA p = solid(1000, 800, kWhite);
    p.Fill({c.x, 100, c.x + 1, 200}, c.c);
    // The page is 800 high, so the kept border is 20 rows: 100 − 20 = 80 and 200 + 20 = 220.
    img::Bounds want = c.content ? img::Bounds{0, 80, 1000, 220} : p.Rect();
    EXPECT_EQ(ui::TrimBlank(p), want) << c.name;
  }
  // A dark frame round the page keeps the page whole.
  img::RGBA framed = solid(300, 400, kBlack);
  // The frame stays black in column 0 of every row, so no row is blank.
  framed.Fill({5, 5, 295, 395}, kWhite);
  EXPECT_EQ(ui::TrimBlank(framed), framed.Rect());
  img::RGBA none;
  EXPECT_EQ(ui::TrimBlank(none), none.Rect());
}

// A 1000 × 1600 page of margin colour m with content c in the box b, and dust specks of content
// colour at the given points of the margin.
img::RGBA margined(img::Color m, img::Color c, img::Bounds b,
                   std::vector<std::pair<int, int>> dust = {}) {
  // Each dust speck is 2 × 2 pixels, painted after the content.
  img::RGBA p = solid(1000, 1600, m);
  p.Fill(b, c);
  for (auto [x, y] : dust) p.Fill({x, y, x + 2, y + 2}, c);
  return p;
}

// The kept border is a hundredth of the page each way: 10 columns and 16 rows here.
TEST(TrimMargins, AllFourSides) {
  // Content at 200 to 800 across gives 200 − 10 = 190 and 800 + 10 = 810, clipped at the page's
  // edges. Too little content in height keeps the whole page, but too little in width only keeps
  // the full width: the rows are still cut to 284 and 1316.
  const img::Color grey{128, 128, 128, 255};
  struct Case {
    const char* name;
    img::RGBA page;
    img::Bounds want;
  } cases[] = {
      {"white margins", margined(kWhite, kRed, {200, 300, 800, 1300}), {190, 284, 810, 1316}},
      {"black margins", margined(kBlack, kRed, {100, 100, 900, 1500}), {90, 84, 910, 1516}},
      {"dust in the margins is not content",
       margined(kWhite, kRed, {200, 300, 800, 1300},
                {{30, 1500}, {950, 40}, {60, 900}, {980, 700}}),
       {190, 284, 810, 1316}},
      {"content to the edge on one side",
       margined(kWhite, kRed, {0, 300, 800, 1300}),
       {0, 284, 810, 1316}},
      // A grey frame is neither white nor black: nothing is cut.
      {"grey margins", margined(grey, kRed, {200, 300, 800, 1300}), {0, 0, 1000, 1600}},
      {"little content", margined(kWhite, kRed, {200, 300, 800, 315}), {0, 0, 1000, 1600}},
      {"narrow content keeps the width",
       margined(kWhite, kRed, {500, 300, 510, 1300}),
       {0, 284, 1000, 1316}},
      {"blank page", solid(1000, 1600, kWhite), {0, 0, 1000, 1600}},
      {"tiny page", solid(10, 10, kRed), {0, 0, 10, 10}},
  };
  for (const auto& c : cases) {
    img::Bounds got = ui::TrimMargins(c.page);
    EXPECT_EQ(got.x0, c.want.x0) << c.name;
    EXPECT_EQ(got.y0, c.want.y0) << c.name;
    EXPECT_EQ(got.x1, c.want.x1) << c.name;
    EXPECT_EQ(got.y1, c.want.y1) << c.name;
  }
}

// Two pages shown together get one box: all the content of both, as wide on the left as on the
// right, in proportion to each page's size.
TEST(SharedCrop, OneBoxForBoth) {
  // The smaller side margin of the union is used on both sides. In the first case the union spans
  // 150 to 800, with margins of 150 and 200, so the box becomes 150 to 850. In the last, the
  // second page is half the size: its box doubles to {200, 80, 800, 1600}, joins the first as
  // {100, 80, 900, 1600}, and is halved again for the second page.
  struct Case {
    const char* name;
    int aw, ah, bw, bh;
    img::Bounds ta, tb, wantA, wantB;
  } cases[] = {
      {"the union, centred",
       1000,
       1600,
       1000,
       1600,
       {200, 300, 800, 1300},
       {150, 100, 700, 1200},
       {150, 100, 850, 1300},
       {150, 100, 850, 1300}},
      {"one page cut in halves",
       1200,
       450,
       1200,
       450,
       {100, 50, 1150, 400},
       {100, 50, 1150, 400},
       {50, 50, 1150, 400},
       {50, 50, 1150, 400}},
      {"pages decoded at different sizes",
       1000,
       1600,
       500,
       800,
       {100, 160, 900, 1440},
       {100, 40, 400, 800},
       {100, 80, 900, 1600},
       {50, 40, 450, 800}},
  };
  for (const auto& c : cases) {
    img::RGBA a = solid(c.aw, c.ah, kWhite), b = solid(c.bw, c.bh, kWhite);
    auto [ga, gb] = ui::SharedCrop(a, c.ta, b, c.tb);
    EXPECT_TRUE(ga.x0 == c.wantA.x0 && ga.y0 == c.wantA.y0 && ga.x1 == c.wantA.x1 &&
                ga.y1 == c.wantA.y1)
        << c.name << ": " << ga.x0 << "," << ga.y0 << " " << ga.x1 << "," << ga.y1;
    EXPECT_TRUE(gb.x0 == c.wantB.x0 && gb.y0 == c.wantB.y0 && gb.x1 == c.wantB.x1 &&
                gb.y1 == c.wantB.y1)
        << c.name << ": " << gb.x0 << "," << gb.y0 << " " << gb.x1 << "," << gb.y1;
  }
}

}  // namespace
