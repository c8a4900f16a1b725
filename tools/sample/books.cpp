// Sample comics drawn from plain shapes: bordered panels with a horizon, figures and speech
// balloons holding strokes for lettering, and the page number in big segment digits, so every
// page shows at a glance which page it is and which way the book reads.
#include "books.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "base/files.h"
#include "img/codec.h"
#include "img/scale.h"
#include "library/library.h"

namespace sample {
namespace {

constexpr int kW = 900, kH = 1350;  // one page; a double page is twice as wide
const img::Color kInk{25, 25, 30, 255}, kPaper{255, 255, 255, 255};

img::Color mix(img::Color a, img::Color b, double t) {
  auto m = [&](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (y - x) * t)); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), 255};
}

void rect(img::RGBA& p, int x0, int y0, int x1, int y1, img::Color c) {
  p.Fill({x0, y0, x1, y1}, c);
}

// ellipse fills the ellipse centred at (cx, cy) with radii rx, ry.
void ellipse(img::RGBA& p, int cx, int cy, int rx, int ry, img::Color c) {
  for (int y = std::max(0, cy - ry); y < std::min(p.H(), cy + ry + 1); y++) {
    double dy = double(y - cy) / ry;
    if (dy * dy > 1) continue;
    int half = int(rx * std::sqrt(1 - dy * dy));
    p.Fill({cx - half, y, cx + half + 1, y + 1}, c);
  }
}

// triangle fills the triangle a, b, c row by row.
void triangle(img::RGBA& p, double ax, double ay, double bx, double by, double cx, double cy,
              img::Color col) {
  int y0 = std::max(0, int(std::min({ay, by, cy}))),
      y1 = std::min(p.H(), int(std::max({ay, by, cy})) + 1);
  for (int y = y0; y < y1; y++) {
    double lo = 1e9, hi = -1e9, yy = y + 0.5;
    const double pts[3][2] = {{ax, ay}, {bx, by}, {cx, cy}};
    for (int e = 0; e < 3; e++) {
      const double* u = pts[e];
      const double* v = pts[(e + 1) % 3];
      if ((u[1] <= yy && v[1] > yy) || (v[1] <= yy && u[1] > yy)) {
        double x = u[0] + (yy - u[1]) * (v[0] - u[0]) / (v[1] - u[1]);
        lo = std::min(lo, x), hi = std::max(hi, x);
      }
    }
    if (lo <= hi) p.Fill({int(lo), y, int(hi) + 1, y + 1}, col);
  }
}

// digit draws one segment digit in the box at (x, y) of w × h with strokes t thick.
void digit(img::RGBA& p, int d, int x, int y, int w, int h, int t, img::Color c) {
  // Segments a b c d e f g, as in a pocket calculator.
  static constexpr unsigned char kSeg[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                             0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  unsigned s = kSeg[d % 10];
  int mid = y + h / 2;
  if (s & 0x01) rect(p, x, y, x + w, y + t, c);
  if (s & 0x02) rect(p, x + w - t, y, x + w, mid + t / 2, c);
  if (s & 0x04) rect(p, x + w - t, mid - t / 2, x + w, y + h, c);
  if (s & 0x08) rect(p, x, y + h - t, x + w, y + h, c);
  if (s & 0x10) rect(p, x, mid - t / 2, x + t, y + h, c);
  if (s & 0x20) rect(p, x, y, x + t, mid + t / 2, c);
  if (s & 0x40) rect(p, x, mid - t / 2, x + w, mid + t / 2, c);
}

// number draws n in segment digits centred on cx with its top at y, on a white tag.
void number(img::RGBA& p, int n, int cx, int y, int h) {
  std::string s = std::to_string(n);
  int w = h / 2, gap = h / 5, t = std::max(4, h / 9);
  int total = int(s.size()) * w + (int(s.size()) - 1) * gap, x = cx - total / 2;
  rect(p, x - gap, y - gap, x + total + gap, y + h + gap, kPaper);
  for (char ch : s) {
    digit(p, ch - '0', x, y, w, h, t, kInk);
    x += w + gap;
  }
}

// balloon draws a speech balloon with its tail towards (tx, ty) and lines of "lettering".
void balloon(img::RGBA& p, int cx, int cy, int rx, int ry, int tx, int ty, std::mt19937& rng) {
  triangle(p, cx - rx / 4.0, cy, cx + rx / 4.0, cy, tx, ty, kInk);
  ellipse(p, cx, cy, rx + 4, ry + 4, kInk);
  triangle(p, cx - rx / 4.0 + 6, cy, cx + rx / 4.0 - 6, cy, tx + (cx - tx) * 0.08,
           ty + (cy - ty) * 0.08, kPaper);
  ellipse(p, cx, cy, rx, ry, kPaper);
  int lines = std::max(1, ry / 18);
  for (int l = 0; l < lines; l++) {
    int ly = (lines == 1 ? cy : cy - ry / 2 + l * ry / (lines - 1)) - 3;
    double dy = double(ly - cy) / ry;
    int half = int(rx * 0.75 * std::sqrt(std::max(0.0, 1 - dy * dy)));
    for (int x = cx - half; x < cx + half - 10;) {
      int word = 10 + int(rng() % 30);
      rect(p, x, ly, std::min(x + word, cx + half), ly + 6, kInk);
      x += word + 8;
    }
  }
}

// figure draws a simple person standing on baseY.
void figure(img::RGBA& p, int x, int baseY, int size, img::Color body) {
  int head = size / 6;
  ellipse(p, x, baseY - size + head, head + 3, head + 3, kInk);
  ellipse(p, x, baseY - size + head, head, head, mix(body, kPaper, 0.7));
  rect(p, x - size / 6 - 3, baseY - size + 2 * head, x + size / 6 + 3, baseY, kInk);
  rect(p, x - size / 6, baseY - size + 2 * head + 3, x + size / 6, baseY - 3, body);
}

// panel draws one bordered panel: sky, horizon, hills, one or two figures and a balloon.
void panel(img::RGBA& p, int x0, int y0, int x1, int y1, img::Color tint, std::mt19937& rng) {
  rect(p, x0, y0, x1, y1, kInk);
  x0 += 5, y0 += 5, x1 -= 5, y1 -= 5;
  int horizon = y0 + (y1 - y0) * (55 + int(rng() % 20)) / 100;
  for (int y = y0; y < horizon; y++) {
    rect(p, x0, y, x1, y + 1, mix(kPaper, tint, 0.15 + 0.35 * (y - y0) / double(horizon - y0)));
  }
  rect(p, x0, horizon, x1, y1, mix(tint, kInk, 0.35));
  int bumps = 2 + int(rng() % 3);
  for (int k = 0; k < bumps; k++) {
    int cx = x0 + int(rng() % unsigned(x1 - x0)), r = (x1 - x0) / (3 + int(rng() % 3));
    for (int y = std::max(y0, horizon - r / 2); y < horizon; y++) {
      double dy = double(horizon - y) / (r / 2.0);
      int half = int(r * std::sqrt(std::max(0.0, 1 - dy * dy)));
      p.Fill({std::max(x0, cx - half), y, std::min(x1, cx + half), y + 1}, mix(tint, kInk, 0.2));
    }
  }
  int size = std::min(y1 - y0, 700) * 45 / 100, people = 1 + int(rng() % 2);
  int speaker = 0;
  for (int k = 0; k < people; k++) {
    int fx = x0 + (x1 - x0) * (k + 1) / (people + 1);
    figure(p, fx, std::min(y1 - 10, horizon + size / 3), size, mix(tint, kInk, 0.5 + 0.2 * k));
    if (k == 0) speaker = fx;
  }
  int rx = std::min((x1 - x0) / 3, 170), ry = std::min((y1 - y0) / 7, 60);
  int bx = std::clamp(speaker + rx / 2, x0 + rx + 10, x1 - rx - 10), by = y0 + ry + 18;
  balloon(p, bx, by, rx, ry, speaker, std::min(y1 - 10, horizon + size / 3 - size + 10), rng);
}

struct PageSpec {
  int number;            // printed on the page, from 1
  bool wide = false;     // a double page
  bool margins = false;  // wide white bands above and below the art, to be trimmed
  img::Color tint{90, 130, 170, 255};
  bool ltr = false;  // reading direction, shown by an arrow under the panels
};

// page draws one page: panels in one of a few layouts, read in the book's direction, and the
// page number under them.
img::RGBA page(const PageSpec& s) {
  int w = s.wide ? 2 * kW : kW, h = kH;
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), kPaper);
  std::mt19937 rng(unsigned(s.number * 7919 + s.tint.r * 31 + s.tint.g));
  int m = 40, top = s.margins ? h * 22 / 100 : m, bottom = (s.margins ? h * 78 / 100 : h) - 170;
  int gap = 18;
  if (s.wide) {
    // A panorama across both halves with a row of small panels beneath.
    int split = top + (bottom - top) * 62 / 100;
    panel(p, m, top, w - m, split, s.tint, rng);
    for (int k = 0; k < 4; k++) {
      int x0 = m + k * (w - 2 * m + gap) / 4;
      panel(p, x0, split + gap, x0 + (w - 2 * m + gap) / 4 - gap, bottom, s.tint, rng);
    }
  } else {
    int rows = 2 + s.number % 2, rowH = (bottom - top - (rows - 1) * gap) / rows;
    for (int r = 0; r < rows; r++) {
      int y0 = top + r * (rowH + gap), y1 = y0 + rowH;
      if ((r + s.number) % 3 == 0) {
        panel(p, m, y0, w - m, y1, s.tint, rng);
      } else {
        int mid = m + (w - 2 * m) * (40 + int(rng() % 20)) / 100;
        panel(p, m, y0, mid - gap / 2, y1, s.tint, rng);
        panel(p, mid + gap / 2, y0, w - m, y1, s.tint, rng);
      }
    }
  }
  number(p, s.number, w / 2, bottom + 30, 110);
  // A chevron beside the number points the way the pages turn.
  int ax = s.ltr ? w / 2 + 120 : w / 2 - 120, ay = bottom + 85, d = s.ltr ? 1 : -1;
  triangle(p, ax, ay - 40, ax, ay + 40, ax + d * 45, ay, kInk);
  return p;
}

std::string jpeg(const PageSpec& s) {
  auto data = img::EncodeJPEG(page(s), 80);
  return data ? std::move(*data) : std::string();
}

struct File {
  std::string name, data;
};

base::Status writeZip(const std::string& path, const std::vector<File>& files) {
  if (auto st = base::MkdirAll(std::filesystem::path(path).parent_path().string()); !st) return st;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return base::Fail("cannot create " + path);
  for (const auto& f : files) {
    zip_source_t* src = zip_source_buffer(z, f.data.data(), f.data.size(), 0);
    zip_int64_t i = src ? zip_file_add(z, f.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (i < 0) {
      zip_source_free(src);
      zip_discard(z);
      return base::Fail("cannot add " + f.name + " to " + path);
    }
    // Pictures are stored as they are, as comic archives usually do.
    if (library::isImage(f.name)) zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    return base::Fail("cannot write " + path);
  }
  return base::Ok();
}

base::Status writeFolder(const std::string& dir, const std::vector<File>& files) {
  for (const auto& f : files) {
    if (auto st = base::WriteFileAtomic(dir + "/" + f.name, f.data); !st) return st;
  }
  return base::Ok();
}

// comicInfo is a ComicInfo.xml holding fields, with the page count and list that tools add.
std::string comicInfo(const std::string& fields) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ComicInfo "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
         fields + "<Pages><Page Image=\"0\" Type=\"FrontCover\" /></Pages></ComicInfo>\n";
}

// pages draws n pages numbered from 1; wideAt (1-based, 0 for none) is a double page.
std::vector<File> pages(int n, img::Color tint, const char* pattern, int wideAt = 0,
                        bool margins = false, bool ltr = false) {
  std::vector<File> out;
  char name[64];
  for (int i = 1; i <= n; i++) {
    std::snprintf(name, sizeof name, pattern, i);
    out.push_back({name, jpeg({i, i == wideAt, margins, tint, ltr})});
  }
  return out;
}

}  // namespace

base::Result<int> WriteBooks(const std::string& lib) {
  int books = 0;
  auto done = [&](base::Status st) {
    if (st) books++;
    return st;
  };

  // An archive with inner folders and a double page. A "book.json" counts only beside a
  // folder's pages, so the one inside is ignored and the title is the file name.
  auto harbor = pages(6, {70, 90, 150, 255}, "Moonlit Harbor/%03d.jpg", 4);
  harbor.push_back(
      {"Moonlit Harbor/book.json", library::EncodeInfo({"Ignored in archives", "", "", true})});
  if (auto st = done(writeZip(lib + "/Moonlit Harbor.cbz", harbor)); !st)
    return base::Fail(st.error());

  // A plain .zip whose pages have wide white margins above and below the art.
  if (auto st = done(writeZip(lib + "/Paper Kites.zip",
                              pages(5, {200, 120, 60, 255}, "kites_p%d.jpg", 0, true)));
      !st)
    return base::Fail(st.error());

  // A folder book read left to right, titled and credited by its "book.json".
  auto garden = pages(5, {80, 150, 80, 255}, "%04d.jpg", 0, false, true);
  garden.push_back(
      {"book.json", library::EncodeInfo({"Garden Notes: Spring", "Drawn by panelvane-sample, CC0",
                                         "https://example.org/garden-notes", true})});
  if (auto st = done(writeFolder(lib + "/garden-notes", garden)); !st)
    return base::Fail(st.error());

  // A right-to-left folder book: "book.json" without "LTR".
  auto tanuki = pages(6, {150, 100, 140, 255}, "page%d.jpg", 3);
  tanuki.push_back(
      {"book.json",
       library::EncodeInfo({"Tanuki Station", "Drawn by panelvane-sample, CC0", "", false})});
  if (auto st = done(writeFolder(lib + "/Tanuki Station", tanuki)); !st)
    return base::Fail(st.error());

  // A series folder of volumes whose bare names ("Vol 1") give way to the series and
  // number of their ComicInfo.xml, the metadata comic tools write into archives.
  // The third has a title of its own, shown under its series.
  for (int v = 1; v <= 3; v++) {
    auto vol = pages(4, {uint8_t(40 + 50 * v), 140, 160, 255}, "%02d.jpg");
    const std::string title = v == 3 ? "<Title>The Long Way Round</Title>" : "";
    vol.push_back({"ComicInfo.xml",
                   comicInfo(title + "<Series>Sky Couriers</Series><Number>" + std::to_string(v) +
                             "</Number><Writer>panelvane-sample</Writer>"
                             "<Manga>YesAndRightToLeft</Manga>")});
    if (auto st = done(writeZip(lib + "/Sky Couriers/Vol " + std::to_string(v) + ".cbz", vol)); !st)
      return base::Fail(st.error());
  }

  // An archive that reads left to right, as its ComicInfo.xml says.
  auto tram = pages(5, {60, 110, 170, 255}, "night-tram-%02d.jpg", 0, false, true);
  tram.push_back({"ComicInfo.xml", comicInfo("<Title>Night Tram</Title><Writer>M. Sample"
                                             "</Writer><Penciller>K. Sample</Penciller>"
                                             "<Manga>No</Manga>")});
  if (auto st = done(writeZip(lib + "/night_tram_v1.cbz", tram)); !st)
    return base::Fail(st.error());

  // A download cut short: the first part of a good archive, which no longer opens.
  std::string whole = lib + "/.damaged.tmp";
  if (auto st = writeZip(whole, pages(2, {120, 120, 120, 255}, "%d.jpg")); !st) {
    return base::Fail(st.error());
  }
  auto data = base::ReadFile(whole);
  std::filesystem::remove(whole);
  if (!data) return base::Fail(data.error());
  if (auto st =
          done(base::WriteFileAtomic(lib + "/Damaged.cbz", data->substr(0, data->size() / 2)));
      !st)
    return base::Fail(st.error());
  return books;
}

base::Status WriteLongBook(const std::string& lib, int n) {
  // Eight pages drawn, enlarged to a scan's 1800 × 2700 and repeated: decoding and framing cost
  // what they do for any page of that size.
  constexpr int kLoop = 8;
  std::vector<std::string> drawn;
  for (int i = 1; i <= std::min(n, kLoop); i++) {
    img::RGBA small = page({i, false, false, {90, 110, 140, 255}, true});
    img::RGBA big = img::RGBA::Uninit(2 * kW, 2 * kH);
    img::ScaleCatmullRom(big, big.Rect(), small, small.Rect());
    auto data = img::EncodeJPEG(big, 85);
    if (!data) return base::Fail(data.error());
    drawn.push_back(std::move(*data));
  }
  std::vector<File> files;
  char name[32];
  for (int i = 0; i < n; i++) {
    std::snprintf(name, sizeof name, "%04d.jpg", i + 1);
    files.push_back({name, drawn[size_t(i % kLoop)]});
  }
  files.push_back({"book.json", library::EncodeInfo(
                                    {"A Long Read", "Drawn by panelvane-sample, CC0", "", true})});
  return writeFolder(lib + "/A Long Read", files);
}

}  // namespace sample
