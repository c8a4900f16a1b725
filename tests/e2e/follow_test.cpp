// The real program in the emulator against the local world: following a series from its page,
// its releases marked at once, the next refresh searching for it, and still followed after a
// restart.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "base/files.h"
#include "gtest/gtest.h"
#include "img/codec.h"
#include "live.h"
#include "screen.h"
#include "ui/doc.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

// The world's series that nobody follows at first; its title reaches the app HTML-escaped.
const std::string kTitle = "Night Owl's Atlas";

class Follow : public ::testing::Test {
 protected:
  std::string dir, data;
  std::unique_ptr<world::Running> w;
  e2e::Screen s{false};

  void SetUp() override {
    dir = fs::temp_directory_path() / ("pv-e2e-" + std::to_string(::getpid()) + "-follow");
    fs::remove_all(dir);
    data = dir + "/data";
    fs::create_directories(data);
    world::World opts;
    opts.Data = data;
    e2e::serveWorld(opts, w);
  }
  void TearDown() override {
    w.reset();
    if (!HasFailure()) fs::remove_all(dir);
  }
  int run(const std::string& script) { return e2e::runScript(dir, data, script); }
  std::string err() { return base::ReadFile(dir + "/err").value_or(""); }
  std::vector<releases::Release> saved() {
    auto b = app::decodeBrief(base::ReadFile(data + "/brief.json").value_or(""));
    EXPECT_TRUE(b);
    return b ? b->Releases : std::vector<releases::Release>{};
  }
  img::RGBA shot(const std::string& name) {
    auto p = img::Decode(base::ReadFile(dir + "/shots/" + name).value_or(""));
    EXPECT_TRUE(p) << name;
    return p ? std::move(*p) : img::RGBA();
  }

  // openRow is the script that shows the RELEASES tab and taps the row of the first release of
  // kTitle, turning pages until it shows.
  std::string openRow(const std::vector<releases::Release>& rels) {
    size_t i = 0;
    while (i < rels.size() && rels[i].Title != kTitle) i++;
    EXPECT_LT(i, rels.size()) << "no release of " << kTitle;
    std::string script = s.tap(s.lay(1, 0).Tabs[1]) + "wait\n";
    ui::ListArgs a;
    a.tab = 1;
    a.releases = rels;
    a.rotate = true;
    for (a.page = 0;; a.page++) {
      ui::ListLayout lay = ui::List(s.r, a).second;
      for (size_t k = 0; k < lay.Rows.size() && k < lay.Index.size(); k++) {
        if (lay.Index[k] == int64_t(i)) return script + s.tap(lay.Rows[k]) + "sleep 500\nwait\n";
      }
      if (a.page >= lay.Pages) return script;
      script += s.tap(lay.Next) + "wait\n";
    }
  }
  // button is where the series page's control stands with a label.
  ui::Rect button(const std::string& label) {
    s.lay(0, 0);  // the portrait geometry
    ui::Doc d;
    d.Button = label;
    return ui::ButtonRect(s.r, d);
  }
};

bool sameIn(const img::RGBA& a, const img::RGBA& b, const ui::Rect& r) {
  if (a.W() == 0 || a.W() != b.W() || a.H() != b.H()) return false;
  for (int64_t y = r.Y0; y < r.Y1; y++)
    for (int64_t x = r.X0; x < r.X1; x++)
      if (!(a.At(int(x), int(y)) == b.At(int(x), int(y)))) return false;
  return true;
}

TEST_F(Follow, FromTheSeriesPageToTheNextStart) {
  const std::string watch = base::ReadFile(data + "/series.txt").value_or("");
  ASSERT_FALSE(watch.empty());
  // The first start refreshes the empty brief.
  ASSERT_EQ(run("sleep 1500\nwait\nterminate\n"), 0) << err();
  std::vector<releases::Release> before = saved();
  int rows = 0;
  for (const auto& r : before) {
    if (r.Title != kTitle) continue;
    rows++;
    EXPECT_FALSE(r.Watched);
    // Its chapter came from two groups and is one row.
    EXPECT_EQ(r.Groups.size(), 2u) << r.ID;
  }
  ASSERT_EQ(rows, 1);

  // Open its page, FOLLOW, back to the list, then refresh.
  const ui::Rect follow = button("FOLLOW"), following = button("FOLLOWING");
  ui::ListLayout home = s.lay(1, 0);
  std::string script = openRow(before) + "shot series.png\n" + s.tap(follow) +
                       "wait\nshot following.png\n" + s.tap(ui::backRect) + "wait\n" +
                       s.tap(home.Refresh) + "sleep 2000\nwait\nterminate\n";
  ASSERT_EQ(run(script), 0) << err();
  EXPECT_EQ(base::ReadFile(data + "/series.txt").value_or(""), watch + kTitle + "\n");
  EXPECT_FALSE(sameIn(shot("series.png"), shot("following.png"), following));
  // Marked, and the refresh searched for it: its older release, on no day page, is listed now.
  std::vector<releases::Release> after = saved();
  rows = 0;
  for (const auto& r : after) {
    if (r.Title != kTitle) continue;
    rows++;
    EXPECT_TRUE(r.Watched) << r.ID;
  }
  EXPECT_EQ(rows, 2);
  ASSERT_FALSE(after.empty());
  EXPECT_TRUE(after.front().Watched);

  // After a restart the page still says FOLLOWING.
  ASSERT_EQ(run(openRow(after) + "shot again.png\nterminate\n"), 0) << err();
  EXPECT_EQ(base::ReadFile(data + "/series.txt").value_or(""), watch + kTitle + "\n");
  EXPECT_TRUE(sameIn(shot("again.png"), shot("following.png"), following));
}

}  // namespace
