#include <gtest/gtest.h>

#include "ui/renderer.h"

namespace ui {
namespace {

bool anyPixel(const img::RGBA& f, Rect r, img::Color c) {
  for (int64_t y = r.Y0; y < r.Y1; y++) {
    for (int64_t x = r.X0; x < r.X1; x++) {
      if (f.At(int(x), int(y)) == c) return true;
    }
  }
  return false;
}

TEST(Fill, CanonicalAndClipped) {
  img::RGBA f(20, 10);
  fill(f, 15, 8, 5, 2, grey);  // corners in the other order
  EXPECT_EQ(f.At(5, 2), grey);
  EXPECT_EQ(f.At(14, 7), grey);
  EXPECT_EQ(f.At(15, 7), img::Color{});
  EXPECT_EQ(f.At(14, 8), img::Color{});
  fill(f, -100, -100, 3, 1000000000000, accent);
  EXPECT_EQ(f.At(0, 9), accent);
  EXPECT_EQ(f.At(2, 0), accent);
  EXPECT_EQ(f.At(3, 0), img::Color{});
}

TEST(Button, OutlineAndFilled) {
  const Renderer r = NewRenderer();
  img::RGBA f(400, 200);
  fill(f, 0, 0, 400, 200, paleGrey);
  const Rect out{20, 20, 220, 106}, in{20, 110, 220, 196};
  r.button(f, out, "REFRESH", false);
  r.button(f, in, "EXIT", true);

  // Outline: 4 black pixels on each side, white inside, untouched outside.
  for (int d = 0; d < 4; d++) {
    EXPECT_EQ(f.At(20 + d, 60), black);
    EXPECT_EQ(f.At(219 - d, 60), black);
    EXPECT_EQ(f.At(100, 20 + d), black);
    EXPECT_EQ(f.At(100, 105 - d), black);
  }
  EXPECT_EQ(f.At(24, 60), white);
  EXPECT_EQ(f.At(215, 30), white);
  EXPECT_EQ(f.At(19, 60), paleGrey);
  EXPECT_EQ(f.At(220, 60), paleGrey);
  // The black label sits around the middle of the inner box.
  EXPECT_TRUE(anyPixel(f, {60, 45, 180, 75}, black));
  EXPECT_FALSE(anyPixel(f, {24, 24, 50, 102}, black));

  // Filled: black box with a white label.
  EXPECT_EQ(f.At(22, 112), black);
  EXPECT_EQ(f.At(217, 194), black);
  EXPECT_TRUE(anyPixel(f, {90, 135, 150, 165}, white));
  EXPECT_FALSE(anyPixel(f, {20, 110, 60, 196}, white));
}

TEST(Heading, EndsAtTheRightMargin) {
  ui::Setup(1620, 2160);
  const Renderer r = NewRenderer();
  img::RGBA f(int(screenW), 200);
  fill(f, 0, 0, screenW, 200, white);
  r.heading(f, "ANIME NEWS NETWORK");
  EXPECT_TRUE(anyPixel(f, {1300, 80, screenW - margin, 125}, accent));
  EXPECT_FALSE(anyPixel(f, {screenW - margin + 2, 0, screenW, 200}, accent));
  EXPECT_FALSE(anyPixel(f, {0, 120, screenW, 200}, accent));

  // Too long for the band: cut to one line that still starts right of the BACK button.
  img::RGBA g(int(screenW), 200);
  fill(g, 0, 0, screenW, 200, white);
  r.heading(g, std::string(200, 'W'));
  EXPECT_FALSE(anyPixel(g, {0, 0, backRect.X1 + 40, 200}, accent));
  EXPECT_TRUE(anyPixel(g, {backRect.X1 + 40, 80, screenW - margin, 125}, accent));
}

}  // namespace
}  // namespace ui
