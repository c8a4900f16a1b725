/*
 * Waits on four descriptors in one thread and turns finger and pen events into gestures for the
 * handlers. Each event is mapped to frame pixels and fed to a recogniser that keeps its state
 * between events; a gesture comes out only on a lift. The peak number of fingers decides between a
 * multi-finger tap and a tap or swipe.
 */
#include "cmd/panelvane/loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace panelvane {
namespace {

constexpr auto kLate = std::chrono::milliseconds(1500);
constexpr int64_t kSwipeMin = 160;
constexpr size_t kPointsKept = 16;  // more fingers than a hand has

}  // namespace

Gesture gestures::feed(int32_t type, int32_t fx, int32_t fy, Clock::time_point at, uint64_t point) {
  Gesture g;
  bool wasDown = fingers > 0;
  // Only the counts are dropped, not startX, startY or tracking: a lone finger lifted after 2 s
  // finds most at 0 and still reaches decide with its start point.
  if (!last || at - *last > kLate) {
    fingers = 0;
    most = 0;
    strayLift = false;
    points.clear();
  }
  // Searched after the reset above, which would have invalidated the iterator.
  auto held = std::find(points.begin(), points.end(), point);
  switch (type) {
    case qtfb::kTouchDown:
      if (held != points.end()) break;  // a point held still, reported again
      if (strayLift) {
        strayLift = false;
        break;
      }
      if (points.size() < kPointsKept) points.push_back(point);
      if (fingers == 0) {
        startX = fx;
        startY = fy;
        tracking = true;
      }
      fingers++;
      most = std::max(most, fingers);
      break;
    case qtfb::kTouchUp:
      // A finger held past the late limit is not stray: the reset above cleared its count.
      if (fingers == 0 && !wasDown) strayLift = true;
      if (held != points.end()) points.erase(held);
      fingers = std::max<int64_t>(fingers - 1, 0);
      if (fingers > 0) break;
      points.clear();
      // most is the peak, not the current count, so four fingers lifted one by one give a single
      // MultiTap at the last lift; two or three give nothing.
      if (most >= 4) {
        g.kind = Gesture::Kind::MultiTap;
        most = 0;
        tracking = false;
      } else if (most >= 2) {
        most = 0;
        tracking = false;
      } else {
        most = 0;
        g = decide(fx, fy);
      }
      break;
    case qtfb::kPenDown:
      startX = fx;
      startY = fy;
      tracking = true;
      break;
    case qtfb::kPenUp:
      g = decide(fx, fy);
      break;
    default:
      break;
  }
  last = at;
  return g;
}

Gesture gestures::decide(int32_t fx, int32_t fy) {
  int64_t dx = int64_t(fx) - startX, dy = int64_t(fy) - startY;
  Gesture g;
  // With dx = -200, a dy of 90 makes a swipe but 100 makes a tap, since 200 > 200 fails.
  if (tracking && std::abs(dx) > kSwipeMin && std::abs(dx) > 2 * std::abs(dy)) {
    g.kind = Gesture::Kind::Swipe;
    g.dx = int32_t(dx);
  } else {
    g.kind = Gesture::Kind::Tap;
    g.x = fx;
    g.y = fy;
  }
  tracking = false;
  return g;
}

std::string runLoop(qtfb::Client& fb, const qtfb::Signal& exit, const Handlers& h) {
  gestures gs;
  pollfd fds[4] = {{fb.Terminated.Fd(), POLLIN, 0},
                   {exit.Fd(), POLLIN, 0},
                   {fb.Rotation.Fd(), POLLIN, 0},
                   {fb.Input.Fd(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing can be waited on any more; leave as the launcher would make us.
      return "terminated by AppLoad";
    }
    // Both endings are tested before any event is taken, so waiting touches cannot put them off.
    if (fb.Terminated.Closed()) return "terminated by AppLoad";
    if (exit.Closed()) return "exit button";
    if (auto r = fb.Rotation.Take()) {
      if (h.Turned) h.Turned(*r);
      continue;
    }
    auto e = fb.Input.Take();
    if (!e) continue;
    Clock::time_point at = h.Now ? h.Now() : Clock::now();
    auto [fx, fy] = h.ToFrame(e->X, e->Y);
    Gesture g = gs.feed(e->Type, int32_t(fx), int32_t(fy), at, pointID(*e));
    switch (g.kind) {
      case Gesture::Kind::Tap:
        h.Tap(g.x, g.y);
        break;
      case Gesture::Kind::Swipe:
        h.Swipe(g.dx);
        break;
      case Gesture::Kind::MultiTap:
        h.MultiTap();
        break;
      case Gesture::Kind::None:
        break;
    }
  }
}

}  // namespace panelvane
