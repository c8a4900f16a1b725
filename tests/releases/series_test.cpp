/*
 * Follows a series from raw text to client call. plain cleans a piece of marked-up text,
 * ParseSeries turns a JSON document into a Series or an error, and the client tests fetch such
 * documents over HTTP from a local service. The service is shared by the client tests and logs
 * each request, which lets them check what was sent and also that nothing was sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "releases/client.h"
#include "service.h"

namespace releases {
namespace {

// Tags go, character references are decoded and runs of white space, the no-break space included,
// shrink to one space. A <br> leaves a space, so "x<br>y" does not become "xy". Since &lt;i&gt;
// vanishes as a tag, tags must be looked for after a round of decoding. A bare "<" or ">" that
// forms no tag is kept.
TEST(Plain, MarkupReferencesAndSpace) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"  lots \n of\tspace\xC2\xA0here  ", "lots of space here"},
      {"x<br>y", "x y"},
      {"a <b>bold</b>\nc", "a bold c"},
      {"a &lt;i&gt;escaped&lt;/i&gt; tag", "a escaped tag"},  // markup that arrived escaped
      {"Tom &amp;amp; Jerry", "Tom & Jerry"},                 // decoded twice
      {"&amp;lt;not a tag", "<not a tag"},
      {"5 > 3 and 2 < 4", "5 > 3 and 2 < 4"},
      {"<p\nclass=\"x\">multi-line tag</p>", "multi-line tag"},
      {"<a href=\"\xFF\">broken byte inside</a>", "broken byte inside"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.in), c.want) << c.in;
}

// One document with a case for most cleaning rules; the unused key at its end must be ignored.
TEST(ParseSeries, Fields) {
  auto got = ParseSeries(R"({
    "series_id": 1, "title": "  Sousou no <i>Frieren</i> &amp; more ",
    "description": "First line.<br>Second<BR/>Third<br />Fourth</p>Fifth\r\nSixth\nSeventh<Br  ><br>\n  <p>&lt;b&gt;Last&lt;/b&gt; one</p>",
    "type": "Manga ", "year": 2020, "status": "10 Volumes <b>(Ongoing)</b>", "licensed": true,
    "image": {"url": {"original": "https://c.test/full.jpg", "thumb": "https://c.test/t.jpg"}},
    "genres": [{"genre": "Adventure"}, {"genre": ""}, null, {"genre": "Fantasy"}],
    "authors": [{"name": "Yamada Kanehito", "type": "Author"}, {"name": "Abe Tsukasa", "type": "Artist"},
                {"name": " Yamada  Kanehito ", "type": "Artist"}, {"name": "  "}],
    "publishers": [{"publisher_name": "Shogakukan", "type": "Original", "notes": "Shonen Sunday"},
                   {"publisher_name": "VIZ &amp; Co", "type": "english", "notes": " 12 volumes "},
                   {"publisher_name": "Seven Seas", "type": "ENGLISH", "notes": ""},
                   {"publisher_name": "", "type": "English", "notes": "nameless"},
                   {"publisher_name": "Tong Li", "notes": null}],
    "unused": {"deep": [1, 2, {"x": null}]}
  })");
  ASSERT_TRUE(got) << got.error().msg;
  Series want;
  want.Title = "Sousou no Frieren & more";
  // Lines break at <br> in its various spellings, at </p> and at newlines. Pieces left blank, such
  // as the one between <Br  > and <br>, are dropped.
  want.Description = {"First line.", "Second", "Third",   "Fourth",
                      "Fifth",       "Sixth",  "Seventh", "Last one"};
  want.Image = "https://c.test/full.jpg";
  // Type keeps its trailing space, unlike the title, so code comparing it must allow for that.
  want.Type = "Manga ";
  want.Year = "2020";
  want.Status = "10 Volumes (Ongoing)";
  want.Licensed = true;
  want.Genres = {"Adventure", "Fantasy"};
  // Names are compared after cleaning: " Yamada  Kanehito " equals the first author and is not
  // listed again, though its role differs. The blank name is dropped.
  want.Authors = {"Yamada Kanehito", "Abe Tsukasa"};
  // A publisher without a type lands here beside the "Original" one. Notes follow in brackets, and
  // null notes add nothing.
  want.Original = {"Shogakukan (Shonen Sunday)", "Tong Li"};
  // The type is matched without regard to case, so "english" and "ENGLISH" both count. Empty notes
  // leave no brackets, and the nameless entry is dropped despite its notes.
  want.English = {"VIZ & Co (12 volumes)", "Seven Seas"};
  EXPECT_EQ(*got, want);
}

// The year may be a number, a padded string or null and ends up as text. The thumbnail stands in
// when the full picture's address is an empty string, not just when its key is missing.
TEST(ParseSeries, SmallDifferences) {
  struct Case {
    const char* what;
    const char* doc;
    std::string year, image, type;
  } cases[] = {
      {"year as a string", R"({"title":"T","year":" 2019 "})", "2019", "", ""},
      {"year null, no type", R"({"title":"T","year":null})", "", "", ""},
      {"thumbnail when there is no full picture",
       R"({"title":"T","image":{"url":{"original":"","thumb":"https://c.test/t.jpg"}}})", "",
       "https://c.test/t.jpg", ""},
      {"image null", R"({"title":"T","image":null,"type":"Manhwa"})", "", "", "Manhwa"},
  };
  for (const auto& c : cases) {
    auto got = ParseSeries(c.doc);
    ASSERT_TRUE(got) << c.what << ": " << got.error().msg;
    EXPECT_EQ(got->Year, c.year) << c.what;
    EXPECT_EQ(got->Image, c.image) << c.what;
    EXPECT_EQ(got->Type, c.type) << c.what;
    EXPECT_FALSE(got->Licensed);
  }
}

// A series without a title is an error of its own, and " <b></b> " counts as none because nothing
// is left after cleaning. Wrong types and broken JSON give "json: " messages instead.
TEST(ParseSeries, Failures) {
  struct Case {
    const char* doc;
    const char* err;  // the whole message, or a prefix ending in ": "
  } cases[] = {
      {R"({"description":"no title"})", "no such series"},
      {R"({"title":" <b></b> "})", "no such series"},
      {"{}", "no such series"},
      {"null", "no such series"},
      {"", "json: "},
      {R"({"title":"T")", "json: "},
      {R"({"title":["T"]})", "json: "},
      {R"({"title":"T","licensed":"yes"})", "json: "},
      {R"({"title":"T","year":[2020]})", "json: "},
      {R"({"title":"T","genres":[["x"]]})", "json: "},
      {R"({"title":"T","image":{"url":"https://c.test/x.jpg"}})", "json: "},
      {R"({"title":"T","publishers":[{"publisher_name":"P","type":1}]})", "json: "},
  };
  for (const auto& c : cases) {
    auto got = ParseSeries(c.doc);
    ASSERT_FALSE(got) << c.doc;
    std::string want = c.err;
    // A trailing space marks a prefix. back() needs a non-empty string, so an err entry must not
    // be "".
    if (want.back() == ' ') {
      EXPECT_EQ(got.error().msg.rfind(want, 0), 0u) << c.doc << ": " << got.error().msg;
    } else {
      EXPECT_EQ(got.error().msg, want) << c.doc;
    }
  }
}

// One service lives for the whole suite, so its log carries over from test to test. Tests should
// look at the last entry or at the change in length, not at the total.
class SeriesClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    svc = new reltest::Service;
    svc->Set("series 42", {200, R"({"title":"Dandadan","year":2021,"image":{"url":
      {"original":"https://c.test/42.jpg","thumb":"https://c.test/42t.jpg"}}})"});
    svc->Set("series 43",
             {200, R"({"title":"","image":{"url":{"thumb":"https://c.test/43t.jpg"}}})"});
    svc->Set("series 44", {200, R"({"title":"T","image":{"url":"https://c.test/44.jpg"}})"});
    svc->Set("series 45", {200, R"({"title":"T","image":{"url":{"original":"https://c.test/45.j)"});
    // This body would parse, so a failure for 46 comes from the status alone.
    svc->Set("series 46", {500, R"({"title":"T"})"});
  }
  static void TearDownTestSuite() { delete svc; }
  static inline reltest::Service* svc;
};

TEST_F(SeriesClient, Series) {
  Client c = svc->Client();
  auto got = c.Series(base::Background(), "42");
  ASSERT_TRUE(got) << got.error().msg;
  EXPECT_EQ(got->Title, "Dandadan");
  EXPECT_EQ(got->Year, "2021");
  EXPECT_EQ(got->Image, "https://c.test/42.jpg");
  auto log = svc->Log();
  // back() on an empty log would be undefined, hence the assertion.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().method, "GET");
  EXPECT_EQ(log.back().target, "/series/42");
  EXPECT_EQ(log.back().userAgent, "TestAgent/2");
  EXPECT_EQ(log.back().accept, "application/json");
  EXPECT_EQ(log.back().contentType, "");

  struct Case {
    const char *id, *err;
  } cases[] = {{"43", "no such series"}, {"46", "HTTP 500"}, {"404", "HTTP 404"}, {"45", "json: "}};
  // No reply is set for 404, so the service falls back to its own 404 answer for series.
  for (const auto& k : cases) {
    auto bad = c.Series(base::Background(), k.id);
    ASSERT_FALSE(bad) << k.id;
    EXPECT_EQ(bad.error().msg.rfind(k.err, 0), 0u) << k.id << ": " << bad.error().msg;
  }
}

// Cover returns a plain string, so bad statuses and broken documents all show up as an empty one.
// Series 43 fails in Series but still has a cover here.
TEST_F(SeriesClient, Cover) {
  Client c = svc->Client();
  struct Case {
    const char *id, *want;
  } cases[] = {
      {"42", "https://c.test/42.jpg"},
      {"43", "https://c.test/43t.jpg"},  // no title does not matter for a cover
      {"44", ""},                        // "url" of the wrong kind
      {"45", ""},                        // cut short
      {"46", ""},
      {"404", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(c.Cover(base::Background(), k.id), k.want) << k.id;
}

// Ids are refused before a request is made, without trimming: " 12" and "12\n" fail too.
// Unchecked, "../admin" or "1?x=2" would change the path or add a query. Fullwidth digits show
// that just ASCII ones count.
TEST_F(SeriesClient, OnlyDigitsReachThePath) {
  Client c = svc->Client();
  // Earlier tests may have logged requests already, so the length is compared with this one, not
  // with zero.
  size_t before = svc->Log().size();
  for (const char* id : {"", "12a", "../admin", "1/2", "1?x=2", "1#x", " 12", "12\n", "-1", "1.5",
                         "%34%32", "\xEF\xBC\x94\xEF\xBC\x92" /* fullwidth 42 */}) {
    auto got = c.Series(base::Background(), id);
    ASSERT_FALSE(got) << id;
    EXPECT_EQ(got.error().msg, "no such series") << id;
    EXPECT_EQ(c.Cover(base::Background(), id), "") << id;
  }
  EXPECT_EQ(svc->Log().size(), before);
}

}  // namespace
}  // namespace releases
