#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/library.h"
#include "ui/screens.h"

namespace ui {
namespace {

using testing::greyInk;
using testing::kPicture;
using testing::leftmostInk;
using testing::makePicture;
using testing::renderer;
using testing::snapshot;

const std::string kTitle = "Strip 1024: Error Code";
const std::string kTwoLines =
    "It has long been known that if you leave the error messages in, people will read them and "
    "write to you about them, so the smart thing is to leave none at all.";

bool near(img::Color a, img::Color b) {
  return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2 &&
         a.a == 255;
}

// stripAt checks that exactly rect of the canvas shows the picture colour c, with white around.
void stripAt(const img::RGBA& f, Rect rect, img::Color c) {
  const int x0 = int(rect.X0), y0 = int(rect.Y0), x1 = int(rect.X1) - 1, y1 = int(rect.Y1) - 1;
  EXPECT_TRUE(near(f.At(x0, y0), c));
  EXPECT_TRUE(near(f.At(x1, y1), c));
  EXPECT_TRUE(near(f.At((x0 + x1) / 2, (y0 + y1) / 2), c));
  EXPECT_EQ(f.At(x0 - 1, y0), white);
  EXPECT_EQ(f.At(x1 + 1, y1), white);
  EXPECT_EQ(f.At(x0, y0 - 1), white);
  EXPECT_EQ(f.At(x1, y1 + 1), white);
}

TEST(Captioned, Sizes) {
  struct Case {
    int dx, dy;
    std::string title, alt;
    int64_t h;   // of the canvas; the width is always 1400
    Rect strip;  // where the strip lands
  };
  const Case cases[] = {
      // Enlarged twice, centred on a 3:4 page: (1866 − 600 − 60 − 96 − 200) / 2 + 60 + 60 + 30.
      {500, 300, kTitle, kTwoLines, 1866, {200, 605, 1200, 1205}},
      // Tall strips make a taller page, 1260 wide.
      {1300, 4000, kTitle, "", 4136, {70, 150, 1330, 4026}},
      // Small strips grow at most twice.
      {10, 5, "", "", 1866, {690, 918, 710, 928}},
      // Just inside the bound of four frames (1400 × 9997): 20 × 9736, page 9996 high.
      {10, 4868, kTitle, "", 9996, {690, 150, 710, 9886}},
      // One row more would pass it: the strip shrinks to the 9737 rows left.
      {10, 4869, kTitle, "", 9997, {690, 150, 709, 9887}},
      {1, 100000, kTitle, "", 9997, {699, 150, 700, 9887}},
  };
  Renderer& r = renderer();
  ASSERT_EQ(wrap(r.note, kTwoLines, 1260, 0).size(), 2u);
  ASSERT_EQ(wrap(r.head, kTitle, 1260, 0).size(), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "x" + std::to_string(c.dy));
    const Picture p = makePicture("pic:" + std::to_string(c.dx) + "x" + std::to_string(c.dy));
    const img::RGBA f = Captioned(r, *p, c.title, c.alt);
    EXPECT_EQ(f.W(), 1400);
    EXPECT_EQ(f.H(), c.h);
    EXPECT_LE(int64_t(f.W()) * f.H(), captionMaxPixels);
    stripAt(f, c.strip, kPicture);
    // Without texts the strip would be drawn no smaller: the size it is decoded at.
    auto [w, h] = CaptionedStrip(c.dx, c.dy);
    EXPECT_GE(w, c.strip.X1 - c.strip.X0);
    EXPECT_GE(h, c.strip.Y1 - c.strip.Y0);
    EXPECT_LE(h - (c.strip.Y1 - c.strip.Y0), c.title.empty() ? 0 : 60);
  }
  // A strip of 6300 × 6300 is drawn 1260 × 1260: decoded at a fifth of its size.
  EXPECT_EQ(CaptionedStrip(6300, 6300), (std::pair{1260, 1260}));
}

TEST(Captioned, TextAboveAndBelow) {
  Renderer& r = renderer();
  const Picture p = makePicture("pic:500x300");
  const img::RGBA f = Captioned(r, *p, kTitle, kTwoLines);
  auto blackInk = [](img::Color c) { return c.r < 60 && c.g < 60 && c.b < 60; };
  // Title baseline 559 at x 70; alt baselines 1289 and 1337 (after the strip's bottom 1205 and
  // 80 more), grey, at x 70.
  EXPECT_NEAR(leftmostInk(f, 0, 520, 1400, 562, blackInk), 70, 4);
  EXPECT_EQ(leftmostInk(f, 0, 575, 1400, 604, blackInk), -1);
  EXPECT_NEAR(leftmostInk(f, 0, 1260, 1400, 1290, greyInk), 70, 4);
  EXPECT_NE(leftmostInk(f, 0, 1310, 1400, 1338, greyInk), -1);
  EXPECT_EQ(leftmostInk(f, 0, 1350, 1400, 1866, greyInk), -1);
  EXPECT_EQ(leftmostInk(f, 0, 0, 1400, 510, greyInk), -1);
  snapshot(f, "captioned_500x300");
}

TEST(Captioned, ShapelessAndTransparentPictures) {
  Renderer& r = renderer();
  for (const auto& [w, h] : {std::pair<int, int>{0, 0}, {0, 400}, {400, 0}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const img::RGBA f = Captioned(r, img::RGBA(w, h), kTitle, kTwoLines);
    EXPECT_EQ(f.W(), 1400);
    EXPECT_EQ(f.H(), 1866);
    EXPECT_EQ(f.At(700, 933), white);
  }
  // A transparent strip shows the white page beneath.
  const img::RGBA f = Captioned(r, img::RGBA(500, 300), "", "");
  EXPECT_EQ(f.At(200, 633), white);
  EXPECT_EQ(f.At(700, 933), white);
}

TEST(Captioned, EndlessAltTextStaysInsideTheBound) {
  std::string alt;
  for (int i = 0; i < 30000; i++) alt += "word ";
  const Picture p = makePicture("pic:500x300");
  const img::RGBA f = Captioned(renderer(), *p, kTitle, alt);
  EXPECT_EQ(f.W(), 1400);
  EXPECT_EQ(f.H(), captionMaxPixels / 1400);
  // 202 alt lines are kept; the strip keeps its shape in the 41 rows left over.
  stripAt(f, {665, 150, 734, 191}, kPicture);
}

}  // namespace
}  // namespace ui
