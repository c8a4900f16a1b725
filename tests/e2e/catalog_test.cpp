// The real program in the emulator against the local world's comics services: the catalog
// opened from the library, shelves and pages, a volume downloaded while its row shows progress,
// read in the reader, then deleted so that its row offers the download again.
#include "catalog/catalog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "gtest/gtest.h"
#include "library/library.h"
#include "live.h"
#include "screen.h"
#include "ui/library.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

// The Paper Pro in portrait: panel and frame points are the same.
constexpr int64_t kW = 1620;

// The first item of the world's early-strips shelf: twelve rendered page scans.
const std::string kBook = "The Morning Gazette Strips, 1906";

// Screen adds the catalog's controls to those of the home screen.
struct Screen : e2e::Screen {
  std::vector<std::string> shelves;
  Screen() : e2e::Screen(false) {
    for (const auto& s : app::builtinShelves("", "")) shelves.push_back(s->Name());
  }
  ui::ListLayout home(int64_t tab, size_t books, bool edit = false, bool confirm = false,
                      std::vector<bool> selected = {}) {
    return lay(tab, books, edit, confirm, std::move(selected));
  }
  ui::CatalogLayout catalog(int64_t shelf, size_t rows, int64_t page, int64_t pages) {
    std::vector<ui::CatRow> rs(rows, ui::CatRow{"Title", "Sub", "TAP TO DOWNLOAD", false, nullptr});
    return ui::Catalog(r, shelves, shelf, rs, page, pages, "").second;
  }
};

class Catalog : public ::testing::Test {
 protected:
  std::string dir, data;
  std::unique_ptr<world::Running> w;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("pv-e2e-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    data = dir + "/data";
    fs::create_directories(data);
    world::World opts;
    opts.Data = data;
    // Slow enough that a download is still running when the screen is taken just after the tap.
    opts.LatencyMs = 150;
    e2e::serveWorld(opts, w);
  }
  void TearDown() override {
    w.reset();
    fs::remove_all(dir);
  }
  int run(const std::string& script) { return e2e::runScript(dir, data, script); }
  std::string err() { return base::ReadFile(dir + "/err").value_or(""); }
  std::string shot(const std::string& name) {
    return base::ReadFile(dir + "/shots/" + name).value_or("");
  }
};

TEST_F(Catalog, DownloadReadDeleteAndDownloadAgain) {
  Screen s;
  int64_t size = ui::catPerPage;
  int64_t volumes = (world::World{}.Strips + 19) / 20;
  int64_t xkcdPages = (volumes + size - 1) / size;
  ASSERT_GE(xkcdPages, 2);
  ui::Rect more = s.home(2, 0).More;
  ASSERT_NE(more.X1, 0);
  // Listings and their thumbnails arrive one request at a time, each 150 ms late; on a slow
  // machine (or under emulation) the gaps between them grow past the usual quiet time.
  const std::string settle = "sleep 2500\nwait 1000\n";
  {
    std::string script =
        "sleep 1000\nwait\n" + s.tap(s.home(0, 0).Tabs[2]) + "wait\n" + s.tap(more) + settle +
        "shot xkcd.png\n" + s.tap(s.catalog(0, size, 0, xkcdPages).Next) + settle +
        "shot xkcd2.png\n" + s.tap(s.catalog(0, size, 1, xkcdPages).Prev) + settle +
        "shot xkcd1.png\n" + s.tap(s.catalog(0, size, 0, xkcdPages).Shelves[1]) + settle +
        "shot strips.png\n";
    // The world's early-strips shelf fills its first page; its first row is the book.
    ui::CatalogLayout strips = s.catalog(1, size, 0, 2);
    script += s.tap(strips.Rows[0]) + "sleep 200\nshot loading.png\nsleep 4000\nwait\n" +
              "shot done.png\n";
    // Read it: back to the library, open the only book, two pages forward, close it.
    std::string forward = s.tap(e2e::Point{kW * 5 / 6, 1000});
    script += s.tap(strips.Back) + "wait\n" + s.tap(s.home(2, 1).Rows[0]) +
              "wait\nshot open.png\n" + forward + "wait\n" + forward +
              "wait\nshot read.png\nmultitap\nwait\nterminate\n";
    ASSERT_EQ(run(script), 0) << err();

    EXPECT_NE(shot("xkcd.png"), shot("xkcd2.png")) << "NEXT did not page";
    EXPECT_EQ(shot("xkcd.png"), shot("xkcd1.png")) << "PREV did not come back";
    EXPECT_NE(shot("xkcd.png"), shot("strips.png")) << "the shelf did not change";
    std::string before = shot("strips.png"), loading = shot("loading.png"), done = shot("done.png");
    EXPECT_NE(loading, before) << "the row showed no progress";
    EXPECT_NE(loading, done);
    EXPECT_NE(done, before) << "the row does not read as downloaded";
    EXPECT_NE(shot("open.png"), shot("read.png"));

    auto books = library::Scan(data + "/library");
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0].ID, kBook);
    EXPECT_EQ(books[0].Info.Title, kBook);
    EXPECT_TRUE(books[0].Info.LTR);
    auto pos = app::decodeLib(base::ReadFile(data + "/library.json").value_or(""));
    EXPECT_EQ(pos[kBook].Page, 2);
    EXPECT_EQ(pos[kBook].Pages, 12);
    for (const auto& e : fs::directory_iterator(data + "/library"))
      EXPECT_FALSE(e.path().filename().string().starts_with(catalog::kStagingPrefix));
  }
  {
    // After a restart: delete the book, open the catalog on the same shelf, and its row offers
    // the download again, exactly as before the download.
    std::string script = "sleep 1000\nwait\n" + s.tap(s.home(0, 0).Tabs[2]) + "wait\n" +
                         s.tap(s.home(2, 1).Edit) + "wait\n" + s.tap(s.home(2, 1, true).Rows[0]) +
                         "wait\n" + s.tap(s.home(2, 1, true, false, {true}).Delete) + "wait\n" +
                         s.tap(s.home(2, 1, true, true, {true}).Delete) + "wait\n" + s.tap(more) +
                         settle + s.tap(s.catalog(0, size, 0, xkcdPages).Shelves[1]) + settle +
                         "shot again.png\nterminate\n";
    ASSERT_EQ(run(script), 0) << err();
    EXPECT_TRUE(library::Scan(data + "/library").empty());
    EXPECT_EQ(shot("again.png"), shot("strips.png"));
  }
}

}  // namespace
