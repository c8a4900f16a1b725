/*
 * Checks how the program tells the two tablets apart, writes its screen log and picks its data
 * folder. Device files are planted below a temporary root that is passed to isMove, so the outcome
 * does not depend on the machine running the tests. The log tests write real files in such a
 * folder, while dataFolder gets plain strings and takes only TMPDIR from the environment.
 */
#include "cmd/panelvane/device.h"

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "gtest/gtest.h"

namespace panelvane {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  std::string path;
  TempDir() {
    // The process ID keeps parallel runs apart and the counter keeps folders within one run apart.
    // Leftovers from an earlier process with the same ID are removed first.
    path = fs::temp_directory_path() /
           ("pv-device-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  void write(const std::string& rel, const std::string& text) const {
    // The path is joined as plain text, so rel must begin with a slash. WriteFile has to create
    // the missing parent folders.
    ASSERT_TRUE(base::WriteFile(path + rel, text));
  }
  static inline int n = 0;
};

// The cases follow the order of precedence: an exact lower-case flag, then the model files, then
// the panel modes, then the default. "Pro" with a capital is not an exact flag and so falls
// through to the probes.
TEST(IsMove, FlagAndProbes) {
  struct {
    const char* name;
    std::string device;
    std::vector<std::pair<std::string, std::string>> files;
    bool move;
    std::string why;
  } cases[] = {
      {"pro literal", "pro", {{"/proc/device-tree/model", "Chiappa"}}, false, "-device pro"},
      {"move literal", "move", {}, true, "-device move"},
      {"capital Pro probes",
       "Pro",
       {{"/proc/device-tree/model", std::string("reMarkable Chiappa\n\0", 20)}},
       true,
       "model remarkable chiappa"},
      {"ferrari",
       "auto",
       {{"/proc/device-tree/model", " reMarkable Ferrari \n"}},
       false,
       "model remarkable ferrari"},
      {"unmatched model passes on",
       "auto",
       {{"/proc/device-tree/model", "something"},
        {"/sys/firmware/devicetree/base/model", "x"},
        {"/sys/devices/soc0/machine", "reMarkable Paper Pro Move"}},
       true,
       "model remarkable paper pro move"},
      {"panel mode",
       "auto",
       {{"/sys/class/drm/card0-DSI-1/modes", "1620x2160\n"},
        {"/sys/class/drm/card1-DSI-1/modes", "954x1696\n"},
        {"/sys/class/drm/card2/modes", "1696x954\n"}},
       true,
       "panel mode in /sys/class/drm/card1-DSI-1/modes"},
      {"nothing found",
       "auto",
       {{"/sys/class/drm/card0/modes", "1620x2160"}},
       false,
       "no Move found, assuming Paper Pro"},
  };
  for (const auto& c : cases) {
    TempDir root;
    for (const auto& [rel, text] : c.files) root.write(rel, text);
    auto [move, why] = isMove(c.device, root.path);
    EXPECT_EQ(move, c.move) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

TEST(ScreenLog, LineAndFolderRules) {
  EXPECT_EQ(screenLine(954, 1696, 1920, 1080, 1, "-device move"),
            "Panelvane screen: 954x1696 panel, 1920x1080 frame, landscape (-device move)\n");
  TempDir d;
  writeScreenLog(d.path + "/missing", "x\n");
  EXPECT_FALSE(fs::exists(d.path + "/missing"));
  d.write("/screen.log", "an older and longer line\n");
  // The new text is shorter than the old, so a write that did not truncate would leave the old
  // line's tail behind.
  writeScreenLog(d.path, "new\n");
  EXPECT_EQ(base::ReadFile(d.path + "/screen.log").value_or(""), "new\n");
  EXPECT_EQ(fs::status(d.path + "/screen.log").permissions() & fs::perms::all, fs::perms(0644));
}

TEST(DataFolder, FlagThenExecutableThenTmp) {
  EXPECT_EQ(dataFolder("/d", "/opt/pv/panelvane"), "/d");
  EXPECT_EQ(dataFolder("", "/opt/pv/panelvane"), "/opt/pv");
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(dataFolder("", ""), "/var/tmp");
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset.
  EXPECT_EQ(dataFolder("", ""), "/tmp");
  ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace panelvane
