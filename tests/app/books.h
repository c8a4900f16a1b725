// Small books for the library and reader tests, and a display that keeps the last frame.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "img/codec.h"
#include "library/fixtures.h"

namespace booktest {

using libtest::Member;
using libtest::writeFile;
using libtest::writeZip;

constexpr img::Color kRed{220, 30, 30, 255}, kBlue{30, 30, 220, 255};

// KeepDisplay keeps a copy of the last frame for pixel probes.
struct KeepDisplay : app::Display {
  int presents = 0;
  int deep = 0;
  img::RGBA last;
  void DeepRefresh() override { deep++; }
  void Present(const img::RGBA& f) override {
    presents++;
    last = f.Clone();
  }
  img::Color centre() const { return last.At(last.W() / 2, last.H() / 2); }
};

// png is a w × h page of one colour; wide pages get a red left half and a blue right half, so a
// probe tells which half is showing.
inline std::string png(int w, int h, img::Color c = {120, 160, 120, 255}) {
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), c);
  return *img::EncodePNG(p);
}
inline std::string widePng(int w, int h) {
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill({0, 0, w / 2, h}, kRed);
  p.Fill({w / 2, 0, w, h}, kBlue);
  return *img::EncodePNG(p);
}

// pages names n pages "p001.png"… in order; the pages listed in wide are double pages, those in
// bad hold bytes that are no picture.
inline std::vector<Member> pages(int n, std::vector<int> wide = {}, std::vector<int> bad = {}) {
  std::vector<Member> out;
  for (int i = 0; i < n; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "p%03d.png", i);
    std::string data;
    if (std::find(bad.begin(), bad.end(), i) != bad.end()) {
      data = "this is not a picture";
    } else if (std::find(wide.begin(), wide.end(), i) != wide.end()) {
      data = widePng(600, 450);
    } else {
      data = png(300, 450, {uint8_t(40 + 2 * i), 160, 120, 255});
    }
    out.push_back({name, data});
  }
  return out;
}

inline void writeFolder(const std::string& dir, const std::vector<Member>& files) {
  for (const auto& f : files) writeFile(dir + "/" + f.name, f.data);
}

// indexOf is the position of the book with this ID in the library's list, or -1.
inline int64_t indexOf(const app::App& a, const std::string& id) {
  for (size_t i = 0; i < a.l.books.size(); i++) {
    if (a.l.books[i].ID == id) return int64_t(i);
  }
  return -1;
}

}  // namespace booktest
