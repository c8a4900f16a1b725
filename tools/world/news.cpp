// The news sites: who tells which story, their feeds in the three formats, and the routes to
// feeds, front pages and articles.
#include <algorithm>
#include <cstdio>
#include <string>

#include "world/internal.h"

namespace world {

namespace {

constexpr int maxHeadlines = 20;  // the most headlines the app reads off one page

// Indexed by the weekday number with Sunday as 0. Fixed English names keep the feed dates
// independent of the process's locale.
const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// rfc1123 writes t as RSS dates are written: at offset off, or in GMT.
std::string rfc1123(base::Time t, int32_t off, bool gmt) {
  // The time is moved into the target zone before it is split up, so that day and weekday fit the
  // printed offset. At -0500, 02:00 UTC on the 1st prints as 21:00 on the day before. When gmt is
  // set, off is ignored.
  base::Civil c = base::ToCivil(t.In(gmt ? 0 : off));
  char zone[16];
  if (gmt) {
    std::snprintf(zone, sizeof zone, "GMT");
  } else {
    // The sign is written separately because dividing a negative offset would put minus signs into
    // both fields. For -18000, a is 18000, which gives 5 hours and 0 minutes, printed as "-0500".
    int a = off < 0 ? -off : off;
    std::snprintf(zone, sizeof zone, "%c%02d%02d", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04lld %02d:%02d:%02d %s", weekdays[c.weekday], c.day,
                monthAbbr[c.month - 1], static_cast<long long>(c.year), c.hour, c.minute, c.second,
                zone);
  return buf;
}

// Returns a pointer into st.news.Sites, or null for an unknown slug. It stays valid only while
// that vector is left unchanged.
const Site* findSite(const State& st, const std::string& slug) {
  for (const auto& s : st.news.Sites)
    if (s.Slug == slug) return &s;
  return nullptr;
}

// The picture that a feed item carries.
std::string itemPicture(const State& st, const Site& s, size_t i, int w = 640, int h = 360) {
  // The name depends on site and item alone, for example "panel-post-3", so the thumbnail and the
  // large picture of an item share a name and differ only in size.
  return st.Base + PicturePath(s.Slug + "-" + std::to_string(i), w, h);
}

// summaryHTML is an item's summary as the site writes it into its feed, as HTML.
std::string summaryHTML(const State& st, const Site& s, size_t i) {
  const Story& story = s.Stories[i];
  std::string text = Esc(story.Summary);
  // The link is markup and is added after the summary was escaped; only its address goes through
  // Esc.
  if (s.Slug == "margin-notes")
    text += " <a href=\"" + Esc(st.Base + StoryPath(s, i)) + "\">Continue reading…</a>";
  std::string html;
  // rdfFeed writes no picture element of its own, so RDF items can show one only inside the
  // summary. Items 0, 3, 6 and so on have it, the rest come without a picture.
  if (s.kind == Kind::RDF && i % 3 == 0)
    html = "<p><img src=\"" + Esc(itemPicture(st, s, i)) + "\" alt=\"\"></p>";
  // The result is HTML that still has to be wrapped for XML: callers either pass it through Esc
  // once more or put it in CDATA.
  return html + "<p>" + text + "</p>";
}

std::string rssFeed(const State& st, const Site& s) {
  std::string base = st.Base;
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rss version=\"2.0\" xmlns:media=\"http://search.yahoo.com/mrss/\" "
      "xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n<title>" +
      Esc(s.Name) + "</title>\n<link>" + Esc(base + FrontPath(s)) + "</link>\n<atom:link href=\"" +
      Esc(base + FeedPath(s)) +
      "\" rel=\"self\" type=\"application/rss+xml\"/>\n<description>Manga and comics news from " +
      Esc(s.Name) + "</description>\n<language>en</language>\n";
  // One site writes its dates in GMT and sends its summaries escaped instead of in CDATA.
  bool plainStyle = s.Slug == "screentone-weekly";
  // The site of kind Page dates its items five hours behind UTC. If the plain-style site happens
  // to be that one, GMT still wins in rfc1123.
  int32_t off = s.kind == Kind::Page ? -5 * 3600 : 0;
  // The first story stands for the newest, which holds because BuildNews gives stories a growing
  // age.
  if (!s.Stories.empty())
    out +=
        "<lastBuildDate>" + rfc1123(s.Stories[0].Published, off, plainStyle) + "</lastBuildDate>\n";
  for (size_t i = 0; i < s.Stories.size(); i++) {
    const Story& story = s.Stories[i];
    std::string link = base + StoryPath(s, i);
    out += "<item>\n<title>" + Esc(story.Title) + "</title>\n<link>" + Esc(link) +
           "</link>\n<guid isPermaLink=\"true\">" + Esc(link) + "</guid>\n<pubDate>" +
           rfc1123(story.Published, off, plainStyle) +
           "</pubDate>\n<category>Manga</category>\n<category>News</category>\n";
    std::string html = summaryHTML(st, s, i);
    // Both forms read back as the same HTML. An ampersand in a summary is already "&amp;" here;
    // the first form makes it "&amp;amp;" and the XML reader undoes one level, while CDATA is
    // taken literally. CDATA would end early at "]]>", but Esc has turned every ">" of the summary
    // text into "&gt;".
    if (plainStyle)
      out += "<description>" + Esc(html) + "</description>\n";
    else
      out += "<description><![CDATA[" + html + "]]></description>\n";
    // Even items carry their picture as an enclosure and odd ones as media:content, so one feed
    // exercises both ways. RSS requires a length on an enclosure, and 0 fills that place.
    if (i % 2 == 0)
      out += "<enclosure url=\"" + Esc(itemPicture(st, s, i)) +
             "\" type=\"image/jpeg\" length=\"0\"/>\n";
    else
      out += "<media:content url=\"" + Esc(itemPicture(st, s, i)) + "\" medium=\"image\"/>\n";
    out += "</item>\n";
  }
  return out + "</channel>\n</rss>\n";
}

// RSS 1.0 names each item twice, first as a reference in the channel's list and then as an element
// beside the channel. The two addresses must be identical, so both are built from StoryPath in the
// same way.
std::string rdfFeed(const State& st, const Site& s) {
  std::string base = st.Base;
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<channel rdf:about=\"" +
      Esc(base + FeedPath(s)) + "\">\n<title>" + Esc(s.Name) + "</title>\n<link>" +
      Esc(base + FrontPath(s)) + "</link>\n<description>" + Esc(s.Name) +
      ": manga news</description>\n<items>\n<rdf:Seq>\n";
  for (size_t i = 0; i < s.Stories.size(); i++)
    out += "<rdf:li rdf:resource=\"" + Esc(base + StoryPath(s, i)) + "\"/>\n";
  out += "</rdf:Seq>\n</items>\n</channel>\n";
  for (size_t i = 0; i < s.Stories.size(); i++) {
    const Story& story = s.Stories[i];
    std::string link = base + StoryPath(s, i);
    // Dates are written nine hours ahead of UTC. The creator comes from the item's position, not
    // from its story: item 0 names the creator of series 5, whatever its headline is about.
    out += "<item rdf:about=\"" + Esc(link) + "\">\n<title>" + Esc(story.Title) +
           "</title>\n<link>" + Esc(link) + "</link>\n<description>" + Esc(summaryHTML(st, s, i)) +
           "</description>\n<dc:date>" + base::FormatRFC3339(story.Published.In(9 * 3600)) +
           "</dc:date>\n<dc:subject>Manga</dc:subject>\n<dc:creator>" +
           Esc(TopicOf(int(i + 5)).Creator) + "</dc:creator>\n</item>\n";
  }
  return out + "</rdf:RDF>\n";
}

std::string atomFeed(const State& st, const Site& s) {
  std::string base = st.Base;
  // Atom demands an updated date even for a feed without entries, so an empty site uses the
  // world's current time.
  std::string updated = s.Stories.empty() ? base::FormatRFC3339(st.Now.UTC())
                                          : base::FormatRFC3339(s.Stories[0].Published.UTC());
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\">\n"
      "<title>" +
      Esc(s.Name) + "</title>\n<subtitle>Manga, manhwa and webtoon news</subtitle>\n<id>" +
      Esc(base + FrontPath(s)) + "</id>\n<updated>" + updated +
      "</updated>\n<link rel=\"self\" type=\"application/atom+xml\" href=\"" +
      Esc(base + FeedPath(s)) + "\"/>\n<link rel=\"alternate\" type=\"text/html\" href=\"" +
      Esc(base + FrontPath(s)) + "\"/>\n";
  for (size_t i = 0; i < s.Stories.size(); i++) {
    const Story& story = s.Stories[i];
    std::string link = base + StoryPath(s, i);
    std::string when = base::FormatRFC3339(story.Published.UTC());
    // The comments link comes before the article link, so a reader has to choose by rel instead of
    // taking the first. As in the RDF feed, the author follows from the item's position, here
    // series i + 3.
    out += "<entry>\n<title>" + Esc(story.Title) +
           "</title>\n<link rel=\"replies\" type=\"text/html\" href=\"" + Esc(link) +
           "#comments\"/>\n<link rel=\"alternate\" type=\"text/html\" href=\"" + Esc(link) +
           "\"/>\n<id>" + Esc(link) + "</id>\n<published>" + when + "</published>\n<updated>" +
           when + "</updated>\n<author><name>" + Esc(TopicOf(int(i + 3)).Creator) +
           "</name></author>\n<summary type=\"html\">" + Esc(summaryHTML(st, s, i)) +
           "</summary>\n<category term=\"manga\" label=\"Manga\"/>\n<media:thumbnail url=\"" +
           Esc(itemPicture(st, s, i, 320, 180)) + "\"/>\n<media:content url=\"" +
           Esc(itemPicture(st, s, i)) + "\" type=\"image/jpeg\" medium=\"image\"/>\n</entry>\n";
  }
  return out + "</feed>\n";
}

// The feed of a site with its content type; empty for a site without one.
std::pair<std::string, const char*> feedOf(const State& st, const Site& s) {
  switch (s.kind) {
    case Kind::RSS:
    case Kind::Page:
      return {rssFeed(st, s), "application/rss+xml; charset=utf-8"};
    case Kind::RDF:
      return {rdfFeed(st, s), "application/rdf+xml; charset=utf-8"};
    case Kind::Atom:
      return {atomFeed(st, s), "application/atom+xml; charset=utf-8"};
    case Kind::Headlines:
      break;
  }
  // The null content type must not reach Send. The feed route cannot get here, because FeedPath is
  // empty for such a site and never equals a requested path.
  return {"", nullptr};
}

void notFound(httplib::Response& res) {
  res.status = 404;
  res.set_content(SimplePage("Not found", "<p>Nothing lives at this address.</p>"),
                  "text/html; charset=utf-8");
}

}  // namespace

std::string FrontPath(const Site& s) { return "/sites/" + s.Slug + "/"; }

// The file names have to keep matching the feed route in AddNews: lower-case letters, then .rss,
// .rdf or .xml. An empty result means that the site has no feed.
std::string FeedPath(const Site& s) {
  switch (s.kind) {
    case Kind::RSS:
      return "/sites/" + s.Slug + "/feed.rss";
    case Kind::RDF:
      return "/sites/" + s.Slug + "/index.rdf";
    case Kind::Atom:
      return "/sites/" + s.Slug + "/atom.xml";
    case Kind::Page:
      return "/sites/" + s.Slug + "/syndicate.rss";
    case Kind::Headlines:
      break;
  }
  return "";
}

// The number alone identifies the story; the words after it are for readers, and the article route
// ignores them. The index i must be valid, as it is not checked here.
std::string StoryPath(const Site& s, size_t i) {
  std::string slug = Slug(s.Stories[i].Title);
  // Cuts at the last hyphen at or before position 60, so no word is split: with hyphens at 52 and
  // 63, 52 characters remain. Without any hyphen there, rfind gives npos and the minimum falls
  // back to a hard cut at 60.
  if (slug.size() > 60) slug.resize(std::min<size_t>(slug.rfind('-', 60), 60));
  return "/sites/" + s.Slug + "/story/" + std::to_string(i) + "-" + slug;
}

// Sets up the sites first, then assigns the shared stories, then fills each site's list. Nothing
// here is random, so the same options give the same sites and headlines, and only the dates depend
// on now. At least one site is required, because the shared stories are assigned modulo that
// number.
News BuildNews(const World& w, base::Time now) {
  News n;
  int feeds = w.Sites;
  for (int k = 0; k < feeds; k++) {
    Site s;
    size_t names = SiteNames.size();
    s.Name = SiteNames[size_t(k) % names];
    // Once the names run out they start over with a number, so site 16 is "Panel Post 2". This
    // keeps the slugs distinct, and findSite depends on that.
    if (size_t(k) >= names) s.Name += " " + std::to_string(size_t(k) / names + 1);
    s.Slug = Slug(s.Name);
    static const Kind formats[] = {Kind::RSS, Kind::RDF, Kind::Atom};
    // Formats rotate, and the last of two or more sites becomes the Page kind. Six sites give RSS,
    // RDF, Atom, RSS, RDF, Page; a single site stays RSS.
    s.kind = k == feeds - 1 && feeds >= 2 ? Kind::Page : formats[k % 3];
    if (k == 0) s.Keywords = "manga, manhwa, webtoon, light novel";
    n.Sites.push_back(std::move(s));
  }
  // The headlines-only site is listed while it can yield as many items as the others: the app
  // reads at most 20 headlines off a page, so that every listed source gives -items items.
  Site h;
  h.Name = HeadlinesSiteName;
  h.Slug = Slug(h.Name);
  h.kind = Kind::Headlines;
  h.Listed = w.Items <= maxHeadlines;
  n.Sites.push_back(std::move(h));

  // Which site tells which shared story, at most once per site.
  std::vector<std::vector<std::pair<int, Headline>>> told(n.Sites.size());
  for (size_t k = 0; k < SharedStories.size(); k++) {
    std::vector<int> sites;
    for (const auto& t : SharedStories[k].Tellings) {
      // The headlines-only site was appended after the others, so its index is feeds. With three
      // sites, a telling for site 4 falls on site 1 and is skipped if that site already tells the
      // story.
      int site = t.Site < 0 ? feeds : t.Site % feeds;
      if (std::find(sites.begin(), sites.end(), site) != sites.end()) continue;
      sites.push_back(site);
      told[size_t(site)].push_back({SharedStories[k].Series, t.Text});
    }
    // A story counts as shared only when two or more listed sites tell it. With a single news
    // site, all tellings of the first story fall on site 0 and it is not counted.
    int listed = 0;
    for (int site : sites) listed += n.Sites[size_t(site)].Listed ? 1 : 0;
    if (listed >= 2) n.Shared++;
  }

  // Filler stories walk through series and templates so that no pair repeats until every
  // series has had every template.
  size_t filler = 0, fillerSeries = SeriesNames.size() - size_t(SharedSeries);
  for (size_t k = 0; k < n.Sites.size(); k++) {
    Site& s = n.Sites[k];
    int count = s.kind == Kind::Headlines ? std::min(w.Items, maxHeadlines) : w.Items;
    // Spreads a site's stories over four days: 24 items lie 240 minutes apart. The lower bound of
    // 1 avoids dividing by zero when no items are asked for.
    std::chrono::minutes spread(96 * 60 / std::max(count, 1));
    size_t shared = 0;
    for (int i = 0; i < count; i++) {
      Story story;
      // The shared stories are among a site's newest, every other item.
      if (i % 2 == 1 && shared < told[k].size()) {
        // Shared stories take positions 1, 3, 5 and so on until this site's are used up. A short
        // list may end before all of them have had a turn.
        auto [series, text] = told[k][shared++];
        story.Series = series;
        story.Title = text.Title;
        story.Summary = text.Summary;
      } else {
        story.Series = SharedSeries + int(filler % fillerSeries);
        // The extra filler / fillerSeries moves the templates on by one after each round of
        // series. There are 40 filler series and 20 templates, so without it a series would get
        // the same headline every round. Filler 0 and filler 40 are both series 4, with templates
        // 0 and 1.
        const Headline& t = Templates[(filler + filler / fillerSeries) % Templates.size()];
        std::string name = SeriesNames[size_t(story.Series)].Title;
        story.Title = Replace(t.Title, {{"S", name}});
        story.Summary = Replace(t.Summary, {{"S", name}});
        filler++;
      }
      // Age grows with i, which puts the newest story first, as the feeds expect. Seven minutes
      // per site keep sites from publishing in step: item 1 of site 2, with 24 items, is 20 + 240
      // + 14 = 274 minutes old.
      auto age = std::chrono::minutes(20) + spread * i + std::chrono::minutes(7 * int(k));
      story.Published = now.Add(-std::chrono::duration_cast<base::Duration>(age));
      story.Published.nsec = 0;
      s.Stories.push_back(std::move(story));
    }
  }
  return n;
}

// The handlers keep a reference to st, so it has to outlive the server. They read the sites
// without taking a lock, so st.news must be complete before serving starts and stay unchanged
// afterwards.
void AddNews(State& st) {
  st.srv.Get(R"(/sites/([a-z0-9-]+)/?)",
             [&st](const httplib::Request& req, httplib::Response& res) {
               const Site* s = findSite(st, req.matches[1]);
               if (!s) return notFound(res);
               Send(res, FrontPage(st, *s), "text/html; charset=utf-8");
             });
  st.srv.Get(R"(/sites/([a-z0-9-]+)/([a-z]+\.(rss|rdf|xml)))",
             [&st](const httplib::Request& req, httplib::Response& res) {
               const Site* s = findSite(st, req.matches[1]);
               // Comparing the whole path makes each site answer only under its own feed name;
               // atom.xml on an RSS site is a 404.
               if (!s || FeedPath(*s) != req.path) return notFound(res);
               auto [body, type] = feedOf(st, *s);
               Send(res, std::move(body), type);
             });
  st.srv.Get(R"(/sites/([a-z0-9-]+)/story/(\d{1,5})(-[a-z0-9-]*)?)",
             [&st](const httplib::Request& req, httplib::Response& res) {
               const Site* s = findSite(st, req.matches[1]);
               // The pattern admits one to five digits, so the conversion can neither throw nor
               // overflow. The index is still checked against the site's stories below.
               size_t i = std::stoul(req.matches[2]);
               if (!s || i >= s->Stories.size()) return notFound(res);
               Send(res, ArticlePage(st, *s, i), "text/html; charset=utf-8");
             });
}

}  // namespace world
