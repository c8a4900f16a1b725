// The shelves and the downloader against the local world's XKCD-like and archive-like services:
// what the world serves must list, resolve and download as the app expects, and the world's
// faulty items must fail cleanly.
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "base/files.h"
#include "catalog/archive.h"
#include "catalog/catalog.h"
#include "catalog/site.h"
#include "catalog/xkcd.h"
#include "img/codec.h"
#include "library/library.h"

namespace catalog {
namespace {

using cattest::Names;
using cattest::TempDir;

// Starts a world and hands its ownership to the caller. A failed start is recorded as a test
// failure and gives nullptr, so callers assert on the result before using it; an ASSERT cannot
// stand here because the function returns a value.
std::unique_ptr<world::Running> start(world::World w = {}) {
  auto r = world::Start(w);
  EXPECT_TRUE(r) << r.error().msg;
  return r ? std::move(*r) : nullptr;
}

// Each call builds a new Client, so a test can change its own copy, as the free-space test does,
// without touching the others.
Client client() {
  Client c;
  c.HTTP = net::NewClient(std::chrono::seconds(20));
  c.UserAgent = "CatalogWorldTest/1";
  return c;
}

// The queries of the app's shelves, as far as the world tells them apart.
const std::string kStrips =
    R"(identifier:(a OR b) OR (date:[1880-01-01 TO 1928-12-31] AND subject:("comic strips")))";
const std::string kGolden = R"(collection:(fawcett-comics OR ace-comics))";
const std::string kManga = R"(title:("give my regards to black jack"))";

// pagesOf opens every book below dir and counts its pages, by book ID.
std::map<std::string, int64_t> pagesOf(const std::string& dir) {
  std::map<std::string, int64_t> out;
  for (const auto& b : library::Scan(dir)) {
    auto r = library::Open(b);
    // A book that will not open counts as -1 instead of being left out, so a comparison of the
    // whole map shows it under its ID.
    out[b.ID] = r ? r->Pages() : -1;
    if (r) r->Close();
  }
  return out;
}

// The tests of this suite share one running world, which saves a start per test, while each test
// gets its own tmp and so its own library folder.
class WorldCatalogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run = start(); }
  static void TearDownTestSuite() { run.reset(); }
  void SetUp() override {
    // A failed start leaves run null for the whole suite. The fatal assertion here keeps the test
    // body from running, where run would be dereferenced.
    ASSERT_NE(run, nullptr);
    // The expected page counts depend on this global: with 8 to a page, a shelf of 12 items takes
    // 2 pages and one of 4 takes 1.
    PageSize = 8;
  }
  void TearDown() override { PageSize = 8; }

  static Archive archive(const std::string& query) {
    Archive a;
    a.Label = "TEST";
    a.Base = run->Archive;
    a.Query = query;
    a.Credit = "via the world";
    a.LTR = true;
    return a;
  }
  static XKCD xkcd() {
    XKCD x;
    x.Base = run->XKCD;
    return x;
  }
  // listed finds an item as its shelf lists it, Count and all.
  static Item listed(const Archive& a, const std::string& id) {
    for (int64_t page = 0; page < 10; page++) {
      auto l = a.List(base::Background(), client(), page);
      // Listing past the last page is an error, so a shelf with fewer than ten pages ends the
      // search here.
      if (!l) break;
      for (const Item& it : l->Items)
        if (it.ID == id) return it;
    }
    // The failure is not fatal: the test goes on with an empty Item, and later checks may fail as
    // a result of this one.
    ADD_FAILURE() << id << " is not listed";
    return {};
  }

  // Only the path is built here. Tests that need the folder beforehand create it themselves.
  std::string lib() const { return tmp / "lib"; }

  static inline std::unique_ptr<world::Running> run;
  TempDir tmp;
};

TEST(WorldXKCD, ListsVolumesOfAnyLength) {
  // Volumes of 20 are cut from the newest strip down, so the oldest takes the remainder: 2950
  // strips make 147 full volumes and 0001-0010, 148 in all. At 8 to a page that is 19 pages, the
  // last holding 148 - 18 * 8 = 4. Pages count from 0, so page 1 of 320 strips starts after 8
  // volumes, at 0141-0160.
  struct Case {
    int strips;
    int64_t page, pages;
    std::string first, last;
    size_t count;
  } cases[] = {
      {2950, 0, 19, "xkcd-2931-2950", "xkcd-2791-2810", 8},
      {2950, 40, 19, "xkcd-0051-0070", "xkcd-0001-0010", 4},  // past the end: the last page
      {320, 1, 2, "xkcd-0141-0160", "xkcd-0001-0020", 8},
  };
  PageSize = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strips);
    world::World w;
    w.Strips = c.strips;
    // This run belongs to the loop, not to the fixture: each strip count needs a world of its own,
    // which goes away at the end of the iteration.
    auto run = start(w);
    ASSERT_NE(run, nullptr);
    XKCD x;
    x.Base = run->XKCD;
    auto l = x.List(base::Background(), client(), c.page);
    ASSERT_TRUE(l) << l.error().msg;
    EXPECT_EQ(l->Pages, c.pages);
    ASSERT_EQ(l->Items.size(), c.count);
    EXPECT_EQ(l->Items.front().ID, c.first);
    EXPECT_EQ(l->Items.back().ID, c.last);
    // A volume whose newest strip is missing (numbers divisible by 41) has no picture or year.
    for (const Item& it : l->Items) {
      // In these cases only xkcd-2851-2870 is affected, since 2870 = 41 * 70. The other listed
      // volumes must have both a picture and a year.
      bool missing = it.Last % 41 == 0;
      EXPECT_EQ(it.Thumb.empty(), missing) << it.ID;
      // The year is recognised by its separator and first two digits, which is enough for any year
      // from 2000 to 2099.
      EXPECT_EQ(it.Sub.find(" · 20") == std::string::npos, missing) << it.Sub;
    }
  }
}

TEST_F(WorldCatalogTest, XKCDVolumesBecomeBooks) {
  // The newest volume (301 to 320) lacks strip 309 and has the interactive strip 317; its PNG
  // strips come in double size, its strips 305 and 315 only as JPEGs. The oldest volume has
  // single-size PNGs alone.
  struct Case {
    int64_t first, last, pages;
    int minW, maxW;  // of the PNG pages
  } cases[] = {{301, 320, 18, 1200, 1480}, {1, 20, 20, 600, 740}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // The item is made by hand with just its range of strips. Resolve has to fill in Count, which
    // for 301 to 320 is 20 less the two strips without a picture, 18.
    Item it;
    it.ID = "v" + std::to_string(c.first);
    it.Title = "xkcd " + std::to_string(c.first);
    it.First = c.first;
    it.Last = c.last;
    ASSERT_TRUE(xkcd().Resolve(base::Background(), client(), it));
    EXPECT_EQ(it.Count, c.pages);
    auto name = client().Download(base::Background(), xkcd(), lib(), nullptr, it);
    ASSERT_TRUE(name) << name.error().msg;
    std::string dir = lib() + "/" + *name;
    int jpegs = 0;
    for (int64_t i = 0; i < c.pages; i++) {
      char page[16];
      // Page files are numbered from 1 with four digits, whatever the strip numbers are: the first
      // page of volume 301 is 0001.
      std::snprintf(page, sizeof page, "%04d", int(i + 1));
      auto png = base::ReadFile(dir + "/" + page + ".png");
      if (!png) {
        jpegs += base::ReadFile(dir + "/" + page + ".jpg") ? 1 : 0;
        continue;
      }
      auto h = img::Sniff(*png);
      ASSERT_TRUE(h) << page;
      EXPECT_GE(h->w, c.minW) << page;
      EXPECT_LE(h->w, c.maxW) << page;
    }
    EXPECT_EQ(jpegs, 2);
    // The first case's book is still in the library during the second, so the count is looked up
    // by name rather than comparing the whole map.
    EXPECT_EQ(pagesOf(lib())[*name], c.pages);
  }
}

TEST_F(WorldCatalogTest, ArchiveShelvesListTheirItems) {
  struct Case {
    std::string query;
    int64_t pages;
    size_t items;
  } cases[] = {{kStrips, 2, 12}, {kGolden, 2, 11}, {kManga, 1, 4}};
  // Kept across the shelves, so an item that turns up on two of them, or on two pages of one,
  // fails the insert check below.
  std::set<std::string> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Archive a = archive(c.query);
    std::vector<Item> all;
    for (int64_t page = 0; page < c.pages; page++) {
      auto l = a.List(base::Background(), client(), page);
      ASSERT_TRUE(l) << l.error().msg;
      EXPECT_EQ(l->Pages, c.pages);
      all.insert(all.end(), l->Items.begin(), l->Items.end());
    }
    // Pages count from 0, so c.pages is the first one past the end. Unlike the XKCD list, which
    // falls back to its last page, an archive shelf reports an error here.
    auto past = a.List(base::Background(), client(), c.pages);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().msg, "nothing listed");
    // The item named "../…" is served in the search and never listed.
    EXPECT_EQ(all.size(), c.items);
    for (const Item& it : all) {
      EXPECT_TRUE(validID(it.ID)) << it.ID;
      EXPECT_TRUE(seen.insert(it.ID).second) << it.ID;
      EXPECT_EQ(it.Thumb, run->Archive + "/services/img/" + it.ID);
    }
  }

  Item two = listed(archive(kStrips), "pv-morning-gazette-strips-1925");
  EXPECT_EQ(two.Title, "The Morning Gazette Strips, the 1925 run");
  EXPECT_EQ(two.Sub, "Hollis Breck, Ada Penrose · 1925");
  EXPECT_EQ(two.Count, 10);
  EXPECT_EQ(two.Credit, "via the world");

  // Thumbnails are pictures worth decoding at a reduced size.
  auto thumb = client().get(base::Background(), two.Thumb, 12 << 20);
  ASSERT_TRUE(thumb) << thumb.error().msg;
  // The result must cover 110 × 150 and still be narrower than the original; a decoder that
  // ignored the requested size would fail the second width check.
  auto small = img::DecodeAtLeast(*thumb, 110, 150);
  ASSERT_TRUE(small) << small.error().msg;
  EXPECT_GE(small->W(), 110);
  EXPECT_LT(small->W(), img::Sniff(*thumb)->w);
}

TEST_F(WorldCatalogTest, ArchiveItemsBecomeBooks) {
  // A case expects either books or err. Book IDs are paths below the library, so an item with
  // several archives gives one folder with a book for each, and the two first volumes of Captain
  // Lantern must both survive under distinct names.
  struct Case {
    std::string query, id;
    std::map<std::string, int64_t> books;  // book ID → pages
    std::string err = "";                  // prefix
  } cases[] = {
      {kStrips,
       "pv-morning-gazette-strips-1925",
       {{"The Morning Gazette Strips, the 1925 run", 10}}},
      {kStrips, "pv-harbor-funnies-1911", {{"Harbor Funnies", 8}}},
      {kStrips, "pv-sunday-supplement-1909", {{"Sunday Supplement Comics, 1909", 10}}},
      {kStrips, "pv-loose-pages-1913", {{"Loose Pages of the Harbor Funnies", 10}}},
      {kGolden,
       "pv-captain-lantern-collection",
       {{"Captain Lantern, volumes 1 to 10/vol 1.cbz", 4},
        {"Captain Lantern, volumes 1 to 10/Vol 1 (2).cbz", 4},
        {"Captain Lantern, volumes 1 to 10/vol 2.cbz", 4},
        {"Captain Lantern, volumes 1 to 10/vol 10.cbz", 4}}},
      {kGolden,
       "pv-golden-novel-epub",
       {},
       "no format this app reads (it has: Archive BitTorrent, EPUB, Item Tile)"},
      {kStrips, "pv-broken-scan-1912", {}, "page 6: not a readable picture"},
      // Refused as it streams, not later as an unreadable archive.
      {kGolden,
       "pv-cut-archive",
       {},
       "cut.cbz: Get \"" + run->Archive + "/download/pv-cut-archive/cut.cbz\": transfer closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::error_code ec;
    // The library is emptied for each case, because the checks below expect it to hold this item's
    // entry alone, or nothing after a failure.
    std::filesystem::remove_all(lib(), ec);
    ASSERT_TRUE(base::MkdirAll(lib()));
    Archive a = archive(c.query);
    Item it = listed(a, c.id);
    std::vector<std::tuple<int64_t, int64_t, std::string>> reports;
    std::mutex mu;
    Progress p = [&](int64_t done, int64_t total, std::string_view unit) {
      // The lock keeps the list intact should reports arrive from several threads. The unit is
      // copied into a string because a string_view does not own its text.
      std::lock_guard lk(mu);
      reports.emplace_back(done, total, std::string(unit));
    };
    auto r = client().Download(base::Background(), a, lib(), p, it);
    if (!c.err.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().msg.substr(0, c.err.size()), c.err) << r.error().msg;
      // A failure part of the way through, such as at page 6 of the broken scan, must not leave a
      // partial book or a working file behind.
      EXPECT_TRUE(Names(lib()).empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(Names(lib()), std::vector<std::string>{*r});
    EXPECT_EQ(pagesOf(lib()), c.books);
    ASSERT_FALSE(reports.empty());
    if (c.id == "pv-sunday-supplement-1909") {
      // Probed in batches of four until page 11 is missing.
      std::vector<std::tuple<int64_t, int64_t, std::string>> want = {
          {4, 0, "pages"}, {8, 0, "pages"}, {10, 0, "pages"}};
      // The total stays 0 because the number of pages is unknown while probing. The third batch,
      // pages 9 to 12, yields only 9 and 10, hence the step from 8 to 10.
      EXPECT_EQ(reports, want);
    }
    if (c.id == "pv-loose-pages-1913") {
      // Natural order: "page 10.jpg" is the last page, "page 2.jpg" the second.
      for (auto [file, page] :
           {std::pair{"0002.jpg", "page%202.jpg"}, std::pair{"0010.jpg", "page%2010.jpg"}}) {
        // Comparing bytes with the served file proves the order. Plain string order would put
        // "page 10.jpg" before "page 2.jpg" and so make it the second page.
        auto want = client().get(base::Background(),
                                 run->Archive + "/download/" + c.id + "/" + page, 8 << 20);
        ASSERT_TRUE(want);
        EXPECT_EQ(*base::ReadFile(lib() + "/" + *r + "/" + file), *want) << file;
      }
    }
    if (c.id == "pv-harbor-funnies-1911") {
      // No large rendering here: every page falls back to the plain one.
      auto h = img::Sniff(*base::ReadFile(lib() + "/Harbor Funnies/0008.jpg"));
      EXPECT_EQ(h->w, 810);
    }
  }
}

TEST_F(WorldCatalogTest, ArchivesThatDoNotFitAreNotFetched) {
  Archive a = archive("identifier:pv-big-archive");
  Item it = listed(a, "pv-big-archive");
  Client c = client();
  // A fixed answer makes the test independent of the real disk. The reserve is not counted as
  // free, so of kFreeReserve plus 10 MiB the message reports 10 MB.
  c.FreeSpace = [](const std::string&) -> base::Result<int64_t> {
    return kFreeReserve + (int64_t(10) << 20);
  };
  auto r = c.Download(base::Background(), a, lib(), nullptr, it);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "not enough free space (47 MB needed, 10 MB free)");
  // The library folder was not created by this test; Names gives an empty list for a missing
  // folder as well as for an empty one.
  EXPECT_TRUE(Names(lib()).empty());
}

TEST(WorldDownload, CancellingLeavesNothing) {
  world::World w;
  // The delay slows the world's answers, so the download is still under way when the progress
  // callback cancels it.
  w.LatencyMs = 100;
  auto run = start(w);
  ASSERT_NE(run, nullptr);
  TempDir tmp;
  std::string lib = tmp / "lib";
  ASSERT_TRUE(base::MkdirAll(lib));
  Archive a;
  a.Base = run->Archive;

  // Pages: cancelled once two have arrived.
  Item pages;
  pages.ID = "pv-morning-gazette-strips-1906";
  pages.Title = "Pages";
  pages.Count = 12;
  base::Context ctx = base::WithCancel(base::Background());
  auto r = client().Download(
      ctx, a, lib,
      [&](int64_t done, int64_t, std::string_view) {
        // This relies on a report at exactly 2. If reports skipped that number, nothing would
        // cancel and the download would succeed, failing the assertion below.
        if (done == 2) ctx.Cancel();
      },
      pages);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrorKind::Canceled)) << r.error().msg;
  EXPECT_TRUE(Names(lib).empty());

  // An archive: cancelled after its first MiB.
  Item big;
  big.ID = "pv-big-archive";
  big.Title = "Big";
  big.Files = {{"big.cbz", run->Archive + "/download/pv-big-archive/200mb.cbz", 200'000'000}};
  // A second context is needed, as the first is already cancelled and would stop this download
  // before it began.
  base::Context ctx2 = base::WithCancel(base::Background());
  auto r2 = client().Download(
      ctx2, a, lib,
      [&](int64_t done, int64_t, std::string_view) {
        // The comparison is >= because the first report may already be past 1; later reports may
        // then call Cancel again.
        if (done >= 1) ctx2.Cancel();
      },
      big);
  ASSERT_FALSE(r2);
  EXPECT_TRUE(r2.error().Is(base::ErrorKind::Canceled)) << r2.error().msg;
  EXPECT_TRUE(Names(lib).empty());
}

}  // namespace
}  // namespace catalog
