/*
 * Runs refreshes of the app against a scripted local site and checks the stories, releases, status
 * line and saved file that come out. World serves the feeds, article pages, pictures and release
 * service, and its config points an App there; a test changes the outcome by removing routes or
 * swapping URLs before it builds the App. Refresh starts work that goes on in the background, so a
 * test calls Wait before it checks the results, and calls it with the app's mutex free because
 * that work draws under the mutex.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "base/files.h"
#include "fake.h"
#include "site.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using apptest::Site;

// Builds one release record by pasting the arguments in as they are. id and sid land outside
// quotes and so must be numbers, and a quote or backslash in title would break the JSON.
std::string releaseJSON(const std::string& id, const std::string& title, const std::string& sid,
                        const std::string& date, const std::string& chapter = "12") {
  return R"({"record":{"id":)" + id + R"(,"title":")" + title + R"(","volume":null,"chapter":")" +
         chapter + R"(","release_date":")" + date +
         R"(","groups":[{"name":"Group"}]},"metadata":{"series":{"series_id":)" + sid + "}}}";
}

// The date is in UTC, where stepping back by 86400 seconds lands on the same time of an earlier
// day, with no clock change to upset it: today(1) is yesterday.
std::string today(int daysAgo = 0) {
  time_t t = time(nullptr) - daysAgo * 86400;
  // The date takes 10 characters and its terminator, so 16 bytes are enough.
  char buf[16];
  strftime(buf, sizeof buf, "%Y-%m-%d", gmtime(&t));
  return buf;
}

// World is a site with two live feeds sharing one story, article pages with pictures and a
// release service.
struct World {
  Site site;
  World() {
    // The two feeds carry four items, and the Harbor Lights titles differ in wording. Merging them
    // by likeness leaves the three stories that the tests count.
    site.Set("/feed1", "application/rss+xml",
             apptest::rss({{"Harbor Lights manga ends in March", site.URL("/a1")},
                           {"Moonlit Bakery gets an anime", site.URL("/a2")}}));
    site.Set("/feed2", "application/rss+xml",
             apptest::rss({{"Harbor Lights manga ends in March with volume 12", site.URL("/b1")},
                           {"Quiet Garden wins a prize", site.URL("/b2")}}));
    // An article's picture is its own path with .jpg added, so /a1 shows /a1.jpg, which the next
    // loop serves.
    for (const char* p : {"/a1", "/a2", "/b1", "/b2"})
      site.Set(p, "text/html",
               apptest::articlePage(std::string("Story ") + p, site.URL(std::string(p) + ".jpg")));
    for (const char* p : {"/a1.jpg", "/a2.jpg", "/b1.jpg", "/b2.jpg", "/cover.jpg"})
      site.Set(p, "image/jpeg", apptest::jpeg(400, 300));
    // Release 1 is a day old and not watched, release 2 is two days old and watched. Sorting by
    // date alone would put 1 before 2, so the order checked in the first test shows that watched
    // series go first.
    std::string day1 = "{\"results\":[" + releaseJSON("1", "Other Series", "20", today(1)) + "," +
                       releaseJSON("2", "Harbor Lights", "10", today(2)) + "]}";
    site.Set("/mu/releases/days", "application/json", day1);
    // Registered with its method in front of the path; the status test has to remove it by the
    // same key.
    site.Set("POST /mu/releases/search", "application/json",
             "{\"results\":[" + releaseJSON("3", "Harbor Lights", "10", today(0), "13") + "]}");
    // Only series 10, Harbor Lights, has a record here. Series 20 has none, in line with the empty
    // cover expected of the unwatched release.
    site.Set("/mu/series/10", "application/json",
             R"({"title":"Harbor Lights","image":{"url":{"original":")" + site.URL("/cover.jpg") +
                 R"("}}})");
  }
  Config config(const std::string& dir, bool dead = false) {
    Config cfg;
    cfg.DataDir = dir;
    cfg.Sources = {{"Alpha", site.URL("/feed1"), {}}, {"Beta", site.URL("/feed2"), {}}};
    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once and the test need not sit through a timeout.
    if (dead) cfg.Sources.push_back({"Gone", "http://127.0.0.1:1/feed", {}});
    cfg.Watch = {"Harbor Lights"};
    cfg.Rel.Base = site.URL("/mu");
    cfg.Client = net::NewClient(5s);
    return cfg;
  }
};

TEST(Refresh, FillsNewsAndReleasesSavesAndFetchesFullTexts) {
  World w;
  // Declared before the App, which goes on drawing to it through the pointer, so that it is
  // destroyed after the App.
  FakeDisplay d;
  std::string dir = freshDir();
  auto a = New(&d, w.config(dir, true));
  a->Refresh(base::Background());
  a->Wait();

  std::lock_guard lk(a->mu);
  EXPECT_FALSE(a->loading);
  EXPECT_EQ(a->status, "1 of 3 sites unreachable");
  ASSERT_EQ(a->stories.size(), 3u);
  // The two Harbor Lights reports are one story.
  int clustered = 0;
  for (const auto& s : a->stories) {
    if (s.Refs.size() == 2) clustered++;
    EXPECT_FALSE(s.Body.empty()) << s.Title;
    EXPECT_FALSE(s.Thumb.empty()) << s.Title;
    EXPECT_TRUE(base::Exists(a->imgPath(s.Thumb)));
  }
  EXPECT_EQ(clustered, 1);
  // Watched first and marked, its cover looked up and stored; a release seen twice is listed
  // once.
  ASSERT_EQ(a->releases.size(), 3u);
  EXPECT_TRUE(a->releases[0].Watched);
  EXPECT_TRUE(a->releases[1].Watched);
  EXPECT_FALSE(a->releases[2].Watched);
  EXPECT_EQ(a->releases[0].Cover, w.site.URL("/cover.jpg"));
  EXPECT_TRUE(a->releases[2].Cover.empty());

  // Read after Wait, so the file must hold the state the refresh ended in, not one from midway.
  auto saved = decodeBrief(base::ReadFile(dir + "/brief.json").value_or(""));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Stories, a->stories);
  EXPECT_EQ(saved->Releases, a->releases);
}

// The offline wording needs silence from the feeds and the release service alike. In
// sites-fail-releases-silent two feeds answer with errors while the third source and the releases
// stay silent, so the line counts 3 of 3 sites instead. The release part has a capital only when
// it stands alone.
TEST(Refresh, StatusLine) {
  // How each part answers: as it should, with an error of its own (the server answered), or not
  // at all (nothing listens where it is).
  enum How { Fine, Fails, Silent };
  struct Case {
    const char* name;
    How feeds;     // the two feeds
    bool dead;     // a third source nothing answers for
    How releases;  // the release service
    // Puts one story, three hours old, in memory before the refresh. When nothing answers, this
    // decides between the two offline messages.
    bool hadStories;
    const char* want;
  } cases[] = {
      {"all-well", Fine, false, Fine, false, ""},
      {"a-site-down", Fine, true, Fine, false, "1 of 3 sites unreachable"},
      {"a-site-and-releases-down", Fine, true, Fails, false,
       "1 of 3 sites unreachable \u00b7 release list unreachable"},
      {"releases-down", Fine, false, Fails, false, "Release list unreachable"},
      {"releases-silent", Fine, false, Silent, false, "Release list unreachable"},
      // Nothing answered: only then is it the network.
      {"offline-with-brief", Silent, true, Silent, true, "Offline — showing saved brief"},
      {"offline-empty", Silent, true, Silent, false, "No connection — check Wi-Fi"},
      // The sites answered with errors: the network is fine, whatever the release service did.
      {"sites-fail-releases-answer", Fails, false, Fine, true, "2 of 2 sites unreachable"},
      {"sites-fail-releases-silent", Fails, true, Silent, false,
       "3 of 3 sites unreachable \u00b7 release list unreachable"},
      {"sites-silent-releases-answer", Silent, false, Fine, false, "2 of 2 sites unreachable"},
      {"sites-silent-releases-fail", Silent, false, Fails, true,
       "2 of 2 sites unreachable \u00b7 release list unreachable"},
  };
  for (const auto& c : cases) {
    // A new site for each case, because the cases remove routes from it.
    World w;
    FakeDisplay d;
    std::string dir = freshDir(c.name);
    Config cfg = w.config(dir, c.dead);
    // With its route gone the server still answers, but with HTTP 404. That makes the site
    // unreachable in the status line without making the network look down.
    if (c.feeds == Fails) {
      w.site.Remove("/feed1");
      w.site.Remove("/feed2");
    }
    if (c.feeds == Silent) {
      cfg.Sources[0].URL = "http://127.0.0.1:1/feed1";
      cfg.Sources[1].URL = "http://127.0.0.1:1/feed2";
    }
    if (c.releases == Fails) {
      w.site.Remove("/mu/releases/days");
      w.site.Remove("POST /mu/releases/search");
    }
    if (c.releases == Silent) cfg.Rel.Base = "http://127.0.0.1:1/mu";
    // The config is moved into the App, so the changes to the sources and the release address must
    // come before this.
    auto a = New(&d, std::move(cfg));
    base::Time before = base::Now().Add(-3h);
    // The story is set in memory and not through brief.json, so that the check below can tell
    // whether the refresh wrote that file.
    if (c.hadStories) {
      std::lock_guard lk(a->mu);
      a->stories = {story(1)};
      a->updated = before;
    }
    a->Refresh(base::Background());
    a->Wait();
    std::lock_guard lk(a->mu);
    EXPECT_EQ(a->status, c.want) << c.name;
    if (c.feeds != Fine) {
      // Nothing new: the saved brief stays, and so does its time unless releases came.
      EXPECT_EQ(a->stories.size(), c.hadStories ? 1u : 0u) << c.name;
      if (c.releases != Fine) {
        // Without stories the time was never set, so it must still be the zero Time.
        EXPECT_TRUE(a->updated.Equal(c.hadStories ? before : base::Time{})) << c.name;
        EXPECT_FALSE(base::Exists(dir + "/brief.json")) << c.name;
      }
    }
  }
}

// StatusLog notes the status line of every frame the app presents; Present runs with the app's
// mutex held, so the status can be read there.
struct StatusLog : FakeDisplay {
  // Null until the App exists, since the App needs the display first; frames presented before then
  // are not logged.
  App* a = nullptr;
  std::vector<std::string> seen;
  void Present(const img::RGBA& f) override {
    FakeDisplay::Present(f);
    // A status is noted only when it differs from the last one noted, so several frames with the
    // same line count once, while a line that comes back later is noted again.
    if (a && (seen.empty() || seen.back() != a->status)) seen.push_back(a->status);
  }
};

TEST(Refresh, StatusLineCountsTheWorkAsItGoes) {
  World w;
  StatusLog d;
  auto a = New(&d, w.config(freshDir(), true));
  // Set before Refresh, or the first counts would be missed.
  d.a = a.get();
  a->Refresh(base::Background());
  a->Wait();
  std::lock_guard lk(a->mu);
  // Every count once, in order, then what the refresh found.
  std::vector<std::string> want = {
      "Reading sites\u2026 0 of 3",     "Reading sites\u2026 1 of 3",
      "Reading sites\u2026 2 of 3",     "Reading sites\u2026 3 of 3",
      "1 of 3 sites unreachable",       "Saving full texts\u2026 0 of 3",
      "Saving full texts\u2026 1 of 3", "Saving full texts\u2026 2 of 3",
      "Saving full texts\u2026 3 of 3", "1 of 3 sites unreachable"};
  // The two counts reach 3 for different reasons: three sources, the dead one included, then three
  // stories merged from four items. The unreachable line stands twice because the full-text count
  // replaces it for a while.
  EXPECT_EQ(d.seen, want);
}

TEST(Refresh, SitesPageTellsWhatEachSiteGave) {
  World w;
  // A page that announces the first feed, as a site's front page does.
  w.site.Set("/front", "text/html",
             "<html><head><link rel=alternate type=application/rss+xml href=\"" +
                 w.site.URL("/feed1") + "\"></head><body><p>Front page</p></body></html>");
  FakeDisplay d;
  Config cfg = w.config(freshDir(), true);
  // Alpha now points at an HTML page, so its items arrive only if the feed is found through the
  // link in that page.
  cfg.Sources[0].URL = w.site.URL("/front");
  cfg.Sources.push_back({"Broken", w.site.URL("/nothing-here"), {}});
  auto a = New(&d, std::move(cfg));
  // Reads the open document, so call it with the mutex held and a document showing.
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& b : a->docArgs->blocks) out.push_back(b.Text);
    return out;
  };
  {
    // Before any refresh it says so.
    std::lock_guard lk(a->mu);
    // Drawing lays out the screen and so gives the status line the rectangle that the tap below
    // aims at.
    a->draw();
    ASSERT_FALSE(a->lay.Status.Empty());
  }
  a->Tap(base::Background(), a->lay.Status.X0 + 5, a->lay.Status.Y0 + 5);
  {
    std::lock_guard lk(a->mu);
    ASSERT_TRUE(a->inArt);
    EXPECT_EQ(a->docArgs->title, "SITES");
    EXPECT_EQ(a->docArgs->meta, "No refresh yet");
    // Each site with its switch, and no result yet.
    std::vector<std::string> got = texts();
    // Four sites with three blocks each: name, address and switch. Index 2 is thus the first
    // switch and index 11 the last.
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[0], "Alpha");
    EXPECT_EQ(got[2], "ON \u2014 tap to switch off");
    EXPECT_EQ(got[11], "ON \u2014 tap to switch off");
    a->leaveDoc();
  }
  a->Refresh(base::Background());
  a->Wait();
  a->Tap(base::Background(), a->lay.Status.X0 + 5, a->lay.Status.Y0 + 5);
  std::lock_guard lk(a->mu);
  ASSERT_TRUE(a->inArt);
  EXPECT_EQ(a->cur, kSitesKey);
  EXPECT_EQ(a->docArgs->meta, "Last refresh just now");
  std::vector<std::string> got = texts();
  // Four sites now have four blocks each, the result coming before the switch, and the release
  // list has three and no switch: 16 + 3 = 19.
  ASSERT_EQ(got.size(), 19u);
  const std::string on = "ON \u2014 tap to switch off";
  // Items are counted per site before merging, so Alpha and Beta keep two each although they make
  // three stories together.
  std::vector<std::string> want = {"Alpha",
                                   w.site.URL("/front"),
                                   "2 items kept \u00b7 feed found at " + w.site.URL("/feed1"),
                                   on,
                                   "Beta",
                                   w.site.URL("/feed2"),
                                   "2 items kept",
                                   on,
                                   "Gone",
                                   "http://127.0.0.1:1/feed"};
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << i;
  // Nothing listens there: the transfer's own words, without the request.
  EXPECT_EQ(got[10].find("Get "), std::string::npos) << got[10];
  // The first letter is left out so that both "Connect" and "connect" match.
  EXPECT_NE(got[10].find("onnect"), std::string::npos) << got[10];
  EXPECT_EQ(got[12], "Broken");
  EXPECT_EQ(got[14], "HTTP 404");
  EXPECT_EQ(got[15], on);
  EXPECT_EQ(got[16], "Release list (MangaUpdates)");
  EXPECT_EQ(got[17], w.site.URL("/mu"));
  EXPECT_EQ(got[18], "3 releases");
  // BACK returns to the list.
  a->leaveDoc();
  EXPECT_FALSE(a->inArt);
}

TEST(Refresh, ASecondTapWhileLoadingDoesNothing) {
  World w;
  FakeDisplay d;
  auto a = New(&d, w.config(freshDir()));
  // Keeps the first refresh waiting for its feed. Otherwise it might be done before the second
  // call, which would then rightly start a refresh of its own.
  w.site.Hold("/feed1");
  a->Refresh(base::Background());
  a->Refresh(base::Background());
  {
    std::lock_guard lk(a->mu);
    EXPECT_TRUE(a->loading);
  }
  // Must come before Wait, which would otherwise wait for a refresh that cannot end.
  w.site.Release();
  a->Wait();
  EXPECT_EQ(w.site.Hits("/feed1"), 1);
  // Once published, a new tap starts a new refresh.
  a->Refresh(base::Background());
  a->Wait();
  EXPECT_EQ(w.site.Hits("/feed1"), 2);
}

TEST(Refresh, CarriesOverBodiesAndThumbnails) {
  World w;
  FakeDisplay d;
  auto a = New(&d, w.config(freshDir()));
  a->Refresh(base::Background());
  a->Wait();
  // Taken between the two refreshes: if the sum is the same after the second, these article pages
  // were not fetched again.
  int pages = w.site.Hits("/a1") + w.site.Hits("/a2") + w.site.Hits("/b2");
  std::vector<rank::Story> first;
  {
    std::lock_guard lk(a->mu);
    // A copy, because the second refresh works on the app's own list.
    first = a->stories;
  }
  a->Refresh(base::Background());
  a->Wait();
  std::lock_guard lk(a->mu);
  EXPECT_EQ(w.site.Hits("/a1") + w.site.Hits("/a2") + w.site.Hits("/b2"), pages);
  ASSERT_EQ(a->stories.size(), first.size());
  // Compared by position, so the second refresh must also give the stories in the same order.
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(a->stories[i].Body, first[i].Body);
    EXPECT_EQ(a->stories[i].Thumb, first[i].Thumb);
  }
}

TEST(Refresh, StartRefreshesAStaleBrief) {
  World w;
  struct Case {
    const char* name;
    // The ages lie on either side of one hour: 59 minutes is fresh and 61 is stale. A brief
    // without stories is refreshed even at 59 minutes.
    base::Duration age;
    bool stories;
    bool refreshes;
  } cases[] = {
      {"fresh", 59min, true, false},
      {"old", 61min, true, true},
      {"empty", 59min, false, true},
  };
  for (const auto& c : cases) {
    std::string dir = freshDir(c.name);
    Saved s;
    s.Updated = base::Now().Add(-c.age);
    if (c.stories) s.Stories = {story(1)};
    ASSERT_TRUE(base::WriteFileAtomic(dir + "/brief.json", encodeBrief(s)));
    FakeDisplay d;
    // The site is shared by the cases and its hits add up, so each case counts from where the last
    // one stopped.
    int before = w.site.Hits("/feed1");
    auto a = New(&d, w.config(dir));
    a->Start(base::Background());
    a->Wait();
    EXPECT_EQ(w.site.Hits("/feed1") - before, c.refreshes ? 1 : 0) << c.name;
  }
}

// An item without a date gets the time its link was first seen: two hours ago for the known link,
// now for the new one, which is also remembered. An item with a date keeps it, and its link is not
// recorded.
TEST(Refresh, StampKeepsFirstSeenAndForgetsOldEntries) {
  FakeDisplay d;
  auto a = New(&d, Config{});
  std::lock_guard lk(a->mu);
  // The entry of 31 days ago must be dropped in the same call that keeps the one of two hours ago.
  base::Time long_ago = base::Now().Add(-31 * 24h);
  base::Time earlier = base::Now().Add(-2h);
  a->seen["https://x.example/old"] = long_ago;
  a->seen["https://x.example/kept"] = earlier;
  std::vector<feeds::Item> items(3);
  items[0].Link = "https://x.example/kept";
  items[1].Link = "https://x.example/new";
  items[2].Link = "https://x.example/dated";
  items[2].Published = earlier;
  a->stamp(items);
  EXPECT_TRUE(items[0].Published.Equal(earlier));
  // The clock has moved on since stamp read it, so the time is checked to within a minute and not
  // for equality.
  EXPECT_LT(base::Now().Sub(items[1].Published), base::Duration(1min));
  EXPECT_TRUE(items[2].Published.Equal(earlier));
  EXPECT_EQ(a->seen.count("https://x.example/old"), 0u);
  EXPECT_EQ(a->seen.count("https://x.example/new"), 1u);
  EXPECT_EQ(a->seen.count("https://x.example/dated"), 0u);
}

// A story with an empty Refs list is dropped by itself; the brief still loads and keeps the story
// after it.
TEST(Brief, StoriesWithoutReferencesAreDroppedOnLoad) {
  auto s =
      decodeBrief(R"({"Updated":"2024-01-01T00:00:00Z","Stories":[{"Title":"no refs","Refs":[]},)"
                  R"({"Title":"ok","Refs":[{"Source":"S","Link":"https://x.example/1"}]}]})");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Stories.size(), 1u);
  EXPECT_EQ(s->Stories[0].Title, "ok");
}

}  // namespace
}  // namespace app
