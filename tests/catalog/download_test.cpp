/*
 * Runs whole downloads from a local Site into a temporary library folder and checks the files,
 * messages, requests and progress that result. A download takes the folder name from the item,
 * asks the shelf for a plan if the item has none, fetches pages, archives or probed pages, and
 * leaves a finished book. When it fails or is cancelled, the library must be as it was before. A
 * book whose folder already exists is returned at once, so tests that download several times
 * change the title or remove the folder in between.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "catalog/catalog.h"
#include "catalog/site.h"
#include "img/bigpng.h"
#include "library/library.h"

namespace catalog {
namespace {

using cattest::Names;
using cattest::Reply;
using cattest::Site;
using cattest::TempDir;

// FakeShelf resolves items through a function the test gives.
struct FakeShelf : Shelf {
  // Left empty, Resolve succeeds without giving the item anything to download.
  std::function<base::Status(Item&)> resolve;
  // Counts the calls, so a test can tell that resolving was skipped. It is mutable because Resolve
  // is const.
  mutable std::atomic<int> resolved{0};

  base::Result<Listing> List(const base::Context&, const Client&, int64_t) const override {
    return base::Errorf("not listed");
  }
  std::string Name() const override { return "FAKE"; }
  base::Status Resolve(const base::Context&, const Client&, Item& item) const override {
    resolved++;
    return resolve ? resolve(item) : base::Ok();
  }
};

// Reports records progress calls.
struct Reports {
  std::mutex mu;
  std::vector<std::tuple<int64_t, int64_t, std::string>> calls;
  // The returned function points back to this object, which therefore has to outlive the download.
  // Pages finish on several threads, so the calls are recorded under the lock, and the unit is
  // copied because it arrives only as a view.
  Progress Func() {
    return [this](int64_t done, int64_t total, std::string_view unit) {
      std::lock_guard lock(mu);
      calls.emplace_back(done, total, std::string(unit));
    };
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  // The folder is not created here: a download has to make it. Failure tests accept a missing
  // library as well as an empty one.
  std::string lib() const { return tmp / "lib"; }
  // Library lists what the library folder holds, hidden entries included.
  std::vector<std::string> Library() const { return Names(lib()); }
  // Gives each path one page with a single address. With no paths the item has no plan, and the
  // test adds Files, Probe or Pages itself. The colon in the title is there on purpose: the folder
  // has to come out as "My Book" while book.json keeps the title as given.
  Item pages(const std::vector<std::string>& paths) {
    Item it;
    it.ID = "item-1";
    it.Title = "My: Book";
    it.Credit = "by someone";
    it.Source = "https://example.test/book";
    it.LTR = true;
    for (const auto& p : paths) it.Pages.push_back({site.Base() + p});
    return it;
  }
  base::Result<std::string> get(const Item& it, const Progress& p = nullptr) {
    return site.Client().Download(base::Background(), shelf, lib(), p, it);
  }

  TempDir tmp;
  Site site;
  FakeShelf shelf;
};

TEST_F(DownloadTest, ExistingFolderCostsNothing) {
  // The cleaned title is already a folder in the library, so its name is returned with no call to
  // the shelf and no request to the site.
  ASSERT_TRUE(base::MkdirAll(lib() + "/xkcd 1 to 20"));
  Item it;
  it.ID = "xkcd-0001-0020";
  it.Title = "xkcd 1 to 20";
  auto r = get(it);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(*r, "xkcd 1 to 20");
  EXPECT_EQ(shelf.resolved, 0);
  EXPECT_TRUE(site.Log().empty());
}

TEST_F(DownloadTest, PagesBecomeAFolderBook) {
  // The addresses carry no extension, so the ones expected below can only come from the content of
  // each picture.
  site.Set("/1", Reply{200, cattest::jpeg()});
  site.Set("/2", Reply{200, cattest::png()});
  site.Set("/3", Reply{200, cattest::webp()});
  site.Set("/4", Reply{200, cattest::jpeg(20, 10)});
  Reports reports;
  auto r = get(pages({"/1", "/2", "/3", "/4"}), reports.Func());
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(*r, "My Book");
  EXPECT_EQ(Library(), (std::vector<std::string>{"My Book"}));
  EXPECT_EQ(
      Names(lib() + "/My Book"),
      (std::vector<std::string>{"0001.jpg", "0002.png", "0003.webp", "0004.jpg", "book.json"}));
  // The picture is stored byte for byte as it was served, not encoded again.
  EXPECT_EQ(*base::ReadFile(lib() + "/My Book/0002.png"), cattest::png());
  library::Info want{"My: Book", "by someone", "https://example.test/book", true};
  EXPECT_EQ(library::ReadInfo(lib() + "/My Book"), want);

  // Pages finish in any order, so the calls are sorted first. Then each count from 1 to 4 must
  // appear exactly once, with the total of 4 beside it.
  std::sort(reports.calls.begin(), reports.calls.end());
  ASSERT_EQ(reports.calls.size(), 4u);
  for (int64_t k = 0; k < 4; k++) {
    EXPECT_EQ(reports.calls[size_t(k)], std::make_tuple(k + 1, int64_t(4), std::string("pages")));
  }
  // Reading the book back through the library shows that the names and the layout are what a scan
  // looks for.
  auto books = library::Scan(lib());
  ASSERT_EQ(books.size(), 1u);
  auto open = library::Open(books[0]);
  ASSERT_TRUE(open) << open.error().msg;
  EXPECT_EQ(open->Pages(), 4);
}

// The "/a/" addresses are never set up, so each page can succeed only by its second. Once one has,
// the remaining pages should try the second address first. At most four pages are under way at
// once, which is why the first choice may be asked for up to four times.
TEST_F(DownloadTest, SecondChoiceBecomesFirst) {
  Item it = pages({});
  for (int i = 0; i < 12; i++) {
    std::string n = std::to_string(i);
    site.Set("/b/" + n, Reply{200, cattest::jpeg()});
    it.Pages.push_back({site.Base() + "/a/" + n, site.Base() + "/b/" + n});
  }
  auto r = get(it);
  ASSERT_TRUE(r) << r.error().msg;
  // Twelve pages and book.json.
  EXPECT_EQ(Names(lib() + "/My Book").size(), 13u);
  // Only the pages begun before any page had succeeded try the first choice.
  EXPECT_LE(site.Hits("/a/"), 4);
  EXPECT_EQ(site.Hits("/b/"), 12);
}

TEST_F(DownloadTest, FailingPageStopsTheRest) {
  std::vector<std::string> paths;
  for (int i = 0; i < 20; i++) {
    paths.push_back("/p/" + std::to_string(i));
    // Page 7 is the only one left out and fails with a 404, while the others answer after a delay,
    // so the failure is known before all pages have been asked for. Messages count pages from 1,
    // hence "page 8".
    if (i != 7) site.Set(paths.back(), Reply{200, cattest::jpeg(), 40});
  }
  auto r = get(pages(paths));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "page 8: HTTP 404");
  EXPECT_TRUE(Library().empty());
  EXPECT_LT(site.Hits("/p/"), 20);
}

TEST_F(DownloadTest, EveryPageIsCheckedBeforeItIsKept) {
  std::string cut = cattest::jpeg();
  // Padded with zeros to exactly the limit. The JPEG header at the front stays readable, so only
  // the size can decide; one more byte must be refused.
  cut.resize(size_t(kPageLimit), '\0');
  // The size in pixels is limited too: 8000 × 5000 is 40000000 and passes, 8000 × 5001 is 40008000
  // and does not. The PNG replies are headers without a picture behind them and are still stored,
  // so a page is judged by its header and not decoded.
  struct Case {
    std::string name;
    Reply reply;
    std::string err;   // empty: stored
    std::string file;  // the page file when stored
  } cases[] = {
      {"jpeg", Reply{200, cattest::jpeg()}, "", "0001.jpg"},
      {"at the limit", Reply{200, cut}, "", "0001.jpg"},
      {"past the limit", Reply{200, cut + "x"}, "page 1: picture is too large", ""},
      {"40 megapixels", Reply{200, cattest::pngHeader(8000, 5000)}, "", "0001.png"},
      {"more", Reply{200, cattest::pngHeader(8000, 5001)},
       "page 1: picture is too large (8000x5001)", ""},
      {"text", Reply{200, "<html>not found</html>"}, "page 1: not a readable picture", ""},
      {"empty", Reply{200, ""}, "page 1: not a readable picture", ""},
      {"missing", Reply{404, ""}, "page 1: HTTP 404", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // A folder left from the case before would be taken as the finished book, and nothing would be
    // fetched.
    std::filesystem::remove_all(lib(), ec);
    site.Set("/page", c.reply);
    auto r = get(pages({"/page"}));
    if (!c.err.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().msg, c.err);
      EXPECT_TRUE(Library().empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_EQ(Names(lib() + "/My Book"), (std::vector<std::string>{c.file, "book.json"}));
    EXPECT_EQ(*base::ReadFile(lib() + "/My Book/" + c.file), c.reply.body);
  }
}

TEST_F(DownloadTest, CaptionsAreComposedIntoPNG) {
  site.Set("/1", Reply{200, cattest::jpeg(30, 20)});
  site.Set("/2", Reply{200, cattest::webp()});
  std::mutex mu;
  std::vector<std::string> seen;
  // The hooks are set on a client of this test's own.
  Client c = site.Client();
  // Called from the download's worker threads, hence the lock. The result is 2 wider and 10 higher
  // than the picture, so a stored page shows by its size that it is the composed one.
  c.Compose = [&](const img::RGBA& pic, std::string_view head, std::string_view note) {
    std::lock_guard lock(mu);
    seen.push_back(std::string(head) + "|" + std::string(note) + "|" + std::to_string(pic.W()));
    return img::RGBA(pic.W() + 2, pic.H() + 10);
  };
  Item it = pages({"/1", "/2"});
  it.Heads = {"1. One", "2. Two"};
  it.Notes = {"alt one", "alt two"};
  auto r = c.Download(base::Background(), shelf, lib(), nullptr, it);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(Names(lib() + "/My Book"),
            (std::vector<std::string>{"0001.png", "0002.png", "book.json"}));
  auto hdr = img::Sniff(*base::ReadFile(lib() + "/My Book/0001.png"));
  ASSERT_TRUE(hdr);
  // The 30 pixels of the served picture and the 2 that Compose added.
  EXPECT_EQ(hdr->w, 32);
  // The pages may be composed in any order; sorting compares the pairs of head and note without
  // depending on it.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"1. One|alt one|30", "2. Two|alt two|8"}));

  // A page too large is refused on its header, before it could be decoded for a caption.
  site.Set("/2", Reply{200, cattest::pngHeader(9000, 9000)});
  // Under the old title the existing folder would be returned and the new reply never asked for.
  it.Title = "Other";
  auto big = c.Download(base::Background(), shelf, lib(), nullptr, it);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().msg, "page 2: picture is too large (9000x9000)");
}

// Strips are decoded no larger than they are drawn, and one page is composed at a time: four
// downloads composing full-size captions at once took 1.6 GB for a volume of 6300 × 6300 strips.
TEST_F(DownloadTest, CaptionsAreComposedOneAtATimeFromStripsDecodedAsDrawn) {
  std::vector<std::string> paths;
  for (int i = 0; i < 8; i++) {
    paths.push_back("/s" + std::to_string(i));
    // The widths run from 3000 to 3007, so the sizes Compose receives below can be told apart and
    // show how the reduction rounds.
    site.Set(paths.back(), Reply{200, imgtest::bigPNG(3000 + i, 2000)});
  }
  std::atomic<int> inside{0}, most{0};
  std::mutex mu;
  std::vector<int> widths;
  Client c = site.Client();
  // Tells the download how large a strip will be drawn, so that it can pick a reduction before
  // decoding.
  c.ComposeSize = [](int w, int h) { return std::pair{std::min(w, 1000), std::min(h, 600)}; };
  c.Compose = [&](const img::RGBA& pic, std::string_view, std::string_view) {
    int now = ++inside;
    // Raises the maximum without a lock. When the exchange fails, m is loaded with the current
    // value, so the loop ends once this count is stored or another thread has stored one at least
    // as high.
    for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
    }
    // Long enough for the other workers to reach their own page meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      std::lock_guard lock(mu);
      widths.push_back(pic.W());
    }
    --inside;
    return img::RGBA(100, 100);
  };
  Item it = pages(paths);
  // A head alone is enough for a page to be composed; there are no notes here.
  it.Heads.assign(paths.size(), "A strip");
  auto r = c.Download(base::Background(), shelf, lib(), nullptr, it);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(most, 1) << "captions were composed at once";
  // Reduced by 3, the most that leaves 1000 × 600.
  std::sort(widths.begin(), widths.end());
  // Widths are rounded up: 3000 / 3 is 1000, 3001 to 3003 give 1001, 3004 to 3006 give 1002 and
  // 3007 gives 1003. The height of 2000 becomes about 667, still over 600, while a reduction by 4
  // would leave only about 750 of the width.
  EXPECT_EQ(widths, (std::vector<int>{1000, 1001, 1001, 1001, 1002, 1002, 1002, 1003}));
}

TEST_F(DownloadTest, ProbeFindsTheEnd) {
  // Pages 0 … 9 exist, 10 does not, 11 does: the book ends before 10.
  for (int i = 0; i < 12; i++) {
    // Only the plain pictures exist, so a request for the reduced "_w1620" one is answered with a
    // 404.
    if (i != 10) site.Set("/s/page/n" + std::to_string(i) + ".jpg", Reply{200, cattest::jpeg()});
  }
  Item it = pages({});
  it.Probe = site.Base() + "/s/page/n";
  Reports reports;
  auto r = get(it, reports.Func());
  ASSERT_TRUE(r) << r.error().msg;
  std::vector<std::string> want;
  // Stored pages count from 1, so n0 … n9 become 0001 … 0010.
  for (int i = 1; i <= 10; i++)
    want.push_back((i < 10 ? "000" : "00") + std::to_string(i) + ".jpg");
  want.push_back("book.json");
  EXPECT_EQ(Names(lib() + "/My Book"), want);
  using Call = std::tuple<int64_t, int64_t, std::string>;
  // The total is 0 because the end is not known. Pages are asked for in groups of four: n0 to n3,
  // n4 to n7, then n8 to n11. In the last group n10 is missing, so the count stops at 10, n11 is
  // fetched but not kept, and n12 is never asked for.
  EXPECT_EQ(reports.calls, (std::vector<Call>{{4, 0, "pages"}, {8, 0, "pages"}, {10, 0, "pages"}}));
  EXPECT_GT(site.Hits("page/n11.jpg"), 0);
  EXPECT_EQ(site.Hits("page/n12"), 0);
  // After the first page, the plain picture is asked for first.
  EXPECT_LE(site.Hits("_w1620.jpg"), 4 + 2);
}

TEST_F(DownloadTest, ProbeStopsAtTheLimit) {
  for (int i = 0; i < 12; i++) {
    site.Set("/s/page/n" + std::to_string(i) + "_w1620.jpg", Reply{200, cattest::jpeg()});
  }
  Item it = pages({});
  it.Probe = site.Base() + "/s/page/n";
  // Twelve pages exist, but the second group is shortened to two, so exactly six requests are made
  // and nothing past the limit is fetched.
  it.Max = 6;
  Reports reports;
  ASSERT_TRUE(get(it, reports.Func()));
  EXPECT_EQ(Names(lib() + "/My Book").size(), 7u);
  EXPECT_EQ(site.Hits("/s/page/"), 6);
  using Call = std::tuple<int64_t, int64_t, std::string>;
  EXPECT_EQ(reports.calls, (std::vector<Call>{{4, 0, "pages"}, {6, 0, "pages"}}));
}

TEST_F(DownloadTest, ProbeWithoutTwoPagesFails) {
  // Numbers in present count from 0 and messages from 1. A gap at the first or second page is not
  // taken as the end of the book: a probe needs two pages to succeed, even if later ones exist.
  struct Case {
    std::vector<int> present;
    std::string err;
  } cases[] = {
      {{}, "page 1: HTTP 404"},
      {{1, 2, 3}, "page 1: HTTP 404"},
      {{0, 2, 3}, "page 2: HTTP 404"},
  };
  for (const auto& c : cases) {
    // A site for each case, so pages set up for one cannot be found by the next.
    Site s;
    for (int i : c.present)
      s.Set("/page/n" + std::to_string(i) + ".jpg", Reply{200, cattest::jpeg()});
    Item it = pages({});
    it.Probe = s.Base() + "/page/n";
    auto r = s.Client().Download(base::Background(), shelf, lib(), nullptr, it);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.err);
    EXPECT_TRUE(Library().empty());
  }
}

TEST_F(DownloadTest, ArchivesKeepDistinctNames) {
  std::string a = cattest::zipOf({{"p1.jpg", cattest::jpeg(10, 10, 1)}});
  std::string b = cattest::zipOf({{"in/p1.jpg", cattest::jpeg(10, 10, 2)}});
  std::string c = cattest::zipOf({{"q.png", cattest::png()}});
  site.Set("/f/a", Reply{200, a});
  site.Set("/f/b", Reply{200, b});
  site.Set("/f/c", Reply{200, c});
  Item it = pages({});
  // The three names meet once the folder is dropped, ".zip" becomes ".cbz" and case is ignored, so
  // the later ones get a number in the order of the list. The first keeps its name and each keeps
  // its own capitals. A size of 0 means that the service gave none.
  it.Files = {{"vol 1.cbz", site.Base() + "/f/a", int64_t(a.size())},
              {"extra/vol 1.zip", site.Base() + "/f/b", int64_t(b.size())},
              {"VOL 1.cbz", site.Base() + "/f/c", 0}};
  Reports reports;
  auto r = get(it, reports.Func());
  ASSERT_TRUE(r) << r.error().msg;
  std::string dir = lib() + "/My Book";
  // Capitals sort first in this listing. A book made of archives gets no book.json.
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"VOL 1 (3).cbz", "vol 1 (2).cbz", "vol 1.cbz"}));
  EXPECT_EQ(*base::ReadFile(dir + "/vol 1.cbz"), a);
  EXPECT_EQ(*base::ReadFile(dir + "/vol 1 (2).cbz"), b);
  EXPECT_EQ(*base::ReadFile(dir + "/VOL 1 (3).cbz"), c);
  // Each archive in the folder is a book of its own to the library.
  EXPECT_EQ(library::Scan(lib()).size(), 3u);
  ASSERT_FALSE(reports.calls.empty());
  for (const auto& call : reports.calls) {
    EXPECT_EQ(std::get<1>(call), 0);
    EXPECT_EQ(std::get<2>(call), "MB");
  }
}

TEST_F(DownloadTest, ArchiveFailures) {
  // A valid ZIP, but with no picture in it. In the first case a good archive precedes it, so the
  // file already fetched has to go as well when the second one fails.
  std::string empty = cattest::zipOf({{"readme.txt", "no pictures"}});
  std::string good = cattest::zipOf({{"p1.jpg", cattest::jpeg()}});
  site.Set("/f/empty", Reply{200, empty});
  site.Set("/f/good", Reply{200, good});
  site.Set("/f/junk", Reply{200, "not a zip at all"});
  struct Case {
    std::vector<File> files;
    std::string err;
  } cases[] = {
      {{{"good.cbz", site.Base() + "/f/good", 0}, {"empty.cbz", site.Base() + "/f/empty", 0}},
       "empty.cbz: no page images inside"},
      {{{"junk.cbz", site.Base() + "/f/junk", 0}}, "junk.cbz: "},
      {{{"gone.cbz", site.Base() + "/f/gone", 0}}, "gone.cbz: HTTP 404"},
  };
  for (const auto& c : cases) {
    Item it = pages({});
    it.Files = c.files;
    auto r = get(it);
    ASSERT_FALSE(r) << c.err;
    // Only the start is compared, because the ZIP reader's own words follow the file name.
    EXPECT_EQ(r.error().msg.substr(0, c.err.size()), c.err) << r.error().msg;
    EXPECT_TRUE(Library().empty()) << c.err;
  }
}

TEST_F(DownloadTest, ArchivesMustFitOnTheDisk) {
  std::string a = cattest::zipOf({{"p1.jpg", cattest::jpeg()}});
  site.Set("/f/a", Reply{200, a});
  Client c = site.Client();
  std::vector<std::string> asked;
  // Reports 3 MiB more than the reserve, and the message names just these 3 MB as free. The two
  // archives of 2 MiB need 4, so the download has to stop before its first request.
  c.FreeSpace = [&](const std::string& dir) -> base::Result<int64_t> {
    asked.push_back(dir);
    return kFreeReserve + (int64_t(3) << 20);
  };
  Item it = pages({});
  it.Files = {{"a.cbz", site.Base() + "/f/a", int64_t(2) << 20},
              {"b.cbz", site.Base() + "/f/a", int64_t(2) << 20}};
  auto r = c.Download(base::Background(), shelf, lib(), nullptr, it);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "not enough free space (4 MB needed, 3 MB free)");
  EXPECT_TRUE(site.Log().empty());
  EXPECT_TRUE(Library().empty());
  // The space is asked for once, for a path that begins with the library folder, since that is the
  // disk the files go to.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].substr(0, lib().size()), lib());

  // Only the files within the item's limit count.
  it.Max = 1;
  auto one = c.Download(base::Background(), shelf, lib(), nullptr, it);
  ASSERT_TRUE(one) << one.error().msg;
  EXPECT_EQ(Names(lib() + "/My Book"), (std::vector<std::string>{"a.cbz"}));
}

TEST_F(DownloadTest, CancelledDownloadLeavesNothing) {
  std::vector<std::string> paths;
  for (int i = 0; i < 20; i++) {
    paths.push_back("/p/" + std::to_string(i));
    site.Set(paths.back(), Reply{200, cattest::jpeg(), 20});
  }
  base::Context ctx = base::WithCancel(base::Background());
  // Cancels from inside the progress call, at the second page and with many still to come. The
  // error must be of the Canceled kind and not that of a page that was cut off.
  Progress cancelAt2 = [&](int64_t done, int64_t, std::string_view) {
    if (done == 2) ctx.Cancel();
  };
  auto r = site.Client().Download(ctx, shelf, lib(), cancelAt2, pages(paths));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrorKind::Canceled)) << r.error().msg;
  EXPECT_TRUE(Library().empty());

  // An archive cut off while it streams.
  site.Set("/f/slow", Reply{200, "never seen", 800});
  Item it = pages({});
  it.Files = {{"slow.cbz", site.Base() + "/f/slow", 0}};
  base::Context ctx2 = base::WithCancel(base::Background());
  // Download does not return until it is done, so the cancelling has to come from another thread.
  std::thread stop([&] {
    // Cancelled once the site holds the request, well before it answers.
    while (site.Hits("/f/slow") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx2.Cancel();
  });
  auto r2 = site.Client().Download(ctx2, shelf, lib(), nullptr, it);
  // Joined before the checks: a failing ASSERT returns from the test, and destroying a thread that
  // was not joined ends the whole program.
  stop.join();
  ASSERT_FALSE(r2);
  EXPECT_TRUE(r2.error().Is(base::ErrorKind::Canceled)) << r2.error().msg;
  EXPECT_TRUE(Library().empty());
}

TEST_F(DownloadTest, ResolvesOnlyWhenThereIsNoPlan) {
  site.Set("/1", Reply{200, cattest::jpeg()});
  // Gives the item its plan as a shelf would, here a single page.
  shelf.resolve = [&](Item& it) {
    it.Pages = {{site.Base() + "/1"}};
    return base::Ok();
  };
  Item it = pages({});
  ASSERT_TRUE(get(it));
  EXPECT_EQ(shelf.resolved, 1);

  // The item can be used again, because get takes it as const and the plan found above is not
  // written back to it. The second case reports success but leaves the item without a plan, which
  // has to end as "no pages" and not as an empty book.
  struct Case {
    std::function<base::Status(Item&)> resolve;
    std::string err;
  } cases[] = {
      {[](Item&) { return base::Status(base::Errorf("too long to download (900 pages)")); },
       "too long to download (900 pages)"},
      {[](Item&) { return base::Ok(); }, "no pages"},
  };
  for (const auto& c : cases) {
    shelf.resolve = c.resolve;
    // "My Book" exists by now and would be returned before the shelf is asked.
    it.Title = "Another";
    auto r = get(it);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg, c.err);
    EXPECT_EQ(Library(), (std::vector<std::string>{"My Book"}));
  }
}

TEST_F(DownloadTest, NamesFromTheServiceStayInTheLibrary) {
  site.Set("/1", Reply{200, cattest::jpeg()});
  Item it = pages({"/1"});
  // Title and ID are both hostile, so falling back from one to the other gives no way out of the
  // library either.
  it.Title = "../../escape";
  it.ID = "../../escape";
  auto r = get(it);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(*r, "escape");
  // Looks at the folder around the library: nothing may have been written next to it.
  EXPECT_EQ(Names(tmp.path), (std::vector<std::string>{"lib"}));
  EXPECT_EQ(Library(), (std::vector<std::string>{"escape"}));

  // An archive's own name never leaves the book's folder either.
  std::string a = cattest::zipOf({{"p1.jpg", cattest::jpeg()}});
  site.Set("/f/a", Reply{200, a});
  Item arch = pages({});
  arch.Title = "Archives";
  // The first name loses its folders and becomes "up.cbz". The second has nothing before its
  // extension and would be a hidden file, so it is stored as "archive.cbz".
  arch.Files = {{"../../../up.cbz", site.Base() + "/f/a", 0}, {".cbz", site.Base() + "/f/a", 0}};
  ASSERT_TRUE(get(arch));
  EXPECT_EQ(Names(lib() + "/Archives"), (std::vector<std::string>{"archive.cbz", "up.cbz"}));
  EXPECT_EQ(Names(tmp.path), (std::vector<std::string>{"lib"}));
}

TEST_F(DownloadTest, ControlCharactersInNamesNeverHideABook) {
  std::string a = cattest::zipOf({{"p1.jpg", cattest::jpeg()}});
  site.Set("/f/a", Reply{200, a});
  // Lengths are given where a name holds a zero byte, because the string would otherwise end
  // there. One literal is split after \x01 since the "b" would be read as part of the escape.
  // Control characters become blanks, or vanish at the edges of a name; if nothing is left before
  // the extension, or a leading dot would be, the name gives way to "archive.cbz".
  struct Case {
    std::string name, stored;
  } cases[] = {
      {std::string("vol\0.cbz", 8), "vol.cbz"},
      {std::string("vol 2\0.txt.cbz", 14), "vol 2 .txt.cbz"},
      {"a\x01"
       "b\nc\x7f.cbz",
       "a b c.cbz"},
      {"\x1b.cbz", "archive.cbz"},
      {std::string("\0.hidden.cbz", 12), "archive.cbz"},
  };
  for (const auto& c : cases) {
    Item it = pages({});
    it.Title = "Shelf\x01\x02";
    it.Files = {{c.name, site.Base() + "/f/a", 0}};
    auto r = get(it);
    ASSERT_TRUE(r) << c.stored << ": " << r.error().msg;
    EXPECT_EQ(*r, "Shelf");
    EXPECT_EQ(Names(lib() + "/Shelf"), std::vector<std::string>{c.stored}) << c.stored;
    // The scan lists what the download said it wrote.
    auto books = library::Scan(lib());
    ASSERT_EQ(books.size(), 1u) << c.stored;
    EXPECT_EQ(books[0].ID, "Shelf/" + c.stored);
    // The title is the same in every case, so the folder has to go before the next one can be
    // fetched.
    std::filesystem::remove_all(lib() + "/Shelf");
  }
}

// stallingSite answers /stall with 100 bytes of a longer body and then nothing, and every other
// path with a small archive.
struct StallingSite {
  // Shared with the content provider, which runs on the server's threads. It and the archive are
  // declared before the site because the site's handler copies both while it is being built.
  std::shared_ptr<std::atomic<bool>> quit = std::make_shared<std::atomic<bool>>(false);
  std::string archive = cattest::zipOf({{"p1.jpg", cattest::jpeg()}});
  Site site{[q = quit, a = archive](const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/stall") {
      res.set_content(a, "application/zip");
      return true;
    }
    // Announces 1 MiB, so after the first 100 bytes the client has every reason to expect more.
    res.set_content_provider(1 << 20, "application/zip",
                             [q](size_t off, size_t, httplib::DataSink& sink) {
                               if (off == 0) return sink.write(std::string(100, 'x').data(), 100);
                               // Waits for at most 150 × 20 ms, which is 3 s, and stops early once
                               // quit is set. That is longer than the 2.5 s the test allows, so a
                               // client that merely waited for the site to give up would fail it.
                               for (int i = 0; i < 150 && !*q; i++) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               }
                               return false;
                             });
    return true;
  }};
  // Runs before the members are destroyed, so a provider still waiting lets go before the site is
  // taken down.
  ~StallingSite() { *quit = true; }
};

TEST_F(DownloadTest, AStalledDownloadFailsAndTheNextOneRuns) {
  StallingSite s;
  Client c = s.site.Client();
  // Short enough to end the download long before the site closes the connection by itself.
  c.HTTP.Stall = std::chrono::milliseconds(300);
  struct Case {
    std::string label;
    Item item;
    std::string err;
  } cases[] = {
      {"archive", pages({}), "vol.cbz: download stalled"},
      {"page", pages({}), "page 1: download stalled"},
  };
  cases[0].item.Files = {{"vol.cbz", s.site.Base() + "/stall", 0}};
  cases[1].item.Pages = {{s.site.Base() + "/stall"}};
  for (const auto& k : cases) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Download(base::Background(), shelf, lib(), nullptr, k.item);
    ASSERT_FALSE(r) << k.label;
    EXPECT_EQ(r.error().msg, k.err) << k.label;
    // A stall counts as a deadline that passed, not as a cancellation, so callers can tell the two
    // apart.
    EXPECT_TRUE(r.error().Is(base::ErrorKind::DeadlineExceeded)) << k.label;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500)) << k.label;
    EXPECT_TRUE(Library().empty()) << k.label;

    // The next download is not held up by the one that stalled.
    Item next = pages({});
    next.Files = {{"next.cbz", s.site.Base() + "/a", 0}};
    auto ok = c.Download(base::Background(), shelf, lib(), nullptr, next);
    ASSERT_TRUE(ok) << k.label << ": " << ok.error().msg;
    EXPECT_EQ(Names(lib() + "/My Book"), std::vector<std::string>{"next.cbz"}) << k.label;
    // Both cases use the same title, so the second would otherwise find the book already there.
    std::filesystem::remove_all(lib() + "/My Book");
  }
}

TEST_F(DownloadTest, WrittenBytesCountAgainstTheFreeSpace) {
  // 24 MiB of archive whose size the service does not give, and pages padded to 256 KiB.
  site.Set("/f/big", Reply{200, std::string(size_t(24) << 20, 'z')});
  // A page is slightly more than 256 KiB, the JPEG and its padding, so four of them exceed 1 MiB
  // and only three fit. The zeros after the picture do not keep it from being accepted.
  std::string page = cattest::jpeg() + std::string(256 << 10, '\0');
  std::vector<std::string> paths;
  for (int i = 0; i < 12; i++) {
    paths.push_back("/p/" + std::to_string(i));
    site.Set(paths.back(), Reply{200, page});
  }
  // The free space reported stays the same however much is written, so the download has to count
  // its own bytes against it. With a most of 0 it must give up before any request; otherwise it
  // may get as far as the space above the reserve allows.
  struct Case {
    std::string label;
    int64_t free;
    bool archive;
    int64_t most;  // the most progress may report: MiB or pages
  } cases[] = {
      {"archive, 1 MiB free", int64_t(1) << 20, true, 0},
      {"archive, 3 MiB over the reserve", kFreeReserve + (int64_t(3) << 20), true, 3},
      {"pages, 1 MiB free", int64_t(1) << 20, false, 0},
      {"pages, 1 MiB over the reserve", kFreeReserve + (int64_t(1) << 20), false, 3},
  };
  for (const auto& k : cases) {
    Client c = site.Client();
    c.FreeSpace = [&](const std::string&) -> base::Result<int64_t> { return k.free; };
    Item it = k.archive ? pages({}) : pages(paths);
    if (k.archive) it.Files = {{"big.cbz", site.Base() + "/f/big", 0}};
    std::atomic<int64_t> seen{0};
    // The site and its log are shared by the cases, so only the growth since this point counts.
    int64_t before = int64_t(site.Log().size());
    auto r = c.Download(
        base::Background(), shelf, lib(),
        [&](int64_t done, int64_t, std::string_view) { seen = std::max<int64_t>(seen, done); }, it);
    ASSERT_FALSE(r) << k.label;
    EXPECT_EQ(r.error().msg, kNoSpace) << k.label;
    EXPECT_LE(seen, k.most) << k.label;
    if (k.most == 0) {
      EXPECT_EQ(int64_t(site.Log().size()), before) << k.label << ": fetched";
    }
    EXPECT_TRUE(Library().empty()) << k.label;
  }
}

TEST(CleanStaging, RemovesOnlyStagingFolders) {
  TempDir tmp;
  std::string lib = tmp / "lib";
  // The ".part-" prefix marks a staging folder. Other hidden folders, books and archives in the
  // library are to be left alone.
  ASSERT_TRUE(base::WriteFile(lib + "/.part-Left Over/0001.jpg", "x"));
  ASSERT_TRUE(base::WriteFile(lib + "/Book/0001.jpg", "x"));
  ASSERT_TRUE(base::WriteFile(lib + "/.hidden/keep", "x"));
  ASSERT_TRUE(base::WriteFile(lib + "/a.cbz", "x"));
  ASSERT_TRUE(base::WriteFile(tmp / "outside/keep", "x"));
  // A link with the staging prefix: the link itself has to go, but it must not be followed, so the
  // file in the folder it points to is still there afterwards.
  std::filesystem::create_directory_symlink(tmp / "outside", lib + "/.part-link");
  CleanStaging(lib);
  EXPECT_EQ(Names(lib), (std::vector<std::string>{".hidden", "Book", "a.cbz"}));
  EXPECT_TRUE(base::Exists(tmp / "outside/keep"));
  CleanStaging(tmp / "missing");  // a library not made yet is no error
}

}  // namespace
}  // namespace catalog
