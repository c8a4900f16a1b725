/*
 * Checks how cancellation and deadlines travel down a tree of contexts, and that a wait group
 * holds its caller until the tasks are done. Contexts are derived from Background(), one is ended
 * by a cancel or a short timeout, and the effect is read on its relatives.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/waitgroup.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundIsNeverDone) {
  Context c = Background();
  EXPECT_FALSE(c.Done());
  EXPECT_FALSE(c.Err());
  EXPECT_FALSE(c.Deadline());
}

TEST(Context, CancelReachesChildrenNotParents) {
  Context root = WithCancel(Background());
  Context child = WithCancel(root);
  // An hour cannot run out here, so a done grandchild was reached by the cancel, and its error has
  // to be the cancel's.
  Context grandchild = WithTimeout(child, 1h);
  Context sibling = WithCancel(root);
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_EQ(grandchild.Err()->msg, "context canceled");
  EXPECT_TRUE(grandchild.Err()->Is(ErrorKind::Canceled));
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(sibling.Done());
}

TEST(Context, DeadlineIsInheritedAndExpires) {
  Context parent = WithTimeout(Background(), 20ms);
  Context child = WithTimeout(parent, 1h);
  // The parent ends first, so its 20ms deadline replaces the hour the child asked for.
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  EXPECT_TRUE(child.WaitFor(10s));
  EXPECT_EQ(child.Err()->msg, "context deadline exceeded");
}

TEST(Context, WaitForWakesOnCancelAndOnDoneFires) {
  Context c = WithCancel(Background());
  std::atomic<int> fired{0};
  // The handle has to stay in scope, since dropping it withdraws the callback.
  auto reg = c.OnDone([&] { fired++; });
  std::thread t([c] {
    std::this_thread::sleep_for(10ms);
    c.Cancel();
  });
  EXPECT_TRUE(c.WaitFor(10s));
  t.join();
  c.Cancel();
  EXPECT_EQ(fired.load(), 1);
  // Registering on a done context runs at once.
  c.OnDone([&] { fired++; });
  EXPECT_EQ(fired.load(), 2);
}

TEST(Context, DroppedRegistrationDoesNotFire) {
  Context c = WithCancel(Background());
  bool fired = false;
  {
    auto reg = c.OnDone([&] { fired = true; });
  }
  c.Cancel();
  EXPECT_FALSE(fired);
}

TEST(WaitGroup, WaitsForAllTasks) {
  WaitGroup wg;
  std::atomic<int> done{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; i++) {
    // Counted before the thread starts; otherwise Wait() could find zero and return early.
    wg.Add();
    ts.emplace_back([&] {
      std::this_thread::sleep_for(5ms);
      done++;
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(done.load(), 4);
  for (auto& t : ts) t.join();
}

}  // namespace
}  // namespace base
