// Pictures drawn on request: /img/NAME-WxH.jpg or .png. The name decides what is drawn (a comic
// page of panels, a cover, or a landscape) and its colours, so the same address always gives the
// same bytes; encoded pictures are kept in memory up to a byte budget.
#include <algorithm>
#include <cmath>
#include <string>

#include "img/codec.h"
#include "world/internal.h"

namespace world {

namespace {

// Both limits are needed: 2400 by 2400 passes the side limit but has 5760000 pixels, so it is
// refused.
constexpr int minSide = 16, maxSide = 2400;
constexpr int64_t maxPixels = 4000000;
constexpr size_t cacheBytes = 64 << 20;

img::Color rgb(int r, int g, int b) {
  return {uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)),
          uint8_t(std::clamp(b, 0, 255)), 255};
}

// hue gives a muted colour for h in 0..359.
img::Color hue(int h, int light) {
  // The sixth of the colour wheel that h falls in decides which channels get c and s; m then lifts
  // all three so that the largest and smallest average to light. hue(0, 150) gives 220, 79, 79. A
  // light of 225 takes the top channel to 295, which rgb clamps to 255.
  double x = h / 60.0;
  double c = 0.55, m = light / 255.0 - c / 2;
  double s = c * (1 - std::fabs(std::fmod(x, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (int(x) % 6) {
    case 0:
      r = c, g = s;
      break;
    case 1:
      r = s, g = c;
      break;
    case 2:
      g = c, b = s;
      break;
    case 3:
      g = s, b = c;
      break;
    case 4:
      r = s, b = c;
      break;
    default:
      r = c, b = s;
  }
  return rgb(int((r + m) * 255), int((g + m) * 255), int((b + m) * 255));
}

img::Color mix(img::Color a, img::Color b, double t) {
  return rgb(int(a.r + (b.r - a.r) * t), int(a.g + (b.g - a.g) * t), int(a.b + (b.b - a.b) * t));
}

// The blend is measured from r.y0 even when rows above the picture are cut off, so clipping does
// not shift the colours.
void gradient(img::RGBA& p, img::Bounds r, img::Color top, img::Color bottom) {
  for (int y = std::max(r.y0, 0); y < std::min(r.y1, p.H()); y++)
    p.Fill({r.x0, y, r.x1, y + 1}, mix(top, bottom, double(y - r.y0) / std::max(1, r.H())));
}

// Fills one span per row, reaching 4 pixels to each side for radius 5 and dy 3. The clip keeps a
// disc from spilling into the next panel.
void disc(img::RGBA& p, img::Bounds clip, int cx, int cy, int rad, img::Color c) {
  for (int y = std::max({cy - rad, clip.y0, 0}); y < std::min({cy + rad, clip.y1, p.H()}); y++) {
    int dy = y - cy;
    int dx = int(std::sqrt(double(rad) * rad - double(dy) * dy));
    p.Fill({std::max(cx - dx, clip.x0), y, std::min(cx + dx, clip.x1), y + 1}, c);
  }
}

void frame(img::RGBA& p, img::Bounds r, int t, img::Color c) {
  p.Fill({r.x0, r.y0, r.x1, r.y0 + t}, c);
  p.Fill({r.x0, r.y1 - t, r.x1, r.y1}, c);
  p.Fill({r.x0, r.y0, r.x0 + t, r.y1}, c);
  p.Fill({r.x1 - t, r.y0, r.x1, r.y1}, c);
}

// speedLines draws the diagonal strokes of an action panel.
void speedLines(img::RGBA& p, img::Bounds r, int period, img::Color c) {
  // Inks the first quarter of each period, and each row down shifts the pattern two pixels left,
  // which makes the slant. A period below 4 would draw nothing, as period / 4 is then 0.
  for (int y = std::max(r.y0, 0); y < std::min(r.y1, p.H()); y++)
    for (int x = std::max(r.x0, 0); x < std::min(r.x1, p.W()); x++)
      if ((x + 2 * y) % period < period / 4) p.Set(x, y, c);
}

// hills fills below a wavy skyline.
void hills(img::RGBA& p, img::Bounds r, double level, double amp, double freq, double phase,
           img::Color c) {
  for (int x = std::max(r.x0, 0); x < std::min(r.x1, p.W()); x++) {
    double t = double(x - r.x0) / std::max(1, r.W());
    // 6.283 is about two pi, so freq is the number of waves across the width. With level 0.5, amp
    // 0.06 and height 100 the skyline stays 44 to 56 rows below r.y0.
    int top = r.y0 + int(r.H() * (level + amp * std::sin(t * freq * 6.283 + phase)));
    p.Fill({x, std::max(top, r.y0), x + 1, r.y1}, c);
  }
}

void scene(img::RGBA& p, img::Bounds r, Rng& g, int h0) {
  gradient(p, r, hue(h0, 225), hue((h0 + 40) % 360, 150));
  int m = std::min(r.W(), r.H());
  disc(p, r, r.x0 + r.W() * (20 + g.Below(60)) / 100, r.y0 + r.H() * (15 + g.Below(20)) / 100,
       std::max(2, m / 7), rgb(250, 240, 205));
  // The layers go from back to front, each lower and darker than the one it partly covers, so
  // their order matters.
  for (int layer = 0; layer < 3; layer++)
    hills(p, r, 0.5 + 0.14 * layer, 0.06, 1 + g.Below(4), g.Below(628) / 100.0,
          hue((h0 + 180 + 25 * layer) % 360, 120 - 30 * layer));
}

void panelPage(img::RGBA& p, Rng& g, int h0) {
  int w = p.W(), h = p.H(), m = std::min(w, h);
  p.Fill(p.Rect(), rgb(246, 244, 236));
  int margin = std::max(2, m / 16), gutter = std::max(2, m / 40), line = std::max(1, m / 160);
  int rows = 2 + g.Below(3);
  int y = margin;
  for (int row = 0; row < rows; row++) {
    // The gutter added to the space is taken off again after each row, so the last row ends
    // exactly at h - margin. With h 800, margin 50, gutter 20 and three rows, y1 is 270, 510 and
    // 750.
    int y1 = margin + (h - 2 * margin + gutter) * (row + 1) / rows - gutter;
    int cols = 1 + g.Below(3), x = margin;
    for (int col = 0; col < cols; col++) {
      int x1 = margin + (w - 2 * margin + gutter) * (col + 1) / cols - gutter;
      img::Bounds r{x, y, x1, y1};
      switch (g.Below(3)) {
        case 0:
          scene(p, r, g, (h0 + 30 * row) % 360);
          break;
        case 1:
          gradient(p, r, rgb(235, 235, 235), rgb(170, 170, 170));
          speedLines(p, r, std::max(4, m / 30), rgb(60, 60, 60));
          disc(p, r, (x + x1) / 2, (y + y1) / 2, std::min(r.W(), r.H()) / 4, rgb(250, 250, 250));
          break;
        default:
          gradient(p, r, hue(h0, 230), rgb(250, 250, 250));
          disc(p, r, x + r.W() / 3, y + r.H() / 2, std::min(r.W(), r.H()) / 3, rgb(40, 40, 45));
          disc(p, r, x + r.W() / 3, y + r.H() / 2 - r.H() / 10, std::min(r.W(), r.H()) / 5,
               rgb(245, 225, 205));
      }
      // Comes last so that the panel's contents cannot cover its border.
      frame(p, r, line, rgb(20, 20, 20));
      x = x1 + gutter;
    }
    y = y1 + gutter;
  }
}

void cover(img::RGBA& p, Rng& g, int h0) {
  int w = p.W(), h = p.H();
  img::Bounds all = p.Rect();
  scene(p, all, g, h0);
  speedLines(p, {0, h * 2 / 3, w, h}, std::max(6, w / 25), hue((h0 + 200) % 360, 90));
  // A title band with lines standing in for lettering.
  int bandY = h / 14, bandH = std::max(4, h / 6);
  p.Fill({w / 12, bandY, w - w / 12, bandY + bandH}, rgb(25, 25, 35));
  for (int k = 0; k < 2; k++) {
    int ly = bandY + bandH * (1 + 2 * k) / 5;
    p.Fill({w / 6, ly, w / 6 + (w * (45 + g.Below(30))) / 100, ly + std::max(1, bandH / 6)},
           rgb(240, 235, 220));
  }
  disc(p, all, w / 2, h * 11 / 20, std::min(w, h) / 4, hue((h0 + 90) % 360, 200));
  frame(p, all, std::max(1, std::min(w, h) / 100), rgb(20, 20, 20));
}

img::RGBA draw(const std::string& name, int w, int h, uint64_t seed) {
  // The size is not part of the hash, so one name asked for at 640 and at 1920 wide gets the same
  // hue and the same choice of panels.
  Rng g{Hash(name, seed)};
  int h0 = g.Below(360);
  img::RGBA p(w, h);
  // An article's figures (pictures 0, 2, 4) are captioned as pages; its inline pictures are not.
  size_t n = name.size();
  bool figure = n > 3 && name.compare(n - 3, 2, "-p") == 0 && (name[n - 1] - '0') % 2 == 0;
  bool isPage = figure || name.find("page") != std::string::npos;
  bool isCover = name.find("cover") != std::string::npos;
  // A name with both words becomes a page. Names with neither take one more draw to choose between
  // a landscape and panels.
  if (isPage)
    panelPage(p, g, h0);
  else if (isCover)
    cover(p, g, h0);
  else if (g.Below(2) == 0)
    scene(p, p.Rect(), g, h0);
  else
    panelPage(p, g, h0);
  return p;
}

// Gives null on a miss. The shared pointer keeps the bytes alive for the caller even if keep
// evicts them meanwhile.
std::shared_ptr<const std::string> cached(PictureCache& c, const std::string& key) {
  std::lock_guard lk(c.mu);
  auto it = c.byName.find(key);
  return it == c.byName.end() ? nullptr : it->second;
}

void keep(PictureCache& c, const std::string& key, std::shared_ptr<const std::string> data) {
  std::lock_guard lk(c.mu);
  // Drawing holds no lock, so two requests can make the same picture at once. The second must stop
  // here, or its bytes and key would be counted twice.
  if (c.byName.count(key)) return;
  c.bytes += data->size();
  c.byName[key] = std::move(data);
  c.order.push_back(key);
  // Evicts in order of arrival, not of last use. The size test keeps the newest picture even if it
  // alone exceeds the budget. The lookup finds its key because byName and order change together
  // under the lock.
  while (c.bytes > cacheBytes && c.order.size() > 1) {
    auto old = c.byName.find(c.order.front());
    c.bytes -= old->second->size();
    c.byName.erase(old);
    c.order.pop_front();
  }
}

}  // namespace

// Serves as page address and cache key alike, and has to fit the pattern in AddPictures, so name
// may hold only lower-case letters, digits and hyphens.
std::string PicturePath(std::string_view name, int w, int h, bool png) {
  return "/img/" + std::string(name) + "-" + std::to_string(w) + "x" + std::to_string(h) +
         (png ? ".png" : ".jpg");
}

base::Result<std::shared_ptr<const std::string>> Picture(State& st, const std::string& name, int w,
                                                         int h, bool png) {
  std::string key = PicturePath(name, w, h, png);
  if (auto data = cached(st.pictures, key)) return data;
  img::RGBA p = draw(name, w, h, st.opt.Seed);
  auto enc = png ? img::EncodePNG(p) : img::EncodeJPEG(p, 82);
  // A failed encoding is returned without being kept, so the next request tries again.
  if (!enc) return enc.error();
  auto data = std::make_shared<const std::string>(std::move(*enc));
  keep(st.pictures, key, data);
  return data;
}

void AddPictures(State& st) {
  // The name may itself contain hyphens; the last one before the size ends it, so
  // sample-cover-300x420.jpg gives sample-cover, 300 and 420. At most four digits keep std::stoi
  // in range.
  st.srv.Get(R"(/img/([a-z0-9][a-z0-9-]{0,79})-(\d{1,4})x(\d{1,4})\.(jpg|png))",
             [&st](const httplib::Request& req, httplib::Response& res) {
               int w = std::stoi(req.matches[2]), h = std::stoi(req.matches[3]);
               bool png = req.matches[4] == "png";
               if (w < minSide || h < minSide || w > maxSide || h > maxSide ||
                   int64_t(w) * h > maxPixels) {
                 res.status = 404;
                 res.set_content("no such picture", "text/plain");
                 return;
               }
               auto data = Picture(st, req.matches[1], w, h, png);
               if (!data) {
                 res.status = 500;
                 res.set_content(data.error().msg, "text/plain");
                 return;
               }
               res.set_header("Cache-Control", "max-age=86400");
               Send(res, *data, png ? "image/png" : "image/jpeg");
             });
}

}  // namespace world
