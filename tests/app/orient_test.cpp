#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/app.h"
#include "base/files.h"
#include "books.h"
#include "catalog/catalog.h"
#include "fake.h"
#include "ui/geometry.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace booktest;

TEST(OrientFile, ReadsTheSavedName) {
  struct {
    const char* text;
    int64_t want;
  } cases[] = {
      // ParseOrient's own table is in app_test.cpp; these are what the file adds.
      {" Landscape\n", 1},
      {"\tFLIPPED \r\n", 2},
      {"\xEF\xBB\xBF# note\n\nupside-down\n", 3},
      {"landscape-flipped", 2},
      {"4", 0},
      {"\n\n", 0},
      {"", 0},
  };
  std::string dir = freshDir();
  EXPECT_EQ(orientPath(dir), dir + "/orientation.txt");
  for (const auto& c : cases) {
    ASSERT_TRUE(base::WriteFile(orientPath(dir), c.text));
    EXPECT_EQ(LoadOrient(dir), c.want) << c.text;
  }
  EXPECT_EQ(LoadOrient(dir + "/missing"), 0);
  // A folder where the file should be cannot be read.
  fs::remove(orientPath(dir));
  fs::create_directory(orientPath(dir));
  EXPECT_EQ(LoadOrient(dir), 0);
}

// Shelf lists pages of the size asked for at the moment of listing.
struct SizedShelf : catalog::Shelf {
  mutable std::atomic<int64_t> lists{0}, lastSize{0}, lastPage{-1};
  base::Result<catalog::Listing> List(const base::Context&, const catalog::Client&,
                                      int64_t page) const override {
    lists++;
    lastPage = page;
    lastSize = catalog::PageSize.load();
    catalog::Listing out;
    for (int64_t i = 0; i < lastSize; i++) {
      catalog::Item it;
      it.ID = "item" + std::to_string(page) + "-" + std::to_string(i);
      it.Title = "Item " + std::to_string(i);
      out.Items.push_back(it);
    }
    out.Pages = 3;
    return out;
  }
  std::string Name() const override { return "SHELF"; }
  base::Status Resolve(const base::Context&, const catalog::Client&,
                       catalog::Item&) const override {
    return base::Fail("not here");
  }
};

// Turn runs the app on a Paper Pro whose display turns at the app's request.
struct Turn : ::testing::Test {
  KeepDisplay d;
  std::unique_ptr<App> a;
  std::string dir;
  std::vector<int64_t> turns;  // orientations the display was asked for
  std::shared_ptr<SizedShelf> shelf = std::make_shared<SizedShelf>();
  base::Context ctx = base::Background();

  void SetUp() override { dir = freshDir(); }
  void TearDown() override {
    if (a) a->Wait();
    Layout(1620, 2160);
  }
  // start runs the app in orientation o with n stories; rotatable gives it a Rotate callback.
  void start(int64_t o, int n = 11, bool rotatable = true) {
    auto [w, h] = Canvas(false, o);
    Layout(w, h);
    Config cfg;
    cfg.DataDir = dir;
    cfg.Orient = o;
    cfg.Shelves = {shelf};
    if (rotatable) {
      cfg.Rotate = [this](int64_t o) {
        turns.push_back(o);
        return Canvas(false, o);
      };
    }
    a = New(&d, offline(cfg));
    for (int i = 0; i < n; i++) a->stories.push_back(story(i));
    a->updated = base::Now();
    a->Start(ctx);
  }
  void tapIn(const ui::Rect& r) { a->Tap(ctx, (r.X0 + r.X1) / 2, (r.Y0 + r.Y1) / 2); }
  std::string saved() { return base::ReadFile(orientPath(dir)).value_or("(none)"); }
  // expectSize checks the geometry, the last frame and the catalog's page size against
  // orientation o.
  void expectSize(int64_t o) {
    auto [w, h] = Canvas(false, o);
    EXPECT_EQ(ui::screenW, w);
    EXPECT_EQ(ui::screenH, h);
    EXPECT_EQ(d.last.W(), w);
    EXPECT_EQ(d.last.H(), h);
    EXPECT_EQ(catalog::PageSize.load(), ui::catPerPage);
  }
};

TEST_F(Turn, RotateCyclesAndSaves) {
  struct {
    int64_t from, to;
    const char* file;
  } cases[] = {
      {0, 1, "landscape\n"},
      {1, 2, "flipped\n"},
      {2, 0, "portrait\n"},
      {3, 0, "portrait\n"},  // upside-down comes only from the flag or the file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    dir = freshDir("from-" + std::to_string(c.from));
    turns.clear();
    d.presents = d.deep = 0;
    start(c.from);
    ASSERT_FALSE(a->lay.Rotate.Empty());
    tapIn(a->lay.Rotate);
    EXPECT_EQ(a->orient, c.to);
    EXPECT_EQ(turns, std::vector<int64_t>{c.to});
    EXPECT_EQ(saved(), c.file);
    expectSize(c.to);
    EXPECT_EQ(d.deep, 1);
    EXPECT_FALSE(a->lay.Rotate.Empty()) << "the control stays until the device speaks";
    a->Wait();
  }
}

TEST_F(Turn, LauncherNoticesFollowWithoutSaving) {
  start(0);
  ASSERT_FALSE(a->lay.Rotate.Empty());
  int presents = d.presents;

  // The first notice of the current orientation only takes the control away.
  a->Turned(0);
  EXPECT_EQ(d.presents, presents + 1);
  EXPECT_TRUE(a->lay.Rotate.Empty());
  EXPECT_TRUE(turns.empty());
  EXPECT_EQ(d.deep, 0);
  // A second one does nothing at all.
  a->Turned(0);
  EXPECT_EQ(d.presents, presents + 1);

  // Later ones turn the screen, and still no control is offered.
  for (int64_t o : {2, 3, 1}) {
    a->Turned(o);
    EXPECT_EQ(a->orient, o);
    expectSize(o);
    EXPECT_TRUE(a->lay.Rotate.Empty());
  }
  EXPECT_EQ(turns, (std::vector<int64_t>{2, 3, 1}));
  EXPECT_EQ(d.deep, 3);
  EXPECT_FALSE(fs::exists(orientPath(dir))) << "a notice wrote " << saved();
}

TEST_F(Turn, WithoutRotateNothingTurns) {
  start(0, 11, false);
  EXPECT_TRUE(a->lay.Rotate.Empty());
  int presents = d.presents;
  a->Turned(1);
  EXPECT_EQ(a->orient, 0);
  EXPECT_EQ(d.presents, presents);
  expectSize(0);
  // The control is never shown then, but the choice would still hold from the next start.
  {
    std::lock_guard lk(a->mu);
    a->rotate();
  }
  EXPECT_EQ(a->orient, 0);
  EXPECT_EQ(saved(), "landscape\n");
}

TEST_F(Turn, UnwritableFileKeepsTheTurnForThisRun) {
  ASSERT_TRUE(base::WriteFile(dir + "/plain", "x"));
  dir += "/plain";  // a file, so nothing can be made inside it
  start(0);
  tapIn(a->lay.Rotate);
  EXPECT_EQ(a->orient, 1);
  expectSize(1);
  EXPECT_EQ(d.deep, 1);
}

TEST_F(Turn, ListsKeepTheirFirstItemInView) {
  start(0, 40);
  // NEXT three times: the fourth page of the brief.
  for (int i = 0; i < 3; i++) tapIn(a->lay.Next);
  ASSERT_EQ(a->listPage, 3);
  for (int64_t o : {1, 3, 2, 0}) {
    int64_t first = a->lay.Index.front();
    a->Turned(o);
    const auto& shown = a->lay.Index;
    EXPECT_NE(std::find(shown.begin(), shown.end(), first), shown.end())
        << "story " << first << " left the screen in orientation " << o;
  }
}

TEST_F(Turn, DocumentKeepsItsPlace) {
  // Long enough for several pages in both shapes of the frame.
  std::vector<article::Block> blocks;
  for (int i = 0; i < 60; i++) {
    blocks.push_back({false, "",
                      "A paragraph of the article that wraps over a few lines of the text "
                      "column, repeated to fill several pages of either shape."});
  }
  auto pagesIn = [&](int64_t o) {
    auto [w, h] = Canvas(false, o);
    Layout(w, h);
    ui::Renderer r = ui::NewRenderer();
    return ui::NewDoc(r, "Title", "Site", "meta", blocks, "note").Pages();
  };
  int64_t tall = pagesIn(0), wide = pagesIn(1);
  ASSERT_NE(tall, wide);
  // From the shape with more pages to the one with fewer.
  int64_t from = tall > wide ? 0 : 1, to = 1 - from;
  int64_t more = std::max(tall, wide), fewer = std::min(tall, wide);
  ASSERT_GT(fewer, 1);

  struct {
    int64_t page, want;
  } cases[] = {{more - 1, fewer - 1}, {fewer - 1, fewer - 1}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    a.reset();
    start(from);
    {
      std::lock_guard lk(a->mu);
      a->doc = a->newDoc("Title", "Site", "meta", blocks, "note");
      a->inArt = true;
      a->docPage = c.page;
      a->draw();
    }
    ASSERT_EQ(a->doc->Pages(), more);
    a->Turned(to);
    ASSERT_TRUE(a->doc);
    EXPECT_TRUE(a->inArt);
    EXPECT_EQ(a->doc->Pages(), fewer);
    EXPECT_EQ(a->docPage, c.want);
    expectSize(to);
    a->Wait();
  }
}

TEST_F(Turn, CatalogListsAgainForTheNewPageSize) {
  start(0);
  {
    std::lock_guard lk(a->mu);
    a->mode = "catalog";
    a->loadCatalog(ctx);
  }
  a->Wait();
  int64_t tallSize = ui::catPerPage;
  {
    std::lock_guard lk(a->mu);
    ASSERT_EQ(int64_t(a->l.items.size()), tallSize);
    a->l.catPage = 1;  // as if NEXT had been tapped
    a->l.catPages = 3;
  }

  a->Turned(1);
  {
    std::lock_guard lk(a->mu);
    EXPECT_EQ(a->l.catPage, 0);
  }
  a->Wait();
  std::lock_guard lk(a->mu);
  ASSERT_NE(ui::catPerPage, tallSize);
  EXPECT_EQ(shelf->lastSize.load(), ui::catPerPage);
  EXPECT_EQ(shelf->lastPage.load(), 0);
  EXPECT_EQ(int64_t(a->l.items.size()), ui::catPerPage);
  EXPECT_EQ(a->l.catPages, 3);
  expectSize(1);
}

TEST_F(Turn, HiddenCatalogForgetsItsListing) {
  start(0);
  {
    std::lock_guard lk(a->mu);
    a->mode = "catalog";
    a->loadCatalog(ctx);
  }
  a->Wait();
  {
    std::lock_guard lk(a->mu);
    a->mode.clear();  // back on the home screen
    a->draw();
  }
  int64_t lists = shelf->lists.load();
  a->Turned(1);
  a->Wait();
  std::lock_guard lk(a->mu);
  EXPECT_TRUE(a->l.items.empty());
  EXPECT_EQ(a->l.catPage, 0);
  EXPECT_EQ(a->l.catPages, 0);
  EXPECT_EQ(shelf->lists.load(), lists) << "listed for a screen that is not showing";
}

// The sample book: six pages read right to left, the fourth a double page.
struct ReaderTurn : Turn {
  void SetUp() override {
    Turn::SetUp();
    writeFolder(dir + "/library/Book", pages(6, {3}));
  }
  void openBook() {
    std::lock_guard lk(a->mu);
    a->tab = 2;
    a->scan();
    a->openBook(indexOf(*a, "Book"));
  }
  void at(int64_t page, int64_t half) {
    std::lock_guard lk(a->mu);
    bookState& s = a->st(a->l.book);
    s.Page = page;
    s.Half = half;
    a->drawReader();
  }
  // The half of the double page in view: the first half of a right-to-left page is its right.
  char want(int64_t half) { return half == 0 ? 'R' : 'L'; }
  char probe() {
    img::Color c = d.centre();
    if (c.r > 150 && c.b < 100) return 'L';
    if (c.b > 150 && c.r < 100) return 'R';
    return '?';
  }
  // expectFramesFit checks that every cached frame, the one made ahead included, has the
  // current frame size.
  void expectFramesFit() {
    a->Wait();
    std::lock_guard lk(a->mu);
    std::lock_guard fk(a->l.fmu);
    EXPECT_GE(a->l.frames.size(), 2u) << "the next frame was not made ahead";
    for (const auto& [key, f] : a->l.frames) {
      EXPECT_EQ(f->img.W(), ui::screenW) << key;
      EXPECT_EQ(f->img.H(), ui::screenH) << key;
    }
  }
};

TEST_F(ReaderTurn, UprightSplitAndLandscapeSpread) {
  start(0);
  openBook();
  ASSERT_TRUE(a->l.rd);
  ASSERT_FALSE(a->l.state["Book"].LTR);

  // An upright page alone, then the same page opening a spread.
  at(1, 0);
  EXPECT_EQ(a->l.shown, 1);
  a->Turned(1);
  expectSize(1);
  EXPECT_EQ(a->l.state["Book"].Page, 1);
  EXPECT_EQ(a->l.shown, 2);
  expectFramesFit();

  // The second half of the double page upright; landscape shows the page whole, never paired.
  a->Turned(0);
  at(3, 1);
  EXPECT_TRUE(a->l.wide);
  EXPECT_EQ(probe(), want(1));
  a->Turned(2);
  expectSize(2);
  EXPECT_EQ(a->l.state["Book"].Page, 3);
  EXPECT_FALSE(a->l.wide);
  EXPECT_EQ(a->l.shown, 1);
  expectFramesFit();
  // Upright again, the double page starts from its first half.
  a->Turned(3);
  expectSize(3);
  EXPECT_EQ(a->l.state["Book"].Page, 3);
  EXPECT_TRUE(a->l.wide);
  EXPECT_EQ(probe(), want(0));
  expectFramesFit();
}

TEST_F(ReaderTurn, MenuRotateUntilTheDeviceSpeaks) {
  start(0);
  openBook();
  a->Tap(ctx, ui::screenW / 2, ui::screenH / 2);  // the middle opens the menu
  ASSERT_TRUE(a->l.menu);
  ASSERT_FALSE(a->l.menuLay.Rotate.Empty());
  tapIn(a->l.menuLay.Rotate);
  EXPECT_EQ(a->orient, 1);
  EXPECT_EQ(saved(), "landscape\n");
  expectSize(1);
  // The menu stays, laid out for the new frame.
  EXPECT_TRUE(a->l.menu);
  EXPECT_EQ(a->mode, "reader");
  EXPECT_FALSE(a->l.menuLay.Rotate.Empty());
  EXPECT_LE(a->l.menuLay.Rotate.X1, ui::screenW);
  EXPECT_LE(a->l.menuLay.Rotate.Y1, ui::screenH);

  a->Turned(1);
  EXPECT_TRUE(a->l.menu);
  EXPECT_TRUE(a->l.menuLay.Rotate.Empty());
}

}  // namespace
}  // namespace app
