/*
 * Exercises the feed sources from their text form to fetched items: the built-in list, reading a
 * sources file, switching single sites in that file's text, keyword matching and fetching.
 * LoadSources takes a path, so its tests first write a file with tempFile, while Sites and
 * SwitchSite work on the text itself, and the output of one switch is fed into the next. The
 * fetching tests run against a local HTTP server that answers from a table of paths and records
 * the headers of each request. The built-in list is the expected result wherever a file names no
 * usable site.
 */
#include "feeds/sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "base/files.h"
#include "base/utf8.h"
#include "feeds/discover.h"
#include "net/fixtures.h"

namespace feeds {
namespace {

using namespace std::chrono_literals;

// Files go under the build directory by fixed name, so a second call with the same name replaces
// the first file. A failed write marks the test as failed but still returns the path.
std::string tempFile(const std::string& name, const std::string& data) {
  std::string dir = PV_BINARY_DIR "/feeds-sources-test";
  std::string path = dir + "/" + name;
  EXPECT_TRUE(base::WriteFileAtomic(path, data));
  return path;
}

// Order counts: the same sources in another order are not the same. The size check comes first
// because the loop indexes both lists by the length of a.
bool sameSources(const std::vector<Source>& a, const std::vector<Source>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].URL != b[i].URL || a[i].Filter != b[i].Filter) {
      return false;
    }
  }
  return true;
}

std::string describe(const std::vector<Source>& list) {
  std::string out;
  for (const auto& s : list) {
    out += s.Name + " | " + s.URL + " |";
    for (const auto& w : s.Filter) out += " [" + w + "]";
    out += "\n";
  }
  return out;
}

TEST(BuiltinSources, EightFeedsOverHTTPS) {
  const auto& list = builtinSources();
  // Fatal on purpose: the checks below index the list up to 5.
  ASSERT_EQ(list.size(), 8u);
  std::vector<std::string> names;
  for (const auto& s : list) {
    names.push_back(s.Name);
    EXPECT_TRUE(base::HasPrefix(s.URL, "https://")) << s.URL;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Anime News Network", "Anime Corner", "Comics Beat",
                                             "Animehunch", "MyAnimeList", "Otaku USA", "Kodansha",
                                             "The OASG"}));
  EXPECT_EQ(list[0].Filter,
            (std::vector<std::string>{"manga", "manhwa", "webtoon", "light novel"}));
  EXPECT_EQ(list[5].Filter, (std::vector<std::string>{"manga", "manhwa", "webtoon"}));
  EXPECT_TRUE(list[1].Filter.empty());
}

TEST(LoadSources, Lines) {
  const std::vector<Source> builtin = builtinSources();
  // The last two cases sit on either side of the line limit. A line of 65537 bytes ends the
  // reading, so b.com after it is lost, while "# " plus 65534 bytes makes exactly 65536 and b.com
  // is still read.
  struct Case {
    const char* what;
    std::string file;
    std::vector<Source> want;
  } cases[] = {
      {"comments and blanks only", "# my sites\n\n   \n\t# none yet\n", builtin},
      {"all fields",
       "  Site One | example.com/feed |  Manga, , Light Novel ,WEBTOON  | extra | more \n",
       {{"Site One", "https://example.com/feed", {"manga", "light novel", "webtoon"}}}},
      {"empty keyword field", "Two|https://two.org/rss|\n", {{"Two", "https://two.org/rss", {}}}},
      {"address alone, www. removed",
       "www.example.org/feed\n",
       {{"example.org", "https://www.example.org/feed", {}}}},
      {"a host of www. alone keeps it as its name", "www.\n", {{"www.", "https://www.", {}}}},
      {"upper-case WWW. stays, port kept",
       "http://WWW.Example.org:8080/x?y=1\n",
       {{"WWW.Example.org:8080", "http://WWW.Example.org:8080/x?y=1", {}}}},
      {"empty name",
       " | https://user@www.three.net/a | manga\n",
       {{"three.net", "https://user@www.three.net/a", {"manga"}}}},
      {"dropped lines",
       "ftp://files.org/feed\nName||manga\nhttps:///nohost\nok.com\n",
       {{"ok.com", "https://ok.com", {}}}},
      {"BOM and CRLF",
       "\xEF\xBB\xBFOne|one.com\r\n\xEF\xBB\xBF# note\r\nTwo|two.com|x\r\n",
       {{"One", "https://one.com", {}}, {"Two", "https://two.com", {"x"}}}},
      {"only unusable lines", "ftp://a.org/\n\n", builtin},
      {"overlong line ends the reading",
       "a.com\n" + std::string(65537, 'x') + "\nb.com\n",
       {{"a.com", "https://a.com", {}}}},
      {"line of 64 KiB is read",
       "a.com\n# " + std::string(65534, 'x') + "\nb.com",
       {{"a.com", "https://a.com", {}}, {"b.com", "https://b.com", {}}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has a file of its own, sources0.txt and so on, which stays on disk to look at
    // after a failure.
    auto got = LoadSources(tempFile("sources" + std::to_string(n++) + ".txt", c.file));
    EXPECT_TRUE(sameSources(got, c.want)) << c.what << ":\n" << describe(got);
  }
  // A file that can't be opened counts as one without sites: the built-in list, not an empty one.
  EXPECT_TRUE(sameSources(LoadSources(PV_BINARY_DIR "/no/such/sources.txt"), builtin));
}

// sitesOf reads back what SwitchSite wrote, as LoadSources and the list of sites see it.
std::string onOff(const std::vector<Site>& sites) {
  // A blank follows every name, the last one too, so the expected strings end in one.
  std::string out;
  for (const auto& s : sites) out += (s.On ? "+" : "-") + s.Src.Name + " ";
  return out;
}

TEST(SwitchSite, OffAndOnAgainKeepTheFile) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string file;
    size_t site;
    std::string off, sites;  // the file with the site off, and the list then
  } cases[] = {
      {"comments and blank lines", "# mine\n\nOne | one.com\n  Two | two.com | manga \n", 1,
       "# mine\n\nOne | one.com\n# off:   Two | two.com | manga \n", "+One -Two "},
      {"a byte-order mark and CRLF", bom + "One|one.com\r\n# note\r\nTwo|two.com\r\n", 0,
       bom + "# off: One|one.com\r\n# note\r\nTwo|two.com\r\n", "-One +Two "},
      {"no final newline", "One|one.com\nTwo|two.com", 1, "One|one.com\n# off: Two|two.com",
       "+One -Two "},
      {"an unusable line stays", "ftp://x.org\nOne|one.com\nTwo|two.com\n", 0,
       "ftp://x.org\n# off: One|one.com\nTwo|two.com\n", "-One +Two "},
  };
  for (const auto& c : cases) {
    auto off = SwitchSite(c.file, c.site);
    ASSERT_TRUE(off) << c.what << ": " << off.error().msg;
    EXPECT_EQ(*off, c.off) << c.what;
    EXPECT_EQ(onOff(Sites(*off)), c.sites) << c.what;
    // The site keeps its place in the list, so switching it on again is the same index.
    auto on = SwitchSite(*off, c.site);
    ASSERT_TRUE(on) << c.what << ": " << on.error().msg;
    // Compared byte for byte with the starting text, so a switch off and on may not tidy up
    // anything.
    EXPECT_EQ(*on, c.file) << c.what;
  }
}

TEST(SwitchSite, TheBuiltInListIsWrittenOutFirst) {
  const auto& builtin = builtinSources();
  // No file at all and a file without any site must behave alike; the second also has notes that
  // must survive.
  for (std::optional<std::string> file :
       {std::optional<std::string>(), std::optional<std::string>("# only notes\r\n")}) {
    auto sites = Sites(file);
    ASSERT_EQ(sites.size(), builtin.size());
    EXPECT_TRUE(sites[2].On && sites[2].Builtin);
    auto off = SwitchSite(file, 2);
    ASSERT_TRUE(off) << off.error().msg;
    // The file's own lines first, then every built-in site, the third switched off.
    EXPECT_TRUE(base::HasPrefix(*off, file.value_or(""))) << *off;
    std::string path = tempFile("builtin-off.txt", *off);
    std::vector<Source> want = builtin;
    // LoadSources gives only the sites that are on, so the third is missing here, while Sites
    // below still lists it, switched off, at index 2.
    want.erase(want.begin() + 2);
    EXPECT_TRUE(sameSources(LoadSources(path), want)) << describe(LoadSources(path));
    auto now = Sites(*off);
    ASSERT_EQ(now.size(), builtin.size());
    for (size_t i = 0; i < now.size(); i++) {
      EXPECT_EQ(now[i].On, i != 2) << i;
      // Once written out, the sites belong to the file and no longer count as built-in.
      EXPECT_FALSE(now[i].Builtin);
      // Each source is wrapped in a list of one to reuse sameSources.
      EXPECT_TRUE(sameSources({now[i].Src}, {builtin[i]})) << i;
    }
    // On again: the written list reads as the built-in one.
    auto on = SwitchSite(*off, 2);
    ASSERT_TRUE(on) << on.error().msg;
    // Only the sources read are compared, not the text: the lines written out for the first switch
    // may stay in the file.
    EXPECT_TRUE(sameSources(LoadSources(tempFile("builtin-on.txt", *on)), builtin));
  }
}

TEST(SwitchSite, RefusedSwitches) {
  // The last site on stays on: without it the built-in list would come back unasked.
  auto last = SwitchSite("# off: One|one.com\nTwo|two.com\n", 1);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().msg, "the last site on stays on");
  // The text has one site, so only index 0 exists; an index past the end is an error.
  EXPECT_FALSE(SwitchSite("One|one.com\n", 5));
  // A site switched on while only switched-off lines are left keeps the built-in ones too.
  auto on = SwitchSite("# off: One|one.com\n", builtinSources().size());
  ASSERT_TRUE(on) << on.error().msg;
  // With no line switched on, the list is the eight built-in sites followed by the switched-off
  // ones, which puts One at index 8. Switching it on writes the eight out after it, nine in all;
  // without them, One alone would replace the built-in list.
  EXPECT_EQ(Sites(*on).size(), builtinSources().size() + 1);
  EXPECT_TRUE(base::HasPrefix(*on, "One|one.com\n"));
  // Other comments are not switched-off sites, nor is an unusable switched-off line.
  EXPECT_EQ(onOff(Sites("# offline: a.com\n#off:b.com\n# off: ftp://c.org\nd.com\n")),
            "-b.com +d.com ");
}

// One keyword found in the title, summary, tags or link is enough, and an empty filter lets
// everything through. The keywords here are lower-case, as LoadSources leaves them. "season 2"
// fails although the title has "Season" and the link "2024": a phrase must occur in one piece.
TEST(Matches, Keywords) {
  Item it;
  it.Title = "Spy×Family Gets New Anime Season";
  it.Summary = "The LIGHT NOVEL adaptation was announced.";
  it.Tags = "Manhwa News ";
  it.Link = "https://example.com/webtoons/2024/story";
  struct Case {
    std::vector<std::string> filter;
    bool want;
  } cases[] = {
      {{}, true},
      {{"manga"}, false},
      {{"manga", "light novel"}, true},  // in the summary, any case
      {{"manhwa"}, true},                // in the tags
      {{"webtoon"}, true},               // inside a longer word of the link
      {{"spy×family"}, true},
      {{"season 2"}, false},
  };
  for (const auto& c : cases) {
    // An empty filter has no first keyword to print, hence the check before filter[0].
    EXPECT_EQ(matches(it, c.filter), c.want) << (c.filter.empty() ? "" : c.filter[0]);
  }
}

// Site serves fixed bodies by path on 127.0.0.1.
struct Site {
  httplib::Server srv;
  // Status and text by path. For a 302 the text is the address to go to, for other statuses it is
  // the body.
  std::map<std::string, std::pair<int, std::string>> pages;
  std::unique_ptr<nettest::Serve> serve;
  std::mutex mu;
  std::vector<std::string> agents;

  explicit Site(std::map<std::string, std::pair<int, std::string>> p) : pages(std::move(p)) {
    srv.Get(".*", [this](const httplib::Request& q, httplib::Response& r) {
      {
        // The server runs handlers on its own threads, and several requests may come at once, so
        // the shared list needs the lock. pages is only read once the server is up and needs none.
        std::lock_guard lk(mu);
        // Noted before the lookup, so redirects and unknown paths leave an entry too.
        agents.push_back(q.get_header_value("User-Agent") + "|" + q.get_header_value("Accept"));
      }
      auto it = pages.find(q.path);
      if (it == pages.end()) {
        r.status = 404;
        return;
      }
      if (it->second.first == 302) {
        r.status = 302;
        r.set_header("Location", it->second.second);
        return;
      }
      r.status = it->second.first;
      // Feeds are sent as text/html as well, so the tests pass only if a feed is recognised by its
      // content and not by its declared type.
      r.set_content(it->second.second, "text/html");
    });
    // Comes last, when the handler is in place; URL depends on it for the address.
    serve = std::make_unique<nettest::Serve>(srv);
  }
  std::string URL(const std::string& path) const { return serve->Base() + path; }
};

// The helpers paste their arguments in unescaped, so callers must pass valid markup.
std::string rss(const std::string& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" + items + "</channel></rss>";
}
std::string rssItem(const std::string& title, const std::string& link,
                    const std::string& extra = "") {
  return "<item><title>" + title + "</title><link>" + link + "</link>" + extra + "</item>";
}
std::string htmlPage(const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>";
}
// Numbering starts at 1 on every call, so two calls on one page repeat the same links and texts.
std::string headlineLinks(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += "<a href=\"/front/2024/story-" + std::to_string(i) + "\">Front page headline number " +
           std::to_string(i) + "</a>";
  }
  return out;
}

TEST(Get, HeadersRedirectsAndLimit) {
  // The body is 1000 bytes over maxBody and is reached through a redirect, so one request checks
  // both: the data is cut at the limit rather than refused, and the URL returned is the final one.
  Site site({{"/big", {200, std::string(maxBody + 1000, 'x')}},
             {"/moved", {302, "/big"}},
             {"/gone", {410, ""}}});
  auto ctx = base::Background();
  auto client = net::NewClient(5s);
  auto r = get(ctx, client, site.URL("/moved"));
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Data.size(), maxBody);
  EXPECT_EQ(r->URL, site.URL("/big"));
  // The first entry belongs to the request for /moved, before the redirect was followed.
  EXPECT_EQ(site.agents.front(),
            std::string(net::UserAgent) +
                "|application/rss+xml, application/atom+xml, application/xml, text/xml, "
                "text/html, */*");
  auto gone = get(ctx, client, site.URL("/gone"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().msg, "HTTP 410");
}

TEST(FetchAll, EightSources) {
  // Start with nothing remembered, so that /blog/ really has to be searched for its feed.
  discoveryCache().Clear();
  Site site({
      {"/one.xml",
       {200, rss(rssItem("One A", "https://one.test/a") + rssItem("One B", "https://one.test/b"))}},
      {"/two.atom",
       {200,
        "<feed xmlns=\"http://www.w3.org/2005/Atom\">"
        "<entry><title>Anime only</title><link href=\"https://two.test/anime/1\"/></entry>"
        "<entry><title>Path match</title><link href=\"https://two.test/manga/2\"/></entry>"
        "<entry><title>Tag match</title><link href=\"https://two.test/3\"/>"
        "<category term=\"Manga\"/></entry></feed>"}},
      {"/blog/",
       {200, htmlPage("<link rel=\"alternate\" type=\"application/rss+xml\" "
                      "href=\"/blog/posts.rss\">",
                      "<p>Welcome</p>")}},
      {"/blog/posts.rss",
       {200,
        rss(rssItem("Post 1", "https://blog.test/1") + rssItem("Post 2", "https://blog.test/2"))}},
      {"/front", {200, htmlPage("", "<nav>" + headlineLinks(1) + "</nav>" + headlineLinks(3))}},
      {"/six.xml", {200, rss(rssItem("Nothing here", "https://six.test/1"))}},
      {"/thin", {200, htmlPage("", headlineLinks(2))}},
  });
  // Four sources give items and four fail. Nothing is expected to listen on port 1, /gone.xml is
  // not in the table and gives a 404, and /thin has only two headlines, too few to count as a
  // front page. Two of the failing ones share the name "Broken" to show how failures with one name
  // combine.
  std::vector<Source> sources = {
      {"Feed One", site.URL("/one.xml"), {}},
      {"Atom Two", site.URL("/two.atom"), {"manga"}},
      {"Announcing", site.URL("/blog/"), {}},
      {"Headliner", site.URL("/front"), {}},
      {"Dead", "http://127.0.0.1:1/feed", {}},
      {"Picky", site.URL("/six.xml"), {"webtoon", "light novel"}},
      {"Broken", site.URL("/gone.xml"), {}},
      {"Broken", site.URL("/thin"), {}},
  };
  auto got = FetchAll(base::Background(), net::NewClient(3s), sources);

  // Each source's items stay together and in order; sources come in finishing order.
  std::map<std::string, std::vector<std::string>> bySource;
  std::vector<std::string> order;
  for (const auto& it : got.Items) {
    // A name is added only when the source changes, so interleaved items would show: One, Two, One
    // gives three entries, not two. Four entries for four sources therefore prove that each stayed
    // together.
    if (order.empty() || order.back() != it.Source) order.push_back(it.Source);
    bySource[it.Source].push_back(it.Title);
  }
  EXPECT_EQ(order.size(), 4u);
  EXPECT_EQ(bySource["Feed One"], (std::vector<std::string>{"One A", "One B"}));
  // Neither title has the keyword: one entry matches by "/manga/" in its link, the other by its
  // category "Manga".
  EXPECT_EQ(bySource["Atom Two"], (std::vector<std::string>{"Path match", "Tag match"}));
  EXPECT_EQ(bySource["Announcing"], (std::vector<std::string>{"Post 1", "Post 2"}));
  // The page has four links, the first headline also standing in the navigation, and still gives
  // three items.
  EXPECT_EQ(bySource["Headliner"], (std::vector<std::string>{"Front page headline number 1",
                                                             "Front page headline number 2",
                                                             "Front page headline number 3"}));
  EXPECT_EQ(got.Items.size(), 9u);

  // Failures are kept by name, so four failed sources leave three entries. The count is checked
  // before the subscripts below, which would add a missing name.
  ASSERT_EQ(got.Failures.size(), 3u);
  EXPECT_TRUE(got.Failures.count("Dead"));
  EXPECT_EQ(got.Failures["Picky"].msg, "nothing matching \"webtoon, light novel\"");
  std::string broken = got.Failures["Broken"].msg;
  // Which of the two "Broken" sources leaves its message is not fixed, so either is accepted.
  EXPECT_TRUE(broken == "HTTP 404" || broken == "no feed and no headlines found on the page")
      << broken;
}

// An empty list must return at once with nothing in it, neither items nor failures.
TEST(FetchAll, NoSources) {
  auto got = FetchAll(base::Background(), net::NewClient(1s), {});
  EXPECT_TRUE(got.Items.empty());
  EXPECT_TRUE(got.Failures.empty());
}

}  // namespace
}  // namespace feeds
