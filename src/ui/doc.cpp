/*
 * Turns an article's blocks into pages of measured lines and draws one page at a time. NewDoc
 * wraps the text, loads the pictures and gives each line its height, the space above it and a keep
 * flag; paginate then splits the lines into pages. Article and BlockAt walk a page in the same
 * way, adding before and h from kContentTop down, so a change to that sum must be made in all
 * three places. NewDoc leaves the button's fields alone; ButtonRect and Article read them from the
 * Doc.
 */
#include "ui/doc.h"

#include <utf8proc.h>

#include <algorithm>
#include <string>

#include "base/utf8.h"
#include "img/scale.h"
#include "ui/paste.h"

namespace ui {
namespace {

// Content starts below the header band on every page.
constexpr int64_t kContentTop = 250;

line textLine(std::string s, const Face& f, img::Color col, int64_t before, int64_t h, bool keep) {
  line l;
  l.text = std::move(s);
  l.f = f;
  l.col = col;
  l.before = before;
  l.h = h;
  l.keep = keep;
  return l;
}

// Maps one code point to one code point, so a letter whose capital form is several letters is not
// expanded.
std::string upper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::AppendRune(out, char32_t(utf8proc_toupper(utf8proc_int32_t(base::DecodeRune(s, i)))));
  }
  return out;
}

// textLines adds one line per wrapped line of s; first is the space above the first of them.
void textLines(std::vector<line>& out, const Face& f, img::Color col, const std::string& s,
               int64_t first, int64_t h, bool keep) {
  bool isFirst = true;
  for (std::string& l : wrap(f, s, textW, 0)) {
    out.push_back(textLine(std::move(l), f, col, isFirst ? first : 0, h, keep));
    isFirst = false;
  }
}

// picture adds a picture block: the picture at most full text width and 1000 pixels high (and
// never enlarged more than twice), kept with up to four caption lines.
void picture(Renderer& r, std::vector<line>& out, const article::Block& b) {
  Picture p = r.load(b.Image);
  // A picture that cannot be loaded or is empty adds no lines at all, so its caption is left out
  // as well.
  if (!p || p->Empty()) return;
  const int64_t dx = p->W(), dy = p->H(), w = textW;
  int64_t l = dy * w / dx, m = w;
  // When the full-width height passes 1000, the height is fixed and the width follows: 800 by 2000
  // becomes 400 by 1000.
  if (l > 1000) {
    l = 1000;
    m = dx * 1000 / dy;
  }
  int64_t iw = m, ih = l;
  // Testing the width is enough, as both sides scale together: a 100 by 50 picture is drawn at
  // most 200 by 100.
  if (m > 2 * dx) iw = 2 * dx, ih = 2 * dy;

  std::vector<std::string> caption = wrap(r.meta, r.clean(b.Text), w, 4);
  line pic;
  pic.before = 34;
  pic.h = ih + (caption.empty() ? 24 : 14);
  pic.keep = !caption.empty();
  pic.img = std::move(p);
  pic.iw = iw;
  pic.ih = ih;
  out.push_back(std::move(pic));
  for (size_t i = 0; i < caption.size(); i++) {
    // Each caption line but the last holds on to the next, so the chain that starts at the picture
    // ends with its caption.
    out.push_back(textLine(std::move(caption[i]), r.meta, grey, 0, 38, i + 1 < caption.size()));
  }
}

// paginate fills pages top to bottom, breaking only where the line before lets go, and moving a
// line to the next page together with the short chain of lines it holds on to.
std::vector<std::vector<line>> paginate(std::vector<line> ls) {
  std::vector<std::vector<line>> pages;
  std::vector<line> cur;
  int64_t y = kContentTop;
  const size_t n = ls.size();
  for (size_t i = 0; i < n; i++) {
    // g is the room needed by this line plus the lines it holds on to. A heading line of 44 + 62
    // before a paragraph line of 26 + 62 needs 194, so with 150 left both move to the next page.
    int64_t g = ls[i].before + ls[i].h;
    if (ls[i].keep) {
      // Four lines of lookahead cover a picture's longest caption; other lines look at most two
      // ahead.
      const size_t last = i + (ls[i].img ? 4 : 2);
      for (size_t j = i + 1; j <= last && j < n; j++) {
        g += ls[j].before + ls[j].h;
        if (!ls[j].keep) break;
      }
    }
    // A line after a keep line never starts a page, even if it overflows, so a chain longer than
    // the lookahead stays whole. A non-empty cur means i is at least 1, which makes ls[i - 1]
    // valid.
    if (!cur.empty() && y + g > pageBottom && !ls[i - 1].keep) {
      pages.push_back(std::move(cur));
      cur.clear();
      y = kContentTop;
    }
    // Space above a page's first line is dropped in the line itself, so drawing and hit testing
    // later see the same positions as this loop.
    if (cur.empty()) ls[i].before = 0;
    y += ls[i].before + ls[i].h;
    cur.push_back(std::move(ls[i]));
  }
  if (!cur.empty()) pages.push_back(std::move(cur));
  return pages;
}

}  // namespace

Doc NewDoc(Renderer& r, const std::string& title, const std::string& source,
           const std::string& meta, const std::vector<article::Block>& blocks,
           const std::string& note) {
  std::vector<line> ls;
  // The title, the meta lines and the rule all keep, which ties the page head to the first line of
  // the article.
  textLines(ls, r.artTitle, black, r.clean(title), 0, 82, true);
  textLines(ls, r.meta, grey, r.clean(meta), 18, 44, true);
  line rule;
  rule.col = accent;
  rule.before = 22;
  rule.h = 24;
  rule.keep = true;
  rule.rule = true;
  ls.push_back(std::move(rule));
  for (size_t i = 0; i < blocks.size(); i++) {
    const article::Block& b = blocks[i];
    const size_t first = ls.size();
    // An image takes precedence: the block's text becomes the caption and Heading is not looked
    // at.
    if (!b.Image.empty()) {
      picture(r, ls, b);
    } else if (b.Heading) {
      textLines(ls, r.bodyHead, black, r.clean(b.Text), 44, 62, true);
    } else {
      textLines(ls, r.body, black, r.clean(b.Text), 26, 62, false);
    }
    // A block may add no lines or many, so its index is set afterwards on the range it added.
    // Title, meta, rule and note lines keep the default block.
    for (size_t k = first; k < ls.size(); k++) ls[k].block = int64_t(i);
  }
  if (!note.empty()) textLines(ls, r.note, grey, r.clean(note), 50, 50, false);
  Doc d;
  d.Source = source;
  d.pages = paginate(std::move(ls));
  return d;
}

img::RGBA Article(Renderer& r, const Doc& d, int64_t p) {
  img::RGBA frame = blankFrame(screenW, screenH);
  r.button(frame, backRect, "< BACK", false);
  const Rect b = ButtonRect(r, d);
  if (!b.Empty()) r.button(frame, b, d.Button, d.ButtonOn);
  r.heading(frame, upper(r.clean(d.Source)), b.Empty() ? 0 : b.X0 - 30);
  fill(frame, margin, 184, screenW - margin, 187, black);

  const int64_t n = d.Pages();
  // A page number out of range draws the surroundings without any content.
  if (p >= 0 && p < n) {
    int64_t y = kContentTop;
    for (const line& l : d.pages[size_t(p)]) {
      y += l.before;
      if (l.img) {
        if (l.iw == l.img->W()) {
          paste(frame, *l.img, textX, y);
        } else {
          img::ScaleBilinear(frame,
                             img::Bounds{int(textX), int(y), int(textX + l.iw), int(y + l.ih)},
                             *l.img, l.img->Rect());
        }
      } else if (l.rule) {
        fill(frame, textX, y + l.h / 2, textX + 160, y + l.h / 2 + 4, accent);
      } else {
        // The baseline sits three quarters down the line's height: 46 pixels for a body line of
        // 62.
        text(frame, l.f, l.col, textX, y + l.h * 3 / 4, l.text);
      }
      y += l.h;
    }
  }

  fill(frame, textX, screenH - 124, textX + textW, screenH - 122, paleGrey);
  // The bar grows with the pages reached: page 2 of 5 fills two fifths of the width. The test on n
  // avoids dividing by zero for an empty document.
  if (n > 0) fill(frame, textX, screenH - 126, textX + textW * (p + 1) / n, screenH - 120, black);

  const std::string counter = std::to_string(p + 1) + " / " + std::to_string(n);
  const int64_t cw = width(r.date, counter);
  text(frame, r.date, grey, (screenW - cw) / 2, screenH - 66, counter);

  if (n > 1) {
    const std::string hint =
        p == n - 1 ? "end of article" : "tap right for next page, left for previous";
    const int64_t x = textX + textW - width(r.meta, hint);
    // The hint is left out unless it starts more than 30 pixels to the right of the centred
    // counter.
    if ((screenW + cw) / 2 + 30 < x) text(frame, r.meta, grey, x, screenH - 68, hint);
  }
  return frame;
}

// The button is right-aligned and at least as wide as the back button, growing to the label plus
// 60 pixels. An empty label gives an empty rectangle, which Article takes as no button.
Rect ButtonRect(const Renderer& r, const Doc& d) {
  if (d.Button.empty()) return Rect{};
  const int64_t w = std::max(backRect.X1 - backRect.X0, width(r.btn, d.Button) + 60);
  return Rect{screenW - margin - w, backRect.Y0, screenW - margin, backRect.Y1};
}

int64_t BlockAt(const Doc& d, int64_t p, int64_t x, int64_t y) {
  if (p < 0 || p >= d.Pages() || x < textX || x >= textX + textW) return -1;
  int64_t top = kContentTop;
  for (const line& l : d.pages[size_t(p)]) {
    const int64_t bottom = top + l.before + l.h;
    if (top <= y && y < bottom) return l.block;
    top = bottom;
  }
  return -1;
}

}  // namespace ui
