/*
 * Tests how release lists are fetched, merged, ordered, cut to a limit and collapsed, against a
 * service that gives canned answers by name, such as "day 1" or "search Frieren", and logs the
 * requests. The helpers rec and page build the JSON answers, client pins the present to kNow so
 * that ages given in days stay fixed, and ids shortens a result to strings that are easy to
 * compare. A typical test sets the answers first, calls Fetch with watch titles and a limit, then
 * compares the ids or the log. The collapse step is tested by itself and then through Fetch.
 */
#include "releases/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "service.h"

namespace releases {
namespace {

using reltest::Reply;

// The present time of these tests: 2024-06-30 12:00 UTC.
const base::Time kNow = base::FromUnix(1719748800);

// rec is one release entry dated days before kNow's day.
nlohmann::json rec(int id, const std::string& title, int daysAgo, int seriesID = 0) {
  // The day may drop to zero or below; FromCivil carries it into an earlier month. Sixty days back
  // from June 30 is day -30 of June, which is May 1.
  base::Civil c = base::ToCivil(kNow);
  c.day -= daysAgo;
  std::string date = base::FormatRFC3339(base::FromCivil(c, 0)).substr(0, 10);
  // The chapter goes out as a JSON number, while Release holds text: the fetch test expects "1"
  // from it.
  nlohmann::json r = {{"record", {{"title", title}, {"release_date", date}, {"chapter", id}}}};
  // An id or seriesID of 0 leaves the field out of the entry instead of sending a zero.
  if (id) r["record"]["id"] = id;
  if (seriesID) r["metadata"] = {{"series", {{"series_id", seriesID}}}};
  return r;
}

std::string page(std::vector<nlohmann::json> entries) {
  return nlohmann::json{{"results", entries}, {"total_hits", entries.size()}}.dump();
}

std::vector<std::string> ids(const std::vector<Release>& rels) {
  std::vector<std::string> out;
  // A trailing w marks a watched release, so one string checks identity, order and the watched
  // flag together.
  for (const auto& r : rels) out.push_back(r.ID + (r.Watched ? "w" : ""));
  return out;
}

Client client(reltest::Service& svc) {
  Client c = svc.Client();
  c.Now = [] { return kNow; };
  return c;
}

TEST(Fetch, RequestsMergingAndOrder) {
  reltest::Service svc;
  // Id 1 also comes back on day 2 and in a search, yet must be listed once.
  svc.Set("day 1", {200, page({rec(1, "Frieren", 1, 77), rec(2, "Zeta", 1), rec(3, "Alpha", 1),
                               rec(4, "Old Unwatched", 60)})});
  svc.Set("day 2", {200, page({rec(5, "Beta", 2), rec(1, "Frieren", 1, 77)})});
  svc.Set("day 3", {200, R"({"results":[{"record":{"title":"Undated","volume":"1"}}]})"});
  // A search also finds series whose titles merely resemble the one searched for.
  svc.Set("search Frieren", {200, page({rec(1, "Frieren", 1, 77), rec(6, "Frieren", 5),
                                        rec(7, "Other", 0), rec(8, "Frieren Side Story", 0)})});
  svc.Set("search Kaiju", {200, page({rec(9, "KAIJU No. 8", 3), rec(10, "Kaiju", 20),
                                      rec(11, "Kaiju", 22), rec(12, "Kaiju", 21)})});
  // Watched, but not found under this title.
  svc.Set("search Sousou: Frieren", {200, page({rec(13, "Frieren", 0)})});

  // A search hit counts only if it matches the title that was searched for. Release 13 is called
  // "Frieren", which is on the list, but it came from the search for "Sousou: Frieren" and is left
  // out. Matching ignores case and accepts a longer title, as "KAIJU No. 8" for "Kaiju" shows.
  auto got = client(svc).Fetch(base::Background(), {"Frieren", "Kaiju", "Sousou: Frieren"}, 100);
  ASSERT_TRUE(got) << got.error().msg;
  // Watched first, newest first, equal days by title; listed once each; 22 and 21 days old
  // watched ones dropped, an old unwatched one kept; an undated one last in its group.
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"8w", "1w", "9w", "6w", "10w", "3", "2", "5", "4",
                                                 "Undated|1||"}));
  EXPECT_EQ((*got)[1].SeriesID, "77");
  EXPECT_EQ((*got)[1].Chapter, "1");

  auto log = svc.Log();
  // Three day pages and one search for each of the three watch titles.
  ASSERT_EQ(log.size(), 6u);
  std::vector<std::string> targets, bodies;
  for (const auto& a : log) {
    EXPECT_EQ(a.userAgent, "TestAgent/2");
    EXPECT_EQ(a.accept, "application/json");
    targets.push_back(a.method + " " + a.target);
    if (a.method == "POST") {
      EXPECT_EQ(a.contentType, "application/json");
      bodies.push_back(a.body);
    } else {
      EXPECT_EQ(a.contentType, "");
      EXPECT_EQ(a.body, "");
    }
  }
  // Sorted so that the check does not depend on the order in which the requests reached the
  // service.
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "GET /releases/days?page=1&include_metadata=true",
                         "GET /releases/days?page=2&include_metadata=true",
                         "GET /releases/days?page=3&include_metadata=true",
                         "POST /releases/search",
                         "POST /releases/search",
                         "POST /releases/search",
                     }));
  // The bodies are equal up to the search value, so sorting puts them in title order: Frieren at
  // 0, Kaiju at 1, Sousou: Frieren at 2.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies[0],
            R"({"include_metadata":true,"orderby":"date","page":1,"perpage":5,"search":"Frieren",)"
            R"("search_type":"series"})");
  EXPECT_EQ(bodies[2], R"({"include_metadata":true,"orderby":"date","page":1,"perpage":5,)"
                       R"("search":"Sousou: Frieren","search_type":"series"})");
}

TEST(Fetch, SearchBodyIsEncodedNotPasted) {
  reltest::Service svc;
  std::string title = "Quote \" back\\slash \n and \xFF";
  auto got = client(svc).Fetch(base::Background(), {title}, 10);
  ASSERT_TRUE(got) << got.error().msg;
  for (const auto& a : svc.Log()) {
    if (a.method != "POST") continue;
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object check then
    // reports together with the body.
    auto body = nlohmann::json::parse(a.body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << a.body;
    // The byte FF is not valid UTF-8 and arrives as the replacement character U+FFFD. By default
    // the library's dump throws on such a byte, so the encoding has to ask for replacement.
    EXPECT_EQ(body["search"], "Quote \" back\\slash \n and \xEF\xBF\xBD");
    EXPECT_EQ(body.size(), 6u);
  }
}

TEST(Fetch, OnlyTheFirst25WatchTitles) {
  reltest::Service svc;
  std::vector<std::string> watch;
  std::vector<nlohmann::json> day;
  for (int i = 1; i <= 30; i++) {
    // The leading zero keeps one title from being part of another. Without it "Title 3" would also
    // match "Title 30 story" and mark release 30 as watched.
    watch.push_back("Title " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    day.push_back(rec(i, watch.back() + " story", 1));
  }
  svc.Set("day 1", {200, page(day)});
  auto got = client(svc).Fetch(base::Background(), watch, 100);
  ASSERT_TRUE(got) << got.error().msg;
  ASSERT_EQ(got->size(), 30u);
  // Titles 26 to 30 are neither searched for nor matched, but their releases from the day page
  // still appear as unwatched.
  for (const auto& r : *got) EXPECT_EQ(r.Watched, std::stoi(r.ID) <= 25) << r.Title;
  auto log = svc.Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& a) { return a.method == "POST"; }), 25);
  for (const auto& a : log) EXPECT_EQ(a.body.find("Title 26"), std::string::npos);
}

TEST(Fetch, Limit) {
  reltest::Service svc;
  svc.Set("day 1", {200, page({rec(1, "A", 1), rec(2, "B", 2), rec(3, "C", 3)})});
  auto got = client(svc).Fetch(base::Background(), {}, 2);
  ASSERT_TRUE(got);
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"1", "2"}));
  // A limit of 0 means an empty list and success, not a list without a limit.
  got = client(svc).Fetch(base::Background(), {}, 0);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(Fetch, LongAnswersKeepWhatTheLimitCanShow) {
  // Answers are cut to the best few while they are read; what is listed is as if all were kept.
  reltest::Service svc;
  std::vector<nlohmann::json> day;
  for (int i = 0; i < 2000; i++) {
    std::string n = std::to_string(i);
    // Ages repeat every 30 entries, so ids 1000, 1030, 1060 and so on share the newest date.
    // Padding the number to four digits makes title order agree with number order among them.
    day.push_back(rec(1000 + i, "Other " + std::string(4 - n.size(), '0') + n, i % 30));
  }
  // The first copy of 1001 is a day old. If this newer copy replaced it, 1001 would tie with 1000
  // and push 1060 out of the result.
  day.push_back(rec(1001, "Other 0000", 0));  // a later copy of an id is not listed again
  day.push_back(rec(1, "Frieren", 3));
  day.push_back(rec(2, "Frieren", 25));  // watched and too old
  day.push_back(rec(3, "Frieren", 0));
  svc.Set("day 1", {200, page(day)});
  // Id 1030 is a repeat from day 1. Release 4 is as new as the last three listed, but "Zed" sorts
  // after "Other" and falls beyond the limit.
  svc.Set("day 2", {200, page({rec(1030, "Other 0030", 0), rec(4, "Zed", 0)})});
  svc.Set("search Frieren", {200, page({rec(2, "Frieren", 25), rec(5, "Frieren", 1)})});
  auto got = client(svc).Fetch(base::Background(), {"Frieren"}, 6);
  ASSERT_TRUE(got) << got.error().msg;
  // The three watched releases that are recent enough come first, by age 0, 1 and 3 days, which
  // leaves three of the six places for unwatched ones.
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"3w", "5w", "1w", "1000", "1030", "1060"}));
}

TEST(Fetch, Failures) {
  std::vector<std::string> watch;
  for (int i = 0; i < 25; i++) watch.push_back("W" + std::to_string(i));

  {
    // Every request fails; the one that fails first gives the error.
    reltest::Service svc;
    svc.Otherwise({404, "", 400}, "day 2");
    svc.Set("day 2", {503, "", 0});
    auto got = client(svc).Fetch(base::Background(), watch, 10);
    ASSERT_FALSE(got);
    // The error is that of page 2, although page 1 failed as well: the time of failure decides,
    // not the page number.
    EXPECT_EQ(got.error().msg, "HTTP 503");
    // Three day pages and 25 searches. A failure does not stop the remaining requests from being
    // sent.
    EXPECT_EQ(svc.Log().size(), 28u);
  }
  {
    // A bad document counts as a failure like any other.
    reltest::Service svc;
    svc.Otherwise({500, "", 0});
    for (int p = 1; p <= 3; p++) svc.Set("day " + std::to_string(p), {200, "{\"results\":", 0});
    auto got = client(svc).Fetch(base::Background(), {}, 10);
    ASSERT_FALSE(got);
    // rfind with position 0 tests for a prefix, which leaves the parser's own wording after "json:
    // " open.
    EXPECT_EQ(got.error().msg.rfind("json: ", 0), 0u) << got.error().msg;
  }
  {
    // One day page with no releases is a success: an empty list and no error.
    reltest::Service svc;
    svc.Otherwise({500, "", 0});
    // A single good answer among the 28 requests is enough for Fetch to succeed, even when it
    // holds nothing.
    svc.Set("day 3", {200, R"({"results":[]})", 0});
    auto got = client(svc).Fetch(base::Background(), watch, 10);
    ASSERT_TRUE(got) << got.error().msg;
    EXPECT_TRUE(got->empty());
  }
  {
    // Partial failure is silent.
    reltest::Service svc;
    svc.Otherwise({500, "", 0});
    // The good answer may just as well come from a search, with every day page failing.
    svc.Set("search W3", {200, page({rec(1, "W3", 1)})});
    auto got = client(svc).Fetch(base::Background(), watch, 10);
    ASSERT_TRUE(got) << got.error().msg;
    EXPECT_EQ(ids(*got), (std::vector<std::string>{"1w"}));
  }
  {
    // A cancelled refresh fails.
    reltest::Service svc;
    base::Context ctx = base::WithCancel(base::Background());
    // Cancelled before the call, so the outcome does not depend on timing. The error text is left
    // open.
    ctx.Cancel();
    auto got = client(svc).Fetch(ctx, watch, 10);
    ASSERT_FALSE(got);
  }
}

TEST(Fetch, DefaultBaseAndClock) {
  Client c;
  EXPECT_TRUE(c.Base.empty());
  EXPECT_EQ(DefaultBase, "https://api.mangaupdates.com/v1");
  // Without an injected clock the present is the real one: a watched release of today stays.
  reltest::Service svc;
  // The date is taken in UTC. Should midnight pass before Fetch runs, the release is one day old
  // and still well within the age limit.
  base::Civil today = base::ToCivil(base::Now().UTC());
  today.hour = today.minute = today.second = 0;
  today.nsec = 0;
  std::string date = base::FormatRFC3339(base::FromCivil(today, 0)).substr(0, 10);
  svc.Set("day 1",
          {200, R"({"results":[{"record":{"id":1,"title":"W","release_date":")" + date +
                    R"("}},{"record":{"id":2,"title":"W","release_date":"2001-01-01"}}]})"});
  // Taken straight from the service, not through client(), which would set Now to kNow.
  Client live = svc.Client();
  auto got = live.Fetch(base::Background(), {"W"}, 10);
  ASSERT_TRUE(got) << got.error().msg;
  // Both releases match the watch title, so the missing 2 shows that the age limit is applied
  // against the real clock.
  EXPECT_EQ(ids(*got), (std::vector<std::string>{"1w"}));
}

TEST(Collapse, OneRowPerChapter) {
  // Dates are given as whole days since 1970, so day 10 is 1970-01-11; the cases depend only on
  // which is later.
  auto rel = [](std::string id, std::string series, std::string vol, std::string ch,
                std::vector<std::string> groups, int64_t day, std::string title = "T") {
    Release r;
    r.ID = std::move(id);
    r.Title = std::move(title);
    r.SeriesID = std::move(series);
    r.Volume = std::move(vol);
    r.Chapter = std::move(ch);
    r.Groups = std::move(groups);
    r.Date = base::FromUnix(day * 86400);
    return r;
  };
  // Rows join when series id, volume and chapter agree and neither series id nor chapter is empty;
  // the title plays no part. The joined row keeps the place and ID of the first one, so days 10,
  // 12 and 11 become row "1" dated day 12.
  struct Case {
    const char* what;
    std::vector<Release> in, want;
  } cases[] = {
      {"same chapter from three groups: joined in order without repeats, the newest date",
       {rel("1", "9", "", "12", {"Tea & Toner"}, 10), rel("2", "9", "", "12", {"Night Owl"}, 12),
        rel("3", "9", "", "12", {"Tea & Toner", "Moth"}, 11)},
       {rel("1", "9", "", "12", {"Tea & Toner", "Night Owl", "Moth"}, 12)}},
      {"a different volume is another row",
       {rel("1", "9", "1", "12", {"A"}, 10), rel("2", "9", "2", "12", {"B"}, 10)},
       {rel("1", "9", "1", "12", {"A"}, 10), rel("2", "9", "2", "12", {"B"}, 10)}},
      {"no chapter is never collapsed",
       {rel("1", "9", "3", "", {"A"}, 10), rel("2", "9", "3", "", {"B"}, 10)},
       {rel("1", "9", "3", "", {"A"}, 10), rel("2", "9", "3", "", {"B"}, 10)}},
      {"a different series with the same title",
       {rel("1", "9", "", "12", {"A"}, 10, "Same"), rel("2", "8", "", "12", {"B"}, 10, "Same")},
       {rel("1", "9", "", "12", {"A"}, 10, "Same"), rel("2", "8", "", "12", {"B"}, 10, "Same")}},
      {"no series id is never collapsed",
       {rel("1", "", "", "12", {"A"}, 10), rel("2", "", "", "12", {"B"}, 10)},
       {rel("1", "", "", "12", {"A"}, 10), rel("2", "", "", "12", {"B"}, 10)}},
      {"rows keep their places around a collapsed one",
       {rel("1", "9", "", "12", {"A"}, 10), rel("2", "7", "", "3", {"C"}, 9),
        rel("3", "9", "", "12", {"B"}, 8)},
       {rel("1", "9", "", "12", {"A", "B"}, 10), rel("2", "7", "", "3", {"C"}, 9)}},
  };
  for (const auto& c : cases) EXPECT_EQ(collapse(c.in), c.want) << c.what;
}

// The limit counts releases before they are collapsed: six pages' worth are fetched, fewer rows
// may show.
TEST(Fetch, CollapsesAfterTheLimit) {
  reltest::Service svc;
  std::vector<nlohmann::json> day;
  for (int i = 1; i <= 4; i++) {
    nlohmann::json r = rec(i, "Same Chapter", 1, 77);
    // Replaces the chapter that rec took from the id, so that the four entries share one chapter.
    r["record"]["chapter"] = "5";
    // The nested braces make an array holding one object with a name.
    r["record"]["groups"] = {{{"name", "G" + std::to_string(i)}}};
    day.push_back(r);
  }
  day.push_back(rec(9, "Other", 2, 78));
  svc.Set("day 1", Reply{200, page(day)});
  auto got = client(svc).Fetch(base::Background(), {}, 3);
  ASSERT_TRUE(got) << got.error().msg;
  // The limit keeps releases 1 to 3, which then collapse into one row. Collapsing first would have
  // given two rows, with G4 in the first and "Other" as the second.
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].Groups, (std::vector<std::string>{"G1", "G2", "G3"}));
}

}  // namespace
}  // namespace releases
