// The real program in the emulator over the sample library: a comic read in portrait and in
// landscape, its position kept across restarts, and books deleted from the grid. Nothing reaches
// the network: the news sources and the release service point at a closed local port.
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

namespace {

namespace fs = std::filesystem;

const std::string kBin = PV_BINARY_DIR;
const std::string kSample = kBin + "/tools/sample/panelvane-sample";

using e2e::Point;
using e2e::Screen;

class Reader : public ::testing::Test {
 protected:
  std::string dir, data;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("pv-e2e-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    data = dir + "/data";
    ASSERT_EQ(std::system((kSample + " " + data + " > /dev/null").c_str()), 0);
    ASSERT_TRUE(base::WriteFile(data + "/sources.txt", "http://127.0.0.1:1/\n"));
    ::setenv("PANELVANE_RELEASES_URL", "http://127.0.0.1:1", 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  int run(const std::string& script, const std::string& args = "") {
    return e2e::runScript(dir, data, script, args);
  }
  std::string err() { return base::ReadFile(dir + "/err").value_or(""); }
  std::map<std::string, app::bookState> positions() {
    return app::decodeLib(base::ReadFile(data + "/library.json").value_or(""));
  }
  std::vector<std::string> books() {
    std::vector<std::string> out;
    for (const auto& b : library::Scan(data + "/library")) out.push_back(b.ID);
    return out;
  }
  std::string shot(const std::string& name) {
    return base::ReadFile(dir + "/shots/" + name).value_or("");
  }
};

// The sample library in order: Damaged.cbz, garden-notes, Moonlit Harbor.cbz (six pages read
// right to left, the fourth a double page), night_tram_v1.cbz, Paper Kites.zip, Sky Couriers/Vol
// 1.cbz, Vol 2.cbz and Vol 3.cbz, Tanuki Station.
constexpr size_t kBooks = 9;
constexpr int64_t kHarbor = 2, kVol1 = 5, kVol2 = 6, kVol3 = 7;
const std::string kHarborID = "Moonlit Harbor.cbz";

TEST_F(Reader, ReadTurnLeaveReopenAndDelete) {
  {
    // Portrait: open the harbour book and read into its double page, which is split; a right-to-
    // left book turns forward from the left third.
    Screen s(false);
    std::string forward = s.tap(Point{s.frameW() / 6, 1000});
    std::string script = "wait\n" + s.tap(s.lay(0, 0).Tabs[2]) + "sleep 1000\nwait\n" +
                         "shot library.png\n" + s.tap(s.lay(2, kBooks).Rows[kHarbor]) +
                         "wait\nshot open.png\n" + forward + "wait\nshot turned.png\n" + forward +
                         "wait\n" + forward + "wait\n" + forward +
                         "wait\nshot half.png\nmultitap\nwait\nshot back.png\nterminate\n";
    ASSERT_EQ(run(script), 0) << err();
    EXPECT_NE(shot("open.png"), shot("turned.png"));
    EXPECT_NE(shot("half.png"), shot("back.png"));
    auto pos = positions();
    ASSERT_TRUE(pos.contains(kHarborID)) << base::ReadFile(data + "/library.json").value_or("");
    // Pages 1, 2, then both halves of the double page (index 3).
    EXPECT_EQ(pos[kHarborID].Page, 3);
    EXPECT_EQ(pos[kHarborID].Half, 1);
    EXPECT_EQ(pos[kHarborID].Pages, 6);
    EXPECT_FALSE(pos[kHarborID].LTR);
    // Every book that opens got its cover.
    size_t covers = 0;
    for (const auto& e : fs::directory_iterator(data + "/covers")) {
      covers += e.path().extension() == ".jpg";
    }
    EXPECT_EQ(covers, kBooks - 1);
  }
  {
    // Landscape after a restart: the book reopens at the double page, which stands alone; the
    // next turn shows the last two pages as a spread, and there is nothing after them.
    Screen s(true);
    std::string forward = s.tap(Point{s.frameW() / 6, 800});
    std::string script = "wait\n" + s.tap(s.lay(0, 0).Tabs[2]) + "wait\n" +
                         s.tap(s.lay(2, kBooks).Rows[kHarbor]) + "wait\nshot wide.png\n" + forward +
                         "wait\nshot spread.png\n" + forward + "wait\nmultitap\nwait\nterminate\n";
    ASSERT_EQ(run(script, "-orientation landscape"), 0) << err();
    EXPECT_NE(shot("wide.png"), shot("spread.png"));
    auto pos = positions();
    EXPECT_EQ(pos[kHarborID].Page, 4) << "did not reopen at the saved page";
    EXPECT_EQ(pos[kHarborID].Half, 0);
  }
  {
    // Delete the volumes of the series: SELECT, tap them, DELETE twice.
    Screen s(false);
    std::vector<bool> sel(kBooks, false);
    std::string script = "wait\n" + s.tap(s.lay(0, 0).Tabs[2]) + "wait\n" +
                         s.tap(s.lay(2, kBooks).Edit) + "wait\n" +
                         s.tap(s.lay(2, kBooks, true).Rows[kVol1]) + "wait\n" +
                         s.tap(s.lay(2, kBooks, true).Rows[kVol2]) + "wait\n" +
                         s.tap(s.lay(2, kBooks, true).Rows[kVol3]) + "wait\n";
    sel[kVol1] = sel[kVol2] = sel[kVol3] = true;
    script += s.tap(s.lay(2, kBooks, true, false, sel).Delete) + "wait\nshot confirm.png\n" +
              s.tap(s.lay(2, kBooks, true, true, sel).Delete) +
              "wait\nshot deleted.png\nterminate\n";
    ASSERT_EQ(run(script), 0) << err();
    EXPECT_FALSE(fs::exists(data + "/library/Sky Couriers")) << "the emptied series folder stayed";
    EXPECT_EQ(books(),
              (std::vector<std::string>{"Damaged.cbz", "garden-notes", "Moonlit Harbor.cbz",
                                        "night_tram_v1.cbz", "Paper Kites.zip", "Tanuki Station"}));
    auto pos = positions();
    EXPECT_FALSE(pos.contains("Sky Couriers/Vol 1.cbz"));
    EXPECT_EQ(pos[kHarborID].Page, 4);
  }
}

}  // namespace
