#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "base/files.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = PV_BINARY_DIR;
const std::string kApp = kBin + "/src/cmd/panelvane/panelvane";
const std::string kEmu = kBin + "/tools/emu/panelvane-emu";
const std::string kSample = kBin + "/tools/sample/panelvane-sample";

// On the Paper Pro in portrait: the RELEASES and LIBRARY tabs and the EXIT button.
constexpr const char* kReleasesTab = "720 320";
constexpr const char* kLibraryTab = "150 320";
constexpr const char* kExit = "1136 127";

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Emu : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("pv-emu-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(std::system((kSample + " " + dir + "/data > /dev/null").c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  Outcome sh(const std::string& cmd) {
    Outcome r;
    std::string full = cmd + " > " + dir + "/out 2> " + dir + "/err";
    int ws = std::system(full.c_str());
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.out = base::ReadFile(dir + "/out").value_or("");
    r.err = base::ReadFile(dir + "/err").value_or("");
    return r;
  }
  Outcome emulate(const std::string& script, const std::string& appArgs = "-device pro",
                  const std::string& device = "pro") {
    EXPECT_TRUE(base::WriteFile(dir + "/script", script));
    return sh(kEmu + " -headless -device " + device + " -script " + dir + "/script -shots " + dir +
              "/shots -- " + kApp + " -data " + dir + "/data " + appArgs);
  }
};

TEST_F(Emu, FirstFrameWholeThenTabSwitchInBands) {
  // An empty library: its tab differs from RELEASES only below the shared header.
  fs::remove_all(dir + "/data/library");
  Outcome r = emulate(std::string("wait\nstats\ntap ") + kReleasesTab + "\nwait\nstats\ntap " +
                      kLibraryTab + "\nwait\nstats\nshot library.png\nterminate\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::smatch m;
  std::regex line(R"(stats: full=(\d+) partial=(\d+) area=(\d+) refresh=\d+)");
  std::vector<std::array<long, 3>> stats;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
    stats.push_back({std::stol((*it)[1]), std::stol((*it)[2]), std::stol((*it)[3])});
  ASSERT_EQ(stats.size(), 3u) << r.out;
  EXPECT_EQ(stats[0], (std::array<long, 3>{1, 0, 1620 * 2160}));
  EXPECT_GT(stats[1][0] + stats[1][1], 1) << "switching to RELEASES sent nothing";
  // RELEASES and LIBRARY share the header and tab bar: only the bands that differ go out.
  EXPECT_EQ(stats[2][0], stats[1][0]) << "the tab switch sent a full update";
  EXPECT_GT(stats[2][1], stats[1][1]);
  EXPECT_LT(stats[2][2] - stats[1][2], 1620 * 2160);
  EXPECT_TRUE(fs::exists(dir + "/shots/library.png"));
  EXPECT_NE(r.err.find("terminated by AppLoad"), std::string::npos) << r.err;
}

TEST_F(Emu, ExitButtonEndsWithStatusZero) {
  Outcome r = emulate(std::string("tap ") + kExit + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d exit button)")))
      << r.err;
}

TEST_F(Emu, LauncherEndsTheProgram) {
  for (const char* how : {"terminate", "hangup"}) {
    Outcome r = emulate(std::string("wait\n") + how + "\n");
    EXPECT_EQ(r.status, 0) << how << r.err;
    EXPECT_NE(r.err.find("terminated by AppLoad"), std::string::npos) << how << r.err;
  }
}

TEST_F(Emu, MoveInLandscape) {
  Outcome r = emulate("stats\nterminate\n", "-device move -orientation landscape", "move");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("stats: full=1 partial=0 area=" + std::to_string(954 * 1696)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(base::ReadFile(dir + "/data/screen.log").value_or(""),
            "Panelvane screen: 954x1696 panel, 1920x1080 frame, landscape (-device move)\n");
  // A flag does not rewrite the saved orientation.
  EXPECT_FALSE(fs::exists(dir + "/data/orientation.txt"));
}

TEST_F(Emu, StartFailures) {
  Outcome bad = sh(kApp + " -bogus");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("flag provided but not defined: -bogus"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("-stories int"), std::string::npos) << bad.err;

  Outcome none = sh("QTFB_SOCKET=" + dir + "/none.sock " + kApp + " -device pro -data " + dir);
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(std::regex_search(
      none.err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d qtfb: connect .*/none\.sock: no )"
                           R"(such file or directory\n$)")))
      << none.err;
}

}  // namespace
