// The local world, driven by the app's own clients: what it serves must be what the app reads.
#include "world/world.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>

#include "article/article.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "feeds/discover.h"
#include "feeds/sources.h"
#include "img/codec.h"
#include "net/net.h"
#include "rank/top.h"

namespace {

using namespace std::chrono_literals;

// Despite its name it does not abort: a failed start is recorded with EXPECT, since gtest's fatal
// ASSERT macros cannot be used in a function that returns a value, and null comes back. Each
// caller therefore has to check for null before it uses the world.
std::unique_ptr<world::Running> startOrDie(const world::World& w) {
  auto r = world::Start(w);
  EXPECT_TRUE(r) << r.error().msg;
  return r ? std::move(*r) : nullptr;
}

// Makes a new client for each call and caps the body at 8 MiB. An HTTP error status comes back as
// a failed result with a text such as "HTTP 404", so the tests below check error().msg rather than
// a status field.
base::Result<net::Response> get(const std::string& url, std::chrono::milliseconds timeout = 10s) {
  return net::Get(base::Background(), net::NewClient(timeout), url, 8 << 20);
}

base::Result<net::Response> post(const std::string& url, const std::string& body) {
  net::Request req;
  req.Method = "POST";
  req.URL = url;
  req.Header = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  req.Body = body;
  return net::Do(base::Background(), net::NewClient(10s), req, 4 << 20);
}

// Parses without exceptions, so malformed JSON comes back as a value that is not an object instead
// of throwing. A failed fetch is recorded here and yields an empty value, and the test goes on;
// check is_object() before reading fields that must exist.
base::Json getJSON(const std::string& url) {
  auto res = get(url);
  EXPECT_TRUE(res) << url << ": " << res.error().msg;
  return res ? base::Json::parse(res->Body, nullptr, false) : base::Json();
}

// One world is started for the whole suite and shared by its tests through static members. The
// tests must leave its files and settings as they found them, or results would depend on the order
// in which they run.
class WorldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/pv-world-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    opt.Data = dir;
    opt.ArticleKB = 8;
    run = startOrDie(opt);
  }
  static void TearDownTestSuite() {
    // The world is let go before its data folder is deleted, so the folder does not vanish under a
    // running server.
    run.reset();
    std::filesystem::remove_all(dir);
  }
  // A failed start leaves run null. Failing fatally here makes gtest skip the test body, which
  // would otherwise dereference it.
  void SetUp() override { ASSERT_NE(run, nullptr); }

  // fetchAll reads the sources the world wrote and fetches them as a refresh does.
  static feeds::Fetched fetchAll() {
    // Clearing the cache first makes every page go through feed discovery again, so entries a test
    // reads afterwards come from this fetch and not from an earlier test.
    feeds::discoveryCache().Clear();
    auto sources = feeds::LoadSources(dir + "/sources.txt");
    return feeds::FetchAll(base::Background(), net::NewClient(10s), sources);
  }

  static inline std::string dir;
  static inline world::World opt;
  static inline std::unique_ptr<world::Running> run;
};

TEST_F(WorldTest, EveryLiveSiteYieldsItsItemsAndOnlyTheDeadOneFails) {
  auto sources = feeds::LoadSources(dir + "/sources.txt");
  ASSERT_EQ(sources.size(), run->Sources.size());
  // The dead source is written last. The loop below relies on this when it stops one short of the
  // end, and so do the failure checks that use sources.back().
  ASSERT_EQ(sources.back().URL, run->Dead);

  auto got = fetchAll();
  std::map<std::string, int> count;
  for (const auto& it : got.Items) count[it.Source]++;
  for (size_t i = 0; i + 1 < sources.size(); i++)
    EXPECT_EQ(count[sources[i].Name], opt.Items) << sources[i].Name;
  ASSERT_EQ(got.Failures.size(), 1u);
  EXPECT_TRUE(got.Failures.count(sources.back().Name));

  // The page with an announced feed was read through that feed; the other page has none, so
  // its headlines were read.
  int pages = 0;
  for (const auto& s : sources) {
    // A trailing slash marks the sources that are web pages rather than feeds.
    if (s.URL.back() != '/') continue;
    pages++;
    // The cache tells two cases apart: no entry means the page was never examined, while an empty
    // string means it was examined and no feed was found.
    auto found = feeds::discoveryCache().Get(s.URL);
    ASSERT_TRUE(found.has_value()) << s.Name;
    if (s.Name == "Gutter Gazette")
      EXPECT_EQ(*found, "") << s.Name;
    else
      EXPECT_NE(found->find("/sites/"), std::string::npos) << s.Name << " found " << *found;
  }
  EXPECT_EQ(pages, 2);

  auto watch = base::ReadFile(dir + "/series.txt");
  ASSERT_TRUE(watch);
  std::vector<std::string> lines;
  for (auto l : base::SettingLines(*watch)) lines.emplace_back(l);
  EXPECT_EQ(lines, run->Watch);
}

TEST_F(WorldTest, OnlyTheSharedStoriesCluster) {
  auto got = fetchAll();
  std::vector<std::string> order;
  for (const auto& s : run->Sources) order.push_back(s.Name);
  // The limit of 1000 and the window of 120 hours are meant to be wide enough that no story is cut
  // off before it is counted.
  auto stories = rank::Top(got.Items, order, base::Now(), std::chrono::hours(120), 1000);
  int shared = 0;
  size_t most = 0;
  for (const auto& s : stories) {
    if (s.Refs.size() > 1) shared++;
    most = std::max(most, s.Refs.size());
  }
  // Equality guards both directions: a shared story that fails to merge lowers the count, and
  // unrelated items that merge by mistake raise it.
  EXPECT_EQ(shared, run->Shared);
  EXPECT_GE(most, 3u);
}

// Follows one article the way a reader would reach it: the first source's feed is parsed, its
// first item's link is fetched, and the extracted blocks are sorted into pictures, headings and
// paragraphs.
TEST_F(WorldTest, ArticleKeepsBodyAndPicturesAndDropsTheFurniture) {
  auto feed = feeds::get(base::Background(), net::NewClient(10s), run->Sources[0].URL);
  ASSERT_TRUE(feed);
  auto items = feeds::Parse(feed->Data, "x");
  ASSERT_TRUE(items);
  const feeds::Item& item = items->at(0);

  auto blocks = article::Fetch(base::Background(), net::NewClient(10s), item.Link, net::UserAgent);
  ASSERT_TRUE(blocks) << blocks.error().msg;
  int pictures = 0, headings = 0, paragraphs = 0;
  for (const auto& b : *blocks) {
    if (!b.Image.empty()) {
      pictures++;
      // rfind with position 0 can match only at the very start, so this is a prefix test: picture
      // links must be absolute and point back at this world.
      EXPECT_EQ(b.Image.rfind(run->Base + "/img/", 0), 0u) << b.Image;
    } else if (b.Heading) {
      headings++;
    } else {
      paragraphs++;
    }
    // Phrases from the page's surroundings. They are looked for in the text of each block, so one
    // leaking into a heading or a picture's text fails as well.
    for (const char* chrome :
         {"Most read", "All rights reserved", "newsletter", "Advertisement",
          "Comments are moderated", "Interviews with", "Share this", "independent coverage"}) {
      EXPECT_EQ(b.Text.find(chrome), std::string::npos) << chrome << " in: " << b.Text;
    }
  }
  EXPECT_EQ(pictures, opt.Pictures);
  EXPECT_GE(headings, 1);
  EXPECT_GE(paragraphs, 4);
  ASSERT_FALSE(blocks->empty());
  // The article must open with the feed's summary, and the next check demands that it does not end
  // on a picture.
  EXPECT_EQ(blocks->front().Text.rfind(item.Summary, 0), 0u) << blocks->front().Text;
  EXPECT_TRUE(blocks->back().Image.empty());
}

// The size and format wanted are spelled out in the file name, as in test-one-640x360.jpg. Each
// picture is fetched twice because the same address must give identical bytes.
TEST_F(WorldTest, PicturesAreDrawnToOrder) {
  struct Case {
    const char* path;
    img::Format format;
    int w, h;
  };
  for (const Case& c : {Case{"/img/test-one-640x360.jpg", img::Format::JPEG, 640, 360},
                        Case{"/img/test-one-200x120.png", img::Format::PNG, 200, 120},
                        Case{"/img/cover-2-600x900.jpg", img::Format::JPEG, 600, 900}}) {
    auto a = get(run->Base + c.path), b = get(run->Base + c.path);
    ASSERT_TRUE(a && b) << c.path;
    EXPECT_EQ(a->Body, b->Body) << c.path;
    auto hdr = img::Sniff(a->Body);
    ASSERT_TRUE(hdr) << c.path;
    EXPECT_EQ(hdr->format, c.format) << c.path;
    EXPECT_EQ(hdr->w, c.w) << c.path;
    EXPECT_EQ(hdr->h, c.h) << c.path;
    // Sniff only has to recognise the format and size; decoding shows that the rest of the data is
    // a complete picture too.
    EXPECT_TRUE(img::Decode(a->Body)) << c.path;
  }
  // Each name differs from a servable one in some respect: sides of 10, a width of 2401, 2400 ×
  // 2400 pixels in total, a capital letter, or the gif ending. All must give 404 rather than a
  // picture of another size.
  for (const char* bad : {"/img/x-10x10.jpg", "/img/x-2401x100.jpg", "/img/x-2400x2400.jpg",
                          "/img/X-100x100.jpg", "/img/x-100x100.gif"}) {
    auto r = get(run->Base + bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().msg, "HTTP 404") << bad;
  }
}

TEST_F(WorldTest, ReleaseDayPagesCarryTheFieldsTheAppReads) {
  // These are gathered over all three pages and checked after the loop, so a single page need not
  // contain every variant.
  std::set<std::string> chapterKinds;
  bool missingVolume = false, withoutSeries = false;
  std::string seriesID;
  for (int page = 1; page <= 3; page++) {
    auto doc = getJSON(run->Releases + "/releases/days?page=" + std::to_string(page) +
                       "&include_metadata=true");
    ASSERT_TRUE(doc.is_object()) << page;
    ASSERT_TRUE(doc["results"].is_array()) << page;
    EXPECT_FALSE(doc["results"].empty()) << page;
    for (const auto& r : doc["results"]) {
      const auto& rec = r["record"];
      EXPECT_TRUE(rec["id"].is_number());
      EXPECT_TRUE(rec["title"].is_string() && !rec["title"].get<std::string>().empty());
      ASSERT_TRUE(rec["release_date"].is_string());
      // Ten characters is the length of a plain YYYY-MM-DD date; the search test appends a time of
      // day to such a date before parsing it.
      EXPECT_EQ(rec["release_date"].get<std::string>().size(), 10u);
      chapterKinds.insert(rec["chapter"].type_name());
      // A missing volume is a key that is absent, not one holding null, hence contains().
      missingVolume |= !rec.contains("volume");
      for (const auto& g : rec["groups"]) EXPECT_TRUE(g["name"].is_string());
      const auto& series = r["metadata"].value("series", base::Json());
      if (series.is_null()) {
        withoutSeries = true;
      } else {
        EXPECT_TRUE(series["series_id"].is_number());
        // dump() turns the numeric id into bare digits, which can be put straight into the
        // /series/ path below.
        if (seriesID.empty()) seriesID = series["series_id"].dump();
      }
    }
  }
  EXPECT_EQ(chapterKinds, (std::set<std::string>{"number", "string", "null"}));
  EXPECT_TRUE(missingVolume);
  EXPECT_TRUE(withoutSeries);
  // A page past the end is a successful answer with an empty list, not an error; getJSON would
  // record a failure otherwise.
  auto beyond = getJSON(run->Releases + "/releases/days?page=4&include_metadata=true");
  EXPECT_TRUE(beyond["results"].empty());

  auto s = getJSON(run->Releases + "/series/" + seriesID);
  ASSERT_TRUE(s.is_object());
  EXPECT_TRUE(s["title"].is_string());
  // The description must contain HTML line breaks, so that the app's handling of markup has
  // something to work on.
  EXPECT_NE(s["description"].get<std::string>().find("<br"), std::string::npos);
  EXPECT_TRUE(s["year"].is_number());
  EXPECT_TRUE(s["licensed"].is_boolean());
  EXPECT_EQ(s["image"]["url"]["original"].get<std::string>().rfind(run->Base + "/img/", 0), 0u);
  EXPECT_EQ(s["image"]["url"]["thumb"].get<std::string>().rfind(run->Base + "/img/", 0), 0u);
  std::set<std::string> authors;
  for (const auto& a : s["authors"]) authors.insert(a["name"].get<std::string>());
  EXPECT_LT(authors.size(), s["authors"].size()) << "one author is listed twice";
  EXPECT_FALSE(get(run->Releases + "/series/1"));
}

TEST_F(WorldTest, ReleaseSearchFindsTheWatchedSeries) {
  base::Time now = base::Now();
  for (const auto& title : run->Watch) {
    auto res = post(run->Releases + "/releases/search",
                    base::Json{{"search", title}, {"perpage", 2}, {"page", 1}}.dump());
    ASSERT_TRUE(res) << title;
    auto doc = base::Json::parse(res->Body);
    ASSERT_FALSE(doc["results"].empty()) << title;
    EXPECT_LE(doc["results"].size(), 2u) << title;
    for (const auto& r : doc["results"]) {
      std::string got = r["record"]["title"];
      // The comparison ignores case and accepts a longer title, as long as it starts with the
      // watched one.
      EXPECT_EQ(base::ToLower(got).rfind(base::ToLower(title), 0), 0u) << got;
    }
    if (title == "Iron Lantern") {
      // Its only release is older than the app keeps for followed series.
      std::string date = doc["results"][0]["record"]["release_date"];
      auto when = base::ParseRFC3339(date + "T00:00:00Z");
      ASSERT_TRUE(when);
      // Whole hours are divided by 24 and rounded down. A date 25 days back, seen at 15:00 UTC, is
      // 615 hours old, and 615 / 24 gives 25, so the time of day does not matter.
      auto days = std::chrono::duration_cast<std::chrono::hours>(now.Sub(*when)).count() / 24;
      EXPECT_EQ(days, 25);
    }
  }
  auto bad = post(run->Releases + "/releases/search", "{not json");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg, "HTTP 400");
}

// Time-outs are recognised by error kind and the other faults by their text. The stalling routes
// get only 300 ms to keep the test quick, while the rest get 5 s so that a slow machine is not
// mistaken for a time-out.
TEST_F(WorldTest, FaultRoutesFailAsNamed) {
  struct Case {
    std::string url;
    std::chrono::milliseconds timeout;
    std::string want;  // the error's text, or "" for a time-out
  };
  for (const Case& c : std::vector<Case>{
           {run->Base + "/fault/500", 5s, "HTTP 500"},
           {run->Base + "/fault/loop", 5s, "stopped after 10 redirects"},
           {run->Base + "/fault/stall", 300ms, ""},
           {run->Base + "/fault/trickle", 300ms, ""},
       }) {
    auto r = feeds::get(base::Background(), net::NewClient(c.timeout), c.url);
    ASSERT_FALSE(r) << c.url;
    if (c.want.empty())
      EXPECT_TRUE(r.error().Is(base::ErrorKind::DeadlineExceeded))
          << c.url << ": " << r.error().msg;
    else
      EXPECT_NE(r.error().msg.find(c.want), std::string::npos) << c.url << ": " << r.error().msg;
  }
  for (const std::string& dead : {run->Dead, run->Base + "/fault/dead"}) {
    auto r = feeds::get(base::Background(), net::NewClient(5s), dead);
    ASSERT_FALSE(r) << dead;
    EXPECT_FALSE(r.error().Is(base::ErrorKind::DeadlineExceeded)) << dead << " should be refused";
  }

  auto huge = feeds::get(base::Background(), net::NewClient(10s), run->Base + "/fault/huge");
  ASSERT_TRUE(huge) << huge.error().msg;
  // An oversized body is no error: it is cut at exactly feeds::maxBody and the fetch succeeds.
  EXPECT_EQ(huge->Data.size(), feeds::maxBody);

  // A trickle that is quick enough arrives whole.
  auto slow = feeds::get(base::Background(), net::NewClient(5s),
                         run->Base + "/fault/trickle?ms=1&bytes=100");
  ASSERT_TRUE(slow) << slow.error().msg;
  auto items = feeds::Parse(slow->Data, "Slow");
  ASSERT_TRUE(items) << items.error().msg;
  EXPECT_EQ(items->size(), 3u);
}

TEST(World, FailingPartsAnswer500) {
  world::World w;
  w.Fail = {"releases", "site:Inkwell Daily"};
  auto run = startOrDie(w);
  ASSERT_NE(run, nullptr);
  auto days = get(run->Releases + "/releases/days?page=1");
  ASSERT_FALSE(days);
  EXPECT_EQ(days.error().msg, "HTTP 500");
  std::map<std::string, bool> fails;
  // The dead source fails whatever the settings are, so it is left out; every other source ends up
  // in the map with whether its fetch failed.
  for (const auto& s : run->Sources)
    if (s.URL != run->Dead) fails[s.Name] = !get(s.URL);
  EXPECT_TRUE(fails["Inkwell Daily"]);
  // With the one intended failure removed, everything left must have answered, which shows that
  // the fault stays confined to the named site.
  fails.erase("Inkwell Daily");
  for (const auto& [name, failed] : fails) EXPECT_FALSE(failed) << name;
}

// The app and the run command find the services by these lines.
TEST(World, PrintsTheAddressOfEveryService) {
  world::World w;
  w.Fail = {"xkcd", "archive"};
  auto run = startOrDie(w);
  ASSERT_NE(run, nullptr);
  // The whole list is compared, so order counts too. Services set to fail are still listed, since
  // they keep an address and answer there with 500.
  std::vector<std::string> want = {"world " + run->Base + "/",
                                   "PANELVANE_RELEASES_URL=" + run->Base + "/mu/v1",
                                   "PANELVANE_XKCD_URL=" + run->Base + "/xkcd",
                                   "PANELVANE_ARCHIVE_URL=" + run->Base + "/archive"};
  EXPECT_EQ(world::Addresses(*run), want);
  for (const auto& url : {run->XKCD + "/info.0.json", run->Archive + "/metadata/x"}) {
    auto r = get(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().msg, "HTTP 500");
  }
  EXPECT_TRUE(get(run->Releases + "/releases/days?page=1"));
}

TEST(World, CheckRejectsWhatCannotBeServed) {
  // Applies one change to default settings and runs only the check, so no server is started and a
  // refusal can be put down to that change.
  auto with = [](auto change) {
    world::World w;
    change(w);
    return world::Check(w);
  };
  EXPECT_TRUE(with([](world::World&) {}));
  EXPECT_FALSE(with([](world::World& w) { w.Fail = {"bogus"}; }));
  EXPECT_FALSE(with([](world::World& w) { w.Fail = {"site:nowhere"}; }));
  // A site can be named in this lower-case, hyphenated form as well as by its display name, which
  // the test of failing parts uses.
  EXPECT_TRUE(with([](world::World& w) { w.Fail = {"site:gutter-gazette", "pictures"}; }));
  EXPECT_FALSE(with([](world::World& w) { w.Items = 0; }));
  EXPECT_FALSE(with([](world::World& w) { w.Pictures = 7; }));
  // Port numbers end at 65535.
  EXPECT_FALSE(with([](world::World& w) { w.Port = 70000; }));
  EXPECT_FALSE(with([](world::World& w) { w.Strips = 0; }));
}

// The setting the app's refresh benchmark uses.
TEST(World, BenchmarkSettingGivesEightFullSources) {
  world::World w;
  w.Sites = 8;
  w.Items = 40;
  w.ArticleKB = 100;
  w.Pictures = 2;
  // Without a dead source the list of failures can be expected to be empty.
  w.NoDead = true;
  auto run = startOrDie(w);
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(run->Sources.size(), 8u);
  std::vector<feeds::Source> sources;
  // The sources are built in memory from the running world, as this test sets no data folder to
  // read a sources file from.
  for (const auto& s : run->Sources) sources.push_back({s.Name, s.URL, {}});
  feeds::discoveryCache().Clear();
  auto got = feeds::FetchAll(base::Background(), net::NewClient(10s), sources);
  EXPECT_TRUE(got.Failures.empty());
  std::map<std::string, int> count;
  for (const auto& it : got.Items) count[it.Source]++;
  for (const auto& s : sources) EXPECT_EQ(count[s.Name], 40) << s.Name;
  std::vector<std::string> order;
  for (const auto& s : sources) order.push_back(s.Name);
  int shared = 0;
  for (const auto& s : rank::Top(got.Items, order, base::Now(), std::chrono::hours(120), 1000))
    shared += s.Refs.size() > 1 ? 1 : 0;
  EXPECT_EQ(shared, run->Shared);

  auto page = get(got.Items.at(0).Link);
  ASSERT_TRUE(page);
  // The bounds are 92160 and 117760 bytes, a band around the 100 KB asked for that leaves room for
  // the markup and for uneven text lengths.
  EXPECT_GT(page->Body.size(), 90u << 10);
  EXPECT_LT(page->Body.size(), 115u << 10);
  // Extracts from the page already fetched, so the picture count belongs to the same bytes whose
  // size was just checked.
  auto blocks = article::Extract(page->Body, got.Items[0].Link);
  ASSERT_TRUE(blocks);
  int pictures = 0;
  for (const auto& b : *blocks) pictures += b.Image.empty() ? 0 : 1;
  EXPECT_EQ(pictures, 2);
}

}  // namespace
