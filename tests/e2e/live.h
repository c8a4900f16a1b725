// The local world for the end-to-end tests: started in-process, its addresses handed to the app
// under test through the environment it inherits.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/files.h"
#include "gtest/gtest.h"
#include "world/world.h"

namespace e2e {

// serveWorld starts the world writing its settings into opts.Data and points every service
// address of the app at it.
inline void serveWorld(world::World opts, std::unique_ptr<world::Running>& w) {
  auto r = world::Start(opts);
  ASSERT_TRUE(r) << r.error().msg;
  w = std::move(*r);
  ::setenv("PANELVANE_RELEASES_URL", w->Releases.c_str(), 1);
  ::setenv("PANELVANE_XKCD_URL", w->XKCD.c_str(), 1);
  ::setenv("PANELVANE_ARCHIVE_URL", w->Archive.c_str(), 1);
}

// runScript runs the app on data, on the Paper Pro, in the headless emulator with the given
// script; pictures go to dir/shots, the output to dir/out and dir/err. It returns the emulator's
// exit status, which is the app's.
inline int runScript(const std::string& dir, const std::string& data, const std::string& script,
                     const std::string& args = "") {
  const std::string bin = PV_BINARY_DIR;
  EXPECT_TRUE(base::WriteFile(dir + "/script", script));
  std::string cmd = bin + "/tools/emu/panelvane-emu -headless -device pro -script " + dir +
                    "/script -shots " + dir + "/shots -- " + bin +
                    "/src/cmd/panelvane/panelvane -data " + data + " -device pro " + args + " > " +
                    dir + "/out 2> " + dir + "/err";
  int ws = std::system(cmd.c_str());
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

}  // namespace e2e
