// Screens given titles of one word of 64 KiB: what they draw of it is what they draw of its
// start, so cutting it before layout changes nothing on screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screens.h"
#include "ui/home.h"
#include "ui/library.h"

namespace ui {
namespace {

using testing::renderer;

std::string longWord(size_t n) {
  std::string s;
  while (s.size() < n) s += "AVAToWaYe\u00e9";
  s.resize(n);
  return s;
}

bool samePixels(const img::RGBA& a, const img::RGBA& b) {
  return a.W() == b.W() && a.H() == b.H() &&
         std::memcmp(a.Pix(), b.Pix(), size_t(a.Stride()) * size_t(a.H())) == 0;
}

// Each screen is drawn with the long word and with its first 300 characters, which already
// overflow every line they are put on.
struct Screen {
  const char* name;
  img::RGBA (*draw)(const std::string& word);
};

img::RGBA library(const std::string& w) {
  ListArgs a;
  a.tab = 2;
  a.cells = {{w, w, nullptr}, {"Volume 2", "new", nullptr}};
  return List(renderer(), a).first;
}

img::RGBA releaseList(const std::string& w) {
  ListArgs a;
  a.tab = 1;
  releases::Release rel;
  rel.Title = w;
  rel.Chapter = "12";
  rel.Groups = {w};
  a.releases = {rel};
  return List(renderer(), a).first;
}

img::RGBA news(const std::string& w) {
  ListArgs a;
  rank::Story s;
  s.Title = w;
  s.Refs = {{w, "https://a.example/1"}};
  a.stories = {s};
  return List(renderer(), a).first;
}

img::RGBA catalog(const std::string& w) {
  const std::vector<std::string> shelves = {"XKCD"};
  const std::vector<CatRow> rows = {{w, w, "TAP TO DOWNLOAD", false, nullptr}};
  return Catalog(renderer(), shelves, 0, rows, 0, 1, "").first;
}

img::RGBA menu(const std::string& w) {
  const img::RGBA page{int(screenW), int(screenH)};
  return ReaderMenu(renderer(), page,
                    {.title = w, .credit = w, .page = 0, .pages = 10, .ltr = true})
      .first;
}

img::RGBA caption(const std::string& w) { return Captioned(renderer(), img::RGBA(300, 200), w, w); }

TEST(LongText, ScreensDrawWhatTheStartShows) {
  const std::string word = longWord(64 << 10), start = word.substr(0, 300);
  const Screen screens[] = {{"library", library}, {"releases", releaseList},
                            {"news", news},       {"catalog", catalog},
                            {"menu", menu},       {"caption", caption}};
  for (const Screen& s : screens) {
    EXPECT_TRUE(samePixels(s.draw(word), s.draw(start))) << s.name;
  }
}

}  // namespace
}  // namespace ui
