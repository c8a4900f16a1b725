// panelvane-sample writes the sample data folder: the sample brief.json and, in img/, a picture
// drawn here for every picture address the brief refers to, stored as the picture cache does;
// and, in library/, a few sample books (see books.cpp).
//
//   panelvane-sample [-no-brief] [-long-book PAGES] OUT_DIR
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "books.h"
#include "img/codec.h"
#include "rank/story.h"
#include "releases/release.h"

namespace {

// draw makes a w × h poster: a sky gradient, a sun and layered hills, in colours taken from the
// address so every picture looks different.
img::RGBA draw(const std::string& url, int w, int h) {
  std::string hash = base::Sha1Hex(url);
  auto byte = [&](int i) { return std::stoi(hash.substr(size_t(i) * 2, 2), nullptr, 16); };
  img::RGBA p(w, h);
  int hue[3] = {byte(0), byte(1), byte(2)};
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      double t = double(y) / h;
      uint8_t c[3];
      for (int k = 0; k < 3; k++) c[k] = uint8_t(255 - (255 - hue[k]) * t * 0.8);
      p.Set(x, y, {c[0], c[1], c[2], 255});
    }
  }
  int sx = w * (20 + byte(3) % 60) / 100, sy = h * (15 + byte(4) % 25) / 100, sr = h / 8;
  for (int y = std::max(0, sy - sr); y < std::min(h, sy + sr); y++)
    for (int x = std::max(0, sx - sr); x < std::min(w, sx + sr); x++)
      if ((x - sx) * (x - sx) + (y - sy) * (y - sy) < sr * sr) p.Set(x, y, {250, 240, 200, 255});
  for (int layer = 0; layer < 3; layer++) {
    double amp = h * (0.05 + 0.03 * layer), base = h * (0.55 + 0.15 * layer);
    double freq = 2 + byte(5 + layer) % 5;
    uint8_t shade = uint8_t(140 - layer * 55);
    for (int x = 0; x < w; x++) {
      int top = int(base + amp * std::sin(freq * 3.14159 * x / w + layer));
      for (int y = std::max(0, top); y < h; y++) p.Set(x, y, {shade, shade, shade, 255});
    }
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  // -no-brief leaves the brief out, for an app that is to start with a refresh; -long-book adds
  // a book of that many scan-sized pages, for measuring the reader.
  bool brief = true;
  int longBook = 0;
  int i = 1;
  for (; i < argc - 1; i++) {
    std::string a = argv[i];
    if (a == "-no-brief") {
      brief = false;
    } else if (a == "-long-book" && i + 1 < argc - 1) {
      longBook = std::atoi(argv[++i]);
      if (longBook < 1 || longBook > 2000) break;
    } else {
      break;
    }
  }
  if (i != argc - 1) {
    std::fprintf(stderr, "usage: panelvane-sample [-no-brief] [-long-book PAGES] OUT_DIR\n");
    return 2;
  }
  std::string out = argv[argc - 1];
  auto text = base::ReadFile(std::string(PV_SAMPLE_DIR) + "/brief.json");
  if (!text) {
    std::fprintf(stderr, "panelvane-sample: %s\n", text.error().msg.c_str());
    return 1;
  }
  base::Json j = base::Json::parse(*text);
  struct Want {
    std::string url;
    int w, h;
  };
  std::vector<Want> wants;
  for (const auto& e : j["Stories"]) {
    auto s = e.get<rank::Story>();
    if (!s.Thumb.empty()) wants.push_back({s.Thumb, 900, 600});
    for (const auto& b : s.Body)
      if (!b.Image.empty()) wants.push_back({b.Image, 1200, 800});
  }
  for (const auto& e : j["Releases"]) {
    auto r = e.get<releases::Release>();
    if (!r.Cover.empty()) wants.push_back({r.Cover, 300, 450});
  }
  // The sample brief is moved to the present, so that it reads as fresh and the app does not
  // refresh it at start (nor reach for the network in tests).
  base::OrderedJson moved = base::OrderedJson::parse(*text);
  base::Time was = base::ParseRFC3339(moved["Updated"].get<std::string>()).value_or(base::Now());
  base::Duration shift = base::Now().Sub(was);
  auto move = [&](base::OrderedJson& v, base::Duration by) {
    if (!v.is_string()) return;
    if (auto t = base::ParseRFC3339(v.get<std::string>()); t && !t->IsZero())
      v = base::FormatRFC3339(t->Add(by));
  };
  move(moved["Updated"], shift);
  for (auto& s : moved["Stories"]) move(s["Published"], shift);
  // Release days stay at midnight.
  base::Duration days = std::chrono::hours(24) * (shift / std::chrono::hours(24));
  for (auto& r : moved["Releases"]) move(r["Date"], days);
  base::Status st = base::Ok();
  if (brief) st = base::WriteFileAtomic(out + "/brief.json", moved.dump(1));
  if (!st) {
    std::fprintf(stderr, "panelvane-sample: %s\n", st.error().msg.c_str());
    return 1;
  }
  for (const auto& want : wants) {
    auto jpeg = img::EncodeJPEG(draw(want.url, want.w, want.h), 85);
    std::string path = out + "/img/" + base::Sha1Hex(want.url) + ".jpg";
    if (!jpeg || !base::WriteFileAtomic(path, *jpeg)) {
      std::fprintf(stderr, "panelvane-sample: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("sample data in %s: %s%zu pictures\n", out.c_str(), brief ? "brief.json and " : "",
              wants.size());
  auto books = sample::WriteBooks(out + "/library");
  if (!books) {
    std::fprintf(stderr, "panelvane-sample: %s\n", books.error().msg.c_str());
    return 1;
  }
  std::printf("sample books in %s/library: %d\n", out.c_str(), *books);
  if (longBook > 0) {
    if (auto st = sample::WriteLongBook(out + "/library", longBook); !st) {
      std::fprintf(stderr, "panelvane-sample: %s\n", st.error().msg.c_str());
      return 1;
    }
    std::printf("a long book of %d pages in %s/library/A Long Read\n", longBook, out.c_str());
  }
  return 0;
}
