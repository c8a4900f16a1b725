// The real program in the emulator against the local world: a new user's first refresh, a story,
// a series page, and a kill in the middle of a refresh.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "gtest/gtest.h"
#include "live.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBin = PV_BINARY_DIR;
const std::string kApp = kBin + "/src/cmd/panelvane/panelvane";
const std::string kEmu = kBin + "/tools/emu/panelvane-emu";

// On the Paper Pro in portrait.
constexpr const char* kReleasesTab = "720 320";
constexpr const char* kFirstRow = "800 520";
constexpr const char* kBack = "200 100";

class E2E : public ::testing::Test {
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
  }
  void TearDown() override {
    w.reset();
    fs::remove_all(dir);
  }
  void startWorld(world::World opts) {
    opts.Data = data;
    e2e::serveWorld(opts, w);
  }
  std::string emulator(const std::string& script) {
    EXPECT_TRUE(base::WriteFile(dir + "/script", script));
    return kEmu + " -headless -device pro -script " + dir + "/script -shots " + dir + "/shots -- " +
           kApp + " -data " + data + " -device pro";
  }
  int run(const std::string& script) {
    int ws = std::system((emulator(script) + " > " + dir + "/out 2> " + dir + "/err").c_str());
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  std::optional<app::Saved> brief() {
    auto text = base::ReadFile(data + "/brief.json");
    if (!text) return std::nullopt;
    return app::decodeBrief(*text);
  }
  std::string shot(const std::string& name) {
    return base::ReadFile(dir + "/shots/" + name).value_or("");
  }
};

TEST_F(E2E, FirstRefreshStoryAndSeries) {
  startWorld({});
  // Start on an empty data folder: the stale brief is refreshed at once. Full texts follow.
  std::string script = std::string("sleep 1500\nwait\nshot news.png\n") + "tap " + kFirstRow +
                       "\nwait\nshot story.png\ntap " + kBack + "\nwait\ntap " + kReleasesTab +
                       "\nwait\nshot releases.png\ntap " + kFirstRow +
                       "\nsleep 500\nwait\nshot series.png\nsleep 1000\nterminate\n";
  ASSERT_EQ(run(script), 0) << base::ReadFile(dir + "/err").value_or("");

  auto b = brief();
  ASSERT_TRUE(b);
  ASSERT_FALSE(b->Stories.empty());
  bool clustered = false, bodies = false;
  for (const auto& s : b->Stories) {
    clustered |= s.Refs.size() >= 2;
    bodies |= !s.Body.empty();
  }
  EXPECT_TRUE(clustered) << "no story reported by several sites";
  EXPECT_TRUE(bodies) << "no full text was saved";
  ASSERT_FALSE(b->Releases.empty());
  EXPECT_TRUE(b->Releases.front().Watched);
  // Watched releases come first.
  bool seenOther = false;
  for (const auto& r : b->Releases) {
    if (!r.Watched) seenOther = true;
    EXPECT_FALSE(seenOther && r.Watched) << r.Title;
  }
  // Every screen along the way was drawn, and each differs from the one before.
  std::string news = shot("news.png"), story = shot("story.png"), rel = shot("releases.png"),
              series = shot("series.png");
  for (const std::string* s : {&news, &story, &rel, &series}) EXPECT_FALSE(s->empty());
  EXPECT_NE(news, story);
  EXPECT_NE(rel, series);
}

TEST_F(E2E, AKillDuringARefreshLeavesAWholeBrief) {
  world::World opts;
  opts.LatencyMs = 30;
  startWorld(opts);
  std::mt19937 rng(7);
  for (int round = 0; round < 4; round++) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c",
              (emulator("sleep 5000\nterminate\n") + " > /dev/null 2>&1").c_str(), nullptr);
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 900));
    // SIGKILL the app alone, as a crash would; the emulator then ends by itself.
    std::system(("pkill -KILL -f '^" + kApp + " -data " + data + "'").c_str());
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    if (fs::exists(data + "/brief.json")) {
      EXPECT_TRUE(brief()) << "round " << round << ": brief.json is damaged";
    }
  }
}

}  // namespace
