/*
 * Checks what the catalogue and message screens draw and which tap areas they report. Catalog
 * returns a picture together with a layout, and the tests compare the two: a rectangle from the
 * layout tells where to look for ink, button shapes or single pixels in the picture. Expected
 * positions mix fixed numbers with the shared geometry values such as screenW, margin and
 * catPerPage. A Frame therefore has to exist before the screen is drawn and has to live until the
 * last expectation that reads those values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/button_probe.h"
#include "ui/library.h"
#include "ui/screens.h"

namespace ui {
namespace {

using testing::accentInk;
using testing::Frame;
using testing::greyInk;
using testing::kPicture;
using testing::leftmostInk;
using testing::makePicture;
using testing::renderer;
using testing::rightmostInk;
using testing::sameAsButton;
using testing::snapshot;

const std::vector<std::string> kShelves = {"XKCD", "CLASSIC STRIPS", "GOLDEN-AGE COMICS",
                                           "BLACK JACK NI YOROSHIKU"};

// Builds n rows that cover the variants in a fixed pattern: row 1 is busy, row 2 is already in the
// library, and rows with an even index carry a thumbnail. Row 1 therefore has no picture, which
// RowParts uses to look at the empty box. The strip numbers follow the index, so i = 1 gives
// "strips 21 to 40".
std::vector<CatRow> items(int n) {
  std::vector<CatRow> out;
  for (int i = 0; i < n; i++) {
    CatRow c;
    c.Title = "XKCD volume " + std::to_string(i + 1) + ": strips " + std::to_string(20 * i + 1) +
              " to " + std::to_string(20 * i + 20);
    c.Sub = "2007  \u00b7  20 pages";
    c.State = i == 1 ? "DOWNLOADING 4 / 20 pages" : i == 2 ? "IN YOUR LIBRARY" : "TAP TO DOWNLOAD";
    c.Busy = i == 1;
    if (i % 2 == 0) c.Thumb = makePicture("grad:110x150");
    out.push_back(std::move(c));
  }
  return out;
}

// Rows start 166 below the top of the last shelf row and are 200 high. On 1620x2160 that is 214 +
// 166 = 380 for the first, and 380 + 7 * 200 = 1780 for the eighth. With two columns, ten rows
// make five in each, so the last one starts at 380 + 4 * 200 = 1180.
TEST(Catalog, ShelfButtonsWrapAndRowsFollow) {
  struct Case {
    int64_t w, h;
    int64_t lastShelfY;  // top of the last shelf row
    size_t rows;         // drawn of 12 given
    Rect firstRow, lastRow;
  };
  const Case cases[] = {
      {1620, 2160, 214, 8, {100, 380, 1520, 580}, {100, 1780, 1520, 1980}},
      {2160, 1620, 214, 10, {100, 380, 1050, 580}, {1110, 1180, 2060, 1380}},
      // The narrow frame needs a second row of shelf buttons; everything below moves 88 down.
      {1080, 1920, 302, 6, {56, 468, 1024, 668}, {56, 1468, 1024, 1668}},
      {1920, 1080, 214, 4, {56, 380, 930, 580}, {990, 580, 1864, 780}},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Frame frame(c.w, c.h);
    // Twelve rows are more than any of these frames holds, so the count drawn is set by the space
    // and not by the input.
    const auto [f, lay] = Catalog(r, kShelves, 1, items(12), 0, 3, "");
    EXPECT_EQ(lay.Back, backRect);
    EXPECT_TRUE(sameAsButton(f, backRect, "< BACK", false));
    ASSERT_EQ(lay.Shelves.size(), kShelves.size());
    for (size_t i = 0; i < kShelves.size(); i++) {
      const Rect& s = lay.Shelves[i];
      EXPECT_EQ(s.X1 - s.X0, width(r.btn, kShelves[i]) + 70);
      EXPECT_EQ(s.Y1 - s.Y0, 74);
      EXPECT_LE(s.X1, screenW - margin) << kShelves[i];
      // A changed top edge marks the start of a new shelf row, which must begin at the margin
      // again. Otherwise the button follows its left neighbour after a gap of 20.
      if (i == 0 || s.Y0 != lay.Shelves[i - 1].Y0) {
        EXPECT_EQ(s.X0, margin);
      } else {
        EXPECT_EQ(s.X0, lay.Shelves[i - 1].X1 + 20);
      }
      EXPECT_TRUE(sameAsButton(f, s, kShelves[i], i == 1)) << kShelves[i];
    }
    EXPECT_EQ(lay.Shelves.front().Y0, 214);
    EXPECT_EQ(lay.Shelves.back().Y0, c.lastShelfY);
    EXPECT_EQ(catPerPage, int64_t(c.rows));  // the planned page size matches what is drawn
    ASSERT_EQ(lay.Rows.size(), c.rows);
    EXPECT_EQ(lay.Rows.front(), c.firstRow);
    EXPECT_EQ(lay.Rows.back(), c.lastRow);
    // The hint sits 126 below the last shelf row's top.
    EXPECT_GE(leftmostInk(f, margin, c.lastShelfY + 100, screenW, c.lastShelfY + 132, greyInk),
              margin);
    // This is the first of three pages, so there is nothing to go back to and Prev stays an empty
    // rectangle, while Next gets a real one.
    EXPECT_EQ(lay.Prev, Rect{});
    EXPECT_EQ(lay.Next, (Rect{c.w - margin - 250, c.h - 136, c.w - margin, c.h - 50}));
  }
}

// The two hints begin with the same words, so only the right end of the ink tells which one was
// drawn. It has to match the measured width of the expected text, and the 4 pixels of tolerance
// leave room for the blank space around the outer glyphs.
TEST(Catalog, ShortHintOnlyWhereTheLongOneDoesNotFit) {
  struct Case {
    int64_t w, h;
    std::string hint;
  };
  const Case cases[] = {
      {1080, 1920, "Free to download and keep. Tap a title to add it to your library."},
      {880, 1200, "Free to download and keep. Tap a title to add it."},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Frame frame(c.w, c.h);
    const auto [f, lay] = Catalog(r, kShelves, 0, {}, 0, 1, "");
    // Measuring from the last shelf row keeps the search band on the hint even when the shelf
    // buttons wrap.
    const int64_t y = lay.Shelves.back().Y0;
    EXPECT_NEAR(leftmostInk(f, 0, y + 100, c.w, y + 134, greyInk), margin, 4);
    EXPECT_NEAR(rightmostInk(f, 0, y + 100, c.w, y + 134, greyInk), margin + width(r.meta, c.hint),
                4);
  }
}

// A message wins over everything else: three rows and a middle page are passed in, yet no row and
// no paging button may come back. Back and the shelves stay, so the reader can leave or tap a
// shelf again.
TEST(Catalog, MessageInsteadOfRows) {
  Frame frame(1080, 1920);
  const auto [f, lay] = Catalog(renderer(), kShelves, 0, items(3), 1, 3,
                                "This shelf could not be loaded (HTTP 503). Check Wi-Fi and tap "
                                "its name to try again.");
  EXPECT_EQ(lay.Back, backRect);
  EXPECT_EQ(lay.Shelves.size(), kShelves.size());
  EXPECT_TRUE(lay.Rows.empty());
  EXPECT_EQ(lay.Prev, Rect{});
  EXPECT_EQ(lay.Next, Rect{});
  // Centred lines from the middle of the area below the header, and no page counter.
  const int64_t base = (screenH + 380) / 2;
  const int64_t left = leftmostInk(f, 0, base - 30, screenW, base + 60, greyInk);
  const int64_t right = rightmostInk(f, 0, base - 30, screenW, base + 60, greyInk);
  EXPECT_GT(left, margin + 40);
  // The blank space left and right of the text must be nearly equal. A text that started at the
  // margin would already fail the check before this one.
  EXPECT_NEAR(left - 0, screenW - 1 - right, 30);
  EXPECT_EQ(leftmostInk(f, 0, screenH - 110, screenW, screenH - 60, greyInk), -1);
}

// The three titles are chosen for their line counts, because the state text moves down by 60 for
// each title line. "Short" takes one line and the long title takes two, which gives the offsets 60
// and 120 used for N1 and N2.
TEST(Catalog, RowParts) {
  Renderer& r = renderer();
  std::vector<CatRow> rows = items(3);
  rows[0].Thumb = makePicture("pic:100x120");
  rows[1].Title = "Short";
  rows[2].Title = "The Complete Sunday Pages of a Newspaper Strip from the Early Years, Part Two";
  const auto [f, lay] = Catalog(r, kShelves, 0, rows, 0, 1, "");
  ASSERT_EQ(lay.Rows.size(), 3u);
  const int64_t x0 = margin, x1 = screenW - margin;

  // A thumbnail is centred in its 110 × 150 box; without one the box is drawn empty.
  const int64_t K0 = lay.Rows[0].Y0 - 166;
  // The 100x120 picture leaves (110 - 100) / 2 = 5 columns and (150 - 120) / 2 = 15 rows free on
  // each side. It covers columns 5 to 104 and rows 15 to 134 of the box, and the pixels just
  // before those must be white.
  EXPECT_EQ(f.At(int(x0 + 5), int(K0 + 191 + 15)), kPicture);
  EXPECT_EQ(f.At(int(x0 + 104), int(K0 + 191 + 134)), kPicture);
  EXPECT_EQ(f.At(int(x0 + 4), int(K0 + 191 + 15)), white);
  EXPECT_EQ(f.At(int(x0 + 5), int(K0 + 191 + 14)), white);
  const int64_t K1 = lay.Rows[1].Y0 - 166;
  EXPECT_EQ(f.At(int(x0), int(K1 + 191)), paleGrey);
  EXPECT_EQ(f.At(int(x0 + 109), int(K1 + 340)), paleGrey);
  EXPECT_EQ(f.At(int(x0 + 2), int(K1 + 193)), white);
  EXPECT_EQ(f.At(int(x0 + 110), int(K1 + 250)), white);

  // The state ends 12 pixels short of the row's end; a busy one sits in an accent box.
  const int64_t N1 = K1 + 184 + 60;  // one title line
  EXPECT_EQ(f.At(int(x1 - 1), int(N1 + 8)), accent);
  EXPECT_EQ(f.At(int(x1 - 1), int(N1 + 43)), accent);
  const int64_t s1 = width(r.metaB, rows[1].State);
  // The accent box is the text width plus 12 pixels of padding on both sides, so its first column
  // is x1 - s1 - 24 and the column before it is still white.
  EXPECT_EQ(f.At(int(x1 - s1 - 24), int(N1 + 10)), accent);
  EXPECT_EQ(f.At(int(x1 - s1 - 25), int(N1 + 10)), white);
  const int64_t N2 = lay.Rows[2].Y0 - 166 + 184 + 120;  // two title lines
  EXPECT_EQ(f.At(int(x1 - 1), int(N2 + 10)), white);
  const int64_t ink = rightmostInk(f, x0, N2 + 10, x1, N2 + 40, accentInk);
  EXPECT_GE(ink, x1 - 12 - 4);
  EXPECT_LE(ink, x1 - 12);

  // The separator runs under the text column only.
  const int64_t sep = lay.Rows[0].Y1 - 1;
  EXPECT_EQ(f.At(int(x0 + 144), int(sep)), paleGrey);
  EXPECT_EQ(f.At(int(x1 - 1), int(sep)), paleGrey);
  EXPECT_EQ(f.At(int(x0 + 143), int(sep)), white);

  // Rows beyond what fits are not drawn, and the page counter never says 0 pages.
  const auto [g, more] = Catalog(r, kShelves, 0, items(30), 4, 0, "");
  EXPECT_EQ(more.Rows.size(), size_t(catPerPage));
  EXPECT_FALSE(more.Prev.Empty());
  EXPECT_TRUE(more.Next.Empty());
}

TEST(Catalog, Snapshots) {
  Renderer& r = renderer();
  snapshot(Catalog(r, kShelves, 0, items(8), 0, 5, "").first, "catalog_1620x2160");
  {
    // The braces end the life of this Frame before the next one is created.
    Frame frame(1080, 1920);
    snapshot(Catalog(r, kShelves, 3, items(6), 1, 2, "").first, "catalog_1080x1920");
  }
  {
    Frame frame(2160, 1620);
    snapshot(Catalog(r, kShelves, 2, {}, 0, 0, "Loading the list...").first,
             "catalog_message_2160x1620");
  }
}

TEST(Message, CentredBelowTheMiddle) {
  for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1620, 2160}, {1920, 1080}}) {
    Frame frame(w, h);
    const img::RGBA f =
        Message(renderer(), "This book could not be opened:\tno page images inside");
    EXPECT_TRUE(sameAsButton(f, backRect, "< BACK", false));
    // One line with its baseline at the middle, centred.
    const int64_t left = leftmostInk(f, 0, h / 2 - 40, w, h / 2 + 12, greyInk);
    const int64_t right = rightmostInk(f, 0, h / 2 - 40, w, h / 2 + 12, greyInk);
    // Ink has to be found before the sides are compared, and a result of -1 for "no ink" fails
    // here too.
    ASSERT_GT(left, 0);
    EXPECT_NEAR(left, w - 1 - right, 6);
    // No grey ink may lie below or above the band, which proves that the message, including its
    // tab, stayed on one line.
    EXPECT_EQ(leftmostInk(f, 0, h / 2 + 14, w, h, greyInk), -1);
    EXPECT_EQ(leftmostInk(f, 0, backRect.Y1, w, h / 2 - 45, greyInk), -1);
  }
}

}  // namespace
}  // namespace ui
