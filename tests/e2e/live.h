// The local world for the end-to-end tests: started in-process, its addresses handed to the app
// under test through the environment it inherits.
#pragma once

#include <cstdlib>
#include <memory>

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

}  // namespace e2e
