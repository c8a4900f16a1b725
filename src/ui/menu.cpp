// The reader menu, laid over the page being read.
#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "ui/library.h"

namespace ui {
namespace {

constexpr int64_t kGap = 30;       // between buttons of a row
constexpr int64_t kRowStep = 106;  // from one row of toggles to the next

// toggle is one button of the top band. Its width fits its longest label, so that a tap never
// moves the buttons.
struct toggle {
  Rect* slot;
  std::string label;
  bool filled;
  int64_t w;
};

std::string onOff(const char* name, bool on) { return std::string(name) + (on ? ": ON" : ": OFF"); }

// counterText says where the reader is: the page or the pages in view, and which half.
std::string counterText(const MenuArgs& a) {
  const std::string of = " of " + std::to_string(a.pages);
  std::string s =
      a.view == InView::Spread && a.page + 1 < a.pages
          ? "Pages " + std::to_string(a.page + 1) + "\u2013" + std::to_string(a.page + 2) + of
          : "Page " + std::to_string(a.page + 1) + of;
  if (a.view == InView::LeftHalf) s += "  \u00b7  left half";
  if (a.view == InView::RightHalf) s += "  \u00b7  right half";
  return s;
}

}  // namespace

std::pair<img::RGBA, MenuLayout> ReaderMenu(Renderer& r, const img::RGBA& pageFrame,
                                            const MenuArgs& a) {
  img::RGBA frame = pageFrame.Clone();
  MenuLayout lay;
  const int64_t right = screenW - margin;

  // The toggles fill rows from the one beside BACK down, each row ending at the right margin.
  std::vector<toggle> toggles;
  toggles.push_back(
      {&lay.Dir, a.ltr ? "DIRECTION: LEFT TO RIGHT" : "DIRECTION: RIGHT TO LEFT", false, 470});
  if (wide()) {
    toggles.push_back({&lay.Split, onOff("TWO PAGES", a.twoPages), a.twoPages, 330});
    toggles.push_back({&lay.Shift, onOff("SHIFT", a.shift), a.shift, 220});
  } else {
    toggles.push_back({&lay.Split, onOff("SPLIT WIDE", a.split), a.split, 330});
  }
  toggles.push_back({&lay.Trim, onOff("TRIM", a.trim), a.trim, 210});
  std::vector<std::vector<const toggle*>> rows(1);
  int64_t used = 0;
  for (const toggle& t : toggles) {
    const int64_t room = rows.size() == 1 ? right - backRect.X1 - kGap : right - margin;
    if (!rows.back().empty() && used + kGap + t.w > room) {
      rows.emplace_back();
      used = 0;
    }
    used += (rows.back().empty() ? 0 : kGap) + t.w;
    rows.back().push_back(&t);
  }
  const int64_t lastRowY1 = 64 + kRowStep * int64_t(rows.size() - 1) + 86;
  const int64_t top = lastRowY1 + 64;  // the top band's lower edge
  fill(frame, 0, 0, screenW, top, white);
  fill(frame, 0, top, screenW, top + 4, black);
  lay.Back = backRect;
  r.button(frame, lay.Back, "< BACK", false);
  for (size_t k = 0; k < rows.size(); k++) {
    const int64_t y = 64 + kRowStep * int64_t(k);
    int64_t x = right;
    for (auto it = rows[k].rbegin(); it != rows[k].rend(); ++it) {
      const toggle& t = **it;
      *t.slot = {x - t.w, y, x, y + 86};
      r.button(frame, *t.slot, t.label, t.filled);
      x -= t.w + kGap;
    }
  }

  const char* hint =
      "tap the middle to hide this  \u00b7  tap with four or five fingers to close the comic";
  if (width(r.meta, hint) > screenW - 2 * margin) {
    hint = "tap the middle to hide this  \u00b7  four or five fingers to close";
  }
  text(frame, r.meta, grey, right - width(r.meta, hint), lastRowY1 + 42, hint);

  // The jumps: FIRST and - 10 on the left, + 10 and LAST on the right, the counter between them
  // or, where it does not fit there, on a line of its own above.
  const int64_t navY0 = screenH - 136, navY1 = screenH - 50;
  lay.First = {margin, navY0, margin + 200, navY1};
  lay.Minus = {margin + 220, navY0, margin + 420, navY1};
  lay.Plus = {right - 420, navY0, right - 220, navY1};
  lay.Last = {right - 200, navY0, right, navY1};
  const std::string counter = counterText(a);
  const int64_t cw = width(r.date, counter);
  const bool between = cw <= lay.Plus.X0 - lay.Minus.X1 - 40;
  const int64_t extra = between ? 0 : 52;

  const int64_t bottom = screenH - 250 - extra;  // the bottom band's upper edge
  fill(frame, 0, bottom, screenW, screenH, white);
  fill(frame, 0, bottom - 4, screenW, bottom, black);
  r.button(frame, lay.First, "|< FIRST", false);
  r.button(frame, lay.Minus, "- 10", false);
  r.button(frame, lay.Plus, "+ 10", false);
  r.button(frame, lay.Last, "LAST >|", false);
  if (between) {
    const int64_t cx = std::max((screenW - cw) / 2, lay.Minus.X1 + 20);
    text(frame, r.date, grey, cx, screenH - 78, counter);
  } else {
    text(frame, r.date, grey, std::max((screenW - cw) / 2, margin), screenH - 156, counter);
  }

  int64_t v = screenW - 2 * margin;
  if (a.rotate) {
    lay.Rotate = {right - width(r.btn, "ROTATE") - 50, screenH - 232 - extra, right,
                  screenH - 160 - extra};
    r.button(frame, lay.Rotate, "ROTATE", false);
    v = lay.Rotate.X0 - margin - 30;
  }
  const auto t = wrap(r.libT, r.clean(a.title, base::kTitleChars), v, 1);
  if (!t.empty()) text(frame, r.libT, black, margin, screenH - 200 - extra, t[0]);
  const auto c = wrap(r.meta, r.clean(a.credit, base::kTitleChars), v, 1);
  if (!c.empty()) text(frame, r.meta, grey, margin, screenH - 160 - extra, c[0]);
  return {std::move(frame), std::move(lay)};
}

}  // namespace ui
