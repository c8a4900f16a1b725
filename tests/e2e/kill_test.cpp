// The real program killed with SIGKILL at random moments while it refreshes, while someone
// reads and while it downloads a comic, against the local world and the sample library. After every
// kill each saved file must load, and the next start must clear whatever temporaries the kill left.
// PV_KILL_ROUNDS sets the number of kills (scripts/kill-test.sh runs a hundred), PV_KILL_SEED the
// random moments.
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
#include "base/json.h"
#include "catalog/catalog.h"
#include "gtest/gtest.h"
#include "img/codec.h"
#include "library/library.h"
#include "live.h"
#include "screen.h"
#include "ui/library.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = PV_BINARY_DIR;
const std::string kApp = kBin + "/src/cmd/panelvane/panelvane";
const std::string kEmu = kBin + "/tools/emu/panelvane-emu";
const std::string kSample = kBin + "/tools/sample/panelvane-sample";

int envInt(const char* name, int def) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : def;
}

// leftovers lists the files and folders a cut-short save or download leaves.
std::vector<std::string> leftovers(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find(".tmp") != std::string::npos ||
        name.rfind(std::string(catalog::kStagingPrefix), 0) == 0) {
      out.push_back(it->path().string());
    }
  }
  return out;
}

class Kills : public ::testing::Test {
 protected:
  std::string dir, data;
  std::unique_ptr<world::Running> w;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("pv-e2e-kills-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    data = dir + "/data";
    ASSERT_EQ(std::system((kSample + " " + data + " > /dev/null").c_str()), 0);
    world::World opts;
    opts.Data = data;
    opts.LatencyMs = 30;
    e2e::serveWorld(opts, w);
  }
  void TearDown() override {
    w.reset();
    fs::remove_all(dir);
  }
  std::string emulator(const std::string& script) {
    EXPECT_TRUE(base::WriteFile(dir + "/script", script));
    return kEmu + " -headless -device pro -script " + dir + "/script -- " + kApp + " -data " +
           data + " -device pro";
  }

  // startDownload opens the catalog from the library and starts the download of an item of the
  // first archive shelf.
  std::string startDownload(e2e::Screen& s, int k) {
    std::vector<std::string> shelves;
    for (const auto& sh : app::builtinShelves("", "")) shelves.push_back(sh->Name());
    size_t books = library::Scan(data + "/library").size();
    std::vector<ui::CatRow> rows(8, ui::CatRow{"Title", "Sub", "TAP TO DOWNLOAD", false, nullptr});
    ui::CatalogLayout cat = ui::Catalog(s.r, shelves, 1, rows, 0, 2, "").second;
    return "wait\n" + s.tap(s.lay(0, 0).Tabs[2]) + "wait\n" + s.tap(s.lay(2, books).More) +
           "sleep 300\nwait\n" + s.tap(cat.Shelves[1]) + "sleep 300\nwait\n" +
           s.tap(cat.Rows[size_t(k % 4)]);
  }

  // check loads everything the app saves.
  void check(const std::string& round) {
    if (auto text = base::ReadFile(data + "/brief.json")) {
      EXPECT_TRUE(app::decodeBrief(*text)) << round << ": brief.json does not load";
    }
    if (auto text = base::ReadFile(data + "/library.json")) {
      auto j = base::Json::parse(*text, nullptr, false);
      EXPECT_TRUE(!j.is_discarded() && j.is_object()) << round << ": library.json is damaged";
    }
    for (const auto& b : library::Scan(data + "/library")) {
      if (b.ID == "Damaged.cbz") continue;  // the sample's broken book, broken on purpose
      auto rd = library::Open(b);
      ASSERT_TRUE(rd) << round << ": " << b.ID << ": " << rd.error().msg;
      EXPECT_TRUE(rd->Page(0)) << round << ": " << b.ID;
      rd->Close();
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data + "/covers", ec)) {
      if (e.path().extension() != ".jpg") continue;
      auto bytes = base::ReadFile(e.path().string());
      EXPECT_TRUE(bytes && img::Decode(*bytes)) << round << ": cover " << e.path();
    }
  }
};

TEST_F(Kills, SavesSurviveKillsDuringRefreshesReadingAndDownloads) {
  const int rounds = envInt("PV_KILL_ROUNDS", 6);
  const int seed = envInt("PV_KILL_SEED", 11);
  std::mt19937 rng{uint32_t(seed)};
  e2e::Screen s(false);
  // Open the library, a book, and turn its pages as fast as the app answers.
  std::string reading =
      "wait\n" + s.tap(s.lay(0, 0).Tabs[2]) + "wait\n" + s.tap(s.lay(2, 7).Rows[3]) + "wait\n";
  for (int i = 0; i < 40; i++) reading += s.tap(e2e::Point{s.frameW() - 100, 1000}) + "sleep 40\n";
  reading += "terminate\n";

  auto download = [&](int k) { return startDownload(s, k) + "sleep 5000\nterminate\n"; };

  const char* kinds[] = {"refresh", "reading", "download"};
  for (int round = 0; round < rounds; round++) {
    int kind = round % 3;
    // Without a brief the app refreshes at once.
    if (kind == 0) fs::remove(data + "/brief.json");
    std::string script = kind == 0   ? "sleep 5000\nterminate\n"
                         : kind == 1 ? reading
                                     : download(round / 3);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", (emulator(script) + " > /dev/null 2>&1").c_str(), nullptr);
      ::_exit(127);
    }
    // A download starts only after a few screens, so its kills come later.
    int from = kind == 2 ? 1500 : 300;
    std::this_thread::sleep_for(std::chrono::milliseconds(from + rng() % 1500));
    // SIGKILL the app alone, as a crash would; the emulator then ends by itself.
    std::system(("pkill -KILL -f '^" + kApp + " -data " + data + "'").c_str());
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    check("round " + std::to_string(round) + " (" + kinds[kind] + ", seed " + std::to_string(seed) +
          ")");
    if (HasFatalFailure()) return;
  }

  // The next start clears what the kills left.
  int ws = std::system((emulator("wait\nterminate\n") + " > /dev/null 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  check("after a clean run");
  EXPECT_EQ(leftovers(data), std::vector<std::string>{});
}

}  // namespace

namespace {

// The launcher as shipped ends the app with SIGTERM, a terminal with SIGINT or SIGHUP: in the
// middle of a refresh or a download, each ends it through its usual exit path with status 0,
// before the emulator's grace runs out, and leaves every saved file whole.
TEST_F(Kills, StopSignalsEndARefreshOrADownloadCleanly) {
  e2e::Screen s(false);
  struct {
    const char* during;
    const char* sig;
  } cases[] = {{"refresh", "TERM"}, {"download", "TERM"}, {"refresh", "INT"}, {"download", "HUP"}};
  int k = 0;
  for (const auto& c : cases) {
    std::string name = std::string(c.sig) + " during a " + c.during;
    bool refresh = std::string(c.during) == "refresh";
    // Without a brief the app refreshes at once.
    if (refresh) fs::remove(data + "/brief.json");
    std::string script =
        (refresh ? std::string("sleep 1200\n") : startDownload(s, k++) + "sleep 800\n") +
        "signal " + c.sig + "\n";
    std::string err = dir + "/err";
    int ws = std::system((emulator(script) + " > /dev/null 2> " + err).c_str());
    std::string log = base::ReadFile(err).value_or("");
    ASSERT_TRUE(WIFEXITED(ws)) << name;
    EXPECT_EQ(WEXITSTATUS(ws), 0) << name << "\n" << log;
    EXPECT_NE(log.find("terminated by AppLoad"), std::string::npos) << name << "\n" << log;
    EXPECT_EQ(log.find("killing it"), std::string::npos) << name << "\n" << log;
    check(name);
    if (HasFatalFailure()) return;
  }
  // The next start clears what the stops left.
  int ws = std::system((emulator("wait\nterminate\n") + " > /dev/null 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  EXPECT_EQ(leftovers(data), std::vector<std::string>{});
}

}  // namespace
