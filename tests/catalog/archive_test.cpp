/*
 * Checks how a shelf backed by a search service lists items and turns one into something to
 * download. The tests run against a local Site that answers fixed paths and logs the requests, so
 * both the query sent and the reading of the reply are covered. List yields items with titles,
 * credits and page counts; Resolve then takes such an item and fills in its Pages, Files or Probe,
 * or fails with a message meant for the reader. The first two tests cover the text, name and
 * address helpers that those steps depend on.
 */
#include "catalog/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "catalog/site.h"
#include "heap/peak.h"

namespace catalog {
namespace {

using cattest::Reply;
using cattest::Site;

class ArchiveTest : public ::testing::Test {
 protected:
  // PageSize is shared by the whole program and one test below changes it, so it is set again
  // before every test. The counts expected below are worked out for 8 items a page.
  void SetUp() override { PageSize = 8; }
  // Points the archive at the local site instead of the real service. Query stays empty, so
  // searches are built from the two collections.
  Archive shelf(const Site& s) {
    Archive a;
    a.Label = "CLASSICS";
    a.Base = s.Base();
    a.Collections = {"a", "b"};
    a.Credit = "Public domain";
    a.LTR = true;
    return a;
  }
};

TEST(Text, DisplayTextOfJsonValues) {
  struct Case {
    std::string json, want;
  } cases[] = {
      {"null", ""},
      {R"("")", ""},
      {R"("  Little Nemo ")", "Little Nemo"},
      {R"(["Ann", "", null, " Bob ", ["Cy", []]])", "Ann, Bob, Cy"},
      {"1938", "1938"},
      {"1.50", "1.50"},
      {"-0", "-0"},
      {"true", "true"},
      {R"({"a": [1, "x"]})", R"({"a":[1,"x"]})"},
  };
  for (const auto& c : cases) {
    // Numbers must keep the spelling they have in the JSON, so "1.50" does not become 1.5 and "-0"
    // keeps its sign. That is why the value is read raw and not as a parsed number.
    auto v = base::ReadRawJson(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(text(*v), c.want) << c.json;
  }
}

TEST(Names, PicturesEscapingAndIdentifiers) {
  for (const char* yes : {"p1.jpg", "P1.JPEG", "a/b.png", "x.webp"}) EXPECT_TRUE(isPic(yes)) << yes;
  for (const char* no : {"cover_thumb.jpg", "THUMB.png", "x.gif", "x.jpg.zip", "jpg"}) {
    EXPECT_FALSE(isPic(no)) << no;
  }
  struct Case {
    std::string in, want;
  } cases[] = {
      {"vol 1.cbz", "vol%201.cbz"},
      {"sub dir/vol#2?.zip", "sub%20dir/vol%232%3F.zip"},
      {"a+b=c&d@e:f$.cbz", "a+b=c&d@e:f$.cbz"},
      {"100%;,.cbz", "100%25%3B%2C.cbz"},
      {"日.cbz", "%E6%97%A5.cbz"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape(c.in), c.want) << c.in;
  // An identifier becomes part of an address, so separators, blanks, "%" and "?" are refused, and
  // so are the names "." and "..". Dots within a longer name, as in "x..y", do no harm.
  for (const char* ok : {"little-nemo_1905.v2", "A", "x..y"}) EXPECT_TRUE(validID(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../etc", "a/b", "a b", "a?b", "a%2Fb", "ü"}) {
    EXPECT_FALSE(validID(bad)) << bad;
  }
}

TEST_F(ArchiveTest, ListAsksTheSearchService) {
  Site site;
  site.Set("/advancedsearch.php",
           Reply{200, R"({"response":{"numFound":17,"docs":[{"identifier":"x"}]}})"});
  Archive a = shelf(site);
  // Pages count from 0 here and from 1 at the service, so asking for 2 must send page=3. The 17
  // matches at 8 a page make 3 pages.
  auto l = a.List(base::Background(), site.Client(), 2);
  ASSERT_TRUE(l) << l.error().msg;
  EXPECT_EQ(l->Pages, 3);
  ASSERT_EQ(site.Log().size(), 1u);
  EXPECT_EQ(site.Log()[0],
            "/advancedsearch.php?fl%5B%5D=identifier&fl%5B%5D=title&fl%5B%5D=creator"
            "&fl%5B%5D=year&fl%5B%5D=imagecount&output=json&page=3"
            "&q=%28collection%3A%28a+OR+b%29%29+AND+mediatype%3Atexts&rows=8"
            "&sort%5B%5D=downloads+desc");

  // A Query of its own replaces the collection clause, but the restriction to texts is still added
  // after it.
  a.Query = R"(title:("black jack" OR "ブ"))";
  PageSize = 12;
  ASSERT_TRUE(a.List(base::Background(), site.Client(), 0));
  // The log goes on growing through the test, so the second search is entry 1. Its rows value
  // follows the new PageSize.
  EXPECT_EQ(site.Log()[1],
            "/advancedsearch.php?fl%5B%5D=identifier&fl%5B%5D=title&fl%5B%5D=creator"
            "&fl%5B%5D=year&fl%5B%5D=imagecount&output=json&page=1"
            "&q=%28title%3A%28%22black+jack%22+OR+%22%E3%83%96%22%29%29+AND+mediatype%3Atexts"
            "&rows=12&sort%5B%5D=downloads+desc");
}

TEST_F(ArchiveTest, ListReadsDocs) {
  Site site;
  site.Set("/advancedsearch.php", Reply{200, R"({"responseHeader":{"status":0},
    "response":{"numFound":10000,"start":0,"docs":[
      {"identifier":"two-titles","title":["Part A","Part B"],"creator":["Ann",""," Bob "],
       "year":"1938","imagecount":"120"},
      {"identifier":"untitled_1"},
      {"identifier":"yearonly","title":"Year Only","year":1938,"imagecount":42},
      {"identifier":"../etc","title":"escapes"},
      {"identifier":"has space","title":"breaks the address"},
      {"identifier":"..","title":"a folder"},
      {"identifier":7,"title":"not a string"},
      {"title":"no identifier"},
      {"identifier":"odd","title":{"a":1},"creator":null,"year":1.50,"imagecount":"many"}
    ]}})"});
  Archive a = shelf(site);
  auto l = a.List(base::Background(), site.Client(), 0);
  ASSERT_TRUE(l) << l.error().msg;
  // At 8 a page the 10000 matches would fill 1250 pages; the listing is expected to stop at 60.
  EXPECT_EQ(l->Pages, 60);
  // Of the nine docs, five have an identifier that is missing, not a string or not valid, and are
  // dropped without failing the listing. The other four keep their order.
  ASSERT_EQ(l->Items.size(), 4u);
  const Item& first = l->Items[0];
  EXPECT_EQ(first.ID, "two-titles");
  EXPECT_EQ(first.Title, "Part A, Part B");
  EXPECT_EQ(first.Sub, "Ann, Bob · 1938");
  EXPECT_EQ(first.Count, 120);
  EXPECT_EQ(first.Credit, "Public domain");
  EXPECT_TRUE(first.LTR);
  EXPECT_EQ(first.Source, site.Base() + "/details/two-titles");
  EXPECT_EQ(first.Thumb, site.Base() + "/services/img/two-titles");
  // Without a title the identifier stands in for it, and without creator and year the second line
  // stays empty.
  EXPECT_EQ(l->Items[1].Title, "untitled_1");
  EXPECT_EQ(l->Items[1].Sub, "");
  EXPECT_EQ(l->Items[2].Sub, "1938");
  EXPECT_EQ(l->Items[2].Count, 42);
  // Values of an unexpected kind do not lose the item: an object is shown as compact JSON, a null
  // creator adds nothing, the year keeps its final zero, and an image count that is no number
  // becomes 0.
  EXPECT_EQ(l->Items[3].Title, R"({"a":1})");
  EXPECT_EQ(l->Items[3].Sub, "1.50");
  EXPECT_EQ(l->Items[3].Count, 0);
}

TEST_F(ArchiveTest, ListCutsLongTitles) {
  // A word of 64 KiB would cost every redraw of its row, and its download's book.json, dearly.
  const std::string word(64 << 10, 'w');
  Site site;
  site.Set("/advancedsearch.php",
           Reply{200, R"({"response":{"numFound":2,"docs":[{"identifier":"long","title":")" + word +
                          R"("},{"identifier":"parts","title":[")" + word + R"(",")" + word +
                          R"("]}]}})"});
  auto l = shelf(site).List(base::Background(), site.Client(), 0);
  ASSERT_TRUE(l) << l.error().msg;
  ASSERT_EQ(l->Items.size(), 2u);
  // The second item's two titles are joined before the cut, so both items end up with the same
  // text: kTitleChars characters and an ellipsis.
  for (const Item& it : l->Items) {
    EXPECT_EQ(it.Title, std::string(base::kTitleChars, 'w') + "\u2026") << it.ID;
  }
}

TEST_F(ArchiveTest, ListPageCountsAndFailures) {
  // For a reply that should work, err is empty and pages is compared. Otherwise err is only the
  // start of the message, because the JSON reader adds its own wording after "search: json: ". A
  // count of matches that is zero, negative or too big for 64 bits still gives one page as long as
  // a usable doc came with it. At 8 a page, 8 matches make one page and 9 make two.
  struct Case {
    Reply reply;
    int64_t pages;
    std::string err;
  } cases[] = {
      {Reply{200, R"({"response":{"numFound":0,"docs":[{"identifier":"x"}]}})"}, 1, ""},
      {Reply{200, R"({"response":{"numFound":8,"docs":[{"identifier":"x"}]}})"}, 1, ""},
      {Reply{200, R"({"response":{"numFound":9,"docs":[{"identifier":"x"}]}})"}, 2, ""},
      {Reply{200, R"({"response":{"numFound":-5,"docs":[{"identifier":"x"}]}})"}, 1, ""},
      {Reply{200, R"({"response":{"numFound":99999999999999999999,"docs":[{"identifier":"x"}]}})"},
       1, ""},
      {Reply{200, R"({"response":{"numFound":3,"docs":[{"identifier":"../x"}]}})"}, 0,
       "nothing listed"},
      {Reply{200, R"({"response":{"numFound":3,"docs":{}}})"}, 0, "nothing listed"},
      {Reply{200, R"({})"}, 0, "nothing listed"},
      {Reply{200, R"({"response":)"}, 0, "search: json: "},
      {Reply{200, R"("text")"}, 0, "search: json: not an object"},
      {Reply{502, ""}, 0, "HTTP 502"},
  };
  for (const auto& c : cases) {
    Site site;
    site.Set("/advancedsearch.php", c.reply);
    auto l = shelf(site).List(base::Background(), site.Client(), 0);
    if (c.err.empty()) {
      ASSERT_TRUE(l) << c.reply.body << ": " << l.error().msg;
      EXPECT_EQ(l->Pages, c.pages) << c.reply.body;
    } else {
      ASSERT_FALSE(l) << c.reply.body;
      EXPECT_EQ(l.error().msg.substr(0, c.err.size()), c.err) << l.error().msg;
    }
  }
}

TEST_F(ArchiveTest, APageNeverExceedsItsPageSize) {
  // Puts the unusable docs first and numbers the good ones after them, so docs(20, 50) has
  // "item20" as its first usable doc.
  auto docs = [](int bad, int good) {
    std::string s = R"({"response":{"numFound":)" + std::to_string(bad + good) + R"(,"docs":[)";
    for (int i = 0; i < bad + good; i++) {
      if (i) s += ',';
      s += i < bad ? R"({"identifier":"../x"})"
                   : R"({"identifier":"item)" + std::to_string(i) + R"(","title":"T"})";
    }
    return s + "]}}";
  };
  struct Case {
    std::string body;
    size_t items;
    std::string first;
  } cases[] = {
      {docs(0, 50), 8, "item0"},
      {docs(0, 3000), 8, "item0"},
      {docs(20, 50), 8, "item20"},  // unusable docs take no place
      {docs(0, 5), 5, "item0"},
  };
  for (const auto& c : cases) {
    Site site;
    site.Set("/advancedsearch.php", Reply{200, c.body});
    auto l = shelf(site).List(base::Background(), site.Client(), 0);
    ASSERT_TRUE(l) << l.error().msg;
    // Prints the size of the body, which tells the cases apart without writing thousands of docs
    // into the log.
    ASSERT_EQ(l->Items.size(), c.items) << c.body.size();
    EXPECT_EQ(l->Items[0].ID, c.first);
  }
}

TEST_F(ArchiveTest, LongMetadataIsReadCheaply) {
  // As a tree of every value, metadata of "[0,0,...]" took about 90 times its size.
  std::string zeros = R"({"files":[0)";
  while (zeros.size() < (1 << 20)) zeros += ",0";
  zeros += "]}";
  // Formats are only named in a message: a few dozen of them are enough.
  std::string formats = R"({"files":[)";
  for (int i = 0; i < 20000; i++) {
    formats += (i ? "," : "") + std::string(R"({"name":"f","format":"F)") + std::to_string(i);
    formats += R"("})";
  }
  formats += "]}";
  Site site;
  Archive a = shelf(site);
  // Both documents must be read without holding a value for each entry. For the 1 MiB of zeros the
  // bound below is about 6 MiB, where 90 times the size would be about 90 MiB.
  for (const std::string* meta : {&zeros, &formats}) {
    site.Set("/metadata/comic1", Reply{200, *meta});
    Item it;
    it.ID = "comic1";
    heaptest::Peak peak;
    auto st = a.Resolve(base::Background(), site.Client(), it);
    // The fixture's copy of the body and the client's count as well.
    EXPECT_LT(peak.Bytes(), 6 * int64_t(meta->size()));
    ASSERT_FALSE(st);
    const std::string& msg = st.error().msg;
    EXPECT_EQ(msg.rfind("no format this app reads (it has: ", 0), 0u) << msg.substr(0, 100);
    // Names are parted by commas, so 63 of them mean at most 64 formats out of the 20000 listed.
    EXPECT_LE(std::count(msg.begin(), msg.end(), ','), 63);
  }
}

// files is a metadata document listing (name, format, size) triples.
std::string files(std::vector<std::tuple<std::string, std::string, nlohmann::json>> fs,
                  nlohmann::json imagecount = nullptr) {
  // Without a count, imagecount is written as null and not left out, and Resolve has to treat that
  // as unknown and go on to the files. The file list starts as an explicit array so that it is []
  // and not null when there are no files.
  nlohmann::json j = {{"metadata", {{"identifier", "comic1"}, {"imagecount", imagecount}}},
                      {"files", nlohmann::json::array()}};
  for (auto& [name, format, size] : fs) {
    j["files"].push_back({{"name", name}, {"format", format}, {"size", size}});
  }
  return j.dump();
}

TEST_F(ArchiveTest, ResolvesByPreference) {
  Site site;
  Archive a = shelf(site);
  std::string dl = site.Base() + "/download/comic1/";
  std::string prefix = dl + "page/n";
  std::vector<std::tuple<std::string, std::string, nlohmann::json>> many;
  // With 401 pictures the item is refused by counting its files, just as a listed count of 401 is
  // refused without looking at them.
  for (int i = 0; i < 401; i++) many.emplace_back("p" + std::to_string(i) + ".jpg", "JPEG", 10);

  // A case either succeeds and runs check, or fails with a message that starts with err. The order
  // of the rows follows the choice Resolve makes: a known page count comes first, and files matter
  // only without one. One archive that is too large refuses the whole item, even beside a small
  // one; 838860800 bytes are 800 × 1048576, hence "800 MB".
  struct Case {
    std::string name;
    int64_t count;     // as listed
    std::string meta;  // empty: no metadata document
    std::function<void(const Item&)> check;
    std::string err = "";
  } cases[] = {
      {"imagecount when listed", 120, "",
       [&](const Item& it) {
         // The listed count is enough to build the addresses, numbered from 0, with a reduced
         // picture as first choice and the plain one as second. The site is shared by all cases,
         // so this one must stay ahead of those that fetch metadata, or the zero hits no longer
         // hold.
         ASSERT_EQ(it.Pages.size(), 120u);
         EXPECT_EQ(it.Pages[0],
                   (std::vector<std::string>{prefix + "0_w1620.jpg", prefix + "0.jpg"}));
         EXPECT_EQ(it.Pages[119][1], prefix + "119.jpg");
         EXPECT_EQ(site.Hits("/metadata/"), 0);
       }},
      {"too long when listed", 401, "", nullptr, "too long to download (401 pages)"},
      {"imagecount in metadata", 0, files({}, "30"),
       [&](const Item& it) {
         // The count came as the string "30"; it is read as a number and also stored in the item.
         EXPECT_EQ(it.Pages.size(), 30u);
         EXPECT_EQ(it.Count, 30);
       }},
      {"too long in metadata", 0, files({}, 500), nullptr, "too long to download (500 pages)"},
      {"scans to probe", 0,
       files({{"a.jpg", "JPEG", "10"}, {"b.jpg", "JPEG", 10}, {"book.pdf", "Text PDF", 99}}),
       [&](const Item& it) {
         // Scans exist but their number is unknown, so only the start of the page addresses is
         // kept and the download finds the end by asking.
         EXPECT_EQ(it.Probe, prefix);
         EXPECT_TRUE(it.Pages.empty());
         EXPECT_TRUE(it.Files.empty());
       }},
      {"thumbnails are not pages", 0,
       files({{"cover_thumb.jpg", "JPEG Thumb", 1},
              {"a.jpg", "JPEG", 1},
              {"b.jpg", "JPEG", 1},
              {"x.epub", "EPUB", 1}}),
       nullptr, "no format this app reads (it has: EPUB, JPEG)"},
      {"epub only", 0,
       files({{"x.epub", "EPUB", 1},
              {"x_meta.xml", "Metadata", 1},
              {"x_files.xml", "Metadata", 1},
              {"__ia_thumb.jpg", "Item Tile", 1},
              {"x_thumb.jpg", "JPEG Thumb", 1},
              {"x.torrent", "Archive BitTorrent", 1},
              {"odd", "", 1}}),
       nullptr, "no format this app reads (it has: Archive BitTorrent, EPUB, Item Tile)"},
      {"archives", 0,
       files({{"vol 10.cbz", "Comic Book ZIP", "1000"},
              {"vol 2.cbz", "Comic Book ZIP", 2000},
              {"__MACOSX/vol 1.cbz", "ZIP", 5},
              {"._vol 3.cbz", "ZIP", 5},
              {"sub/.hidden.zip", "ZIP", 5},
              {"scan_jp2.zip", "Single Page Processed JP2 ZIP", 5},
              {"a.jpg", "JPEG", 1},
              {"b.jpg", "JPEG", 1}}),
       [&](const Item& it) {
         // Hidden names, the __MACOSX folder and the ZIP of JP2 scans are left out. Numbers in
         // names sort by value, so "vol 2" comes before "vol 10", and a size may be a string or a
         // number. The two loose pictures do not outweigh the archives.
         ASSERT_EQ(it.Files.size(), 2u);
         EXPECT_EQ(it.Files[0], (File{"vol 2.cbz", dl + "vol%202.cbz", 2000}));
         EXPECT_EQ(it.Files[1], (File{"vol 10.cbz", dl + "vol%2010.cbz", 1000}));
         EXPECT_TRUE(it.Pages.empty());
         EXPECT_TRUE(it.Probe.empty());
       }},
      {"archive too large", 0, files({{"small.cbz", "ZIP", 1}, {"big one.cbz", "ZIP", 838860800}}),
       nullptr, "big one.cbz is too large to download (800 MB)"},
      {"loose pictures", 0,
       files({{"p10.jpg", "JPEG", 1},
              {"p2.jpg", "JPEG", 1},
              {"P1.JPG", "JPEG", 1},
              {"a b.png", "PNG", 1},
              {"x.cbz", "ZIP", 1}}),
       [&](const Item& it) {
         // Sorting ignores case and compares numbers by value: "P1" comes before "p2", and "p10"
         // comes last. Four loose pictures win over the archive beside them, and each page has a
         // single address.
         std::vector<std::vector<std::string>> want = {
             {dl + "a%20b.png"}, {dl + "P1.JPG"}, {dl + "p2.jpg"}, {dl + "p10.jpg"}};
         EXPECT_EQ(it.Pages, want);
         EXPECT_TRUE(it.Files.empty());
       }},
      {"too many pictures", 0, files(many), nullptr, "too long to download (401 pages)"},
      {"metadata unreadable", 0, "{\"files\": [", nullptr, "item details: json: "},
      {"metadata not an object", 0, "[]", nullptr, "item details: json: not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without metadata gets a 404, so Resolve cannot succeed there by reading a document
    // left from the case before.
    site.Set("/metadata/comic1", c.meta.empty() ? Reply{404, ""} : Reply{200, c.meta});
    Item it;
    it.ID = "comic1";
    it.Count = c.count;
    auto st = a.Resolve(base::Background(), site.Client(), it);
    if (!c.err.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().msg.substr(0, c.err.size()), c.err) << st.error().msg;
      continue;
    }
    ASSERT_TRUE(st) << st.error().msg;
    EXPECT_TRUE(it.HasPlan());
    // An ASSERT inside check leaves only the lambda, so the remaining cases still run; the trace
    // above tells which case a failure belongs to.
    c.check(it);
  }
}

}  // namespace
}  // namespace catalog
