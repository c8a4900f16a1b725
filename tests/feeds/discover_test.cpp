/*
 * Checks how a source address becomes a list of items: telling a feed from a page, finding the
 * feeds a page announces, trying customary paths and, failing those, collecting headline links.
 * The smaller functions are called on strings and parsed HTML. The Resolve tests run the whole
 * path against Site, a local server whose request log shows which addresses were tried and in what
 * order. The discovery cache outlives a single test, so the fixture empties it before each one.
 * Reading the log also clears it, so a log check covers just the requests since the last reading.
 */
#include "feeds/discover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "base/files.h"
#include "base/utf8.h"
#include "net/fixtures.h"

namespace feeds {
namespace {

using namespace std::chrono_literals;

// Site is a local web site whose pages the test sets; it logs every path requested.
struct Site {
  struct Page {
    int status = 200;
    std::string body;
    // Runs on a server thread while the client waits, so a test can act in the middle of a
    // request, for instance to cancel it.
    std::function<void()> before;  // runs before answering
  };
  httplib::Server srv;
  // Guards pages and log, which the server's threads and the test thread both use. Tests that
  // touch pages directly must hold it as well.
  std::mutex mu;
  std::map<std::string, Page> pages;
  std::vector<std::string> log;
  // Declared last so that it is destroyed first, while the server, lock and maps that a running
  // request uses still exist.
  std::unique_ptr<nettest::Serve> serve;

  Site() {
    // One route answers every GET path. It captures this, so a Site must stay where it was built;
    // its mutex already rules out copies and moves.
    srv.Get(".*", [this](const httplib::Request& q, httplib::Response& r) {
      Page p{404, "not found", nullptr};
      {
        std::lock_guard lk(mu);
        log.push_back(q.path);
        // The page is copied under the lock, so its hook and the reply run without holding mu and
        // a hook may take that lock itself.
        if (auto it = pages.find(q.path); it != pages.end()) p = it->second;
      }
      if (p.before) p.before();
      r.status = p.status;
      r.set_content(p.body, "text/html");
    });
    serve = std::make_unique<nettest::Serve>(srv);
  }
  void Set(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lk(mu);
    pages[path] = Page{status, std::move(body), nullptr};
  }
  std::string URL(const std::string& path) const { return serve->Base() + path; }
  std::vector<std::string> Log() {
    std::lock_guard lk(mu);
    auto out = log;
    log.clear();
    return out;
  }
};

std::string rss(const std::string& title, int n) {
  std::string items;
  for (int i = 1; i <= n; ++i) {
    items += "<item><title>" + title + " " + std::to_string(i) +
             "</title><link>https://example.com/" + std::to_string(i) + "</link></item>";
  }
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" + items + "</channel></rss>";
}

// A headline link needs a path of 12 bytes and a text of 4 words and 28 characters.
std::string headline(int i) {
  // For i = 1 the path has 20 bytes and the text 7 words and 34 characters, so both clear the
  // limits, and each i gives a different address.
  return "<a href=\"/stories/2024/item-" + std::to_string(i) + "\">Story number " +
         std::to_string(i) + " about the new manga</a>";
}

std::string page(const std::string& head, int headlines) {
  std::string body;
  for (int i = 1; i <= headlines; ++i) body += headline(i);
  return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

std::string feedLink(const std::string& href, const std::string& title = "",
                     const std::string& type = "application/rss+xml") {
  return "<link rel=\"alternate\" type=\"" + type + "\" title=\"" + title + "\" href=\"" + href +
         "\">";
}

std::vector<std::string> titles(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.Title);
  return out;
}

// A page marker beats a feed tag quoted inside the page, while an escaped html tag in a feed
// doesn't count as one. The last two rows put a tag past byte 2048: a feed tag there is missed,
// and an html tag there can't turn a feed into a page.
TEST(IsFeed, TellsFeedsFromPages) {
  struct Case {
    std::string body;
    bool feed;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel></channel></rss>", true},
      {"<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"></feed>", true},
      {"<?xml version=\"1.0\"?><RDF:RDF></RDF:RDF>", true},
      {"<?xml version=\"1.0\"?><entry xmlns=\"http://www.w3.org/2005/Atom\"></entry>", true},
      {"<!DOCTYPE html><html><body>Get our rss: <a href=x>&lt;rss&gt;</a></body></html>", false},
      {"<!doctype HTML><p>see <rss> here</p>", false},
      {"<rss><description>&lt;html&gt;</description></rss>", true},
      {"plain text", false},
      {"", false},
      // Only the first 2048 bytes are looked at.
      {std::string(2048, ' ') + "<rss></rss>", false},
      {"<rss>" + std::string(2048, ' ') + "<html>", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isFeed(c.body), c.feed) << c.body.substr(0, 80);
}

// The form lets addresses with and without www compare equal: lower case, no port, no brackets and
// no leading www label. The dot matters, so wwwexample.com keeps its first letters. Text that is
// no address gives an empty string.
TEST(Host, ComparisonForm) {
  EXPECT_EQ(host("https://www.Example.COM:8443/a"), "example.com");
  EXPECT_EQ(host("http://WWW.example.com/"), "example.com");
  EXPECT_EQ(host("http://news.example.com/"), "news.example.com");
  EXPECT_EQ(host("http://wwwexample.com/"), "wwwexample.com");
  EXPECT_EQ(host("http://[::1]:80/"), "::1");
  EXPECT_EQ(host("not a url"), "");
}

// Inline elements join the text they touch; other elements part it; scripts and styles add none.
TEST(NodeText, SpacesAndSkips) {
  struct Case {
    const char* html;
    const char* want;  // with white space collapsed
  } cases[] = {
      {"<div>One <b>two</b><script>var x;</script><style>p{}</style><i>three</i></div>",
       "One twothree"},
      {"<div>Live Your '<i>Life</i>' as a Hero</div>", "Live Your 'Life' as a Hero"},
      {"<div><cite>Harbor Lights</cite>, <em>Moonlit</em> Bakery</div>",
       "Harbor Lights, Moonlit Bakery"},
      {"<div>H<sub>2</sub>O <span>x</span><strong>y</strong><time>z</time></div>", "H2O xyz"},
      {"<div><a href=x><h3>Heading</h3><div>Blurb</div></a>after<br>break</div>",
       "Heading Blurb after break"},
      {"<div>custom<my-tag>element</my-tag>text</div>", "custom element text"},
  };
  for (const Case& c : cases) {
    // doc owns the tree that p and the stack point into, so it must live until nodeText has run.
    auto doc = parseHTML(c.html);
    ASSERT_TRUE(doc);
    const GumboNode* p = nullptr;
    // Searches from the root for a div. A parent is popped before its children are pushed, so in
    // rows with nested divs the outer one is found first.
    std::vector<const GumboNode*> stack{(*doc)->out->root};
    while (!stack.empty() && !p) {
      const GumboNode* n = stack.back();
      stack.pop_back();
      if (n->type != GUMBO_NODE_ELEMENT) continue;
      if (n->v.element.tag == GUMBO_TAG_DIV) p = n;
      for (unsigned i = 0; i < n->v.element.children.length; ++i) {
        stack.push_back(static_cast<const GumboNode*>(n->v.element.children.data[i]));
      }
    }
    ASSERT_NE(p, nullptr) << c.html;
    std::string got;
    // Splitting on white space and joining with single spaces hides how much space nodeText puts
    // in, leaving only whether it parts two words.
    for (const auto& w : base::Fields(nodeText(p))) got += (got.empty() ? "" : " ") + w;
    EXPECT_EQ(got, c.want) << c.html;
  }
}

TEST(Advertised, AnnouncedFeedsWithoutComments) {
  auto doc = parseHTML(
      "<html><head>" + feedLink("/feed/") + feedLink("/comments/feed/") +
      feedLink("/c.xml", "Site &raquo; Comments Feed") +
      feedLink("atom.xml", "", "application/ATOM+xml") + feedLink("  ", "empty") +
      feedLink("/page.html", "", "text/html") + feedLink("http://[bad", "broken") +
      "</head><body><link type=\"application/rss+xml\" href=\" body.rss \"></body></html>");
  ASSERT_TRUE(doc);
  // Three of the eight links remain. The others go for a comments path, a comments title, a blank
  // href, a type that is no feed and an address that can't be parsed. The type is matched without
  // regard to case, a link in the body counts, and atom.xml announced on /news/page resolves to
  // /news/atom.xml.
  EXPECT_EQ(
      advertised((*doc)->document, "https://example.com/news/page"),
      (std::vector<std::string>{"https://example.com/feed/", "https://example.com/news/atom.xml",
                                "https://example.com/news/body.rss"}));
}

TEST(Headlines, RulesForLinks) {
  std::string body = R"(<html><body>
    <a href="/2024/05/big-manga-news-story">A big manga story breaks out today</a>
    <a href="/2024/05/short">Too short</a>
    <a href="/2024/05/three-words">Extraordinarily lengthy wordsonlythree</a>
    <a href="/author/jane-doe-profile">An article by our writer Jane Doe</a>
    <a href="https://other.com/2024/05/elsewhere">A story hosted on another site entirely</a>
    <a href="https://example.com/2024/05/no-www-variant">The same site without its www prefix</a>
    <a href="/2024/05/big-manga-news-story#comments">A big manga story breaks out today again</a>
    <a href="/x">Path is much too short to count here</a>
    <a href="/news/Category">Everything filed under this news category</a>
    <nav><a href="/2024/05/in-navigation">A link inside the navigation bar here</a></nav>
    <footer><a href="/2024/05/in-the-footer">A link inside the footer of the page</a></footer>
    <a href="mailto:someone@example.com/long/path">Write to us about anything at all please</a>
    <a href="/2024/05/with-span"><span>Nested</span> text <b>inside the link</b> counts &amp; fully</a>
    <a href="/2024/05/too-long">)" +
                     std::string(201, 'x') +
                     R"( y z w</a>
    </body></html>)";
  auto doc = parseHTML(body);
  ASSERT_TRUE(doc);
  auto items = Headlines((*doc)->document, "https://www.example.com/news/today", "Site");
  // The story, the address without www and the link with nested markup are kept. The www prefix is
  // ignored when hosts are compared, but the link keeps the host it was written with. The address
  // ending in #comments adds no second item for the same story, although its text differs.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Title, "A big manga story breaks out today");
  EXPECT_EQ(items[0].Link, "https://www.example.com/2024/05/big-manga-news-story");
  EXPECT_EQ(items[1].Link, "https://example.com/2024/05/no-www-variant");
  EXPECT_EQ(items[2].Title, "Nested text inside the link counts & fully");
  for (const auto& it : items) {
    EXPECT_EQ(it.Source, "Site");
    EXPECT_TRUE(it.Summary.empty() && it.Image.empty() && it.Tags.empty());
    EXPECT_TRUE(it.Published.IsZero());
  }
}

// A card's heading stands in for its long text, but must itself qualify. Three words can do when
// short, 14 characters in the row that passes, yet fail at 38. An arrow isn't a word, so that row
// counts two. The rows from the subscription banner on have texts as long as real headlines, so
// length alone can't be what rejects them.
TEST(Headlines, CardsBannersAndShortTitles) {
  struct Case {
    const char* name;
    std::string link;  // one "a" element
    const char* want;  // the headline's title, nullptr when the link is no headline
  } cases[] = {
      {"card titled by its heading",
       "<a href=\"/2024/05/card-story\"><h3>Harbor Lights gets an anime at last</h3><p>" +
           std::string(220, 'b') + " blurb</p></a>",
       "Harbor Lights gets an anime at last"},
      {"card heading with inline markup",
       "<a href=\"/2024/05/card-two\"><div><h2><cite>Moonlit Bakery</cite>, season two is "
       "confirmed</h2></div><div>" +
           std::string(250, 'c') + "</div></a>",
       "Moonlit Bakery, season two is confirmed"},
      {"long link without a heading",
       "<a href=\"/2024/05/no-heading\"><p>" + std::string(250, 'd') + " e f g</p></a>", nullptr},
      {"card whose heading is too short",
       "<a href=\"/2024/05/card-short\"><h3>Hi</h3><p>" + std::string(250, 'e') + "</p></a>",
       nullptr},
      {"short series title by words", "<a href=\"/2024/05/frieren-s2\">Manga: Frieren Season 2</a>",
       "Manga: Frieren Season 2"},
      {"three short words", "<a href=\"/2024/05/one-piece\">One Piece 1120</a>", "One Piece 1120"},
      {"two words", "<a href=\"/2024/05/two-words\">Manga News</a>", nullptr},
      {"arrows are no words", "<a href=\"/2024/05/continue\">Continue reading \u2192</a>", nullptr},
      {"long three words",
       "<a href=\"/2024/05/three-long\">Extraordinarily lengthy wordsonlythree</a>", nullptr},
      {"subscription banner",
       "<a href=\"/subscription/offer\">Subscribe now and read every story</a>", nullptr},
      {"subscriptions", "<a href=\"/my/subscriptions\">Manage all of your manga subscriptions</a>",
       nullptr},
      {"donate", "<a href=\"/donate?ref=banner\">Help keep our manga coverage free</a>", nullptr},
      {"donations", "<a href=\"/give/donations\">Help keep our manga coverage free</a>", nullptr},
      {"membership", "<a href=\"/membership/join\">Become a member and skip the ads</a>", nullptr},
      {"support us", "<a href=\"/support-us/\">Support independent manga journalism</a>", nullptr},
      {"contribute", "<a href=\"/contribute/now\">Support independent manga journalism</a>",
       nullptr},
  };
  for (const Case& c : cases) {
    auto doc = parseHTML("<html><body>" + c.link + "</body></html>");
    ASSERT_TRUE(doc);
    auto items = Headlines((*doc)->document, "https://example.com/", "Site");
    if (c.want == nullptr) {
      EXPECT_TRUE(items.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << c.name;
    EXPECT_EQ(items[0].Title, c.want) << c.name;
  }
}

// The 25 links all qualify, so the cut is by count: the first 20 in page order stay and index 19
// holds item-20.
TEST(Headlines, AtMostTwenty) {
  auto doc = parseHTML(page("", 25));
  ASSERT_TRUE(doc);
  auto items = Headlines((*doc)->document, "http://news.test/", "Site");
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items[19].Link, "http://news.test/stories/2024/item-20");
}

// A page nested deeper than the HTML parser can free (the process used to die of it) gives the
// headlines before the deep part; deeper than the parser keeps, markup is flattened.
TEST(Headlines, DeepPages) {
  // The spans are never closed, so each nests in the one before. They follow the three headlines,
  // which must survive whatever is done with the deep part.
  std::string spans;
  for (int i = 0; i < 300000; i++) spans += "<span>";
  auto doc = parseHTML(page("", 3) + spans);
  ASSERT_TRUE(doc);
  auto items = Headlines((*doc)->document, "http://news.test/", "Site");
  EXPECT_EQ(items.size(), 3u);
}

class Resolve : public ::testing::Test {
 protected:
  void SetUp() override { discoveryCache().Clear(); }
  Site site;
  net::Client client = net::NewClient(5s);
  base::Context ctx = base::Background();
};

TEST_F(Resolve, FeedAddressIsParsedDirectly) {
  site.Set("/feed.xml", rss("News", 2));
  auto items = resolve(ctx, client, "Src", site.URL("/feed.xml"));
  ASSERT_TRUE(items) << items.error().msg;
  EXPECT_EQ(titles(*items), (std::vector<std::string>{"News 1", "News 2"}));
  EXPECT_EQ((*items)[0].Source, "Src");
  EXPECT_EQ(site.Log(), std::vector<std::string>{"/feed.xml"});
  // Nothing is cached, since the configured address is already the feed and there is no discovery
  // to save.
  EXPECT_FALSE(discoveryCache().Get(site.URL("/feed.xml")));

  site.Set("/empty.xml", "<rss><channel></channel></rss>");
  auto none = resolve(ctx, client, "Src", site.URL("/empty.xml"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().msg, "no items in feed");
}

TEST_F(Resolve, AnnouncedFeedAndCache) {
  // The two comment feeds are announced first and do work, so choosing wrongly would show as
  // Comment titles. posts.rss is relative and resolves beside the page, to /blog/posts.rss.
  site.Set("/blog/", page(feedLink("/blog/comments.rss") + feedLink("/c2", "Comments for Blog") +
                              feedLink("posts.rss"),
                          0));
  site.Set("/blog/comments.rss", rss("Comment", 2));
  site.Set("/c2", rss("Comment", 2));
  site.Set("/blog/posts.rss", rss("Post", 2));
  const std::string address = site.URL("/blog/");

  auto items = resolve(ctx, client, "Blog", address);
  ASSERT_TRUE(items) << items.error().msg;
  EXPECT_EQ(titles(*items), (std::vector<std::string>{"Post 1", "Post 2"}));
  EXPECT_EQ(site.Log(), (std::vector<std::string>{"/blog/", "/blog/posts.rss"}));
  EXPECT_EQ(discoveryCache().Get(address), site.URL("/blog/posts.rss"));

  // Later refreshes go straight to the feed.
  ASSERT_TRUE(resolve(ctx, client, "Blog", address));
  EXPECT_EQ(site.Log(), std::vector<std::string>{"/blog/posts.rss"});

  // A cached feed that stops working is tried once, then discovery runs again.
  site.Set("/blog/posts.rss", "gone", 500);
  site.Set("/blog/feed/", rss("Moved", 1));
  items = resolve(ctx, client, "Blog", address);
  ASSERT_TRUE(items) << items.error().msg;
  EXPECT_EQ(titles(*items), std::vector<std::string>{"Moved 1"});
  // The cached feed fails, so the page is read again. It still announces posts.rss, which fails a
  // second time, and the customary /blog/feed/ then answers and replaces the cached address.
  EXPECT_EQ(site.Log(), (std::vector<std::string>{"/blog/posts.rss", "/blog/", "/blog/posts.rss",
                                                  "/blog/feed/"}));
  EXPECT_EQ(discoveryCache().Get(address), site.URL("/blog/feed/"));
}

// Relative Atom links are read against the address the feed was served from, whether the feed
// was configured or discovered.
TEST_F(Resolve, RelativeAtomLinksUseTheFeedsAddress) {
  site.Set("/news/atom.xml", R"(<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom">
    <entry><title>Relative</title><link href="2024/one"/></entry>
    <entry><title>Rooted</title><link href="/2024/two"/></entry></feed>)");
  site.Set("/news/", page(feedLink("atom.xml", "", "application/atom+xml"), 0));
  for (const char* path : {"/news/atom.xml", "/news/"}) {
    discoveryCache().Clear();
    auto items = resolve(ctx, client, "S", site.URL(path));
    ASSERT_TRUE(items) << path << ": " << items.error().msg;
    ASSERT_EQ(items->size(), 2u) << path;
    EXPECT_EQ((*items)[0].Link, site.URL("/news/2024/one")) << path;
    EXPECT_EQ((*items)[1].Link, site.URL("/2024/two")) << path;
  }
}

TEST_F(Resolve, CustomaryPathsBesideThenAtRoot) {
  site.Set("/news/page", page("", 0));
  site.Set("/rss.xml", rss("Root", 1));
  auto items = resolve(ctx, client, "S", site.URL("/news/page"));
  ASSERT_TRUE(items) << items.error().msg;
  EXPECT_EQ(titles(*items), std::vector<std::string>{"Root 1"});
  // Each customary name is tried beside the page and then at the root before the next name. Here
  // /news/feed/, /feed/ and /news/rss.xml answer 404 and /rss.xml ends the search, so later names
  // are not requested.
  EXPECT_EQ(site.Log(), (std::vector<std::string>{"/news/page", "/news/feed/", "/feed/",
                                                  "/news/rss.xml", "/rss.xml"}));
}

TEST_F(Resolve, HeadlinesWhenNoFeedAndCachedAsSuch) {
  site.Set("/", page("", 3));
  // It has five headlines against three on the front page, so a mix-up would show in the item
  // count.
  site.Set("/feed/", page("", 5));  // a page where a feed was expected is no feed
  auto items = resolve(ctx, client, "S", site.URL("/"));
  ASSERT_TRUE(items) << items.error().msg;
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].Link, site.URL("/stories/2024/item-1"));
  // At the root each customary path resolves to one address, tried once.
  EXPECT_EQ(site.Log(), (std::vector<std::string>{"/", "/feed/", "/rss.xml", "/feed.xml", "/rss",
                                                  "/atom.xml", "/index.xml"}));
  // Finding no feed is remembered too. The next refresh therefore requests only the page, as the
  // log below shows, and not the six customary paths.
  EXPECT_EQ(discoveryCache().Get(site.URL("/")), "");

  ASSERT_TRUE(resolve(ctx, client, "S", site.URL("/")));
  EXPECT_EQ(site.Log(), std::vector<std::string>{"/"});
}

TEST_F(Resolve, AtMostTenCandidates) {
  std::string head;
  for (int i = 1; i <= 12; ++i) head += feedLink("/f" + std::to_string(i));
  head += feedLink("/f1");  // repeats are not counted twice
  site.Set("/", page(head, 3));
  auto items = resolve(ctx, client, "S", site.URL("/"));
  ASSERT_TRUE(items) << items.error().msg;
  EXPECT_EQ(items->size(), 3u);
  auto log = site.Log();
  // One request for the page and ten for candidates. /f11, /f12 and the customary paths are past
  // the limit, and since all ten answer 404, the three headlines on the page are used.
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[1], "/f1");
  EXPECT_EQ(log[10], "/f10");
}

// Three headlines pass in the tests above, so two is just below the limit. The search itself was
// complete, so its outcome is cached although resolve fails.
TEST_F(Resolve, TwoHeadlinesAreNotEnough) {
  site.Set("/", page("", 2));
  auto items = resolve(ctx, client, "S", site.URL("/"));
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().msg, "no feed and no headlines found on the page");
  EXPECT_EQ(discoveryCache().Get(site.URL("/")), "");
}

// A page that couldn't be read says nothing about its feeds, so no outcome is stored and the next
// refresh starts afresh.
TEST_F(Resolve, PageErrorIsReturned) {
  auto items = resolve(ctx, client, "S", site.URL("/missing"));
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().msg, "HTTP 404");
  EXPECT_FALSE(discoveryCache().Get(site.URL("/missing")));
}

TEST_F(Resolve, CancellationLeavesCacheAlone) {
  // A child of ctx is cancelled, so ctx itself stays usable for the second refresh.
  base::Context cancelled = base::WithCancel(ctx);
  site.Set("/", page("", 3));
  {
    std::lock_guard lk(site.mu);
    // Indexing creates the page with status 200 and an empty body. The hook holds a copy of the
    // context, and cancelling through it takes effect in the running resolve.
    site.pages["/feed/"].before = [cancelled] { cancelled.Cancel(); };
  }
  auto items = resolve(cancelled, client, "S", site.URL("/"));
  ASSERT_TRUE(items) << items.error().msg;  // the page was already read
  EXPECT_EQ(items->size(), 3u);
  // An interrupted search can't prove that there is no feed, and caching that result would stop
  // later refreshes from looking. The log shows that no candidate is tried after the cancellation.
  EXPECT_FALSE(discoveryCache().Get(site.URL("/")));
  EXPECT_EQ(site.Log(), (std::vector<std::string>{"/", "/feed/"}));

  // The next refresh runs discovery again.
  {
    std::lock_guard lk(site.mu);
    site.pages["/feed/"].before = nullptr;
  }
  ASSERT_TRUE(resolve(ctx, client, "S", site.URL("/")));
  // The page and the six customary paths: /feed/ now answers with an empty body, which is no feed,
  // so the search runs to its end.
  EXPECT_EQ(site.Log().size(), 7u);
  EXPECT_EQ(discoveryCache().Get(site.URL("/")), "");
}

// Real blog front pages announce their feeds in their heads.
TEST(Advertised, RealPages) {
  std::string dir = PV_SOURCE_DIR "/../shared/realdata/pages/feed-discovery";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no real data";
  struct Case {
    std::string file, base;
    std::vector<std::string> feeds;
  } cases[] = {
      {"rsparser/DaringFireball.html",
       "https://daringfireball.net/",
       {"https://daringfireball.net/feeds/main"}},
      {"rsparser/coco.html",
       "https://www.theatlantic.com/",
       {"https://www.theatlantic.com/feed/all/", "https://www.theatlantic.com/feed/best-of/"}},
      {"rsparser/furbo.html", "https://furbo.org/", {"http://furbo.org/feed/"}},
      {"rsparser/inessential.html",
       "https://inessential.com/",
       {"http://inessential.com/xml/rss.xml"}},
      {"rsparser/sixcolors.html", "https://sixcolors.com/", {"http://feedpress.me/sixcolors"}},
      {"node-feedparser/notafeed.html", "https://example.com/", {}},
  };
  // Announced addresses that are already absolute stay as written, so a page with an https base
  // may yield an http feed. The last page announces none, and its list must be empty.
  for (const auto& c : cases) {
    auto body = base::ReadFile(dir + "/" + c.file);
    ASSERT_TRUE(body) << c.file;
    EXPECT_FALSE(isFeed(*body)) << c.file;
    auto doc = parseHTML(*body);
    ASSERT_TRUE(doc) << c.file;
    EXPECT_EQ(advertised((*doc)->document, c.base), c.feeds) << c.file;
  }
}

}  // namespace
}  // namespace feeds
