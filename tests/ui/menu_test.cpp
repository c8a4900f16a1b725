/*
 * Draws the reader's menu over a flat picture at several screen sizes and checks the returned
 * layout rectangles against the painted pixels. Where a test picks a size, it makes a Frame first
 * and calls menu() afterwards, because the backdrop from page() takes its size from the current
 * screen. Buttons are compared with literal rectangles and expected labels. Free text is found by
 * scanning a strip of the image for grey or black ink and comparing the ends of that ink with the
 * width of the expected string. The last test passes whole menus to snapshot().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ui/button_probe.h"
#include "ui/library.h"
#include "ui/screens.h"

namespace ui {
namespace {

using testing::Frame;
using testing::greyInk;
using testing::kPicture;
using testing::leftmostInk;
using testing::renderer;
using testing::rightmostInk;
using testing::sameAsButton;
using testing::snapshot;

// The tests measure these strings to predict where the hint begins, so they must match the drawn
// text exactly, including the double spaces around the dot.
const char* const kLongHint =
    "tap the middle to hide this  \u00b7  tap with four or five fingers to close the comic";
const char* const kShortHint = "tap the middle to hide this  \u00b7  four or five fingers to close";

// The image starts uninitialised, so the fill has to cover all of it. A single flat colour lets a
// test tell the uncovered page from a white band or a black rule by one pixel.
img::RGBA page() {
  img::RGBA p = img::RGBA::Uninit(int(screenW), int(screenH));
  p.Fill(p.Rect(), kPicture);
  return p;
}

// The defaults describe a plain left-to-right page with the other toggles off, so a case names
// just the settings it changes, as in menu({.rotate = true}).
struct Flags {
  bool ltr = true, split = false, two = false, trim = false, shift = false, rotate = false;
  InView view = InView::Page;
};

// Returns the painted image together with the layout of its controls. The page number counts from
// zero: the default 11 of 340 is shown as "Page 12 of 340".
std::pair<img::RGBA, MenuLayout> menu(Flags fl, std::string title = "Volume 3",
                                      std::string credit = "Public domain", int64_t pg = 11,
                                      int64_t count = 340) {
  return ReaderMenu(renderer(), page(),
                    {.title = title,
                     .credit = credit,
                     .page = pg,
                     .pages = count,
                     .view = fl.view,
                     .ltr = fl.ltr,
                     .split = fl.split,
                     .twoPages = fl.two,
                     .trim = fl.trim,
                     .shift = fl.shift,
                     .rotate = fl.rotate});
}

// The controls of both tablets in both orientations: one row of toggles beside BACK where they
// fit, a second below it on the small tablet upright, where the counter also takes a line of its
// own above the jumps; the bands grow with their rows and leave the page between them.
TEST(ReaderMenu, Layout) {
  // An empty rectangle means the control is not offered at that size, as with shift on the two
  // upright screens.
  struct Case {
    int64_t w, h;
    Rect dir, split, shift, trim, first, minus, plus, last;
    int64_t topBand, bottomBand;  // the lower edge of the top band, the upper of the bottom one
  };
  // Toggles are packed against the right margin with gaps of 30. On the 1080 wide screen
  // direction, split and trim would need 470 + 330 + 210 plus two gaps, 1070 in all, but only 1024
  // - 56 = 968 is available, so split and trim go to a second row 20 below the first. The jump
  // buttons start 136 above the bottom edge on all four screens.
  const Case cases[] = {
      {1620,
       2160,
       {450, 64, 920, 150},
       {950, 64, 1280, 150},
       {},
       {1310, 64, 1520, 150},
       {100, 2024, 300, 2110},
       {320, 2024, 520, 2110},
       {1100, 2024, 1300, 2110},
       {1320, 2024, 1520, 2110},
       214,
       1910},
      {2160,
       1620,
       {740, 64, 1210, 150},
       {1240, 64, 1570, 150},
       {1600, 64, 1820, 150},
       {1850, 64, 2060, 150},
       {100, 1484, 300, 1570},
       {320, 1484, 520, 1570},
       {1640, 1484, 1840, 1570},
       {1860, 1484, 2060, 1570},
       214,
       1370},
      {1080,
       1920,
       {554, 64, 1024, 150},
       {454, 170, 784, 256},
       {},
       {814, 170, 1024, 256},
       {56, 1784, 256, 1870},
       {276, 1784, 476, 1870},
       {604, 1784, 804, 1870},
       {824, 1784, 1024, 1870},
       320,
       1618},
      {1920,
       1080,
       {544, 64, 1014, 150},
       {1044, 64, 1374, 150},
       {1404, 64, 1624, 150},
       {1654, 64, 1864, 150},
       {56, 944, 256, 1030},
       {276, 944, 476, 1030},
       {1444, 944, 1644, 1030},
       {1664, 944, 1864, 1030},
       214,
       830},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    // The other rectangles are expected to be the same in both passes: showing ROTATE must not
    // move them.
    for (bool rotate : {false, true}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (rotate ? " rotate" : ""));
      Frame frame(c.w, c.h);
      const auto [f, lay] = menu({.rotate = rotate});
      EXPECT_EQ(lay.Back, backRect);
      EXPECT_EQ(lay.Dir, c.dir);
      EXPECT_EQ(lay.Split, c.split);
      EXPECT_EQ(lay.Shift, c.shift);
      EXPECT_EQ(lay.Trim, c.trim);
      EXPECT_EQ(lay.First, c.first);
      EXPECT_EQ(lay.Minus, c.minus);
      EXPECT_EQ(lay.Plus, c.plus);
      EXPECT_EQ(lay.Last, c.last);
      // The lift is how far the bottom band rises above its usual height of 250. At 1080x1920 it
      // is 1920 - 250 - 1618 = 52, the room for the counter's own line; on the other three screens
      // it is 0.
      const int64_t right = c.w - margin, lift = c.h - 250 - c.bottomBand;
      // ROTATE is as wide as its label plus 50 and 72 high, and it rises with the band. At
      // 1620x2160 it spans 1928 to 2000, between the band's edge at 1910 and the jump buttons at
      // 2024.
      EXPECT_EQ(lay.Rotate, rotate ? (Rect{right - width(r.btn, "ROTATE") - 50, c.h - 232 - lift,
                                           right, c.h - 160 - lift})
                                   : Rect{});
      EXPECT_TRUE(sameAsButton(f, lay.Back, "< BACK", false));
      EXPECT_TRUE(sameAsButton(f, lay.First, "|< FIRST", false));
      EXPECT_TRUE(sameAsButton(f, lay.Minus, "- 10", false));
      EXPECT_TRUE(sameAsButton(f, lay.Plus, "+ 10", false));
      EXPECT_TRUE(sameAsButton(f, lay.Last, "LAST >|", false));
      if (rotate) {
        EXPECT_TRUE(sameAsButton(f, lay.Rotate, "ROTATE", false));
      }

      // Every control lies inside its band and none overlaps another.
      const Rect all[] = {lay.Back,  lay.Dir,   lay.Split, lay.Shift, lay.Trim,
                          lay.First, lay.Minus, lay.Plus,  lay.Last,  lay.Rotate};
      for (size_t i = 0; i < std::size(all); i++) {
        const Rect& a = all[i];
        if (a.Empty()) continue;
        EXPECT_TRUE(a.X0 >= margin && a.X1 <= right) << i;
        EXPECT_TRUE(a.Y1 <= c.topBand || a.Y0 >= c.bottomBand) << i;
        // Starting at i + 1 compares each pair once and never a control with itself.
        for (size_t j = i + 1; j < std::size(all); j++) {
          const Rect& b = all[j];
          if (b.Empty()) continue;
          // The strict comparisons treat the far edges as exclusive, so controls that merely touch
          // do not count as overlapping.
          EXPECT_FALSE(a.X0 < b.X1 && b.X0 < a.X1 && a.Y0 < b.Y1 && b.Y0 < a.Y1) << i << " " << j;
        }
      }

      // White bands with black rules over the page, which shows through in between.
      const int t = int(c.topBand), b = int(c.bottomBand);
      // Column 5 lies left of the margin, where no control reaches, so these pixels show only
      // band, rule or page. Both rules are 4 pixels thick and lie outside the white: the top one
      // covers t to t + 3, the bottom one b - 4 to b - 1.
      EXPECT_EQ(f.At(5, 5), white);
      EXPECT_EQ(f.At(5, t - 1), white);
      EXPECT_EQ(f.At(5, t), black);
      EXPECT_EQ(f.At(5, t + 3), black);
      EXPECT_EQ(f.At(5, t + 4), kPicture);
      EXPECT_EQ(f.At(int(c.w / 2), int(c.h / 2)), kPicture);
      EXPECT_EQ(f.At(5, b - 5), kPicture);
      EXPECT_EQ(f.At(5, b - 4), black);
      EXPECT_EQ(f.At(5, b), white);
      EXPECT_EQ(f.At(int(c.w - 1), int(c.h - 1)), white);
    }
  }
}

// Every toggle names its setting and its value; the ones that are on are filled.
TEST(ReaderMenu, ToggleLabels) {
  struct Case {
    int64_t w, h;
    Flags fl;
    std::string dir, split, shift, trim;
  };
  // The second toggle changes its meaning with the orientation. The wide screens show the two-page
  // flag and ignore split, so split = true still gives "TWO PAGES: OFF"; the upright ones do the
  // opposite. Shift set on an upright screen has no button to show it.
  const Case cases[] = {
      {2160,
       1620,
       {.ltr = true, .two = true},
       "DIRECTION: LEFT TO RIGHT",
       "TWO PAGES: ON",
       "SHIFT: OFF",
       "TRIM: OFF"},
      {2160,
       1620,
       {.ltr = false, .split = true, .trim = true, .shift = true},
       "DIRECTION: RIGHT TO LEFT",
       "TWO PAGES: OFF",
       "SHIFT: ON",
       "TRIM: ON"},
      {1920,
       1080,
       {.two = true, .shift = true},
       "DIRECTION: LEFT TO RIGHT",
       "TWO PAGES: ON",
       "SHIFT: ON",
       "TRIM: OFF"},
      {1620,
       2160,
       {.ltr = false, .split = true, .trim = true},
       "DIRECTION: RIGHT TO LEFT",
       "SPLIT WIDE: ON",
       "",
       "TRIM: ON"},
      {1620,
       2160,
       {.two = true, .shift = true},
       "DIRECTION: LEFT TO RIGHT",
       "SPLIT WIDE: OFF",
       "",
       "TRIM: OFF"},
      {1080, 1920, {.split = true}, "DIRECTION: LEFT TO RIGHT", "SPLIT WIDE: ON", "", "TRIM: OFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.split + " " + c.trim);
    Frame frame(c.w, c.h);
    const auto [f, lay] = menu(c.fl);
    // Direction is a choice between two values, not an on/off switch, so it stays unfilled for
    // both.
    EXPECT_TRUE(sameAsButton(f, lay.Dir, c.dir, false));
    // The expected fill is read off the label itself: "SPLIT WIDE: ON" must be filled, "SPLIT
    // WIDE: OFF" must not.
    EXPECT_TRUE(sameAsButton(f, lay.Split, c.split, c.split.ends_with(": ON")));
    EXPECT_TRUE(sameAsButton(f, lay.Trim, c.trim, c.trim.ends_with(": ON")));
    if (c.shift.empty()) {
      EXPECT_TRUE(lay.Shift.Empty());
    } else {
      EXPECT_TRUE(sameAsButton(f, lay.Shift, c.shift, c.shift.ends_with(": ON")));
    }
  }
}

TEST(ReaderMenu, ShortHintWhereTheLongOneDoesNotFit) {
  struct Case {
    int64_t w, h;
    const char* hint;
  };
  // The long hint fits all four device frames, if barely on the narrow one.
  const Case cases[] = {
      {1620, 2160, kLongHint},
      {1080, 1920, kLongHint},
      {1000, 1400, kShortHint},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Frame frame(c.w, c.h);
    const auto [f, lay] = menu({});
    // The hint sits below the last row of toggles.
    const int64_t base = std::max({lay.Dir.Y1, lay.Split.Y1, lay.Trim.Y1}) + 42;
    // Taking the lowest toggle edge matters at 1080x1920, where direction ends at 150 but split
    // and trim end at 256, which puts the baseline at 298. The scan covers the full width, so a
    // hint running past either margin is seen too.
    const int64_t left = leftmostInk(f, 0, base - 32, c.w, base + 8, greyInk);
    const int64_t right = rightmostInk(f, 0, base - 32, c.w, base + 8, greyInk);
    // The hint is aligned to the right margin, so its left end tells which of the two texts was
    // drawn. The tolerance of 4 allows for glyphs whose ink does not fill their advance width.
    EXPECT_NEAR(left, c.w - margin - width(r.meta, c.hint), 4);
    EXPECT_NEAR(right, c.w - margin - 1, 4);
  }
}

TEST(ReaderMenu, TitleAndCredit) {
  Renderer& r = renderer();
  // Both texts are too long for one line, so the limit on the right is really put to the test.
  const std::string title =
      "The Collected Sunday Pages of a Long Running Newspaper Comic Strip, Volume Three of Four";
  const std::string credit =
      "Published before 1929 \u00b7 public domain \u00b7 via the Internet Archive \u00b7 scanned "
      "from the originals";
  auto blackInk = [](img::Color c) { return c.r < 60 && c.g < 60 && c.b < 60; };
  struct Case {
    int64_t w, h;
    int64_t lift;  // the small tablet upright puts the counter on a line of its own
  } cases[] = {{1620, 2160, 0}, {1080, 1920, 52}};
  for (const Case& c : cases) {
    // Title and credit are placed from the bottom edge, so subtracting the lift lets the same
    // offsets serve both screens.
    const int64_t w = c.w, h = c.h - c.lift;
    for (bool rotate : {false, true}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (rotate ? " rotate" : ""));
      Frame frame(c.w, c.h);
      const auto [f, lay] = menu({.rotate = rotate}, title, credit, 11, 340);
      // Text must stop 30 short of ROTATE when it is shown, and at the right margin otherwise.
      const int64_t limit = rotate ? lay.Rotate.X0 - 30 : w - margin;
      // The scan runs beyond the limit so that overflowing text is noticed, but ends at ROTATE's
      // left edge to keep the button's own black pixels out of the result.
      const int64_t t =
          rightmostInk(f, margin, h - 230, rotate ? lay.Rotate.X0 : w, h - 190, blackInk);
      // The expected cut comes from wrapping the title to a single line of the same width. The
      // asserts confirm that there is a line to index and that it was shortened with an ellipsis.
      const auto line = wrap(r.libT, title, limit - margin, 1);
      ASSERT_EQ(line.size(), 1u);
      ASSERT_TRUE(line[0].ends_with("\u2026"));
      EXPECT_NEAR(t, margin + width(r.libT, line[0]), 4);
      EXPECT_LT(t, limit);
      const int64_t cr =
          rightmostInk(f, margin, h - 185, rotate ? lay.Rotate.X0 : w, h - 150, greyInk);
      EXPECT_LT(cr, limit);
    }
  }
}

// The counter names the page, the pages of a spread, or the half in view. It is centred between
// "- 10" and "+ 10" where it fits, else centred on a line of its own above them.
TEST(ReaderMenu, Counter) {
  struct Case {
    int64_t w, h;
    InView view;
    int64_t page, pages;
    std::string text;
    bool own;  // on a line of its own
  };
  // Pages count from zero here and from one in the text, so a spread at page 1 reads "Pages 2–3 of
  // 6".
  const Case cases[] = {
      {1620, 2160, InView::Page, 11, 340, "Page 12 of 340", false},
      {1620, 2160, InView::RightHalf, 3, 6, "Page 4 of 6  \u00b7  right half", false},
      {1620, 2160, InView::LeftHalf, 339, 340, "Page 340 of 340  \u00b7  left half", false},
      {2160, 1620, InView::Spread, 1, 6, "Pages 2\u20133 of 6", false},
      // A spread cannot begin on the last page; a short book's last page alone says so.
      {2160, 1620, InView::Spread, 5, 6, "Page 6 of 6", false},
      {1920, 1080, InView::Page, 0, 6, "Page 1 of 6", false},
      {1080, 1920, InView::Page, 11, 340, "Page 12 of 340", true},
      {1080, 1920, InView::RightHalf, 3, 6, "Page 4 of 6  \u00b7  right half", true},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.text);
    Frame frame(c.w, c.h);
    const auto [f, lay] = menu({.view = c.view}, "T", "C", c.page, c.pages);
    const int64_t cw = width(r.date, c.text);
    int64_t want, x0, x1, base;
    if (c.own) {
      // At 1080 wide only 604 - 476 = 128 pixels lie between "- 10" and "+ 10", so the counter
      // gets the whole width, on a baseline of 1764, just above the buttons at 1784.
      want = std::max((c.w - cw) / 2, margin);
      x0 = 0, x1 = c.w, base = c.h - 156;
    } else {
      // Centred text may come no closer than 20 to "- 10": at 1620 wide it cannot start before
      // 540. Scanning only between the two buttons leaves their pixels out.
      want = std::max((c.w - cw) / 2, lay.Minus.X1 + 20);
      x0 = lay.Minus.X1, x1 = lay.Plus.X0, base = c.h - 78;
    }
    const int64_t left = leftmostInk(f, x0, base - 32, x1, base + 8, greyInk);
    const int64_t right = rightmostInk(f, x0, base - 32, x1, base + 8, greyInk);
    // The ink may start a few pixels right of the computed position because of the first glyph's
    // side bearing, but never left of it.
    EXPECT_GE(left, want);
    EXPECT_LE(left, want + 5);
    EXPECT_NEAR(right, want + cw, 6);
  }
}

TEST(ReaderMenu, Snapshots) {
  // No Frame exists yet, so this menu is drawn at the screen size already in effect, which the
  // picture has to match.
  img::RGBA p = testing::makePicture("grad:1620x2160")->Clone();
  snapshot(ReaderMenu(renderer(), p,
                      {.title = "Little Strips, Volume 2",
                       .credit = "Public domain",
                       .page = 4,
                       .pages = 40,
                       .view = InView::RightHalf,
                       .split = true,
                       .rotate = true})
               .first,
           "menu_1620x2160");
  // From here on the new size applies, so the picture and the menu that follow must both use it.
  Frame frame(1080, 1920);
  img::RGBA q = testing::makePicture("grad:1080x1920")->Clone();
  snapshot(ReaderMenu(renderer(), q,
                      {.title = "Little Strips, Volume 2",
                       .credit = "Public domain",
                       .page = 4,
                       .pages = 40,
                       .ltr = true,
                       .trim = true})
               .first,
           "menu_1080x1920");
  // The upright frame is still alive at this point. Locals are destroyed in reverse order, so this
  // one goes first.
  Frame land(2160, 1620);
  img::RGBA l = testing::makePicture("grad:2160x1620")->Clone();
  // A spread at page 5 is counted as "Pages 6–7 of 40", and both the two-page and the shift toggle
  // are drawn filled.
  snapshot(ReaderMenu(renderer(), l,
                      {.title = "Little Strips, Volume 2",
                       .credit = "Public domain",
                       .page = 5,
                       .pages = 40,
                       .view = InView::Spread,
                       .twoPages = true,
                       .shift = true,
                       .rotate = true})
               .first,
           "menu_2160x1620");
}

}  // namespace
}  // namespace ui
