// The real program in the emulator on both tablets, turned through all four orientations: first
// with its ROTATE control, which saves the choice, then by the launcher's rotation notices, which
// the screen follows without saving. Nothing reaches the network: the news sources and every
// service point at a closed local port.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "base/files.h"
#include "gtest/gtest.h"
#include "img/codec.h"
#include "ui/geometry.h"
#include "ui/home.h"
#include "ui/renderer.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = PV_BINARY_DIR;
const std::string kApp = kBin + "/src/cmd/panelvane/panelvane";
const std::string kEmu = kBin + "/tools/emu/panelvane-emu";

struct Tablet {
  const char* name;
  bool move;
  int64_t pw, ph;  // the panel, always addressed upright
};

// rotateTap is the script line for a tap on the home screen's ROTATE control in orientation o,
// found by laying the screen out as the app does and mapping the frame point onto the panel.
std::string rotateTap(const Tablet& t, int64_t o) {
  auto [cw, ch] = app::Canvas(t.move, o);
  ui::Setup(cw, ch);
  ui::Renderer r = ui::NewRenderer();
  ui::ListArgs a;
  a.rotate = true;
  ui::Rect b = ui::List(r, a).second.Rotate;
  ui::Setup(1620, 2160);
  EXPECT_FALSE(b.Empty());
  bool wide = o == 1 || o == 2;
  int64_t lw = wide ? t.ph : t.pw, lh = wide ? t.pw : t.ph;
  int64_t lx = (b.X0 + b.X1) / 2 * lw / cw, ly = (b.Y0 + b.Y1) / 2 * lh / ch;
  int64_t px = lx, py = ly;
  if (o == 1) px = t.pw - 1 - ly, py = lx;
  if (o == 2) px = ly, py = t.ph - 1 - lx;
  if (o == 3) px = t.pw - 1 - lx, py = t.ph - 1 - ly;
  return "tap " + std::to_string(px) + " " + std::to_string(py) + "\n";
}

class Rotate : public ::testing::TestWithParam<Tablet> {
 protected:
  std::string dir, data;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("pv-e2e-" + std::to_string(::getpid()) + "-rotate-" + GetParam().name);
    fs::remove_all(dir);
    data = dir + "/data";
    fs::create_directories(data);
    ASSERT_TRUE(base::WriteFile(data + "/sources.txt", "http://127.0.0.1:1/\n"));
    for (const char* v :
         {"PANELVANE_RELEASES_URL", "PANELVANE_XKCD_URL", "PANELVANE_ARCHIVE_URL"}) {
      ::setenv(v, "http://127.0.0.1:1", 1);
    }
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir);
  }

  int run(const std::string& script) {
    EXPECT_TRUE(base::WriteFile(dir + "/script", script));
    std::string dev = GetParam().name;
    std::string cmd = kEmu + " -headless -device " + dev + " -script " + dir + "/script -shots " +
                      dir + "/shots -- " + kApp + " -data " + data + " -device " + dev + " > " +
                      dir + "/out 2> " + dir + "/err";
    int ws = std::system(cmd.c_str());
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  std::string err() { return base::ReadFile(dir + "/err").value_or(""); }
  std::string file(const std::string& name) {
    return base::ReadFile(data + "/" + name).value_or("(none)");
  }
  img::RGBA shot(const std::string& name) {
    auto p = img::Decode(base::ReadFile(dir + "/shots/" + name).value_or(""));
    EXPECT_TRUE(p) << name;
    return p ? std::move(*p) : img::RGBA();
  }
};

// turnedHalfway tells whether b is a turned half a turn: the same screen on the panel upside
// down, as the two tall and the two wide orientations are of one frame.
bool turnedHalfway(const img::RGBA& a, const img::RGBA& b) {
  if (a.W() == 0 || a.W() != b.W() || a.H() != b.H()) return false;
  for (int y = 0; y < a.H(); y++) {
    for (int x = 0; x < a.W(); x++) {
      if (!(a.At(x, y) == b.At(a.W() - 1 - x, a.H() - 1 - y))) return false;
    }
  }
  return true;
}

bool same(const img::RGBA& a, const img::RGBA& b) {
  if (a.W() == 0 || a.W() != b.W() || a.H() != b.H()) return false;
  for (int y = 0; y < a.H(); y++) {
    for (int x = 0; x < a.W(); x++) {
      if (!(a.At(x, y) == b.At(x, y))) return false;
    }
  }
  return true;
}

TEST_P(Rotate, ControlThenDevice) {
  const Tablet& t = GetParam();
  // The stale brief's refresh fails at once against the closed port; let it settle first.
  const std::string settle = "sleep 1000\nwait\n";
  {
    // ROTATE goes portrait, landscape, flipped, portrait, landscape, saving each choice.
    std::string script = settle + "shot p0.png\n" + rotateTap(t, 0) + "wait\nshot r1.png\n" +
                         rotateTap(t, 1) + "wait\nshot r2.png\n" + rotateTap(t, 2) +
                         "wait\nshot r0.png\n" + rotateTap(t, 0) + "wait\nterminate\n";
    ASSERT_EQ(run(script), 0) << err();
    EXPECT_EQ(file("orientation.txt"), "landscape\n");
    img::RGBA p0 = shot("p0.png"), r1 = shot("r1.png"), r2 = shot("r2.png"), r0 = shot("r0.png");
    EXPECT_TRUE(same(p0, r0)) << "portrait differs after a round of ROTATE";
    EXPECT_FALSE(same(p0, r1));
    EXPECT_TRUE(turnedHalfway(r1, r2)) << "flipped is not landscape upside down";
  }
  {
    // The saved landscape comes back. The launcher's first notice, equal to it, takes the control
    // away; the later ones turn the screen, upside-down included, and none is saved.
    std::string script = settle + "rotate 1\nwait\nshot n1.png\nrotate 1\nwait\nshot n1b.png\n" +
                         "rotate 2\nwait\nshot n2.png\nrotate 3\nwait\nshot n3.png\n" +
                         "rotate 0\nwait\nshot n0.png\nterminate\n";
    ASSERT_EQ(run(script), 0) << err();
    EXPECT_NE(file("screen.log").find("frame, landscape ("), std::string::npos)
        << file("screen.log");
    EXPECT_EQ(file("orientation.txt"), "landscape\n") << "a rotation notice was saved";
    img::RGBA n1 = shot("n1.png"), n1b = shot("n1b.png"), n2 = shot("n2.png"), n3 = shot("n3.png"),
              n0 = shot("n0.png");
    img::RGBA r1 = shot("r1.png"), p0 = shot("p0.png");
    EXPECT_FALSE(same(n1, r1)) << "the control is still drawn";
    EXPECT_TRUE(same(n1, n1b));
    EXPECT_TRUE(turnedHalfway(n1, n2));
    EXPECT_TRUE(turnedHalfway(n0, n3));
    EXPECT_FALSE(same(n0, p0)) << "the control is still drawn";
  }
}

INSTANTIATE_TEST_SUITE_P(Tablets, Rotate,
                         ::testing::Values(Tablet{"pro", false, 1620, 2160},
                                           Tablet{"move", true, 954, 1696}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
