/*
 * Checks the application's settings, its saved brief and its start-up against a fake display. The
 * brief is tested first as text, through encodeBrief and decodeBrief, then as brief.json in a
 * fresh data directory that New and Start pick up. Start may leave a refresh running in the
 * background, so the tests that look at its outcome call Wait first and then read the App's fields
 * under its mutex. The last test covers the orientation helpers, which need no App.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "fake.h"

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(Config, DefaultsAreApplied) {
  FakeDisplay d;
  auto a = New(&d, Config{});
  EXPECT_EQ(a->cfg.Stories, 25);
  EXPECT_EQ(a->cfg.MaxAge, base::Duration(120h));
  EXPECT_EQ(a->cfg.Stale, base::Duration(1h));
  ASSERT_TRUE(a->cfg.Loc);
  EXPECT_EQ(a->cfg.Loc->Name(), base::Local().Name());
  EXPECT_EQ(a->tab, 0);
}

TEST(Brief, EncodesOnlyWhatIsThere) {
  Saved s;
  // The zero time is written out as year 1 and an empty story list as null, while Releases and
  // Seen are left out altogether when empty.
  EXPECT_EQ(encodeBrief(s), R"({"Updated":"0001-01-01T00:00:00Z","Stories":null})");
  s.Updated = *base::ParseRFC3339("2024-05-01T10:00:00.5+02:00");
  s.Stories = {story(1)};
  releases::Release r;
  r.ID = "7";
  r.Title = "T";
  s.Releases = {r};
  // Entered b before a; the key list below expects a first, so the output does not depend on the
  // order of insertion.
  s.Seen["https://b.example/"] = *base::ParseRFC3339("2024-04-01T00:00:00Z");
  s.Seen["https://a.example/"] = *base::ParseRFC3339("2024-04-02T00:00:00Z");
  std::string text = encodeBrief(s);
  auto keys = {
      "\"Updated\"",           "\"Stories\"", "\"Releases\"", "\"Seen\"", "\"https://a.example/\"",
      "\"https://b.example/\""};
  // The opening brace is at 0, so even the first key, at 1, passes the strict comparison.
  size_t last = 0;
  for (const char* k : keys) {
    size_t at = text.find(k);
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, last) << k;
    last = at;
  }
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(R"("Updated":"2024-05-01T10:00:00.5+02:00")"), std::string::npos);

  auto back = decodeBrief(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->Updated == s.Updated);
  EXPECT_EQ(back->Stories, s.Stories);
  EXPECT_EQ(back->Releases, s.Releases);
  EXPECT_EQ(back->Seen, s.Seen);
  EXPECT_TRUE(back->hasSeen);
}

TEST(Brief, DecodeRejectsWhatIsNotABrief) {
  for (const char* text : {"", "not json", "[]", R"({"Stories":{}})", R"({"Updated":"yesterday"})",
                           R"({"Releases":5})", R"({"Seen":[1]})"}) {
    EXPECT_FALSE(decodeBrief(text)) << text;
  }
  auto nullSeen = decodeBrief(R"({"Updated":"2024-01-01T00:00:00Z","Stories":null,"Seen":null})");
  ASSERT_TRUE(nullSeen);
  // A null Seen counts as absent, unlike the filled one in the test above.
  EXPECT_FALSE(nullSeen->hasSeen);
  EXPECT_TRUE(nullSeen->Stories.empty());
}

TEST(Start, ShowsTheSavedBriefAndSaveRoundTrips) {
  std::string dir = freshDir();
  Saved s;
  // One minute inside the one-hour limit, so no refresh starts; its header would be a second
  // present.
  s.Updated = base::Now().Add(-59min);
  s.Stories = {story(1), story(2)};
  s.Seen["https://x.example/"] = base::Now();
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/brief.json", encodeBrief(s)));

  FakeDisplay d;
  Config cfg;
  cfg.DataDir = dir;
  auto a = New(&d, offline(cfg));
  a->Start(base::Background());
  EXPECT_EQ(d.presents, 1);
  EXPECT_EQ(d.lastW, 1620);
  ASSERT_EQ(a->stories.size(), 2u);
  EXPECT_EQ(a->seen.size(), 1u);

  {
    std::lock_guard lk(a->mu);
    a->stories.pop_back();
    a->save();
  }
  // The file is read straight after save returns, so save must have finished writing by then.
  auto back = decodeBrief(*base::ReadFile(dir + "/brief.json"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Stories.size(), 1u);
}

TEST(Start, StaleWhenEmptyOrOld) {
  // Either reason is enough: 61 minutes is past the limit even with stories, and an empty brief is
  // stale at 59. Both still hold after Wait, since a refresh that fails offline changes neither
  // the stories nor their time.
  struct Case {
    base::Duration age;
    int stories;
    bool want;
  } cases[] = {
      {59min, 2, false},
      {59min, 0, true},
      {61min, 2, true},
  };
  for (const auto& c : cases) {
    std::string dir = freshDir();
    Saved s;
    s.Updated = base::Now().Add(-c.age);
    for (int i = 0; i < c.stories; i++) s.Stories.push_back(story(i));
    ASSERT_TRUE(base::WriteFileAtomic(dir + "/brief.json", encodeBrief(s)));
    FakeDisplay d;
    Config cfg;
    cfg.DataDir = dir;
    auto a = New(&d, offline(cfg));
    a->Start(base::Background());
    a->Wait();
    std::lock_guard lk(a->mu);
    EXPECT_EQ(a->stale(), c.want) << c.age.count() << " " << c.stories;
  }
}

TEST(Start, BrokenBriefStartsEmpty) {
  std::string dir = freshDir();
  ASSERT_TRUE(base::WriteFile(dir + "/brief.json", "{\"Stories\": [ {\"Title\": "));
  FakeDisplay d;
  Config cfg;
  cfg.DataDir = dir;
  auto a = New(&d, offline(cfg));
  a->Start(base::Background());
  // The first frame, then the header of the refresh that an empty brief starts.
  EXPECT_EQ(d.presents, 2);
  a->Wait();
  std::lock_guard lk(a->mu);
  EXPECT_TRUE(a->stories.empty());
  EXPECT_TRUE(a->updated.IsZero());
  EXPECT_EQ(a->status, "No connection — check Wi-Fi");
}

TEST(Orient, CanvasNamesAndParsing) {
  EXPECT_EQ(Canvas(false, 0), (std::pair<int64_t, int64_t>{1620, 2160}));
  EXPECT_EQ(Canvas(false, 2), (std::pair<int64_t, int64_t>{2160, 1620}));
  EXPECT_EQ(Canvas(true, 1), (std::pair<int64_t, int64_t>{1920, 1080}));
  EXPECT_EQ(Canvas(true, 3), (std::pair<int64_t, int64_t>{1080, 1920}));
  // Numbers out of range go to the nearest end: 9 is named like 3, where wrapping round would give
  // 1.
  EXPECT_EQ(OrientName(-4), "portrait");
  EXPECT_EQ(OrientName(3), "upside-down");
  EXPECT_EQ(OrientName(9), "upside-down");
  // Case and surrounding white space do not matter, digits work as well as names, and anything
  // unknown or empty means portrait.
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {{" Landscape\n", 1}, {"1", 1},           {"landscape-flipped", 2}, {"2", 2},
               {"FLIPPED", 2},      {"upside-down", 3}, {"portrait", 0},          {"", 0},
               {"sideways", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseOrient(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace app
