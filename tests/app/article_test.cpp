/*
 * Runs the article and series pages against a local Site that serves set paths, counts requests
 * and can hold an answer back until Release. The tests drive the App in two ways. fetchBody is
 * called without the mutex and has done its work when it returns, while open and openSeries are
 * called with the mutex held and leave the fetching to the background. Holding a path makes the
 * state in between visible; Release and then Wait bring the final one. Results are read from the
 * stories and from docArgs, which describes the document on show.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "fake.h"
#include "site.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using apptest::Site;

// Compared for equality with the note the app sets, so the two texts must change together.
const char* kLoadingNote = "Loading the full article...";

// Members are destroyed in reverse order, so the App goes before the display it points to and the
// site it asks.
struct Fixture {
  Site site;
  FakeDisplay d;
  std::unique_ptr<App> a;
  explicit Fixture(const std::string& part = "") {
    Config cfg;
    cfg.DataDir = freshDir(part);
    cfg.Client = net::NewClient(5s);
    // Start is not called, so no saved brief is read and no refresh runs; stories come from add
    // alone.
    a = New(&d, cfg);
  }
  // add puts a story with references to the given paths into the brief.
  rank::Story& add(std::vector<std::pair<std::string, std::string>> refs,
                   const std::string& image = "") {
    rank::Story s;
    s.Title = "A story";
    s.Summary = "The feed's summary.";
    // At least one reference is needed, as the first names the source.
    s.Source = refs[0].first;
    for (auto& [src, path] : refs) s.Refs.push_back({src, site.URL(path)});
    s.Image = image.empty() ? "" : site.URL(image);
    s.Published = base::Now().Add(-2h);
    // Nothing is locked here, so a caller whose App already has work running must hold the mutex.
    // The reference returned points into stories and should not be kept across another change to
    // the list.
    a->stories.push_back(s);
    return a->stories.back();
  }
};

TEST(Article, TheFirstReferenceThatAnswersGivesTheText) {
  Fixture f;
  f.site.Set("/b", "text/html", apptest::articlePage("Second", ""));
  f.add({{"First", "/a"}, {"Second", "/b"}});
  // The first reference's link identifies the story to fetchBody, even though that page is not
  // served and the text comes from the second.
  std::string link = f.a->stories[0].Refs[0].Link;
  f.a->fetchBody(base::Background(), link);
  std::lock_guard lk(f.a->mu);
  const auto& s = f.a->stories[0];
  EXPECT_FALSE(s.Body.empty());
  EXPECT_EQ(s.BodySource, "Second");
  f.a->build(s);
  ASSERT_TRUE(f.a->docArgs);
  EXPECT_EQ(f.a->docArgs->source, "Second");
  // Twelve bytes: 6 for the name, 2 spaces, 2 for the middle dot in UTF-8 and 2 more spaces. What
  // follows is left unchecked.
  EXPECT_EQ(f.a->docArgs->meta.substr(0, 12), "Second  \u00b7  ");
  // Only the reference that did not supply the text is credited in the note.
  EXPECT_EQ(f.a->docArgs->note, "Also reported by First.");
}

TEST(Article, PicturesAndFailures) {
  struct Case {
    const char* name;
    bool page;         // the article page answers
    bool pagePicture;  // the page's picture can be stored
    bool feedPicture;  // the feed's picture can be stored
    bool wantBody;
    int wantFirstPicture;  // 0 none, 1 the page's, 2 the feed's
  } cases[] = {
      {"page-picture", true, true, true, true, 1},
      {"feed-picture-leads", true, false, true, true, 2},
      {"text-only", true, false, false, true, 0},
      {"no-page", false, false, true, false, 0},
  };
  for (const auto& c : cases) {
    Fixture f(c.name);
    // A picture 100 pixels wide is too small to be kept, so the page still names a picture that
    // loads but cannot be used.
    f.site.Set("/p.jpg", "image/jpeg", apptest::jpeg(c.pagePicture ? 500 : 100, 300));
    // The story names the feed's picture in every case; without this line the request for it
    // simply fails.
    if (c.feedPicture) f.site.Set("/feed.jpg", "image/jpeg", apptest::jpeg(600, 400));
    if (c.page) f.site.Set("/a", "text/html", apptest::articlePage("Text", f.site.URL("/p.jpg")));
    f.add({{"Site", "/a"}}, "/feed.jpg");
    std::string link = f.a->stories[0].Refs[0].Link;
    f.a->fetchBody(base::Background(), link);
    std::lock_guard lk(f.a->mu);
    const auto& s = f.a->stories[0];
    EXPECT_EQ(!s.Body.empty(), c.wantBody) << c.name;
    EXPECT_EQ(f.a->failed.count(link), c.wantBody ? 0u : 1u) << c.name;
    // The link must leave inflight after a failure too, or a later open would take the fetch for
    // one still running.
    EXPECT_TRUE(f.a->inflight.empty());
    // A picture that leads the article is the first block of the body, ahead of the text.
    std::string first = s.Body.empty() ? "" : s.Body[0].Image;
    std::string want = c.wantFirstPicture == 1   ? f.site.URL("/p.jpg")
                       : c.wantFirstPicture == 2 ? f.site.URL("/feed.jpg")
                                                 : "";
    EXPECT_EQ(first, want) << c.name;
    // The feed's picture is the thumbnail when the page gave none, even when the text failed.
    std::string wantThumb = c.wantFirstPicture == 1 ? f.site.URL("/p.jpg")
                            : c.feedPicture         ? f.site.URL("/feed.jpg")
                                                    : "";
    EXPECT_EQ(s.Thumb, wantThumb) << c.name;
  }
}

TEST(Article, OpeningShowsTheLoadingNoteThenTheText) {
  Fixture f;
  f.site.Set("/a", "text/html", apptest::articlePage("Opened", ""));
  // Without the hold the text could arrive before the second open below, which would then prove
  // nothing about a running fetch.
  f.site.Hold("/a");
  f.add({{"Site", "/a"}});
  {
    std::lock_guard lk(f.a->mu);
    f.a->open(base::Background(), 0);
    EXPECT_TRUE(f.a->inArt);
    EXPECT_EQ(f.a->docArgs->note, kLoadingNote);
    // Until the text is there, the feed's summary stands in as the only block.
    ASSERT_EQ(f.a->docArgs->blocks.size(), 1u);
    EXPECT_EQ(f.a->docArgs->blocks[0].Text, "The feed's summary.");
    f.a->docPage = 0;
  }
  // Opening again while the fetch runs starts no second one.
  {
    std::lock_guard lk(f.a->mu);
    // inflight may still be empty at this point, so the mutex is let go between looks for the
    // background work to fill it. It has to be locked again before the block ends, because the
    // guard unlocks it there.
    while (f.a->inflight.empty()) {
      f.a->mu.unlock();
      std::this_thread::sleep_for(1ms);
      f.a->mu.lock();
    }
    f.a->open(base::Background(), 0);
  }
  f.site.Release();
  f.a->Wait();
  EXPECT_EQ(f.site.Hits("/a"), 1);
  std::lock_guard lk(f.a->mu);
  EXPECT_EQ(f.a->docArgs->note, "");
  // More blocks than the lone summary: the open document was rebuilt when the text came, without
  // another open.
  EXPECT_GT(f.a->docArgs->blocks.size(), 1u);
}

TEST(Article, AFailedStoryOpensWithItsNoteAndRetries) {
  Fixture f;
  f.add({{"Site", "/a"}});
  std::string link = f.a->stories[0].Refs[0].Link;
  // Nothing is served at the path yet, so this fetch fails and leaves the link in failed.
  f.a->fetchBody(base::Background(), link);
  {
    std::lock_guard lk(f.a->mu);
    ASSERT_EQ(f.a->failed.count(link), 1u);
    f.a->build(f.a->stories[0]);
    EXPECT_NE(f.a->docArgs->note.find("could not be loaded"), std::string::npos);
  }
  f.site.Set("/a", "text/html", apptest::articlePage("Back", ""));
  {
    std::lock_guard lk(f.a->mu);
    // A link in failed does not stop open from trying again, and the loading note replaces the one
    // about the failure.
    f.a->open(base::Background(), 0);
    EXPECT_EQ(f.a->docArgs->note, kLoadingNote);
  }
  f.a->Wait();
  std::lock_guard lk(f.a->mu);
  // Success takes the link out of failed, so the old note cannot come back with the text.
  EXPECT_EQ(f.a->failed.count(link), 0u);
  EXPECT_FALSE(f.a->stories[0].Body.empty());
}

TEST(Article, LeavingBeforeTheTextArrivesKeepsItWithoutRedrawing) {
  Fixture f;
  f.site.Set("/a", "text/html", apptest::articlePage("Later", ""));
  f.site.Hold("/a");
  f.add({{"Site", "/a"}});
  int presents;
  {
    std::lock_guard lk(f.a->mu);
    f.a->open(base::Background(), 0);
    f.a->leaveDoc();
    // Counted after leaveDoc and still under the mutex, so a present caused by the late text would
    // show as a difference.
    presents = f.d.presents;
  }
  f.site.Release();
  f.a->Wait();
  std::lock_guard lk(f.a->mu);
  EXPECT_FALSE(f.a->stories[0].Body.empty());
  EXPECT_EQ(f.d.presents, presents);
}

// A record full of awkward input: an entity in the title, breaks in several spellings, a stray
// closing tag, an empty genre, an author listed twice and a publisher with empty notes. In the raw
// strings the \r\n stays an escape for the JSON decoder to resolve.
std::string seriesJSON() {
  return R"({"title":"Harbor &amp; Lights","description":"First part.<BR/>Second part.</p>)"
         R"(\r\n<br>Third <b>bold</b> part.","type":"Manga","year":2019,"status":"Ongoing",)"
         R"("licensed":true,"genres":[{"genre":"Drama"},{"genre":""}],)"
         R"("authors":[{"name":"Ann Author"},{"name":"Ann Author"},{"name":"Art Ist"}],)"
         R"("publishers":[{"publisher_name":"Kai","type":"Original","notes":""},)"
         R"({"publisher_name":"Lantern Press","type":"english","notes":"digital"}]})";
}

// The release ID is r1 whatever sid is, so two calls can stand for releases of different series or
// of none.
releases::Release release(const std::string& sid) {
  releases::Release r;
  r.ID = "r1";
  r.Title = "Harbor Lights";
  r.Chapter = "12";
  r.SeriesID = sid;
  r.Date = *base::ParseRFC3339("2024-03-07T00:00:00Z");
  r.Groups = {"One", "Two"};
  return r;
}

TEST(Series, PagesAndTheCache) {
  Fixture f;
  // Requests for series records now go to the local site, with the series ID as the last part of
  // the path.
  f.a->cfg.Rel.Base = f.site.URL("/mu");
  f.site.Set("/mu/series/10", "application/json", seriesJSON());
  {
    std::lock_guard lk(f.a->mu);
    f.a->openSeries(base::Background(), release("10"));
    // The open page is named after the release, r1, and not after series 10.
    EXPECT_EQ(f.a->cur, "series:r1");
    EXPECT_EQ(f.a->docArgs->note, "Loading series details...");
    EXPECT_EQ(f.a->docArgs->meta, "Latest release: Ch. 12  \u00b7  Mar 7  \u00b7  One, Two");
  }
  f.a->Wait();
  {
    std::lock_guard lk(f.a->mu);
    // This refers into docArgs, which the leaveDoc and openSeries calls below may replace, so it
    // is not used after them.
    const auto& args = *f.a->docArgs;
    EXPECT_EQ(args.title, "Harbor & Lights");
    EXPECT_EQ(args.source, "MangaUpdates");
    std::vector<std::string> texts;
    for (const auto& b : args.blocks) texts.push_back(b.Text);
    // Ann Author appears once and the empty genre is gone. Only the publisher with notes gets
    // parentheses. The description splits at its breaks into three paragraphs, with no empty ones
    // between them and the bold tags removed.
    std::vector<std::string> want = {"By: Ann Author, Art Ist",
                                     "Type: Manga, 2019",
                                     "Status: Ongoing",
                                     "Genres: Drama",
                                     "Published in: Kai",
                                     "In English from: Lantern Press (digital)",
                                     "About",
                                     "First part.",
                                     "Second part.",
                                     "Third bold part."};
    EXPECT_EQ(texts, want);
    EXPECT_NE(args.note.find("The English publisher above is where to read it."),
              std::string::npos);
    // A second release of the series opens from the cache without a request.
    f.a->leaveDoc();
    f.a->openSeries(base::Background(), release("10"));
    // The release itself is titled without the ampersand, so this title can only come from the
    // cached record, and it is there before any Wait.
    EXPECT_EQ(f.a->docArgs->title, "Harbor & Lights");
  }
  f.a->Wait();
  EXPECT_EQ(f.site.Hits("/mu/series/10"), 1);
}

TEST(Series, WithoutARecordOrWhenItFails) {
  Fixture f;
  f.a->cfg.Rel.Base = f.site.URL("/mu");
  {
    std::lock_guard lk(f.a->mu);
    // With no series ID there is nothing to ask for, so the final note is set at once.
    f.a->openSeries(base::Background(), release(""));
    EXPECT_EQ(f.a->docArgs->note, "MangaUpdates gave no series record for this release.");
    EXPECT_TRUE(f.a->docArgs->blocks.empty());
    // An ID the site has no path for; the status in the note below is the site's own answer, not
    // read from the ID.
    f.a->openSeries(base::Background(), release("404"));
  }
  f.a->Wait();
  {
    // The service answered: the note does not send the reader to the Wi-Fi settings.
    std::lock_guard lk(f.a->mu);
    EXPECT_EQ(f.a->docArgs->note,
              "The series details could not be loaded (HTTP 404). Tap BACK and try again.");
    // A failure is not cached, so opening the page again asks again.
    EXPECT_TRUE(f.a->series.empty());
    // A local port where nothing is expected to listen, so the request ends without any HTTP
    // status.
    f.a->cfg.Rel.Base = "http://127.0.0.1:1/mu";
    f.a->openSeries(base::Background(), release("12"));
  }
  // Nothing answered: then it may be the network.
  f.a->Wait();
  std::lock_guard lk(f.a->mu);
  // The search starts at the parenthesis that closes the reason, which leaves the wording of the
  // network error open.
  EXPECT_NE(f.a->docArgs->note.find("). Check Wi-Fi, tap BACK and try again."), std::string::npos)
      << f.a->docArgs->note;
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// waitFor polls cond under the app's mutex for up to five seconds.
template <typename F>
bool waitFor(App& a, F cond) {
  for (int i = 0; i < 500; i++) {
    {
      // cond runs with the mutex held, so it must not lock it itself, and the caller must not hold
      // it either.
      std::lock_guard lk(a.mu);
      if (cond()) return true;
    }
    // Sleeping outside the locked block gives the app's own threads a chance at the mutex.
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// An opened story shows its text while its picture still loads, and the picture joins it when it
// comes; one that never comes leaves the text.
TEST(Article, TextFirstPicturesAfter) {
  for (bool pictureComes : {true, false}) {
    Fixture f(pictureComes ? "article-text-first" : "article-text-first-lost");
    std::string page = apptest::articlePage("Text", f.site.URL("/slow.jpg"));
    // A second picture that is missing altogether.
    page.insert(page.find("</article>"),
                "<figure><img src=\"" + f.site.URL("/gone.jpg") + "\" alt=\"\"></figure>");
    f.site.Set("/a", "text/html", page);
    if (pictureComes) f.site.Set("/slow.jpg", "image/jpeg", apptest::jpeg(500, 300));
    // Held in both passes: when nothing is set for the path, the failure too arrives only after
    // Release.
    f.site.Hold("/slow.jpg");
    {
      std::lock_guard lk(f.a->mu);
      // No feed picture is given, so nothing can stand in as the thumbnail when the page's picture
      // is lost.
      f.add({{"Site", "/a"}});
      f.a->open(base::Background(), 0);
    }
    // The text is out, saved, and shown, while the picture is held.
    ASSERT_TRUE(waitFor(*f.a, [&] { return !f.a->stories[0].Body.empty(); }));
    {
      std::lock_guard lk(f.a->mu);
      EXPECT_NE(f.a->docArgs->note, kLoadingNote);
      EXPECT_TRUE(f.a->stories[0].Thumb.empty());
      // A missing file becomes an empty text, which decodeBrief rejects, so the assertion below
      // reports it.
      auto saved = decodeBrief(base::ReadFile(f.a->cachePath()).value_or(""));
      ASSERT_TRUE(saved);
      ASSERT_EQ(saved->Stories.size(), 1u);
      EXPECT_FALSE(saved->Stories[0].Body.empty());
    }
    // The picture is asked for after the text is out, and held there.
    for (int i = 0; i < 500 && f.site.Hits("/slow.jpg") == 0; i++)
      std::this_thread::sleep_for(10ms);
    // A request counts on arrival, so the hit shows while its answer is still held.
    EXPECT_EQ(f.site.Hits("/slow.jpg"), 1);
    f.site.Release();
    f.a->Wait();
    std::lock_guard lk(f.a->mu);
    const auto& s = f.a->stories[0];
    std::vector<std::string> pictures;
    for (const auto& b : s.Body)
      if (!b.Image.empty()) pictures.push_back(b.Image);
    // The missing second picture is expected in neither pass; its block must be gone from the body
    // by the end.
    std::vector<std::string> want;
    if (pictureComes) want = {f.site.URL("/slow.jpg")};
    EXPECT_EQ(pictures, want) << pictureComes;
    EXPECT_EQ(s.Thumb, pictureComes ? f.site.URL("/slow.jpg") : "");
    EXPECT_EQ(f.a->docArgs->blocks, s.Body) << "the open story shows what arrived";
  }
}

}  // namespace
}  // namespace app
