// The series page's FOLLOW control and the SITES page's switches, driven by taps.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "base/files.h"
#include "fake.h"
#include "ui/geometry.h"

namespace app {
namespace {

// Dates the release day days from a fixed instant, so a larger day is newer and a negative one
// older: rel("z", "Zeta", -1) gets 1719700000 - 86400 = 1719613600. An empty sid leaves the
// release without a series ID.
releases::Release rel(const std::string& id, const std::string& title, int64_t day,
                      const std::string& sid = "") {
  releases::Release r;
  r.ID = id;
  r.Title = title;
  r.Chapter = "1";
  r.SeriesID = sid;
  r.Date = base::FromUnix(1719700000 + day * 86400);
  return r;
}

// Writes the list as IDs in their present order with a "w" after those marked watched, so one
// comparison checks both the sort and the marks. It takes no lock; the caller holds a.mu.
std::vector<std::string> order(const App& a) {
  std::vector<std::string> out;
  for (const auto& r : a.releases) out.push_back(r.ID + (r.Watched ? "w" : ""));
  return out;
}

// Reads the blocks the page was built from, not its laid-out lines, so the indexes used by the
// tests are block numbers however the text wraps. A page has to be open, or docArgs has nothing to
// read.
std::vector<std::string> texts(const App& a) {
  std::vector<std::string> out;
  for (const auto& b : a.docArgs->blocks) out.push_back(b.Text);
  return out;
}

// at is a point inside the first line of block b on the shown page; none when it is elsewhere.
std::optional<std::pair<int64_t, int64_t>> at(const App& a, int64_t b) {
  // Repeats the layout's running sum down the page: the gap before a line, then half its height to
  // reach the middle. A first line with before 10 and h 40 gives 250 + 10 + 20 = 280. The start
  // must agree with where the page puts its first line, or the taps land on other lines.
  int64_t y = 250;
  for (const auto& l : a.doc->pages[size_t(a.docPage)]) {
    y += l.before;
    if (l.block == b) return std::pair{ui::textX + 20, y + l.h / 2};
    y += l.h;
  }
  return std::nullopt;
}

struct Follow : ::testing::Test {
  FakeDisplay d;
  std::unique_ptr<App> a;
  base::Context ctx = base::Background();
  std::string dir;

  void SetUp() override {
    ui::Setup(1620, 2160);
    Config cfg;
    cfg.DataDir = dir = freshDir();
    cfg.Rotate = [](int64_t o) {
      auto [w, h] = Canvas(false, o);
      return std::pair{w, h};
    };
    a = New(&d, offline(cfg));
  }

  // Finds the button from the layout under the lock, then lets the lock go before Tap, as the
  // other taps here do. A failed ASSERT leaves just this helper, and the calling test goes on.
  void tapButton() {
    ui::Rect b;
    {
      std::lock_guard lk(a->mu);
      ASSERT_TRUE(a->doc);
      b = ui::ButtonRect(a->r, *a->doc);
      ASSERT_FALSE(b.Empty());
    }
    a->Tap(ctx, (b.X0 + b.X1) / 2, (b.Y0 + b.Y1) / 2);
  }
};

TEST_F(Follow, TheTapWritesTheFileAndMarksTheReleasesAtOnce) {
  // Has a byte order mark, CRLF line ends, a blank line, a commented-out title and no line end
  // after Zeta. The tap must keep all of that, and the commented Moonlit Bakery must not count as
  // followed.
  const std::string file = "\xEF\xBB\xBF# followed\r\n\r\nFrieren\r\n# Moonlit Bakery\r\nZeta";
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/series.txt", file));
  {
    std::lock_guard lk(a->mu);
    a->cfg.Watch = releases::LoadWatch(dir + "/series.txt");
    // As a refresh leaves them: watched first, then newest.
    a->releases = {rel("f", "Frieren", 0), rel("z", "Zeta", -1), rel("m2", "Moonlit Bakery", 3),
                   rel("o", "Other", 2), rel("m1", "Moonlit Bakery", 1, "10")};
    a->remark();
    EXPECT_EQ(order(*a), (std::vector<std::string>{"fw", "zw", "m2", "o", "m1"}));
    // m1 has the series ID 10 and m2 has none, so the mark m2 gets after the tap can come only
    // from its title.
    a->series["10"].Title = "Moonlit Bakery";
    a->openSeries(ctx, a->releases[4]);
    EXPECT_EQ(a->doc->Button, "FOLLOW");
    EXPECT_FALSE(a->doc->ButtonOn);
  }
  tapButton();
  {
    std::lock_guard lk(a->mu);
    // Zeta had no line end, so one is put in before the new title; without it the last entry would
    // read "ZetaMoonlit Bakery". The added line ends are CRLF, like those already in the file.
    EXPECT_EQ(base::ReadFile(dir + "/series.txt").value_or(""), file + "\r\nMoonlit Bakery\r\n");
    EXPECT_EQ(a->cfg.Watch, (std::vector<std::string>{"Frieren", "Zeta", "Moonlit Bakery"}));
    // Following sorts again at once: the watched releases by date, m2 (day 3), m1 (1), f (0), z
    // (-1), and then the unwatched o, although o is newer than m1.
    EXPECT_EQ(order(*a), (std::vector<std::string>{"m2w", "m1w", "fw", "zw", "o"}));
    EXPECT_EQ(a->doc->Button, "FOLLOWING");
    EXPECT_TRUE(a->doc->ButtonOn);
    EXPECT_TRUE(a->inArt);
    EXPECT_EQ(a->docArgs->title, "Moonlit Bakery");  // the series page, built again
    // The saved brief has the marks too, for the next start.
    auto saved = decodeBrief(base::ReadFile(dir + "/brief.json").value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->Releases, a->releases);
    // A turn of the screen keeps the control.
    a->turnTo(1);
    EXPECT_EQ(a->doc->Button, "FOLLOWING");
    a->turnTo(0);
  }
  // The second tap takes out the title's line but leaves the line end that was added after Zeta,
  // so the file ends up one CRLF longer than it began.
  tapButton();
  std::lock_guard lk(a->mu);
  // Unfollowed: the file as it was, byte for byte, and the marks gone again.
  EXPECT_EQ(base::ReadFile(dir + "/series.txt").value_or(""), file + "\r\n");
  EXPECT_EQ(order(*a), (std::vector<std::string>{"fw", "zw", "m2", "o", "m1"}));
  EXPECT_EQ(a->doc->Button, "FOLLOW");
}

TEST_F(Follow, UnfollowingDropsEveryLineThatWatchesTheSeries) {
  // A line need not be the whole title to watch it: "Kaguya" and "kaguya-sama" both match
  // "Kaguya-sama: Love Is War", whatever the case. Removing one of them would leave the series
  // followed, so both must go.
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/series.txt", "Kaguya\nOther\nkaguya-sama\n"));
  {
    std::lock_guard lk(a->mu);
    a->cfg.Watch = releases::LoadWatch(dir + "/series.txt");
    a->releases = {rel("k", "Kaguya-sama: Love Is War", 0), rel("o", "Other", 1)};
    a->remark();
    EXPECT_EQ(order(*a), (std::vector<std::string>{"ow", "kw"}));
    // Index 1 is Kaguya now: both releases are watched, and remark has put the newer Other (day 1)
    // before it.
    a->openSeries(ctx, a->releases[1]);
    EXPECT_EQ(a->doc->Button, "FOLLOWING");
  }
  tapButton();
  std::lock_guard lk(a->mu);
  EXPECT_EQ(base::ReadFile(dir + "/series.txt").value_or(""), "Other\n");
  EXPECT_EQ(order(*a), (std::vector<std::string>{"ow", "k"}));
}

TEST_F(Follow, PastTwentyFiveTheFileIsWrittenAndThePageSaysSo) {
  std::string file;
  // These titles fill the limit exactly, so Newcomer becomes entry 26.
  for (int i = 0; i < 25; i++) file += "Series " + std::to_string(i) + " x\n";
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/series.txt", file));
  {
    std::lock_guard lk(a->mu);
    a->cfg.Watch = releases::LoadWatch(dir + "/series.txt");
    a->releases = {rel("n", "Newcomer", 0)};
    a->openSeries(ctx, a->releases[0]);
  }
  tapButton();
  std::lock_guard lk(a->mu);
  EXPECT_EQ(base::ReadFile(dir + "/series.txt").value_or(""), file + "Newcomer\n");
  // The limit does not cut the list itself: the new title is kept in memory as in the file, and
  // the button follows the list rather than the release's mark.
  EXPECT_EQ(a->cfg.Watch.size(), 26u);
  EXPECT_EQ(a->doc->Button, "FOLLOWING");
  // Only the first 25 are searched and mark releases.
  EXPECT_FALSE(a->releases[0].Watched);
  ASSERT_FALSE(texts(*a).empty());
  // The note is put in as block 0, ahead of the page's own text.
  EXPECT_NE(texts(*a)[0].find("only the first 25"), std::string::npos) << texts(*a)[0];
}

TEST_F(Follow, AFileThatCannotBeWrittenChangesNothing) {
  // A folder where the file should be: it can be neither read nor replaced.
  std::filesystem::create_directories(dir + "/series.txt");
  {
    std::lock_guard lk(a->mu);
    a->releases = {rel("n", "Newcomer", 0)};
    a->openSeries(ctx, a->releases[0]);
  }
  tapButton();
  std::lock_guard lk(a->mu);
  // The list in memory must not run ahead of the file: had the title been added here, it would be
  // followed until the next start and then be gone.
  EXPECT_TRUE(a->cfg.Watch.empty());
  EXPECT_FALSE(a->releases[0].Watched);
  EXPECT_EQ(a->doc->Button, "FOLLOW");
  ASSERT_FALSE(texts(*a).empty());
  EXPECT_NE(texts(*a)[0].find("series.txt could not be read"), std::string::npos);
}

TEST_F(Follow, AMissingFileIsMade) {
  {
    std::lock_guard lk(a->mu);
    a->releases = {rel("n", "Newcomer", 0), rel("o", "Other", 1)};
    a->openSeries(ctx, a->releases[0]);
  }
  tapButton();
  std::lock_guard lk(a->mu);
  // With no earlier line ends to copy, the new file gets a plain "\n".
  EXPECT_EQ(base::ReadFile(dir + "/series.txt").value_or(""), "Newcomer\n");
  EXPECT_EQ(order(*a), (std::vector<std::string>{"nw", "o"}));
}

TEST_F(Follow, NoControlForATitleWithoutLettersOrDigits) {
  std::lock_guard lk(a->mu);
  // The release is handed over directly and need not be in a->releases. An empty Button means the
  // page has no control; a title of punctuation alone offers nothing to match releases by.
  a->openSeries(ctx, rel("p", "!!!", 0));
  EXPECT_TRUE(a->doc->Button.empty());
}

// switchAt taps the switch of site i of the SITES page, turning pages until it shows.
void tapSwitch(App& a, const base::Context& ctx, size_t i) {
  std::optional<std::pair<int64_t, int64_t>> p;
  {
    std::lock_guard lk(a.mu);
    ASSERT_EQ(a.cur, kSitesKey);
    // siteOf gives the site index for a block number, so this searches it backwards from site to
    // block. If several blocks carry the site, the last one wins; -1 means none does.
    int64_t block = -1;
    for (size_t b = 0; b < a.sites.siteOf.size(); b++)
      if (a.sites.siteOf[b] == int64_t(i)) block = int64_t(b);
    ASSERT_GE(block, 0);
    // docPage itself is the loop variable because at looks at the shown page and Tap acts on it.
    // The break leaves the right page showing; if no page has the block, the ASSERT below stops
    // before the tap.
    for (a.docPage = 0; a.docPage < a.doc->Pages(); a.docPage++)
      if ((p = at(a, block))) break;
    ASSERT_TRUE(p);
  }
  a.Tap(ctx, p->first, p->second);
}

TEST_F(Follow, SitesSwitchOffAndOnAgain) {
  const std::string file = "# my sites\r\nAlpha | alpha.test/feed\r\n\r\nBeta | beta.test/rss\r\n";
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/sources.txt", file));
  {
    std::lock_guard lk(a->mu);
    a->cfg.Sources = feeds::LoadSources(dir + "/sources.txt");
    a->openSites();
    EXPECT_EQ(texts(*a)[2], "ON \u2014 tap to switch off");
  }
  tapSwitch(*a, ctx, 0);
  {
    std::lock_guard lk(a->mu);
    EXPECT_EQ(base::ReadFile(dir + "/sources.txt").value_or(""),
              "# my sites\r\n# off: Alpha | alpha.test/feed\r\n\r\nBeta | beta.test/rss\r\n");
    // Sources holds the sites that are on, while the page goes on listing both.
    ASSERT_EQ(a->cfg.Sources.size(), 1u);
    EXPECT_EQ(a->cfg.Sources[0].Name, "Beta");
    // Still listed, in its place, now off.
    EXPECT_EQ(texts(*a)[0], "Alpha");
    EXPECT_EQ(texts(*a)[2], "OFF \u2014 tap to switch on");
    EXPECT_TRUE(a->inArt);
  }
  // The last site on stays on, and the page says why.
  tapSwitch(*a, ctx, 1);
  {
    std::lock_guard lk(a->mu);
    EXPECT_EQ(a->cfg.Sources.size(), 1u);
    auto t = texts(*a);
    // Three blocks for each of the two sites make six, and the note is the seventh. It follows
    // Beta's switch at index 5, beside the tap it answers.
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[5], "ON \u2014 tap to switch off");
    EXPECT_NE(t[6].find("last site that is on"), std::string::npos) << t[6];
  }
  tapSwitch(*a, ctx, 0);
  std::lock_guard lk(a->mu);
  EXPECT_EQ(base::ReadFile(dir + "/sources.txt").value_or(""), file);
  EXPECT_EQ(a->cfg.Sources.size(), 2u);
  EXPECT_EQ(texts(*a).size(), 6u);  // the note went with the tap that worked
}

TEST_F(Follow, SwitchingABuiltInSiteOffWritesTheListOut) {
  {
    std::lock_guard lk(a->mu);
    // There is no sources.txt yet, so loading gives the built-in list; the first switch has to
    // write all of it out to have a line to comment.
    a->cfg.Sources = feeds::LoadSources(dir + "/sources.txt");
    ASSERT_EQ(a->cfg.Sources.size(), feeds::builtinSources().size());
    a->openSites();
  }
  tapSwitch(*a, ctx, 7);
  {
    std::lock_guard lk(a->mu);
    auto text = base::ReadFile(dir + "/sources.txt");
    ASSERT_TRUE(text);
    // The leading line break in the search shows that the mark stands at the start of a line.
    EXPECT_NE(text->find("\n# off: The OASG | "), std::string::npos) << *text;
    EXPECT_EQ(a->cfg.Sources.size(), feeds::builtinSources().size() - 1);
    EXPECT_EQ(a->sites.list.size(), feeds::builtinSources().size());
    EXPECT_FALSE(a->sites.list[7].On);
  }
  tapSwitch(*a, ctx, 7);
  std::string text;
  std::pair<int64_t, int64_t> name;
  {
    std::lock_guard lk(a->mu);
    EXPECT_EQ(a->cfg.Sources.size(), feeds::builtinSources().size());
    text = base::ReadFile(dir + "/sources.txt").value_or("");
    // The tap below is expected to turn to the next page, so there must be one.
    ASSERT_GT(a->doc->Pages(), 1);
    a->docPage = 0;
    name = at(*a, 0).value();  // the first site's name, not its switch
  }
  // A tap on the page away from a switch turns the page and switches nothing.
  a->Tap(ctx, ui::screenW / 2, name.second);
  std::lock_guard lk(a->mu);
  EXPECT_EQ(a->docPage, 1);
  EXPECT_EQ(base::ReadFile(dir + "/sources.txt").value_or(""), text);
}

TEST_F(Follow, ASiteListedTwiceIsSwitchedWhereItWasTapped) {
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/sources.txt", "A|a.test\nA|a.test\nB|b.test\n"));
  {
    std::lock_guard lk(a->mu);
    a->cfg.Sources = feeds::LoadSources(dir + "/sources.txt");
    a->openSites();
  }
  tapSwitch(*a, ctx, 1);
  std::lock_guard lk(a->mu);
  EXPECT_EQ(base::ReadFile(dir + "/sources.txt").value_or(""),
            "A|a.test\n# off: A|a.test\nB|b.test\n");
}

TEST_F(Follow, AHandEditedFileIsListedAgainFirst) {
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/sources.txt", "Alpha|alpha.test\nBeta|beta.test\n"));
  {
    std::lock_guard lk(a->mu);
    a->cfg.Sources = feeds::LoadSources(dir + "/sources.txt");
    a->openSites();
  }
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/sources.txt", "Gamma|gamma.test\nBeta|beta.test\n"));
  // The page still shows Alpha at index 0, but the file now has Gamma there. Switching by index
  // alone would turn off a site the user did not tap.
  tapSwitch(*a, ctx, 0);
  std::lock_guard lk(a->mu);
  // Nothing switched; the page and the sources are the file's now.
  EXPECT_EQ(base::ReadFile(dir + "/sources.txt").value_or(""),
            "Gamma|gamma.test\nBeta|beta.test\n");
  EXPECT_EQ(a->cfg.Sources[0].Name, "Gamma");
  EXPECT_NE(texts(*a)[0].find("changed meanwhile"), std::string::npos);
  // The note takes block 0, so the site names start one block later than usual.
  EXPECT_EQ(texts(*a)[1], "Gamma");
}

}  // namespace
}  // namespace app
