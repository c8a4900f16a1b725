/*
 * Tests how touch and pen events become gestures, and how the event loop hands those gestures to
 * its handlers. The gesture tests send a table of timed events through run, which feeds a new
 * reader and gathers what it reports. Their times are computed, not waited for, so limits can be
 * checked to the millisecond. The RunLoop tests start the real loop on another thread, offer it
 * events through the client's queues and end it with a signal.
 */
#include "cmd/panelvane/loop.h"

#include <poll.h>

#include <future>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace panelvane {
namespace {

using K = Gesture::Kind;

// Types 16, 18 and 17 are a finger's press, movement and lift; 32, 34 and 33 are the same for the
// pen. ms counts from the start of the case.
struct Ev {
  int32_t type, x, y;
  int ms;
  uint64_t point = 0;  // which finger
};

Gesture tap(int32_t x, int32_t y) { return {K::Tap, x, y, 0}; }
// A swipe carries only its horizontal distance from press to lift, negative to the left; a tap
// carries the place of the lift.
Gesture swipe(int32_t dx) { return {K::Swipe, 0, 0, dx}; }
Gesture multi() { return {K::MultiTap, 0, 0, 0}; }

// Every call starts with a new reader, so fingers left down in one case can't reach the next.
// Events that yield no gesture are left out of the result.
std::vector<Gesture> run(const std::vector<Ev>& evs) {
  gestures g;
  Clock::time_point t0 = Clock::now();
  std::vector<Gesture> out;
  for (const Ev& e : evs) {
    Gesture r = g.feed(e.type, e.x, e.y, t0 + std::chrono::milliseconds(e.ms), e.point);
    if (r.kind != K::None) out.push_back(r);
  }
  return out;
}

// A swipe has to cover more than 160 sideways and outweigh the vertical movement two to one: 161
// against 80 passes, because 2 * 80 is 160, but 161 against 81 fails, because 2 * 81 is 162.
// Whatever fails is a tap where the finger lifted.
TEST(Gestures, Table) {
  struct {
    const char* name;
    // The limit of 1.5 s runs from the latest event, not from the first press. In the case with
    // movements, the movement at 1000 keeps the lift at 2000 in time, so both fingers still count
    // together and nothing is reported.
    std::vector<Ev> evs;
    // With the second press at 1500 the two fingers belong together and yield nothing. At 1501 the
    // count starts anew, so each lift is judged by itself and gives a tap.
    std::vector<Gesture> want;
  } cases[] = {
      {"tap at the lift point",
       {{16, 10, 10, 0}, {18, 11, 11, 50}, {17, 12, 13, 100}},
       {tap(12, 13)}},
      {"exactly 160 is a tap", {{16, 100, 100, 0}, {17, 260, 100, 100}}, {tap(260, 100)}},
      {"161 over 80 is a swipe", {{16, 300, 100, 0}, {17, 139, 180, 100}}, {swipe(-161)}},
      {"161 over 81 is a tap", {{16, 100, 100, 0}, {17, 261, 181, 100}}, {tap(261, 181)}},
      {"two fingers do nothing",
       {{16, 0, 0, 0}, {16, 500, 0, 10, 1}, {17, 500, 0, 20, 1}, {17, 900, 0, 30}},
       {}},
      {"three fingers do nothing",
       {{16, 0, 0, 0},
        {16, 1, 0, 1, 1},
        {16, 2, 0, 2, 2},
        {17, 0, 0, 3},
        {17, 0, 0, 4, 1},
        {17, 0, 0, 5, 2}},
       {}},
      {"four fingers make one multi-tap",
       {{16, 0, 0, 0},
        {16, 1, 0, 1, 1},
        {16, 2, 0, 2, 2},
        {16, 3, 0, 3, 3},
        {17, 0, 0, 4},
        {17, 1, 0, 5, 1},
        {17, 2, 0, 6, 2},
        {17, 3, 0, 7, 3}},
       {multi()}},
      {"held past 1.5 s, the lift decides at once",
       {{16, 0, 0, 0}, {17, 200, 0, 1600}},
       {swipe(200)}},
      {"exactly 1.5 s is still in time",
       {{16, 0, 0, 0}, {16, 9, 9, 1500, 1}, {17, 9, 9, 1600, 1}, {17, 0, 0, 1700}},
       {}},
      {"1.501 s restarts the counts",
       {{16, 0, 0, 0}, {16, 9, 9, 1501, 1}, {17, 9, 9, 1600, 1}, {17, 0, 0, 1700}},
       {tap(9, 9), tap(0, 0)}},
      {"movements keep a long touch in time",
       {{16, 0, 0, 0}, {16, 5, 0, 10, 1}, {18, 5, 0, 1000}, {17, 5, 0, 2000, 1}, {17, 0, 0, 2100}},
       {}},
      {"a pen lift without a pen touch taps", {{33, 40, 50, 0}}, {tap(40, 50)}},
      {"a pen stroke swipes",
       {{32, 500, 500, 0}, {34, 300, 500, 10}, {33, 200, 510, 20}},
       {swipe(-300)}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.evs), c.want) << c.name;
}

// The launcher sends a touch point that is held still again as a press each time it reports it,
// and the other points of a touch as presses whenever one of them changes.
TEST(Gestures, RepeatedPressesOfAPointDown) {
  struct {
    const char* name;
    // Several cases end with a separate tap some time later. It is reported only if no finger of
    // the earlier touch is still counted as down.
    std::vector<Ev> evs;
    std::vector<Gesture> want;
  } cases[] = {
      {"a held finger taps once",
       {{16, 10, 10, 0},
        {16, 10, 10, 400},
        {16, 10, 10, 800},
        {16, 10, 10, 1200},
        {17, 10, 10, 1500}},
       {tap(10, 10)}},
      {"held for seconds, kept in time by its repeats, then a tap in time",
       {{16, 10, 10, 0},
        {16, 10, 10, 1000},
        {16, 10, 10, 2000},
        {17, 10, 10, 2500},
        {16, 50, 50, 2600},
        {17, 50, 50, 2700}},
       {tap(10, 10), tap(50, 50)}},
      {"a held finger is no second finger: the swipe stands",
       {{16, 100, 100, 0}, {16, 100, 100, 300}, {18, 300, 100, 400}, {17, 400, 100, 500}},
       {swipe(300)}},
      {"one finger repeated four times is no multi-tap",
       {{16, 0, 0, 0}, {16, 0, 0, 1}, {16, 0, 0, 2}, {16, 0, 0, 3}, {17, 0, 0, 4}},
       {tap(0, 0)}},
      {"four fingers whose others repeat make one multi-tap",
       {{16, 0, 0, 0},    {16, 1, 0, 1, 1}, {16, 0, 0, 1},    {16, 2, 0, 2, 2}, {16, 0, 0, 2},
        {16, 1, 0, 2, 1}, {16, 3, 0, 3, 3}, {16, 0, 0, 3},    {16, 1, 0, 3, 1}, {16, 2, 0, 3, 2},
        {17, 0, 0, 4},    {16, 1, 0, 4, 1}, {16, 2, 0, 4, 2}, {16, 3, 0, 4, 3}, {17, 1, 0, 5, 1},
        {16, 2, 0, 5, 2}, {16, 3, 0, 5, 3}, {17, 2, 0, 6, 2}, {16, 3, 0, 6, 3}, {17, 3, 0, 7, 3},
        {16, 9, 9, 600},  {17, 9, 9, 650}},
       {multi(), tap(9, 9)}},
      {"two fingers, one repeating, do nothing and leave nothing down",
       {{16, 0, 0, 0},
        {16, 500, 0, 10, 1},
        {16, 0, 0, 20},
        {17, 500, 0, 30, 1},
        {16, 0, 0, 40},
        {17, 0, 0, 50},
        {16, 7, 7, 600},
        {17, 7, 7, 650}},
       {tap(7, 7)}},
      {"the same finger down again after its lift is a new tap",
       {{16, 0, 0, 0}, {17, 0, 0, 50}, {16, 30, 30, 600}, {17, 30, 30, 650}},
       {tap(0, 0), tap(30, 30)}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.evs), c.want) << c.name;
}

// A launcher may deliver a lift before its touch, or lose one of them; the reader must never be
// left counting a finger that is not there.
TEST(Gestures, StrayLifts) {
  // Ten taps 600 ms apart, some of them with the lift ahead of the touch.
  std::vector<Ev> ten;
  std::vector<Gesture> tenTaps;
  // For i = 0, 3, 6 and 9 only the types are swapped, so the lift comes at 600 * i and its press 1
  // ms later. The next pair follows within 1.5 s, so a wrongly counted finger would not expire in
  // time and would spoil the next tap.
  for (int i = 0; i < 10; i++) {
    Ev down{16, 10 * i, 7, 600 * i}, up{17, 10 * i, 7, 600 * i + 1};
    if (i % 3 == 0) std::swap(down.type, up.type);
    ten.push_back(down);
    ten.push_back(up);
    tenTaps.push_back(tap(10 * i, 7));
  }
  struct {
    const char* name;
    // The last two cases tell a real press from a swallowed one by their swipe. If the press
    // before it were cancelled against an earlier lift, the lift at 300 would have no starting
    // point and would come out as a tap.
    std::vector<Ev> evs;
    std::vector<Gesture> want;
  } cases[] = {
      {"ten taps, some overtaken by their lift", ten, tenTaps},
      {"a lost touch: the lift taps and the next tap is whole",
       {{17, 5, 5, 0}, {16, 9, 9, 600}, {17, 9, 9, 650}, {16, 1, 1, 1200}, {17, 1, 1, 1250}},
       {tap(5, 5), tap(9, 9), tap(1, 1)}},
      {"a stray lift expires with the late limit",
       {{17, 5, 5, 0}, {16, 0, 0, 1600}, {17, 300, 0, 1700}},
       {tap(5, 5), swipe(300)}},
      {"the lift of a finger held past the limit is not stray",
       {{16, 0, 0, 0}, {17, 0, 0, 1600}, {16, 0, 0, 1700}, {17, 300, 0, 1800}},
       {tap(0, 0), swipe(300)}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.evs), c.want) << c.name;
}

// ToFrame doubles coordinates, so the tap at 11,12 arrives as 22,24, while the swipe keeps its
// panel distance: 200 - 300 = -200. The final tap has x = 0 and closes exit from inside the
// handler, on the loop's own thread.
TEST(RunLoop, ServesEventsUntilExit) {
  qtfb::Client fb;
  qtfb::Signal exit;
  // The handlers fill this on the loop's thread. It is read only after done.get() has returned,
  // when that thread is finished with it.
  std::vector<std::string> got;
  Handlers h;
  h.ToFrame = [](int64_t x, int64_t y) { return std::make_pair(x * 2, y * 2); };
  h.Tap = [&](int64_t x, int64_t y) {
    got.push_back("tap " + std::to_string(x) + "," + std::to_string(y));
    if (x == 0) exit.Close();  // as the EXIT control does
  };
  h.Swipe = [&](int64_t dx) { got.push_back("swipe " + std::to_string(dx)); };
  h.MultiTap = [&] { got.push_back("multi"); };
  h.Turned = [&](int64_t o) { got.push_back("turned " + std::to_string(o)); };
  auto done = std::async(std::launch::async, [&] { return runLoop(fb, exit, h); });
  // The loop sleeps until something arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fb.Rotation.Offer(2));
  // Gives the loop time to take the rotation before any input is queued; the expected order relies
  // on "turned 2" coming first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (auto e : std::vector<qtfb::InputEvent>{{16, 0, 10, 10, 0},
                                              {16, 0, 10, 10, 0},  // held still, reported again
                                              {17, 0, 11, 12, 0},
                                              {16, 0, 300, 5, 0},
                                              {17, 0, 200, 5, 0},
                                              {16, 0, 0, 0, 0},
                                              {17, 0, 0, 1, 0}})
    ASSERT_TRUE(fb.Input.Offer(e));
  EXPECT_EQ(done.get(), "exit button");
  EXPECT_EQ(got, (std::vector<std::string>{"turned 2", "tap 22,24", "swipe -200", "tap 0,2"}));
}

// No Turned handler is set, so the loop has to take the rotation off the queue and drop it without
// a call.
TEST(RunLoop, TerminationEndsItAndRotationsDropWithoutHandler) {
  qtfb::Client fb;
  qtfb::Signal exit;
  Handlers h;
  ASSERT_TRUE(fb.Rotation.Offer(1));
  auto done = std::async(std::launch::async, [&] { return runLoop(fb, exit, h); });
  // Terminate only once the loop has taken the rotation: its queue's descriptor stops polling
  // readable.
  for (pollfd p{fb.Rotation.Fd(), POLLIN, 0}; ::poll(&p, 1, 0) > 0; p.revents = 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Closing this any earlier could end the loop with the rotation still queued, and the final Take
  // would then find it.
  fb.Terminated.Close();
  EXPECT_EQ(done.get(), "terminated by AppLoad");
  EXPECT_FALSE(fb.Rotation.Take());
}

}  // namespace
}  // namespace panelvane
