/*
 * Runs lookups over loopback UDP against small in-process DNS servers and checks answers,
 * rotation, time limits and cancelling. Each networked test starts its own responders and hands
 * their addresses to a new resolver. Their query counters then tell which server was asked, which
 * a correct answer alone would not show. The Install test instead works on process-wide state: an
 * environment variable and the installed resolver.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "dnsfix/dnsfix.h"
#include "dnsfix/responder.h"

namespace dnsfix {
namespace {

using namespace std::chrono_literals;

TEST(Lookup, AnswersThroughOurServer) {
  DnsResponder live(DnsResponder::Names{{"news.test", "127.0.0.7"}});
  auto r = NewResolver({live.Address()}, 2s);
  auto got = Lookup(base::Background(), *r, "news.test");
  ASSERT_TRUE(got) << got.error().msg;
  EXPECT_EQ(*got, std::vector<std::string>{"127.0.0.7"});
  EXPECT_GE(live.Queries(), 1);

  auto missing = Lookup(base::Background(), *r, "absent.test");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().msg, "lookup absent.test: no such host");
}

TEST(Lookup, RotatesPastADeadServer) {
  DnsResponder dead({}, /*silent=*/true);
  DnsResponder live(DnsResponder::Names{{"news.test", "127.0.0.7"}});
  auto r = NewResolver({dead.Address(), live.Address()}, 300ms);

  // The first lookup starts at the dead server and moves on after the limit.
  auto t0 = base::Clock::now();
  auto got = Lookup(base::Background(), *r, "news.test");
  ASSERT_TRUE(got) << got.error().msg;
  // The floor sits a little under the 300 ms limit to allow for timer slack, yet still proves that
  // the silent server was waited for.
  EXPECT_GE(base::Clock::now() - t0, 250ms);
  EXPECT_GE(dead.Queries(), 1);

  // The next lookup starts at the live server and never touches the dead one.
  int deadBefore = dead.Queries();
  got = Lookup(base::Background(), *r, "news.test");
  ASSERT_TRUE(got) << got.error().msg;
  EXPECT_EQ(dead.Queries(), deadBefore);

  // And the one after that starts at the dead server again.
  got = Lookup(base::Background(), *r, "news.test");
  ASSERT_TRUE(got) << got.error().msg;
  EXPECT_GT(dead.Queries(), deadBefore);
}

TEST(Lookup, FailsWhenEveryServerFails) {
  DnsResponder a({}, true), b({}, true);
  auto r = NewResolver({a.Address(), b.Address()}, 100ms);
  auto got = Lookup(base::Background(), *r, "news.test");
  ASSERT_FALSE(got);
  // rfind with position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(got.error().msg.rfind("lookup news.test: ", 0), 0u) << got.error().msg;
  EXPECT_GE(a.Queries(), 1);
  EXPECT_GE(b.Queries(), 1);
}

TEST(Lookup, CancelStopsWaiting) {
  DnsResponder dead({}, true);
  // With a single silent server and a 10 s limit, only the cancel at 50 ms can end the lookup this
  // early.
  auto r = NewResolver({dead.Address()}, 10s);
  auto ctx = base::WithCancel(base::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  auto t0 = base::Clock::now();
  auto got = Lookup(ctx, *r, "news.test");
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrorKind::Canceled));
  EXPECT_LT(base::Clock::now() - t0, 3s);  // far short of the 10 s limit, even under load
}

TEST(Install, SystemLeavesTheSystemResolver) {
  setenv("NEWS_DNS", "SYSTEM", 1);
  Install();
  EXPECT_EQ(Installed(), nullptr);
  setenv("NEWS_DNS", "127.0.0.1:5353", 1);
  Install();
  ASSERT_NE(Installed(), nullptr);
  // Only the front is compared, because the system's own servers may follow those from the
  // variable.
  EXPECT_EQ(Installed()->Servers.front(), "127.0.0.1:5353");
  EXPECT_EQ(Installed()->Limit, 5s);
  unsetenv("NEWS_DNS");
}

// An empty list must give an error and not fall back to other servers.
TEST(Lookup, EmptyListFails) {
  auto r = NewResolver({});
  EXPECT_FALSE(Lookup(base::Background(), *r, "news.test"));
}

}  // namespace
}  // namespace dnsfix
