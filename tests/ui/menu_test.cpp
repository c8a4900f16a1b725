/*
 * Checks the menu that ReaderMenu draws over a comic page: button positions and labels, the bands
 * behind them, the hint, the title and credit, and the page counter. The menu helper passes a
 * one-colour page and default texts to ReaderMenu, which returns the finished picture and a
 * MenuLayout. Tests compare the rectangles with fixed numbers, then use those rectangles to find
 * the places in the picture to examine. The page takes its size from the current screen, so a
 * Frame has to be set up before menu is called.
 */
#include <gtest/gtest.h>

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

// The two hints are told apart by their drawn width only, so these copies must keep the wording
// that the menu uses.
const char* const kLongHint =
    "tap the middle to hide this  \u00b7  tap with four or five fingers to close the comic";
const char* const kShortHint = "tap the middle to hide this  \u00b7  four or five fingers to close";

// The image starts with undefined pixels, so the fill must cover all of it. A single known colour
// makes any uncovered part of the page easy to recognise.
img::RGBA page() {
  img::RGBA p = img::RGBA::Uninit(int(screenW), int(screenH));
  p.Fill(p.Rect(), kPicture);
  return p;
}

// The defaults let a case name only the flags it changes, as in {.rotate = true}.
struct Flags {
  bool ltr = true, split = false, two = false, rotate = false;
};

// The page number counts from zero: the default 11 is shown as "Page 12 of 340".
std::pair<img::RGBA, MenuLayout> menu(Flags fl, std::string title = "Volume 3",
                                      std::string credit = "Public domain", int64_t pg = 11,
                                      int64_t count = 340) {
  return ReaderMenu(renderer(), page(), title, credit, pg, count, fl.ltr, fl.split, fl.two,
                    fl.rotate);
}

TEST(ReaderMenu, Layout) {
  struct Case {
    int64_t w, h;
    Rect dir, split, first, minus, plus;
  };
  // Dir is 360 wide and Split 330, 30 apart, and Split ends at the right margin. The lower buttons
  // are 200 wide and lie 136 to 50 pixels above the bottom edge: on a height of 2160 that is 2024
  // to 2110.
  const Case cases[] = {
      {1620,
       2160,
       {800, 64, 1160, 150},
       {1190, 64, 1520, 150},
       {100, 2024, 300, 2110},
       {320, 2024, 520, 2110},
       {1320, 2024, 1520, 2110}},
      {2160,
       1620,
       {1340, 64, 1700, 150},
       {1730, 64, 2060, 150},
       {100, 1484, 300, 1570},
       {320, 1484, 520, 1570},
       {1860, 1484, 2060, 1570}},
      {1080,
       1920,
       {304, 64, 664, 150},
       {694, 64, 1024, 150},
       {56, 1784, 256, 1870},
       {276, 1784, 476, 1870},
       {824, 1784, 1024, 1870}},
      {1920,
       1080,
       {1144, 64, 1504, 150},
       {1534, 64, 1864, 150},
       {56, 944, 256, 1030},
       {276, 944, 476, 1030},
       {1664, 944, 1864, 1030}},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    for (bool rotate : {false, true}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (rotate ? " rotate" : ""));
      Frame frame(c.w, c.h);
      const auto [f, lay] = menu({.rotate = rotate});
      EXPECT_EQ(lay.Back, backRect);
      EXPECT_EQ(lay.Dir, c.dir);
      EXPECT_EQ(lay.Split, c.split);
      EXPECT_EQ(lay.First, c.first);
      EXPECT_EQ(lay.Minus, c.minus);
      EXPECT_EQ(lay.Plus, c.plus);
      const int64_t right = c.w - margin;
      // Rotate is 72 high and ends 24 pixels above the row of page buttons. Without the flag its
      // Rect is empty.
      EXPECT_EQ(lay.Rotate,
                rotate ? (Rect{right - width(r.btn, "ROTATE") - 50, c.h - 232, right, c.h - 160})
                       : Rect{});
      EXPECT_TRUE(sameAsButton(f, lay.Back, "< BACK", false));
      EXPECT_TRUE(sameAsButton(f, lay.First, "|< FIRST", false));
      EXPECT_TRUE(sameAsButton(f, lay.Minus, "- 10", false));
      EXPECT_TRUE(sameAsButton(f, lay.Plus, "+ 10", false));
      if (rotate) {
        EXPECT_TRUE(sameAsButton(f, lay.Rotate, "ROTATE", false));
      }

      // White bands with black rules over the page, which shows through in between.
      EXPECT_EQ(f.At(5, 5), white);
      // Column 5 lies left of the margin on all four frames, so no button or text can cover these
      // samples. The upper rule takes rows 214 to 217, and the page begins at 218.
      EXPECT_EQ(f.At(5, 213), white);
      EXPECT_EQ(f.At(5, 214), black);
      EXPECT_EQ(f.At(5, 217), black);
      EXPECT_EQ(f.At(5, 218), kPicture);
      EXPECT_EQ(f.At(int(c.w / 2), int(c.h / 2)), kPicture);
      EXPECT_EQ(f.At(5, int(c.h - 255)), kPicture);
      // The lower rule starts 254 pixels above the bottom edge, and the band is white from 250 on.
      EXPECT_EQ(f.At(5, int(c.h - 254)), black);
      EXPECT_EQ(f.At(5, int(c.h - 250)), white);
      EXPECT_EQ(f.At(int(c.w - 1), int(c.h - 1)), white);
    }
  }
}

// Wide frames take the second label from the two flag and tall frames from split, each ignoring
// the other. So split on 2160x1620 still reads ONE PAGE, and two on 1620x2160 reads SPLIT WIDE:
// OFF. The button is filled when the flag that counts is set.
TEST(ReaderMenu, ButtonLabelsFollowOrientation) {
  struct Case {
    int64_t w, h;
    Flags fl;
    std::string dir, split;
    bool filled;
  };
  const Case cases[] = {
      {2160, 1620, {.ltr = true, .two = true}, "LEFT TO RIGHT", "TWO PAGES", true},
      {2160, 1620, {.ltr = false, .split = true}, "RIGHT TO LEFT", "ONE PAGE", false},
      {1920, 1080, {.two = true}, "LEFT TO RIGHT", "TWO PAGES", true},
      {1620, 2160, {.ltr = false, .split = true}, "RIGHT TO LEFT", "SPLIT WIDE: ON", true},
      {1620, 2160, {.two = true}, "LEFT TO RIGHT", "SPLIT WIDE: OFF", false},
      {1080, 1920, {.split = true}, "LEFT TO RIGHT", "SPLIT WIDE: ON", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.split);
    Frame frame(c.w, c.h);
    const auto [f, lay] = menu(c.fl);
    EXPECT_TRUE(sameAsButton(f, lay.Dir, c.dir, false));
    EXPECT_TRUE(sameAsButton(f, lay.Split, c.split, c.filled));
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
    // Rows 160 to 200 lie between the buttons, which end at 150, and the rule at 214, so the hint
    // is the only grey text there.
    const int64_t left = leftmostInk(f, 0, 160, c.w, 200, greyInk);
    const int64_t right = rightmostInk(f, 0, 160, c.w, 200, greyInk);
    // The hint is aligned to the right margin, so its left end shows which of the two texts was
    // drawn.
    EXPECT_NEAR(left, c.w - margin - width(r.meta, c.hint), 4);
    EXPECT_NEAR(right, c.w - margin - 1, 4);
  }
}

TEST(ReaderMenu, TitleCreditAndCounter) {
  Renderer& r = renderer();
  // Both texts are too long for a single line on purpose, so that the limit at the right is put to
  // the test.
  const std::string title =
      "The Collected Sunday Pages of a Long Running Newspaper Comic Strip, Volume Three of Four";
  const std::string credit =
      "Published before 1929 \u00b7 public domain \u00b7 via the Internet Archive \u00b7 scanned "
      "from the originals";
  auto blackInk = [](img::Color c) { return c.r < 60 && c.g < 60 && c.b < 60; };
  for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1620, 2160}, {1080, 1920}}) {
    for (bool rotate : {false, true}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (rotate ? " rotate" : ""));
      Frame frame(w, h);
      const auto [f, lay] = menu({.rotate = rotate}, title, credit, 11, 340);
      // The title and credit must stop 30 pixels before Rotate, or at the margin when there is no
      // such button.
      const int64_t limit = rotate ? lay.Rotate.X0 - 30 : w - margin;
      const int64_t t =
          rightmostInk(f, margin, h - 230, rotate ? lay.Rotate.X0 : w, h - 190, blackInk);
      // Wrapping to one line yields the shortened title with its ellipsis, and the drawn ink
      // should end where that text does.
      const auto line = wrap(r.libT, title, limit - margin, 1);
      ASSERT_EQ(line.size(), 1u);
      ASSERT_TRUE(line[0].ends_with("\u2026"));
      EXPECT_NEAR(t, margin + width(r.libT, line[0]), 4);
      EXPECT_LT(t, limit);
      const int64_t cr =
          rightmostInk(f, margin, h - 185, rotate ? lay.Rotate.X0 : w, h - 150, greyInk);
      EXPECT_LT(cr, limit);

      // The counter is centred unless that would run into "- 10".
      const std::string counter = "Page 12 of 340";
      // On the 1080 frame "- 10" ends at 476, so the counter may not start before 496. Centring
      // would win there only for a text of 88 pixels or less.
      const int64_t want = std::max((w - width(r.date, counter)) / 2, lay.Minus.X1 + 20);
      // Searching only between the two buttons keeps their own ink out of the result.
      const int64_t ink = leftmostInk(f, lay.Minus.X1, h - 110, lay.Plus.X0, h - 70, greyInk);
      EXPECT_GE(ink, want);
      // The first letter may begin a few pixels after its nominal start.
      EXPECT_LE(ink, want + 5);
    }
  }
}

TEST(ReaderMenu, Snapshots) {
  // The menu is given its own copy, so drawing cannot alter the picture that makePicture returned.
  img::RGBA p = testing::makePicture("grad:1620x2160")->Clone();
  snapshot(ReaderMenu(renderer(), p, "Little Strips, Volume 2", "Public domain", 4, 40, false, true,
                      false, true)
               .first,
           "menu_1620x2160");
  // From here on the screen is the narrow one, so the second picture is made at that size as well.
  Frame frame(1080, 1920);
  img::RGBA q = testing::makePicture("grad:1080x1920")->Clone();
  snapshot(ReaderMenu(renderer(), q, "Little Strips, Volume 2", "Public domain", 4, 40, true, false,
                      false, false)
               .first,
           "menu_1080x1920");
}

}  // namespace
}  // namespace ui
