// The comic reader: which frame each position shows (whole pages, halves of wide pages upright,
// trimmed pages and spreads in landscape), a small cache of rendered frames with one background
// pre-render of the next frame, page turns in the book's reading direction, and the menu.
#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "app/app.h"
#include "img/picture.h"
#include "ui/frame.h"
#include "ui/geometry.h"
#include "ui/library.h"

namespace app {
namespace {

// Full-screen frames are large (14 MB on the large tablet): the cache keeps the frame in view,
// the one made ahead and the one behind, for a turn back.
constexpr size_t kMaxFrames = 3;

bool landscape(const frameReq& q) { return q.h < q.w; }

// A page is wide (a double-page scan) when it is more than a tenth wider than tall.
bool isWide(img::Bounds b) { return 11 * int64_t(b.H()) < 10 * int64_t(b.W()); }

// reqHalf is the half that decides a request's frame: none in landscape or without splitting,
// and the last half (-1) is the second one, which for a page that is not wide is the whole page.
int64_t reqHalf(const frameReq& q) {
  if (landscape(q) || !q.split) return 0;
  return q.half == 0 ? 0 : 1;
}

// The book ID goes last, so whatever it holds cannot run into the other fields.
std::string frameKey(const frameReq& q, int64_t half) {
  return fmt::format("{}|{}|{}|{}|{}x{}|{}|{}|{}|{}", q.page, half, q.split, q.ltr, q.w, q.h, q.two,
                     q.trim, q.shift, q.id);
}

// lookup finds the frame of q in frames (fmu held). A frame is kept under the half it shows, so
// a whole page asked for by its last half is found under half 0.
std::shared_ptr<const frame> lookup(const App::lib& l, const frameReq& q) {
  int64_t h = reqHalf(q);
  if (auto it = l.frames.find(frameKey(q, h)); it != l.frames.end()) return it->second;
  if (h == 1) {
    auto it = l.frames.find(frameKey(q, 0));
    if (it != l.frames.end() && !it->second->wide) return it->second;
  }
  return nullptr;
}

// position orders frames in reading order; a last-half request (-1) sits with the second half.
int64_t position(int64_t page, int64_t half) { return 2 * page + (half == 0 ? 0 : 1); }

// makeRoom drops frames until one more fits (fmu held), the farthest from the one in view first,
// counting a frame behind it twice as far: reading goes on far more often than back. Room is made
// before a frame is rendered, so the frame being made counts against the cache's bound too.
void makeRoom(App::lib& l) {
  while (l.frames.size() >= kMaxFrames) {
    auto far = l.frames.begin();
    int64_t most = -1;
    for (auto it = l.frames.begin(); it != l.frames.end(); ++it) {
      int64_t d = position(it->second->page, it->second->half) - l.at;
      d = d < 0 ? -2 * d : d;
      if (d > most) most = d, far = it;
    }
    l.frames.erase(far);
  }
}

// keep stores f for q (fmu held).
void keep(App::lib& l, const frameReq& q, std::shared_ptr<const frame> f) {
  std::string key = frameKey(q, f->wide ? f->half : 0);
  if (!l.frames.contains(key)) makeRoom(l);
  l.frames[key] = std::move(f);
}

}  // namespace

std::pair<int, int> shownSize(const frameReq& q, int64_t boxW, int w, int h) {
  if (w <= 0 || h <= 0) return {0, 0};
  // In landscape the page's trimmed rows are fitted to the box, and however few they are, the
  // fitted width is at most the box's.
  if (landscape(q)) {
    const int64_t need = q.trim ? (boxW * 5 + 3) / 4 : boxW;
    return {int(std::min<int64_t>(need, w)), 0};
  }
  // Upright a split wide page shows one half (the narrower, so that both fit), fitted like a
  // whole page, and never enlarged.
  const int64_t pw = q.split && isWide({0, 0, w, h}) ? std::max(w / 2, 1) : w;
  auto up = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
  int64_t mw, mh;
  if (boxW * h <= q.h * pw) {
    mw = up(w * boxW, pw);
    mh = up(h * boxW, pw);
  } else {
    mw = up(w * q.h, h);
    mh = q.h;
  }
  // Trimmed content is enlarged to the box; margins up to a fifth of the page cost no sharpness.
  if (q.trim) {
    mw = up(mw * 5, 4);
    mh = up(mh * 5, 4);
  }
  return {int(std::min<int64_t>(mw, w)), int(std::min<int64_t>(mh, h))};
}

namespace {

// pageFor decodes page i no smaller than it is shown in a box boxW wide, and tells whether the
// page, at its full size, is wide: a reduced size might round across the line.
base::Result<img::RGBA> pageFor(const frameReq& q, int64_t i, int64_t boxW, bool& wide) {
  return q.rd.PageFor(i, [&](int w, int h) {
    wide = isWide({0, 0, w, h});
    return shownSize(q, boxW, w, h);
  });
}

// renderFrame decodes and frames one position; it touches nothing shared but the book.
base::Result<frame> renderFrame(const frameReq& q) {
  bool wide = false;
  auto p = pageFor(q, q.page, q.w, wide);
  if (!p) return base::Fail(p.error());
  frame f;
  f.page = q.page;
  if (landscape(q)) {
    // Which pages pair is decided on the rows TrimBlank keeps, so TRIM changes only the crop.
    img::Bounds t = ui::TrimBlank(*p);
    // The first page stands alone (with SHIFT the second too), and a double-page scan is never
    // paired.
    if (q.two && q.page > (q.shift ? 1 : 0) && !isWide(t) && q.page + 1 < q.rd.Pages()) {
      bool nextWide = false;
      if (auto next = pageFor(q, q.page + 1, (q.w - 8) / 2, nextWide)) {
        img::Bounds u = ui::TrimBlank(*next);
        if (!isWide(u)) {
          if (q.trim) {
            std::tie(t, u) = ui::SharedCrop(*p, ui::TrimMargins(*p), *next, ui::TrimMargins(*next));
          }
          f.img = ui::PageSpread(*p, *next, t, u, q.ltr, q.w, q.h);
          f.n = 2;
          return f;
        }
      }
    }
    f.img = ui::PageFrame(*p, q.trim ? ui::TrimMargins(*p) : t, q.w, q.h);
    return f;
  }
  img::Bounds b = p->Rect();
  if (q.split && wide) {
    f.half = q.half == 0 ? 0 : 1;
    const int mid = b.x0 + b.W() / 2;
    // Both halves are cut from one box, so they keep one scale and the fold stays at the edge.
    img::Bounds c = b;
    if (q.trim) {
      const img::Bounds t = ui::TrimMargins(*p);
      c = ui::SharedCrop(*p, t, *p, t).first;
      c.x0 = std::min(c.x0, mid - 1);
      c.x1 = std::max(c.x1, mid + 1);
    }
    // The first half of a left-to-right page is its left one; of a right-to-left page its right.
    bool left = (f.half == 0) == q.ltr;
    img::Bounds s = left ? img::Bounds{c.x0, c.y0, mid, c.y1} : img::Bounds{mid, c.y0, c.x1, c.y1};
    f.img = ui::PageFrame(*p, s, q.w, q.h);
    f.wide = true;
    return f;
  }
  f.img = ui::PageFrame(*p, q.trim ? ui::TrimMargins(*p) : b, q.w, q.h);
  return f;
}

// request names the frame of page (and half) of the open book with the book's settings.
frameReq request(const App& a, const bookState& s, int64_t page, int64_t half) {
  return {*a.l.rd,     a.l.book.ID, page,  half,   s.Split, s.LTR,
          ui::screenW, ui::screenH, a.two, s.Trim, s.Shift};
}

ui::InView inView(const frame& f, bool ltr) {
  if (f.n == 2) return ui::InView::Spread;
  if (!f.wide) return ui::InView::Page;
  return (f.half == 0) == ltr ? ui::InView::LeftHalf : ui::InView::RightHalf;
}

}  // namespace

void App::openBook(int64_t i) {
  if (i < 0 || i >= int64_t(l.books.size())) return;
  library::Book b = l.books[size_t(i)];
  {
    // The reader's frames need the room more than the documents' pictures, which are decoded
    // again from their files when a story is opened; closeBook hands their memory back.
    std::lock_guard lk(imu);
    imgs = ui::PictureCache(imgs.budget);
  }
  closeBook();
  mode = "reader";
  l.book = std::move(b);
  l.menu = false;
  l.err.clear();
  l.wide = false;
  l.shown = 1;
  if (auto rd = library::Open(l.book); !rd) {
    l.err = "This book could not be opened: " + rd.error().msg +
            ". The file may be damaged or only partly copied.";
    l.damaged[l.book.ID] = rd.error().msg;
  } else {
    l.damaged.erase(l.book.ID);
    l.last = l.book.ID;
    l.rd = std::move(*rd);
    bookState& s = st(l.book);
    s.Pages = l.rd->Pages();
    // The book may have shrunk since; a position from a damaged library.json may be negative.
    if (s.Page >= s.Pages || s.Page < 0) s.Page = s.Half = 0;
  }
  draw();
  turned();
}

void App::closeBook() {
  if (l.rd) {
    // A pre-render still reading this book ends with an error.
    l.rd->Close();
    l.rd.reset();
  }
  {
    std::lock_guard lk(l.fmu);
    l.frames.clear();
    l.want.reset();
    l.gen++;
  }
  // The frames and pages of the book are freed by now, but for one a pre-render may still hold.
  img::ReturnMemory();
}

base::Result<std::shared_ptr<const frame>> App::frameFor(const frameReq& q) {
  std::string want = frameKey(q, reqHalf(q));
  {
    std::unique_lock lk(l.fmu);
    // The pre-render making this very frame is waited for instead of decoding the page twice.
    // It never takes mu, so waiting here with mu held cannot deadlock.
    l.fcv.wait(lk, [&] { return l.rendering != want; });
    if (auto f = lookup(l, q)) return f;
    makeRoom(l);
  }
  auto f = renderFrame(q);
  if (!f) return base::Fail(f.error());
  auto shared = std::make_shared<const frame>(std::move(*f));
  std::lock_guard lk(l.fmu);
  keep(l, q, shared);
  return shared;
}

void App::prerender(frameReq q) {
  std::lock_guard lk(l.fmu);
  if (lookup(l, q) || l.rendering == frameKey(q, reqHalf(q))) return;
  // Only the latest wish counts: a page turned past before its pre-render began is skipped.
  l.want = std::move(q);
  if (l.prerendering) return;
  l.prerendering = true;
  wg.Add();
  std::thread([this] { prerenderTask(); }).detach();
}

void App::prerenderTask() {
  for (;;) {
    frameReq q;
    uint64_t gen;
    {
      std::lock_guard lk(l.fmu);
      if (!l.want) {
        l.prerendering = false;
        break;
      }
      q = std::move(*l.want);
      l.want.reset();
      if (lookup(l, q)) continue;
      makeRoom(l);
      l.rendering = frameKey(q, reqHalf(q));
      gen = l.gen;
    }
    // A failure is forgotten: the frame is rendered again when it is shown.
    auto f = renderFrame(q);
    {
      std::lock_guard lk(l.fmu);
      if (f && gen == l.gen) keep(l, q, std::make_shared<const frame>(std::move(*f)));
      l.rendering.clear();
    }
    l.fcv.notify_all();
  }
  wg.Done();
}

void App::drawReader() {
  if (!l.rd) {
    d->Present(ui::Message(r, l.err));
    return;
  }
  bookState& s = st(l.book);
  frameReq q = request(*this, s, s.Page, s.Half);
  {
    std::lock_guard lk(l.fmu);
    l.at = position(s.Page, s.Half);
  }
  auto f = frameFor(q);
  if (!f) {
    // Nothing is shown of this page, so the next turn starts from it whole.
    l.wide = false;
    l.shown = 1;
    if (s.Half < 0) s.Half = 0;
    d->Present(
        ui::Message(r, fmt::format("Page {} could not be shown: {}", s.Page + 1, f.error().msg)));
    return;
  }
  const frame& fr = **f;
  l.wide = fr.wide;
  s.Half = fr.half;
  l.shown = fr.n;
  if (l.menu) {
    ui::MenuArgs args{.title = l.book.Title,
                      .credit = l.book.Info.Credit,
                      .page = s.Page,
                      .pages = s.Pages,
                      .view = inView(fr, s.LTR),
                      .ltr = s.LTR,
                      .split = s.Split,
                      .twoPages = two,
                      .trim = s.Trim,
                      .shift = s.Shift,
                      .rotate = cfg.Rotate && !follow};
    auto [m, lay] = ui::ReaderMenu(r, fr.img, args);
    l.menuLay = lay;
    d->Present(m);
  } else {
    d->Present(fr.img);
  }
  frameReq next = std::move(q);
  if (fr.wide && fr.half == 0) {
    next.half = 1;
  } else {
    next.page += fr.n;
    next.half = 0;
  }
  if (next.page < next.rd.Pages()) prerender(std::move(next));
}

void App::turn(int64_t dir) {
  if (!l.rd || dir == 0) return;
  bookState& s = st(l.book);
  if (ui::screenH < ui::screenW) {
    if (dir > 0) {
      int64_t next = s.Page + std::max<int64_t>(l.shown, 1);
      if (next >= s.Pages) return;
      s.Page = next;
    } else {
      if (s.Page == 0) return;
      s.Page--;
      if (s.Page > 1) {
        // Back onto the second page of a spread shows the spread whole.
        if (auto f = frameFor(request(*this, s, s.Page - 1, 0)); f && (*f)->n == 2) s.Page--;
      }
    }
    s.Half = 0;
  } else if (dir > 0) {
    if (l.wide && s.Half == 0) {
      s.Half = 1;
    } else if (s.Page < s.Pages - 1) {
      s.Page++;
      s.Half = 0;
    } else {
      return;
    }
  } else {
    if (s.Half == 1) {
      s.Half = 0;
    } else if (s.Page == 0) {
      return;
    } else {
      s.Page--;
      s.Half = -1;
    }
  }
  drawReader();
  saveLib();
  turned();
}

void App::jump(int64_t page) {
  if (!l.rd) return;
  bookState& s = st(l.book);
  s.Page = std::clamp<int64_t>(page, 0, std::max<int64_t>(s.Pages - 1, 0));
  s.Half = 0;
  drawReader();
  saveLib();
}

void App::leaveReader() {
  closeBook();
  saveLib();
  mode.clear();
  draw();
  turned();
}

void App::tapReader(int64_t x, int64_t y) {
  if (!l.rd) return leaveReader();
  bookState& s = st(l.book);
  if (!l.menu) {
    int64_t w = ui::screenW;
    if (x < w / 3) {
      turn(s.LTR ? -1 : +1);
    } else if (x < 2 * w / 3) {
      l.menu = true;
      drawReader();
    } else {
      turn(s.LTR ? +1 : -1);
    }
    return;
  }
  const ui::MenuLayout& m = l.menuLay;
  if (m.Back.In(x, y)) {
    leaveReader();
  } else if (m.Dir.In(x, y)) {
    s.LTR = !s.LTR;
    drawReader();
  } else if (m.Split.In(x, y)) {
    if (ui::screenH < ui::screenW) {
      two = !two;
    } else {
      s.Split = !s.Split;
      s.Half = 0;
    }
    drawReader();
  } else if (m.Trim.In(x, y)) {
    s.Trim = !s.Trim;
    drawReader();
  } else if (m.Shift.In(x, y)) {
    s.Shift = !s.Shift;
    // A spread in view moves with the pairing: (1, 2) becomes (2, 3), and back.
    if (l.shown == 2) {
      s.Page =
          std::clamp<int64_t>(s.Page + (s.Shift ? 1 : -1), 0, std::max<int64_t>(s.Pages - 1, 0));
      s.Half = 0;
    }
    drawReader();
  } else if (m.Rotate.In(x, y)) {
    rotate();
  } else if (m.First.In(x, y)) {
    jump(0);
  } else if (m.Last.In(x, y)) {
    jump(s.Pages - 1);
  } else if (m.Minus.In(x, y)) {
    jump(s.Page - 10);
  } else if (m.Plus.In(x, y)) {
    jump(s.Page + 10);
  } else {
    l.menu = false;
    saveLib();
    drawReader();
  }
}

}  // namespace app
