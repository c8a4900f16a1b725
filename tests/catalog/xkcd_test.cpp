/*
 * Runs the xkcd catalogue source against a local HTTP service: List has to cut the run of strips
 * into volumes counted back from the newest one, and Resolve has to turn one volume into pages,
 * headings and notes. Strips holds the made-up data and supplies the handler that a Site serves,
 * and the fixture's shelf points an XKCD at that Site. The handler reads its Strips through a
 * pointer, so a test declares the Strips ahead of the Site and thereby destroys it later. PageSize
 * is shared by the tests, so the fixture sets it again around each one.
 */
#include "catalog/xkcd.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "catalog/site.h"

namespace catalog {
namespace {

using cattest::Reply;
using cattest::Site;

// Strips is an XKCD-like service: strips 1 … newest, some missing, some without a picture.
struct Strips {
  int64_t newest = 2950;
  std::set<int64_t> missing;
  std::map<int64_t, std::string> img;         // picture addresses other than the usual PNG
  std::map<int64_t, std::string> title, alt;  // others than "Title %d" and "Alt %d"

  // Returns false for a path without the tail and true once a response is set, a 404 included. The
  // fields are read at request time, not copied when the handler is made.
  Site::Handler Handler() {
    return [this](const httplib::Request& q, httplib::Response& r) {
      // "/info.0.json" is the newest strip, "/%d/info.0.json" strip %d.
      const std::string tail = "/info.0.json";
      if (!base::HasSuffix(q.path, tail)) return false;
      // "/2931/info.0.json" leaves "/2931" and, without its slash, "2931"; the bare tail leaves ""
      // and stands for the newest strip. std::stoll throws on text that is no number.
      std::string num = q.path.substr(0, q.path.size() - tail.size());
      if (!num.empty()) num.erase(0, 1);
      int64_t n = num.empty() ? newest : std::stoll(num);
      if (n < 1 || n > newest || missing.count(n)) {
        r.status = 404;
        return true;
      }
      // operator[] runs only after count has found the key, so a lookup never adds an entry to the
      // maps. The year follows from the number: 2950 % 20 is 10, which gives "2010".
      nlohmann::json j = {
          {"num", n},
          {"safe_title", title.count(n) ? title[n] : "Title " + std::to_string(n)},
          {"alt", alt.count(n) ? alt[n] : "Alt " + std::to_string(n)},
          {"img", img.count(n) ? img[n] : "https://pics.test/c" + std::to_string(n) + ".png"},
          {"year", std::to_string(2000 + n % 20)},
          {"transcript", "ignored"}};
      r.set_content(j.dump(), "application/json");
      return true;
    };
  }
};

class XKCDTest : public ::testing::Test {
 protected:
  void SetUp() override { PageSize = 8; }
  void TearDown() override { PageSize = 8; }
  XKCD shelf(const Site& s) {
    XKCD x;
    x.Base = s.Base();
    x.Author = "A. Author";
    return x;
  }
};

// Volumes hold 20 strips counted down from 2950, so item i ends at 2950 - 20 * i: Items[1] at 2930
// and Items[7] at 2810.
TEST_F(XKCDTest, ListsVolumesNewestFirst) {
  Strips strips;
  strips.missing = {2930};  // the second volume's newest strip: no thumbnail, no year
  Site site(strips.Handler());
  XKCD x = shelf(site);

  auto l = x.List(base::Background(), site.Client(), 0);
  ASSERT_TRUE(l) << l.error().msg;
  // 2950 / 20 rounds up to 148 volumes, and 148 / 8 rounds up to 19 pages.
  EXPECT_EQ(l->Pages, 19);  // 148 volumes
  ASSERT_EQ(l->Items.size(), 8u);
  const Item& a = l->Items[0];
  EXPECT_EQ(a.ID, "xkcd-2931-2950");
  EXPECT_EQ(a.Title, "xkcd 2931 to 2950");
  EXPECT_EQ(a.Sub, "A. Author · 2010");
  EXPECT_EQ(a.Credit, "xkcd · A. Author · CC BY-NC 2.5");
  EXPECT_EQ(a.Source, site.Base());
  EXPECT_EQ(a.Thumb, "https://pics.test/c2950.png");
  EXPECT_TRUE(a.LTR);
  EXPECT_EQ(a.Count, 20);
  EXPECT_EQ(a.First, 2931);
  EXPECT_EQ(a.Last, 2950);
  EXPECT_FALSE(a.HasPlan());
  EXPECT_EQ(l->Items[1].ID, "xkcd-2911-2930");
  // Thumbnail and year come from the volume's newest strip. Strip 2930 answers 404, yet the volume
  // stays listed, and its Sub drops the separator together with the year.
  EXPECT_EQ(l->Items[1].Thumb, "");
  EXPECT_EQ(l->Items[1].Sub, "A. Author");
  EXPECT_EQ(l->Items[7].ID, "xkcd-2791-2810");
}

TEST_F(XKCDTest, LastPageAndBeyond) {
  Strips strips;
  Site site(strips.Handler());
  XKCD x = shelf(site);
  // Pages count from 0, so 18 is the last of 19; 19 and 500 lie beyond it and have to yield that
  // same page.
  for (int64_t page : {18, 19, 500}) {
    auto l = x.List(base::Background(), site.Client(), page);
    ASSERT_TRUE(l) << l.error().msg;
    EXPECT_EQ(l->Pages, 19);
    ASSERT_EQ(l->Items.size(), 4u) << page;  // volumes 144 … 147
    // The oldest volume takes what is left over: 2950 - 147 * 20 = 10 strips.
    EXPECT_EQ(l->Items.back().ID, "xkcd-0001-0010");
    EXPECT_EQ(l->Items.back().Count, 10);
  }
  PageSize = 0;  // never divides by zero
  auto one = x.List(base::Background(), site.Client(), 0);
  ASSERT_TRUE(one) << one.error().msg;
  // One page per volume: a page size of 0 counts as 1.
  EXPECT_EQ(one->Pages, 148);
}

TEST_F(XKCDTest, ListFailures) {
  struct Case {
    Reply newest;
    std::string want;
  } cases[] = {
      {Reply{200, R"({"num":0,"img":"x"})"}, "no comics listed"},
      {Reply{200, R"({"img":"x"})"}, "no comics listed"},
      {Reply{200, "{\"num\":"}, "comic 0: json: "},
      {Reply{200, "[1]"}, "comic 0: json: not an object"},
      {Reply{503, ""}, "HTTP 503"},
  };
  for (const auto& c : cases) {
    Site site;
    site.Set("/info.0.json", c.newest);
    auto l = shelf(site).List(base::Background(), site.Client(), 0);
    ASSERT_FALSE(l) << c.want;
    // Only the beginning is compared, because a JSON error continues with the parser's own text.
    EXPECT_EQ(l.error().msg.substr(0, c.want.size()), c.want);
  }
}

TEST_F(XKCDTest, ResolvesAVolumeIntoCaptionedPages) {
  Strips strips;
  strips.newest = 20;
  strips.missing = {3};
  strips.img[5] = "https://xkcd.test/interactive/";  // no picture of its own
  strips.img[7] = "https://pics.test/seven.jpg";
  strips.img[8] = "";
  Site site(strips.Handler());
  XKCD x = shelf(site);
  Item it;
  it.First = 1;
  it.Last = 20;
  it.Count = 20;
  auto st = x.Resolve(base::Background(), site.Client(), it);
  ASSERT_TRUE(st) << st.error().msg;
  // Of 20 strips, 3 is missing, 5 has an address that is no picture file and 8 has an empty one.
  // The three lists must stay the same length, since one index serves them all.
  EXPECT_EQ(it.Count, 17);
  ASSERT_EQ(it.Pages.size(), 17u);
  ASSERT_EQ(it.Heads.size(), 17u);
  ASSERT_EQ(it.Notes.size(), 17u);
  EXPECT_EQ(it.Pages[0],
            (std::vector<std::string>{"https://pics.test/c1_2x.png", "https://pics.test/c1.png"}));
  EXPECT_EQ(it.Heads[0], "1. Title 1");
  EXPECT_EQ(it.Notes[0], "Alt 1");
  // Dropped strips leave no gap: index 2 is strip 4, and index 4 is strip 7.
  EXPECT_EQ(it.Heads[2], "4. Title 4");
  EXPECT_EQ(it.Pages[4], (std::vector<std::string>{"https://pics.test/seven.jpg"}));
  EXPECT_EQ(it.Heads.back(), "20. Title 20");
  EXPECT_EQ(site.Hits("/info.0.json"), 20);
}

TEST_F(XKCDTest, LongTitlesAndHoverTextsAreCut) {
  Strips strips;
  strips.newest = 2;
  const std::string word(64 << 10, 'w');
  strips.title[1] = strips.alt[1] = word;
  strips.alt[2] = "A short one.";
  Site site(strips.Handler());
  Item it;
  it.First = 1;
  it.Last = 2;
  auto st = shelf(site).Resolve(base::Background(), site.Client(), it);
  ASSERT_TRUE(st) << st.error().msg;
  ASSERT_EQ(it.Heads.size(), 2u);
  // The limit applies to the title alone; the number in front and the ellipsis come on top of it.
  EXPECT_EQ(it.Heads[0], "1. " + std::string(base::kTitleChars, 'w') + "\u2026");
  EXPECT_EQ(it.Notes[0], std::string(base::kNoteChars, 'w') + "\u2026");
  EXPECT_EQ(it.Notes[1], "A short one.");
}

TEST_F(XKCDTest, ResolveFailures) {
  Strips strips;
  strips.newest = 10;
  Site site(strips.Handler());
  XKCD x = shelf(site);
  struct Case {
    int64_t first, last;
    std::string want;
  } cases[] = {
      {0, 5, "not an xkcd volume"},
      {5, 4, "not an xkcd volume"},
      {11, 30, "none of these comics could be found"},
  };
  // The first two ranges are invalid in themselves, starting below 1 or ending before they start.
  // The third is well formed, but the newest strip is 10, so each of its strips answers 404.
  for (const auto& c : cases) {
    Item it;
    it.First = c.first;
    it.Last = c.last;
    auto st = x.Resolve(base::Background(), site.Client(), it);
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().msg, c.want);
  }

  // The context is cancelled before the call, and the range is valid, so the error has to say
  // Canceled and not that the comics are missing.
  base::Context done = base::WithCancel(base::Background());
  done.Cancel();
  Item it;
  it.First = 1;
  it.Last = 10;
  auto st = x.Resolve(done, site.Client(), it);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrorKind::Canceled)) << st.error().msg;
}

}  // namespace
}  // namespace catalog
