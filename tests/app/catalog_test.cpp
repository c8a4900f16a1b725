// The catalog screen against an XKCD-like and an archive-like service on 127.0.0.1: opening it,
// shelves and pages, listings that arrive late, downloads with their progress, and the book that
// lands in the library.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "books.h"
#include "fake.h"
#include "img/codec.h"
#include "site.h"
#include "ui/geometry.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// RowDisplay notes the first row's state at every frame; Present runs with mu held, so the
// application's fields can be read there.
struct RowDisplay : Display {
  App* a = nullptr;
  std::mutex mu;
  std::vector<std::string> states;
  int presents = 0;
  void DeepRefresh() override {}
  void Present(const img::RGBA&) override {
    std::string s;
    if (a && a->mode == "catalog") {
      auto rows = a->catRows();
      if (!rows.empty()) s = rows[0].State;
    }
    std::lock_guard lk(mu);
    presents++;
    states.push_back(s);
  }
  std::vector<std::string> taken() {
    std::lock_guard lk(mu);
    return std::exchange(states, {});
  }
};

struct ArchiveDoc {
  std::string id, title, creator;
  int year = 0, pages = 0;
};

struct Catalog : ::testing::Test {
  apptest::Site site;
  RowDisplay d;
  std::unique_ptr<App> a;
  std::string dir, lib;
  base::Context ctx = base::WithCancel(base::Background());

  void SetUp() override {
    Layout(1620, 2160);
    dir = freshDir();
    lib = dir + "/library";
    fs::create_directories(lib);
    Config cfg;
    cfg.DataDir = dir;
    cfg = offline(cfg);
    cfg.XKCDBase = site.URL("/xkcd");
    cfg.ArchiveBase = site.URL("/ia");
    a = New(&d, cfg);
    d.a = a.get();
  }
  void TearDown() override {
    site.Release();
    if (a) a->Wait();
    Layout(1620, 2160);
  }

  // strips serves an XKCD-like service whose newest strip is n.
  void strips(int n) {
    auto info = [&](int k) {
      base::Json j = {{"num", k},
                      {"safe_title", "Strip " + std::to_string(k)},
                      {"alt", "Alt text of strip " + std::to_string(k)},
                      {"img", site.URL("/xkcd/img/" + std::to_string(k) + ".png")},
                      {"year", "2020"}};
      return j.dump();
    };
    site.Set("/xkcd/info.0.json", "application/json", info(n));
    std::string pic = booktest::png(120, 80);
    for (int k = 1; k <= n; k++) {
      site.Set("/xkcd/" + std::to_string(k) + "/info.0.json", "application/json", info(k));
      site.Set("/xkcd/img/" + std::to_string(k) + ".png", "image/png", pic);
    }
  }
  // archive serves a search that lists docs, their thumbnails and their rendered pages.
  void archive(const std::vector<ArchiveDoc>& docs) {
    base::Json list = base::Json::array();
    std::string page = apptest::jpeg(300, 420), cover = apptest::jpeg(330, 450);
    for (const auto& doc : docs) {
      list.push_back({{"identifier", doc.id},
                      {"title", doc.title},
                      {"creator", doc.creator},
                      {"year", doc.year},
                      {"imagecount", doc.pages}});
      site.Set("/ia/services/img/" + doc.id, "image/jpeg", cover);
      for (int i = 0; i < doc.pages; i++) site.Set(pagePath(doc.id, i), "image/jpeg", page);
    }
    base::Json j = {{"response", {{"numFound", docs.size()}, {"docs", list}}}};
    site.Set("/ia/advancedsearch.php", "application/json", j.dump());
  }
  static std::string pagePath(const std::string& id, int i) {
    return "/ia/download/" + id + "/page/n" + std::to_string(i) + "_w1620.jpg";
  }

  void tap(const ui::Rect& r) { a->Tap(ctx, (r.X0 + r.X1) / 2, (r.Y0 + r.Y1) / 2); }
  // until waits for the application's state to satisfy pred.
  template <typename F>
  bool until(F pred) {
    for (int i = 0; i < 2000; i++) {
      {
        std::lock_guard lk(a->mu);
        if (pred()) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  template <typename T, typename F>
  T get(F f) {
    std::lock_guard lk(a->mu);
    return f();
  }
  // openCatalog shows the LIBRARY tab and taps its button for the catalog.
  void openCatalog() {
    ui::Rect more = get<ui::Rect>([&] {
      a->tab = 2;
      a->scan();
      a->draw();
      return a->lay.More;
    });
    ASSERT_NE(more.X1, 0) << "no catalog button on the LIBRARY tab";
    tap(more);
  }
  // show lists shelf s and waits for the listing and its thumbnails.
  void show(int64_t s) {
    {
      std::lock_guard lk(a->mu);
      a->mode = "catalog";
      a->l.shelf = s;
      a->loadCatalog(ctx);
    }
    a->Wait();
  }
  ui::CatalogLayout lay() {
    return get<ui::CatalogLayout>([&] { return a->l.catLay; });
  }
  std::vector<std::string> ids() {
    return get<std::vector<std::string>>([&] {
      std::vector<std::string> out;
      for (const auto& it : a->l.items) out.push_back(it.ID);
      return out;
    });
  }
  std::string state(size_t i) {
    return get<std::string>([&] {
      auto rows = a->catRows();
      return i < rows.size() ? rows[i].State : "(no row)";
    });
  }
  bool staging() {
    for (const auto& e : fs::directory_iterator(lib))
      if (e.path().filename().string().starts_with(".part-")) return true;
    return false;
  }
};

TEST_F(Catalog, BuiltinShelvesInOrder) {
  std::vector<std::string> names;
  for (const auto& s : a->shelves()) names.push_back(s->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"XKCD", "CLASSIC STRIPS", "GOLDEN-AGE COMICS",
                                             "BLACK JACK NI YOROSHIKU"}));
}

TEST_F(Catalog, OpenSwitchShelvesAndPage) {
  strips(400);  // 20 volumes
  archive({{"strips-a", "Strips A", "Ann Author", 1911, 20}});
  int64_t size = catalog::PageSize.load();
  ASSERT_GE(size, 2);
  int64_t pages = (20 + size - 1) / size;
  ASSERT_GE(pages, 2);

  site.Hold("/xkcd/info.0.json");
  openCatalog();
  EXPECT_EQ(get<std::string>([&] { return a->mode; }), "catalog");
  EXPECT_EQ(get<std::string>([&] { return a->l.catMsg; }), "Loading the list...");
  EXPECT_EQ(get<int64_t>([&] { return a->turns; }), 1);
  site.Release();
  ASSERT_TRUE(until([&] { return !a->l.items.empty(); }));
  a->Wait();
  auto got = ids();
  ASSERT_EQ(int64_t(got.size()), size);
  EXPECT_EQ(got[0], "xkcd-0381-0400");
  EXPECT_EQ(get<int64_t>([&] { return a->l.catPages; }), pages);
  EXPECT_EQ(get<std::string>([&] { return a->l.catMsg; }), "");
  {
    std::lock_guard lk(a->mu);
    auto rows = a->catRows();
    EXPECT_EQ(rows[0].Title, "xkcd 381 to 400");
    EXPECT_EQ(rows[0].Sub, "Randall Munroe · 2020  ·  20 pages");
    EXPECT_EQ(rows[0].State, "TAP TO DOWNLOAD");
    for (const auto& r : rows) {
      ASSERT_TRUE(r.Thumb) << r.Title << " has no thumbnail";
      EXPECT_LE(r.Thumb->W(), 110);
      EXPECT_LE(r.Thumb->H(), 150);
    }
  }

  // Forward to the last page; NEXT there and PREV on the first change nothing.
  for (int64_t p = 1; p < pages; p++) {
    tap(lay().Next);
    a->Wait();
    EXPECT_EQ(get<int64_t>([&] { return a->l.catPage; }), p);
  }
  EXPECT_EQ(ids()[0], "xkcd-" + fmt::format("{:04d}-{:04d}", 381 - 20 * size * (pages - 1),
                                            400 - 20 * size * (pages - 1)));
  uint64_t gen = get<uint64_t>([&] { return a->l.catGen; });
  tap(lay().Next);
  EXPECT_EQ(get<uint64_t>([&] { return a->l.catGen; }), gen) << "NEXT on the last page listed";
  while (get<int64_t>([&] { return a->l.catPage; }) > 0) {
    tap(lay().Prev);
    a->Wait();
  }
  EXPECT_EQ(ids()[0], "xkcd-0381-0400");
  gen = get<uint64_t>([&] { return a->l.catGen; });
  if (lay().Prev.X1 != 0) tap(lay().Prev);
  EXPECT_EQ(get<uint64_t>([&] { return a->l.catGen; }), gen) << "PREV on the first page listed";

  // Another shelf starts at its first page.
  tap(lay().Shelves[1]);
  EXPECT_EQ(get<int64_t>([&] { return a->l.shelf; }), 1);
  a->Wait();
  EXPECT_EQ(ids(), std::vector<std::string>{"strips-a"});
  {
    std::lock_guard lk(a->mu);
    auto rows = a->catRows();
    EXPECT_EQ(rows[0].Sub, "Ann Author · 1911  ·  20 pages");
    EXPECT_TRUE(rows[0].Thumb);
  }

  // A four-finger tap leaves; coming back shows the listing kept, without listing again.
  a->MultiTap();
  EXPECT_EQ(get<std::string>([&] { return a->mode; }), "");
  gen = get<uint64_t>([&] { return a->l.catGen; });
  openCatalog();
  EXPECT_EQ(get<uint64_t>([&] { return a->l.catGen; }), gen);
  EXPECT_EQ(ids(), std::vector<std::string>{"strips-a"});
  int64_t turns = get<int64_t>([&] { return a->turns; });
  tap(lay().Back);
  EXPECT_EQ(get<std::string>([&] { return a->mode; }), "");
  EXPECT_EQ(get<int64_t>([&] { return a->turns; }), turns + 1);
}

TEST_F(Catalog, ListingForAShelfLeftIsDropped) {
  strips(40);
  archive({{"strips-a", "Strips A", "Ann Author", 1911, 3}});
  show(0);
  site.Hold("/ia/advancedsearch.php");
  tap(lay().Shelves[1]);
  tap(lay().Shelves[0]);
  ASSERT_TRUE(until([&] { return !a->l.items.empty(); }));
  site.Release();
  a->Wait();
  EXPECT_EQ(get<int64_t>([&] { return a->l.shelf; }), 0);
  EXPECT_EQ(ids(), (std::vector<std::string>{"xkcd-0021-0040", "xkcd-0001-0020"}));
}

TEST_F(Catalog, ListingCutForAnOldPageSizeIsDropped) {
  strips(400);
  struct Case {
    const char* name;
    bool showing;   // the catalog is on screen when the page size changes
    bool turnWide;  // the new layout has another page size
  } cases[] = {
      {"hidden, new page size", false, true},
      {"hidden, same page size", false, false},
      {"showing, new page size", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout(1620, 2160);
    site.Hold("/xkcd/info.0.json");
    {
      std::lock_guard lk(a->mu);
      a->mode = "catalog";
      a->l.shelf = 0;
      a->l.catPage = 0;
      a->loadCatalog(ctx);
      if (!c.showing) a->mode = "";
      // What a rotation does: a new layout, then the listing is forgotten.
      if (c.turnWide) Layout(2160, 1620);
      a->resetCatalog();
    }
    site.Release();
    a->Wait();
    if (c.showing) {
      EXPECT_EQ(int64_t(ids().size()), catalog::PageSize.load());
    } else {
      EXPECT_TRUE(ids().empty()) << "a listing for the old layout was published";
    }
  }
}

TEST_F(Catalog, DownloadShowsProgressAndLandsInLibrary) {
  archive({{"strips-a", "Strips A", "Ann Author", 1911, 20},
           {"strips-b", "Strips B", "Bo Author", 1912, 4}});
  show(1);
  ASSERT_EQ(ids(), (std::vector<std::string>{"strips-a", "strips-b"}));
  d.taken();

  // The first page waits, so the other rows can be tapped while this one downloads.
  site.Hold(pagePath("strips-a", 0));
  tap(lay().Rows[0]);
  EXPECT_TRUE(get<bool>([&] { return a->l.active; }));
  EXPECT_TRUE(get<bool>([&] { return a->l.busy.contains("strips-a"); }));
  tap(lay().Rows[1]);
  EXPECT_EQ(state(1), "TAP TO DOWNLOAD") << "a second download started";
  ASSERT_TRUE(until([&] {
    auto it = a->l.dl.find("strips-a");
    return it != a->l.dl.end() && it->second == "DOWNLOADING 19 / 20 pages";
  }));
  site.Release();
  a->Wait();

  // Redrawn at every eighth page and at the last.
  std::vector<std::string> shown;
  for (const auto& s : d.taken())
    if (shown.empty() || shown.back() != s) shown.push_back(s);
  EXPECT_EQ(shown, (std::vector<std::string>{"STARTING...", "DOWNLOADING 8 / 20 pages",
                                             "DOWNLOADING 16 / 20 pages",
                                             "DOWNLOADING 20 / 20 pages", "IN YOUR LIBRARY"}));
  EXPECT_EQ(site.Hits(pagePath("strips-b", 0)), 0);
  EXPECT_FALSE(get<bool>([&] { return a->l.active; }));
  EXPECT_EQ(state(0), "IN YOUR LIBRARY");
  EXPECT_TRUE(fs::exists(lib + "/Strips A/0020.jpg"));
  EXPECT_TRUE(fs::exists(lib + "/Strips A/book.json"));
  EXPECT_FALSE(staging());

  // Tapping it again fetches nothing.
  int hits = site.Hits(pagePath("strips-a", 3));
  tap(lay().Rows[0]);
  a->Wait();
  EXPECT_EQ(site.Hits(pagePath("strips-a", 3)), hits);
  EXPECT_FALSE(get<bool>([&] { return a->l.active; }));

  // The library has it, and it opens.
  tap(lay().Back);
  int64_t i = get<int64_t>([&] { return booktest::indexOf(*a, "Strips A"); });
  ASSERT_GE(i, 0);
  {
    std::lock_guard lk(a->mu);
    a->openBook(i);
    EXPECT_EQ(a->mode, "reader");
    EXPECT_EQ(a->l.err, "");
    ASSERT_TRUE(a->l.rd);
    EXPECT_EQ(a->l.rd->Pages(), 20);
    a->leaveReader();
    // Deleted, it can be downloaded again.
    a->remove(a->l.books[size_t(i)]);
    a->scan();
  }
  a->Wait();
  openCatalog();
  EXPECT_EQ(state(0), "TAP TO DOWNLOAD");
}

TEST_F(Catalog, AStalledDownloadGivesWayToTheNext) {
  // The same app, with a short silence allowed on its requests.
  a->Wait();
  Config cfg;
  cfg.DataDir = dir;
  cfg = offline(cfg);
  cfg.ArchiveBase = site.URL("/ia");
  cfg.Client = net::NewClient();
  cfg.Client.Stall = 300ms;
  a = New(&d, cfg);
  d.a = a.get();

  archive({{"stuck", "Stuck", "", 1911, 0}, {"fine", "Fine", "", 1912, 2}});
  site.Set("/ia/metadata/stuck", "application/json",
           R"({"files":[{"name":"vol.cbz","format":"Comic Book ZIP"}]})");
  site.Hold("/ia/download/stuck/vol.cbz");
  show(1);
  tap(lay().Rows[0]);
  ASSERT_TRUE(until([&] { return !a->l.active; })) << "the stalled download never ended";
  EXPECT_EQ(state(0), "FAILED: vol.cbz: download stalled");
  EXPECT_FALSE(staging());

  tap(lay().Rows[1]);
  a->Wait();
  EXPECT_EQ(state(1), "IN YOUR LIBRARY");
  EXPECT_TRUE(fs::exists(lib + "/Fine/0002.jpg"));
}

TEST_F(Catalog, CaptionedStripsFromXKCD) {
  strips(3);
  show(0);
  ASSERT_EQ(ids(), std::vector<std::string>{"xkcd-0001-0003"});
  tap(lay().Rows[0]);
  a->Wait();
  EXPECT_EQ(state(0), "IN YOUR LIBRARY");
  for (const char* name : {"0001.png", "0002.png", "0003.png"}) {
    auto data = base::ReadFile(lib + "/xkcd 1 to 3/" + name);
    ASSERT_TRUE(data) << name;
    auto hdr = img::Sniff(*data);
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->w, 1400) << name << " has no caption";
  }
}

TEST_F(Catalog, FailuresLeaveNothingBehind) {
  // What a download cut short by the end of the last run left is gone at start.
  fs::create_directories(lib + "/.part-Old Strips");
  booktest::writeFile(lib + "/.part-Old Strips/0001.jpg", apptest::jpeg(10, 10));
  a->Start(ctx);
  a->Wait();
  EXPECT_FALSE(staging());

  // A listing that fails says so and is tried again from its tab.
  show(1);
  EXPECT_EQ(get<std::string>([&] { return a->l.catMsg; }),
            "This shelf could not be loaded (HTTP 404). Tap its name to try again.");
  EXPECT_EQ(get<int64_t>([&] { return a->l.catPages; }), 0);
  EXPECT_TRUE(lay().Rows.empty());
  tap(lay().Shelves[1]);
  a->Wait();
  EXPECT_EQ(site.Hits("/ia/advancedsearch.php"), 2);

  // A page that is missing fails the download; the row says why, the library is unchanged.
  archive({{"torn", "Torn", "", 1911, 3}, {"slow", "Slow", "", 1912, 3}});
  site.Remove(pagePath("torn", 1));
  show(1);
  tap(lay().Rows[0]);
  a->Wait();
  EXPECT_EQ(state(0), "FAILED: page 2: HTTP 404");
  EXPECT_FALSE(fs::exists(lib + "/Torn"));
  EXPECT_FALSE(staging());

  // A download cancelled midway leaves nothing either.
  site.Hold(pagePath("slow", 2));
  tap(lay().Rows[1]);
  ASSERT_TRUE(until([&] { return site.Hits(pagePath("slow", 2)) == 1; }));
  ctx.Cancel();
  site.Release();
  a->Wait();
  EXPECT_TRUE(state(1).starts_with("FAILED: ")) << state(1);
  EXPECT_FALSE(fs::exists(lib + "/Slow"));
  EXPECT_FALSE(staging());
}

}  // namespace
}  // namespace app
