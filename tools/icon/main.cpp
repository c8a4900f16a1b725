// panelvane-icon draws the launcher's icon for the app: an open book on a dark tile, one page of
// text lines and one of a picture, in the greys an e-ink panel shows well.
//
//   panelvane-icon [-size N] OUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "img/codec.h"
#include "img/picture.h"

namespace {

// A shape says how dark a point of the unit square is, or nothing where it does not cover it.
struct Shape {
  enum Kind { Box, Triangle } kind;
  double x0, y0, x1, y1, r;  // a box with corners rounded by r
  double tx[3], ty[3];       // a triangle
  double ink;                // 0 white .. 1 black
};

bool inside(const Shape& s, double x, double y) {
  if (s.kind == Shape::Box) {
    if (x < s.x0 || x >= s.x1 || y < s.y0 || y >= s.y1) return false;
    // Distance past the inner rectangle the corners are rounded around.
    double dx = std::max({s.x0 + s.r - x, x - (s.x1 - s.r), 0.0});
    double dy = std::max({s.y0 + s.r - y, y - (s.y1 - s.r), 0.0});
    return dx * dx + dy * dy <= s.r * s.r;
  }
  auto side = [&](int a, int b) {
    return (s.tx[b] - s.tx[a]) * (y - s.ty[a]) - (s.ty[b] - s.ty[a]) * (x - s.tx[a]);
  };
  double d0 = side(0, 1), d1 = side(1, 2), d2 = side(2, 0);
  return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

Shape box(double x0, double y0, double x1, double y1, double r, double ink) {
  return {Shape::Box, x0, y0, x1, y1, r, {}, {}, ink};
}
Shape triangle(double ax, double ay, double bx, double by, double cx, double cy, double ink) {
  return {Shape::Triangle, 0, 0, 0, 0, 0, {ax, bx, cx}, {ay, by, cy}, ink};
}

// The drawing, back to front; later shapes cover earlier ones.
std::vector<Shape> drawing() {
  std::vector<Shape> s;
  s.push_back(box(0.03, 0.03, 0.97, 0.97, 0.18, 0.9));   // the tile
  s.push_back(box(0.14, 0.22, 0.485, 0.80, 0.03, 0.0));  // left page
  s.push_back(box(0.515, 0.22, 0.86, 0.80, 0.03, 0.0));  // right page
  for (int i = 0; i < 6; i++) {                          // text lines, the last one short
    double y = 0.30 + i * 0.08, end = i == 5 ? 0.34 : 0.43;
    s.push_back(box(0.19, y, end, y + 0.035, 0.012, 0.55));
  }
  s.push_back(box(0.56, 0.29, 0.815, 0.73, 0.015, 0.2));            // the picture's frame
  s.push_back(triangle(0.57, 0.72, 0.67, 0.50, 0.77, 0.72, 0.75));  // two hills
  s.push_back(triangle(0.65, 0.72, 0.74, 0.57, 0.81, 0.72, 0.55));
  s.push_back(box(0.73, 0.34, 0.785, 0.395, 0.0275, 0.55));  // and a sun
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t size = 256;
  base::FlagSet fs(argc > 0 ? argv[0] : "panelvane-icon");
  fs.Int(&size, "size", "width and height of the icon in pixels");
  fs.ParseOrExit(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  const auto& rest = fs.Args();
  if (rest.size() != 1 || size < 16 || size > 2048) {
    std::fprintf(stderr, "usage: panelvane-icon [-size 16..2048] OUT.png\n");
    return 2;
  }
  const std::vector<Shape> shapes = drawing();
  // Four by four samples a pixel smooth the edges; outside the tile stays transparent.
  constexpr int kSub = 4;
  int n = int(size);
  img::RGBA pic(n, n);
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      double grey = 0, cover = 0;
      for (int sy = 0; sy < kSub; sy++) {
        for (int sx = 0; sx < kSub; sx++) {
          double u = (x + (sx + 0.5) / kSub) / n, v = (y + (sy + 0.5) / kSub) / n;
          const Shape* top = nullptr;
          for (const Shape& s : shapes)
            if (inside(s, u, v)) top = &s;
          if (!top) continue;
          cover += 1;
          grey += 1 - top->ink;
        }
      }
      double a = cover / (kSub * kSub);
      // Premultiplied: the colour channels carry the coverage already.
      auto c = uint8_t(std::lround(255 * grey / (kSub * kSub)));
      pic.Set(x, y, {c, c, c, uint8_t(std::lround(255 * a))});
    }
  }
  auto png = img::EncodePNG(pic);
  if (!png) {
    std::fprintf(stderr, "panelvane-icon: %s\n", png.error().msg.c_str());
    return 1;
  }
  if (auto w = base::WriteFile(rest[0], *png); !w) {
    std::fprintf(stderr, "panelvane-icon: %s\n", w.error().msg.c_str());
    return 1;
  }
  return 0;
}
