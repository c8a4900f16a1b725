#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "books.h"
#include "fake.h"
#include "img/bigpng.h"
#include "library/internal.h"
#include "ui/geometry.h"
#include "ui/library.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace booktest;

// Which half of a red-left, blue-right double page shows; '-' when the test does not look.
char half(const img::Color& c) {
  if (c.r > 150 && c.b < 100) return 'L';
  if (c.b > 150 && c.r < 100) return 'R';
  return '?';
}

struct Reader : ::testing::Test {
  KeepDisplay d;
  std::unique_ptr<App> a;
  std::string dir, lib;

  void SetUp() override {
    ui::Setup(1620, 2160);
    dir = freshDir();
    lib = dir + "/library";
    fs::create_directories(lib);
  }
  void TearDown() override {
    if (a) a->Wait();
    ui::Setup(1620, 2160);
  }
  void landscape() { ui::Setup(2160, 1620); }
  // make builds the App over the library as it is now and scans it.
  void make() {
    Config cfg;
    cfg.DataDir = dir;
    a = New(&d, offline(cfg));
    {
      std::lock_guard lk(a->mu);
      a->tab = 2;
      a->scan();
    }
    a->Wait();
  }
  bookState& state(const std::string& id) { return a->st(a->l.books[size_t(indexOf(*a, id))]); }
  void open(const std::string& id) {
    std::lock_guard lk(a->mu);
    int64_t i = indexOf(*a, id);
    ASSERT_GE(i, 0) << id;
    a->openBook(i);
  }
  void turn(int64_t dir) {
    std::lock_guard lk(a->mu);
    a->turn(dir);
  }
  const bookState& cur() { return a->l.state[a->l.book.ID]; }
  // tapIn taps the middle of a rectangle of the reader menu.
  void tapIn(const ui::Rect& r) {
    a->Tap(base::Background(), (r.X0 + r.X1) / 2, (r.Y0 + r.Y1) / 2);
  }
};

struct Step {
  int64_t dir;
  int64_t page, half;
  bool wide;
  int64_t shown;
  char probe;  // 'L' or 'R': the half of a double page in view; '-': not looked at
};

// run opens the book and checks the position after opening and after each step. A refused step
// draws nothing and counts no screen change.
void run(Reader& t, const std::string& id, const std::vector<Step>& steps) {
  t.open(id);
  for (size_t k = 0; k < steps.size(); k++) {
    const Step& s = steps[k];
    int presents = t.d.presents;
    int64_t turns = t.a->turns, page = t.cur().Page, halfBefore = t.cur().Half;
    if (s.dir != 0) t.turn(s.dir);
    SCOPED_TRACE("step " + std::to_string(k));
    EXPECT_EQ(t.cur().Page, s.page);
    EXPECT_EQ(t.cur().Half, s.half);
    EXPECT_EQ(t.a->l.wide, s.wide);
    EXPECT_EQ(t.a->l.shown, s.shown);
    if (s.probe != '-') {
      EXPECT_EQ(half(t.d.centre()), s.probe);
    }
    bool moved = s.page != page || s.half != halfBefore;
    if (s.dir != 0 && !moved) {
      EXPECT_EQ(t.d.presents, presents) << "a refused turn redrew";
      EXPECT_EQ(t.a->turns, turns);
    } else if (s.dir != 0) {
      EXPECT_EQ(t.a->turns, turns + 1);
    }
  }
}

TEST_F(Reader, UprightTurns) {
  writeZip(lib + "/Book.cbz", pages(5, {1, 3}));
  struct Case {
    const char* name;
    bool ltr, split;
    std::vector<Step> steps;
  } cases[] = {
      {"right to left, split",
       false,
       true,
       {{0, 0, 0, false, 1, '-'},
        {+1, 1, 0, true, 1, 'R'},  // the right half comes first
        {+1, 1, 1, true, 1, 'L'},
        {+1, 2, 0, false, 1, '-'},
        {-1, 1, 1, true, 1, 'L'},  // back onto a double page: its last half
        {-1, 1, 0, true, 1, 'R'},
        {-1, 0, 0, false, 1, '-'},
        {-1, 0, 0, false, 1, '-'}}},
      {"left to right, split",
       true,
       true,
       {{0, 0, 0, false, 1, '-'},
        {+1, 1, 0, true, 1, 'L'},
        {+1, 1, 1, true, 1, 'R'},
        {+1, 2, 0, false, 1, '-'},
        {+1, 3, 0, true, 1, 'L'},
        {+1, 3, 1, true, 1, 'R'},
        {+1, 4, 0, false, 1, '-'},
        {+1, 4, 0, false, 1, '-'},
        {-1, 3, 1, true, 1, 'R'}}},
      {"no split",
       false,
       false,
       {{0, 0, 0, false, 1, '-'},
        {+1, 1, 0, false, 1, '-'},
        {+1, 2, 0, false, 1, '-'},
        {-1, 1, 0, false, 1, '-'}}},
  };
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lk(a->mu);
      bookState& s = state("Book.cbz");
      s = {0, 0, c.ltr, c.split, 0};
    }
    run(*this, "Book.cbz", c.steps);
    std::lock_guard lk(a->mu);
    a->leaveReader();
  }
}

TEST_F(Reader, LandscapeSpreads) {
  writeZip(lib + "/Seven.cbz", pages(7, {3}));
  writeZip(lib + "/Four.cbz", pages(4));
  landscape();
  make();
  struct Case {
    const char* id;
    bool two;
    std::vector<Step> steps;
  } cases[] = {
      {"Seven.cbz",
       true,
       {{0, 0, 0, false, 1, '-'},  // the first page stands alone
        {+1, 1, 0, false, 2, '-'},
        {+1, 3, 0, false, 1, '-'},  // a double page is never paired
        {+1, 4, 0, false, 2, '-'},
        {+1, 6, 0, false, 1, '-'},  // the lone last page
        {+1, 6, 0, false, 1, '-'},
        {-1, 4, 0, false, 2, '-'},  // back onto the second page of a spread shows it whole
        {-1, 3, 0, false, 1, '-'},
        {-1, 1, 0, false, 2, '-'},
        {-1, 0, 0, false, 1, '-'},
        {-1, 0, 0, false, 1, '-'}}},
      {"Four.cbz",
       true,
       {{0, 0, 0, false, 1, '-'},
        {+1, 1, 0, false, 2, '-'},
        {+1, 3, 0, false, 1, '-'},
        {+1, 3, 0, false, 1, '-'},
        {-1, 1, 0, false, 2, '-'}}},
      {"Four.cbz",
       false,
       {{0, 0, 0, false, 1, '-'},
        {+1, 1, 0, false, 1, '-'},
        {+1, 2, 0, false, 1, '-'},
        {-1, 1, 0, false, 1, '-'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.two ? " spreads" : " single"));
    {
      std::lock_guard lk(a->mu);
      a->two = c.two;
      state(c.id).Page = 0;
    }
    run(*this, c.id, c.steps);
    std::lock_guard lk(a->mu);
    a->leaveReader();
  }
}

// A page that cannot be decoded shows a message, and the next turn goes on from it: it neither
// repeats it as a second half nor skips the page after it as the second page of a spread.
TEST_F(Reader, DamagedPageThenTurn) {
  writeZip(lib + "/Up.cbz", pages(4, {1}, {2}));
  writeZip(lib + "/Wide.cbz", pages(7, {}, {3}));
  writeZip(lib + "/Tail.cbz", pages(4, {}, {2}));
  make();
  {
    std::lock_guard lk(a->mu);
    state("Up.cbz").LTR = true;
  }
  run(*this, "Up.cbz",
      {{0, 0, 0, false, 1, '-'},
       {+1, 1, 0, true, 1, 'L'},
       {+1, 1, 1, true, 1, 'R'},
       {+1, 2, 0, false, 1, '-'},  // damaged
       {+1, 3, 0, false, 1, '-'},
       {-1, 2, 0, false, 1, '-'},  // damaged: no half to come back to
       {-1, 1, 1, true, 1, 'R'}});
  {
    std::lock_guard lk(a->mu);
    a->leaveReader();
  }
  landscape();
  run(*this, "Wide.cbz",
      {{0, 0, 0, false, 1, '-'},
       {+1, 1, 0, false, 2, '-'},
       {+1, 3, 0, false, 1, '-'},  // damaged
       {+1, 4, 0, false, 2, '-'},
       {-1, 3, 0, false, 1, '-'},  // damaged: the page before it is not its spread
       {-1, 1, 0, false, 2, '-'},
       {-1, 0, 0, false, 1, '-'}});
  {
    std::lock_guard lk(a->mu);
    a->leaveReader();
  }
  run(*this, "Tail.cbz",
      {{0, 0, 0, false, 1, '-'},
       {+1, 1, 0, false, 1, '-'},  // alone: its partner cannot be shown
       {+1, 2, 0, false, 1, '-'},  // damaged
       {+1, 3, 0, false, 1, '-'},
       {+1, 3, 0, false, 1, '-'}});
}

TEST_F(Reader, MessagesForBooksAndPagesThatFail) {
  writeFile(lib + "/Broken.cbz", "not a zip");
  writeZip(lib + "/Bad page.cbz", pages(2, {}, {0}));
  make();
  open("Bad page.cbz");
  EXPECT_TRUE(a->l.rd);
  {
    std::lock_guard lk(a->mu);
    img::RGBA want = ui::Message(a->r, "Page 1 could not be shown: not a readable picture");
    ASSERT_EQ(d.last.W(), want.W());
    ASSERT_EQ(d.last.H(), want.H());
    EXPECT_EQ(std::memcmp(d.last.Pix(), want.Pix(), want.Stride() * size_t(want.H())), 0);
    a->leaveReader();
  }
  open("Broken.cbz");
  EXPECT_FALSE(a->l.rd);
  EXPECT_TRUE(a->l.err.starts_with("This book could not be opened: ")) << a->l.err;
  // Any tap on the message goes back to the library.
  a->Tap(base::Background(), ui::screenW / 2, ui::screenH / 2);
  EXPECT_EQ(a->mode, "");
  EXPECT_EQ(a->tab, 2);
}

TEST_F(Reader, TapsSwipesAndTheMenu) {
  writeZip(lib + "/Long.cbz", pages(100));
  make();
  base::Context ctx = base::Background();
  {
    std::lock_guard lk(a->mu);
    state("Long.cbz") = {50, 0, false, true, 100};
  }
  // Left third forward and right third back in a right-to-left book; swipes likewise.
  struct Move {
    bool swipe;
    int64_t at;  // x of the tap, or dx of the swipe
    int64_t page;
  } moves[] = {
      {false, ui::screenW / 3 - 1, 51},
      {false, 2 * ui::screenW / 3, 50},
      {true, -300, 49},  // to the left: back in a right-to-left book
      {true, +300, 50},
  };
  open("Long.cbz");
  for (const auto& m : moves) {
    if (m.swipe) {
      a->Swipe(m.at);
    } else {
      a->Tap(ctx, m.at, 1000);
    }
    EXPECT_EQ(cur().Page, m.page) << m.at;
  }

  // The menu's jumps, which are not counted as screen changes.
  a->Tap(ctx, ui::screenW / 2, 1000);
  ASSERT_TRUE(a->l.menu);
  struct Jump {
    int64_t from;
    ui::Rect ui::MenuLayout::*button;
    int64_t page;
  } jumps[] = {
      {95, &ui::MenuLayout::Plus, 99}, {99, &ui::MenuLayout::Plus, 99},
      {3, &ui::MenuLayout::Minus, 0},  {40, &ui::MenuLayout::Minus, 30},
      {40, &ui::MenuLayout::Plus, 50}, {70, &ui::MenuLayout::First, 0},
      {40, &ui::MenuLayout::Last, 99},
  };
  for (const auto& j : jumps) {
    {
      std::lock_guard lk(a->mu);
      a->l.state["Long.cbz"].Page = j.from;
    }
    int64_t turns = a->turns;
    tapIn(a->l.menuLay.*j.button);
    EXPECT_EQ(cur().Page, j.page) << j.from;
    EXPECT_EQ(a->turns, turns);
    EXPECT_EQ(decodeLib(base::ReadFile(a->statePath()).value_or(""))["Long.cbz"].Page, j.page);
  }
  ASSERT_TRUE(a->l.menu);

  // Direction and split change; BACK leaves and keeps them.
  tapIn(a->l.menuLay.Dir);
  tapIn(a->l.menuLay.Split);
  EXPECT_TRUE(cur().LTR);
  EXPECT_FALSE(cur().Split);
  int64_t turns = a->turns;
  tapIn(a->l.menuLay.Back);
  EXPECT_EQ(a->mode, "");
  EXPECT_FALSE(a->l.rd);
  EXPECT_EQ(a->turns, turns + 1);
  auto saved = decodeLib(base::ReadFile(a->statePath()).value_or(""));
  EXPECT_TRUE(saved["Long.cbz"].LTR);
  EXPECT_FALSE(saved["Long.cbz"].Split);

  // A tap outside the buttons hides the menu; a four-finger tap leaves.
  open("Long.cbz");
  a->Tap(ctx, ui::screenW / 2, 1000);
  ASSERT_TRUE(a->l.menu);
  a->Tap(ctx, ui::screenW / 2, 1000);
  EXPECT_FALSE(a->l.menu);
  a->MultiTap();
  EXPECT_EQ(a->mode, "");
  EXPECT_FALSE(a->l.rd);
}

TEST_F(Reader, ShrunkBookOpensAtTheStart) {
  writeZip(lib + "/B.cbz", pages(3));
  make();
  {
    std::lock_guard lk(a->mu);
    state("B.cbz") = {7, 1, false, true, 9};
  }
  open("B.cbz");
  EXPECT_EQ(cur().Page, 0);
  EXPECT_EQ(cur().Half, 0);
  EXPECT_EQ(cur().Pages, 3);
}

// The pre-render makes one frame at a time, the latest wanted; it skips a frame already made; a
// turn that wants the frame being made waits for it instead of decoding the page again; and the
// cache hands out the frame it holds, not a copy.
TEST_F(Reader, PrerenderDedup) {
  writeZip(lib + "/Six.cbz", pages(6));
  make();
  open("Six.cbz");
  a->Wait();  // page 1 pre-rendered
  library::Reader rd = *a->l.rd;
  // A closed reader over the same book fails every decode, so a frame it gets came from the
  // cache or from the pre-render.
  library::Reader closed = *library::Open(a->l.book);
  closed.Close();
  auto req = [&](const library::Reader& r, int64_t page) {
    return frameReq{r, "Six.cbz", page, 0, true, false, ui::screenW, ui::screenH, true};
  };
  auto cached = [&](int64_t page) {
    std::lock_guard lk(a->mu);
    return a->frameFor(req(closed, page));
  };
  ASSERT_TRUE(cached(0));
  ASSERT_TRUE(cached(1)) << "the next page was not pre-rendered";
  EXPECT_FALSE(cached(2));
  EXPECT_EQ(cached(1)->get(), cached(1)->get()) << "frames are copied";

  {
    // Hold the book so that the pre-render of page 2 cannot read it. prerender takes only fmu;
    // mu is not taken while the gate is held, as the app never takes it after the book's lock.
    std::unique_lock gate(rd.h->mu);
    a->prerender(req(rd, 2));
    for (;;) {
      std::lock_guard lk(a->l.fmu);
      if (!a->l.want && !a->l.rendering.empty()) break;
      std::this_thread::yield();
    }
    {
      a->prerender(req(rd, 3));
      a->prerender(req(rd, 4));
      a->prerender(req(rd, 1));  // already made: ignored
      std::lock_guard fl(a->l.fmu);
      ASSERT_TRUE(a->l.want);
      EXPECT_EQ(a->l.want->page, 4);
      EXPECT_TRUE(a->l.prerendering);
    }
    std::shared_ptr<const frame> got;
    std::thread turn([&] {
      std::lock_guard lk(a->mu);
      {
        // As drawReader does: the cache centres on the page wanted.
        std::lock_guard fk(a->l.fmu);
        a->l.at = 2 * 2;
      }
      if (auto f = a->frameFor(req(closed, 2))) got = *f;
    });
    // Let the turn reach its wait before the book is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.unlock();
    turn.join();
    ASSERT_TRUE(got) << "the turn decoded the page itself instead of waiting";
  }
  a->Wait();
  EXPECT_TRUE(cached(4));
  EXPECT_FALSE(cached(3)) << "a wish replaced before it began was still rendered";
}

// The cache holds at most three frames, the frame being made ahead counted: the page in view,
// the next one and the one behind. A turn back past them drops the page farthest ahead. Closing
// the book hands the buffer pool's frames back.
TEST_F(Reader, FrameCacheKeepsOneBehindAndOneAhead) {
  writeZip(lib + "/Eight.cbz", pages(8));
  make();
  open("Eight.cbz");
  struct Case {
    int64_t dir;
    int64_t page;                // in view after the turn
    std::vector<int64_t> pages;  // the pages cached once the pre-render is done
  };
  const Case cases[] = {
      {0, 0, {0, 1}},     {+1, 1, {0, 1, 2}}, {+1, 2, {1, 2, 3}}, {+1, 3, {2, 3, 4}},
      {-1, 2, {2, 3, 4}}, {-1, 1, {1, 2, 3}}, {-1, 0, {0, 1, 2}}, {+1, 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    if (c.dir != 0) turn(c.dir);
    a->Wait();
    std::lock_guard lk(a->mu);
    std::lock_guard fk(a->l.fmu);
    EXPECT_EQ(cur().Page, c.page);
    std::vector<int64_t> got;
    for (const auto& [key, f] : a->l.frames) got.push_back(f->page);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.pages) << "after turning " << c.dir << " to page " << c.page;
  }
  {
    std::lock_guard lk(a->mu);
    a->closeBook();
    EXPECT_TRUE(a->l.frames.empty());
  }
  EXPECT_EQ(img::PooledBytes(), 0u);
}

// inkBox is the box of the pixels of a frame that are not white.
img::Bounds inkBox(const img::RGBA& f) {
  int x0 = f.W(), y0 = f.H(), x1 = 0, y1 = 0;
  for (int y = 0; y < f.H(); y++) {
    for (int x = 0; x < f.W(); x++) {
      img::Color c = f.At(x, y);
      if (c.r > 235 && c.g > 235 && c.b > 235) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1),
      y1 = std::max(y1, y + 1);
    }
  }
  return {x0, y0, x1, y1};
}

// marginPng is a w × h white page with content of colour c in b; a wide page's content is red on
// its left half and blue on its right.
std::string marginPng(int w, int h, img::Bounds b, img::Color c = {120, 160, 120, 255}) {
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), {255, 255, 255, 255});
  p.Fill(b, c);
  if (w > h) {
    p.Fill({b.x0, b.y0, w / 2, b.y1}, kRed);
    p.Fill({w / 2, b.y0, b.x1, b.y1}, kBlue);
  }
  return *img::EncodePNG(p);
}

// TRIM and SHIFT are set from the menu, kept per book in library.json, and applied: TRIM enlarges
// a page with margins upright; SHIFT lets page 1 stand alone in landscape and pairs the pages
// one later, and moves a spread in view with the pairing.
TEST_F(Reader, TrimAndShiftFromTheMenu) {
  std::vector<Member> seven;
  for (int i = 0; i < 7; i++) {
    seven.push_back({"p" + std::to_string(i) + ".png", marginPng(300, 450, {60, 90, 240, 360})});
  }
  writeZip(lib + "/Seven.cbz", seven);
  writeZip(lib + "/Other.cbz", pages(3));
  make();
  base::Context ctx = base::Background();
  auto saved = [&] { return decodeLib(base::ReadFile(a->statePath()).value_or("")); };

  // Upright: the content fills more of the frame with TRIM on, and only in this book.
  open("Seven.cbz");
  const img::Bounds plain = inkBox(d.last);
  a->Tap(ctx, ui::screenW / 2, 1000);
  ASSERT_TRUE(a->l.menu);
  tapIn(a->l.menuLay.Trim);
  EXPECT_TRUE(cur().Trim);
  a->Tap(ctx, ui::screenW / 2, 1000);  // hide the menu: saved
  ASSERT_FALSE(a->l.menu);
  EXPECT_TRUE(saved()["Seven.cbz"].Trim);
  const img::Bounds trimmed = inkBox(d.last);
  EXPECT_GT(trimmed.W(), plain.W() * 3 / 2);
  {
    std::lock_guard lk(a->mu);
    a->leaveReader();
  }
  open("Other.cbz");
  EXPECT_FALSE(cur().Trim);
  {
    std::lock_guard lk(a->mu);
    a->leaveReader();
    state("Seven.cbz").Trim = false;
  }

  // Landscape: the pairing with SHIFT, turned through.
  landscape();
  {
    std::lock_guard lk(a->mu);
    state("Seven.cbz").Shift = true;
  }
  run(*this, "Seven.cbz",
      {{0, 0, 0, false, 1, '-'},
       {+1, 1, 0, false, 1, '-'},  // the second page stands alone too
       {+1, 2, 0, false, 2, '-'},
       {+1, 4, 0, false, 2, '-'},
       {+1, 6, 0, false, 1, '-'},
       {-1, 4, 0, false, 2, '-'},
       {-1, 2, 0, false, 2, '-'},
       {-1, 1, 0, false, 1, '-'},
       {-1, 0, 0, false, 1, '-'}});
  // SHIFT from the menu on a spread moves it with the pairing, and back.
  {
    std::lock_guard lk(a->mu);
    state("Seven.cbz").Shift = false;
    a->jump(3);
  }
  EXPECT_EQ(a->l.shown, 2);
  a->Tap(ctx, ui::screenW / 2, 800);
  ASSERT_TRUE(a->l.menu);
  tapIn(a->l.menuLay.Shift);
  EXPECT_TRUE(cur().Shift);
  EXPECT_EQ(cur().Page, 4);
  EXPECT_EQ(a->l.shown, 2);
  tapIn(a->l.menuLay.Shift);
  EXPECT_FALSE(cur().Shift);
  EXPECT_EQ(cur().Page, 3);
  tapIn(a->l.menuLay.Shift);
  tapIn(a->l.menuLay.Back);
  EXPECT_TRUE(saved()["Seven.cbz"].Shift);
  EXPECT_FALSE(saved()["Other.cbz"].Shift);
}

// With TRIM the two halves of a split page are cut from one box and the two pages of a spread
// likewise: each keeps its content's proportions to the other, and the fold stays at the edge.
TEST_F(Reader, TrimCutsBothHalvesAndBothPagesAlike) {
  // A double page whose content has a wider margin on the left than on the right.
  writeZip(lib + "/Wide.cbz",
           {{"0.png", png(300, 450)}, {"1.png", marginPng(1200, 450, {100, 50, 1150, 400})}});
  // Two pages with different margins.
  writeZip(lib + "/Pair.cbz", {{"0.png", png(300, 450)},
                               {"1.png", marginPng(300, 450, {30, 45, 270, 405}, kRed)},
                               {"2.png", marginPng(300, 450, {60, 90, 240, 360}, kBlue)}});
  make();
  {
    std::lock_guard lk(a->mu);
    state("Wide.cbz") = {1, 0, false, true, 0, true, false};
    state("Pair.cbz") = {1, 0, false, true, 0, true, false};
  }
  open("Wide.cbz");
  ASSERT_TRUE(a->l.wide);
  const img::Bounds blue = inkBox(d.last);  // right to left: the right half first
  turn(+1);
  ASSERT_EQ(cur().Half, 1);
  const img::Bounds red = inkBox(d.last);
  // One scale and the same rows; the fold at the inner edge of each; the widths as on the page.
  EXPECT_NEAR(red.y0, blue.y0, 2);
  EXPECT_NEAR(red.y1, blue.y1, 2);
  EXPECT_EQ(red.x1, ui::screenW);
  EXPECT_EQ(blue.x0, 0);
  EXPECT_NEAR(double(red.W()) / blue.W(), 500.0 / 550, 0.01);
  {
    std::lock_guard lk(a->mu);
    a->leaveReader();
  }

  landscape();
  open("Pair.cbz");
  ASSERT_EQ(a->l.shown, 2);
  // Right to left: page 1 (red) on the right, page 2 (blue) on the left.
  auto box = [&](bool wantRed) {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = 0, y1 = 0;
    for (int y = 0; y < d.last.H(); y += 1) {
      for (int x = 0; x < d.last.W(); x++) {
        char h = half(d.last.At(x, y));
        if (h != (wantRed ? 'L' : 'R')) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1),
        y1 = std::max(y1, y + 1);
      }
    }
    return img::Bounds{x0, y0, x1, y1};
  };
  const img::Bounds r = box(true), b = box(false);
  EXPECT_GE(r.x0, ui::screenW / 2);
  EXPECT_LE(b.x1, ui::screenW / 2);
  // Cut alike, both pages keep one scale: the content sizes stand as they do on the pages.
  EXPECT_NEAR(double(b.H()) / r.H(), 270.0 / 360, 0.01);
  EXPECT_NEAR(double(b.W()) / r.W(), 180.0 / 240, 0.01);
  EXPECT_NEAR(double(b.y0 - r.y0) / r.H(), 45.0 / 360, 0.01);
}

// A frame made before TRIM or SHIFT changed, such as the pre-rendered next page, is never shown
// after the change.
TEST_F(Reader, ToggledSettingsDoNotShowOldFrames) {
  std::vector<Member> four;
  for (int i = 0; i < 4; i++) {
    four.push_back({"p" + std::to_string(i) + ".png", marginPng(300, 450, {60, 90, 240, 360})});
  }
  writeZip(lib + "/Four.cbz", four);
  make();
  base::Context ctx = base::Background();
  open("Four.cbz");
  a->Wait();  // page 1 pre-rendered untrimmed
  const img::Bounds plain = inkBox(d.last);
  a->Tap(ctx, ui::screenW / 2, 1000);
  tapIn(a->l.menuLay.Trim);
  a->Tap(ctx, ui::screenW / 2, 1000);
  turn(+1);
  EXPECT_GT(inkBox(d.last).W(), plain.W() * 3 / 2) << "page 1 was shown as pre-rendered";
  {
    std::lock_guard lk(a->mu);
    a->leaveReader();
  }

  landscape();
  {
    std::lock_guard lk(a->mu);
    state("Four.cbz").Page = 0;
  }
  open("Four.cbz");
  a->Wait();  // the spread of pages 1 and 2 pre-rendered
  a->Tap(ctx, ui::screenW / 2, 800);
  tapIn(a->l.menuLay.Shift);
  a->Tap(ctx, ui::screenW / 2, 800);
  turn(+1);
  EXPECT_EQ(cur().Page, 1);
  EXPECT_EQ(a->l.shown, 1) << "the spread pre-rendered before SHIFT was shown";
}

// Opening the menu leaves the page beneath it where it was: a page alone in landscape, a spread,
// and one half of a double page upright on both tablets.
TEST_F(Reader, MenuLeavesThePageWhereItWas) {
  writeZip(lib + "/Book.cbz", pages(5, {3}));
  struct Case {
    const char* name;
    int64_t w, h;
    int64_t page;
  } cases[] = {
      {"landscape, the first page alone", 2160, 1620, 0},
      {"landscape, a spread", 2160, 1620, 1},
      {"landscape, the last page alone", 1920, 1080, 4},
      {"upright, the right half", 1620, 2160, 3},
      {"upright, small tablet, the right half", 1080, 1920, 3},
  };
  make();
  base::Context ctx = base::Background();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lk(a->mu);
      ui::Setup(c.w, c.h);
      state("Book.cbz") = {c.page, 0, false, true, 0};
    }
    open("Book.cbz");
    const img::RGBA before = d.last.Clone();
    a->Tap(ctx, ui::screenW / 2, ui::screenH / 2);
    ASSERT_TRUE(a->l.menu);
    const auto& m = a->l.menuLay;
    const int y0 = int(std::max({m.Dir.Y1, m.Split.Y1, m.Trim.Y1}) + 70);
    const int y1 = int(m.First.Y0 - 200);
    ASSERT_LT(y0, y1);
    int differ = 0;
    for (int y = y0; y < y1; y++) {
      differ += std::memcmp(before.Row(y), d.last.Row(y), size_t(before.W()) * 4) != 0;
    }
    EXPECT_EQ(differ, 0);
    std::lock_guard lk(a->mu);
    a->leaveReader();
  }
}

// A page is decoded no larger than its frame shows it: the part in view, fitted to the box, is
// never enlarged, and nothing more is kept.
TEST(ShownSize, WhatTheFrameShowsOfAPage) {
  const library::Reader none;
  auto upright = [&](bool split) {
    return frameReq{none, "id", 0, 0, split, false, 1620, 2160, true};
  };
  const frameReq wide{none, "id", 0, 0, true, false, 2160, 1620, true};
  auto trim = [](frameReq q) {
    q.trim = true;
    return q;
  };
  struct Case {
    const char* name;
    frameReq q;
    int64_t boxW;
    int w, h;
    std::pair<int, int> want;
  } cases[] = {
      {"a page fitted by its width", upright(true), 1620, 7000, 8500, {1620, 1968}},
      {"a page fitted by its height", upright(true), 1620, 5000, 8500, {1271, 2160}},
      {"one half of a double page", upright(true), 1620, 8000, 5000, {3240, 2025}},
      {"a double page not split", upright(false), 1620, 8000, 5000, {1620, 1013}},
      {"a page smaller than the frame: whole", upright(true), 1620, 800, 1200, {800, 1200}},
      {"in landscape the box's width, whatever rows are trimmed",
       wide,
       2160,
       7000,
       8500,
       {2160, 0}},
      {"one page of a spread", wide, 1076, 7000, 8500, {1076, 0}},
      {"in landscape a narrow page: whole", wide, 1076, 900, 8500, {900, 0}},
      // Trimmed content is enlarged, so a quarter more is decoded, never more than the page.
      {"trimmed, fitted by its width", trim(upright(true)), 1620, 7000, 8500, {2025, 2460}},
      {"trimmed, a page a little larger than shown",
       trim(upright(true)),
       1620,
       1800,
       2700,
       {1800, 2700}},
      {"trimmed, one page of a spread", trim(wide), 1076, 7000, 8500, {1345, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shownSize(c.q, c.boxW, c.w, c.h), c.want) << c.name;
  }
}

// Reading pages of 60 million pixels: each is decoded at the size its frame shows (an eighth of
// its pixels), not whole (240 MB each, the shown page and the pre-rendered next at once), and the
// pool keeps no such page afterwards. Run in a child so that the peak is this work's alone.
TEST_F(Reader, HugePagesAreDecodedAtTheSizeShown) {
  fs::create_directories(lib + "/Huge");
  for (int i = 0; i < 2; i++) {
    writeFile(lib + "/Huge/" + std::to_string(i + 1) + ".png",
              imgtest::bigPNG(6000 - 50 * i, 10000 - 50 * i));
  }
  make();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int64_t before = peakBytes();
    {
      std::lock_guard lk(a->mu);
      a->openBook(indexOf(*a, "Huge"));
    }
    a->Wait();  // the second page pre-rendered
    {
      std::lock_guard lk(a->mu);
      a->turn(+1);
      if (a->l.state["Huge"].Page != 1) ::_exit(2);
      // The frame shows the page's ink: a black column every 64 pixels of the page.
      int darkest = 255;
      for (int x = 0; x < d.last.W(); x++) {
        darkest = std::min<int>(darkest, d.last.At(x, d.last.H() / 2).r);
      }
      if (darkest > 230) ::_exit(2);
      a->leaveReader();
    }
    a->Wait();
    const int64_t grew = peakBytes() - before;
    ::_exit(img::PooledBytes() > img::kPoolBytes ? 3 : grew < (int64_t(120) << 20) ? 0 : 4);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_NE(WEXITSTATUS(ws), 2) << "the pages were not shown";
  EXPECT_NE(WEXITSTATUS(ws), 3) << "the pool kept more than its bytes";
  EXPECT_EQ(WEXITSTATUS(ws), 0) << "reading held pages decoded in full";
}

}  // namespace
}  // namespace app
