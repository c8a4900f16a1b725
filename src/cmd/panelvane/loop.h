// The event loop: waits on the launcher's input, rotation and termination queues and on the
// application's exit request, and turns raw touch and pen events into gestures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qtfb/qtfb.h"

namespace panelvane {

using Clock = std::chrono::steady_clock;

struct Gesture {
  enum class Kind { None, Tap, Swipe, MultiTap };
  Kind kind = Kind::None;
  int32_t x = 0, y = 0;  // Tap: the lift point, frame pixels
  int32_t dx = 0;        // Swipe: negative when the finger moved left
  bool operator==(const Gesture&) const = default;
};

// gestures is the recogniser's state between events.
struct gestures {
  int32_t startX = 0, startY = 0;
  bool tracking = false;
  std::optional<Clock::time_point> last;  // none yet: the first event is always late
  int64_t fingers = 0;
  int64_t most = 0;
  // A lift seen with no finger down: its touch is late or was lost, so the next touch in time is
  // taken as that one rather than as a second finger, which would hold the count up for good.
  bool strayLift = false;
  // The touch points down, by pointID. The launcher sends a point held still again as a press
  // each time it reports it, and that is not another finger.
  std::vector<uint64_t> points;

  // feed applies one event, already mapped to frame pixels, that arrived at the given time;
  // point tells touch points apart (pointID of the raw event).
  Gesture feed(int32_t type, int32_t fx, int32_t fy, Clock::time_point at, uint64_t point = 0);

 private:
  Gesture decide(int32_t fx, int32_t fy);
};

// pointID names an input event's touch point: the launcher's two extra values together.
inline uint64_t pointID(const qtfb::InputEvent& e) {
  return uint64_t(uint32_t(e.DevID)) << 32 | uint32_t(e.D);
}

// Handlers are what the loop calls; Turned may be empty (rotation notices are then dropped).
struct Handlers {
  std::function<std::pair<int64_t, int64_t>(int64_t, int64_t)> ToFrame;
  std::function<void(int64_t, int64_t)> Tap;
  std::function<void(int64_t)> Swipe;
  std::function<void()> MultiTap;
  std::function<void(int64_t)> Turned;
  std::function<Clock::time_point()> Now;  // empty: the steady clock
};

// runLoop serves the four sources until the launcher terminates the connection or exit is
// closed, and returns the log line of the exit path taken.
std::string runLoop(qtfb::Client& fb, const qtfb::Signal& exit, const Handlers& h);

}  // namespace panelvane
