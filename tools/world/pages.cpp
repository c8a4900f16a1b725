// The HTML pages of the news sites. Articles carry the furniture real sites have (masthead and
// navigation, a sidebar of links, comments, a footer, a newsletter plea) around a proper body of
// paragraphs, headings and pictures, so that the app's extractor has something to throw away.
#include <algorithm>
#include <cstdio>
#include <string>

#include "world/internal.h"

namespace world {

namespace {

const char* const monthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* const style =
    "<style>body{font-family:Georgia,serif;margin:0;color:#222}"
    ".masthead,footer{background:#223;color:#eee;padding:12px 24px}"
    ".masthead a,footer a{color:#eee}nav ul{list-style:none;padding:0;display:flex;gap:16px}"
    ".layout{display:flex;gap:32px;padding:24px;max-width:1200px;margin:auto}"
    "main{flex:3}aside{flex:1;font-size:90%}img{max-width:100%;height:auto}"
    "figcaption{font-size:85%;color:#555}.ad{background:#eee;text-align:center;padding:40px}"
    "</style>\n";

// Uses the UTC calendar day, so the text does not depend on the machine's time zone. Months count
// from 1 and the table from 0, hence the subtraction.
std::string shortDate(base::Time t) {
  base::Civil c = base::ToCivil(t.UTC());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %d, %lld", monthAbbr[c.month - 1], c.day,
                static_cast<long long>(c.year));
  return buf;
}

// Leaves the body element open for footer to close, so a page begun with head must end with
// footer. The title is escaped here, but extra goes in as raw markup and the caller has to escape
// its values.
std::string head(const State& st, const Site& s, const std::string& title,
                 const std::string& extra) {
  std::string out =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      Esc(title) +
      "</title>\n<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n" +
      extra;
  if (s.kind == Kind::Page) {
    // A comments feed first, as blogs do; the app must pass over it.
    out += "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"" + Esc(s.Name) +
           " » Comments Feed\" href=\"/sites/" + s.Slug + "/comments/feed/\">\n";
  }
  // A Page site gets this link too, after its comments link and with the same RSS type, so only
  // title, address and order tell the two apart. A Headlines site gets no feed link at all.
  if (s.kind != Kind::Headlines) {
    out += "<link rel=\"alternate\" type=\"" +
           std::string(s.kind == Kind::Atom  ? "application/atom+xml"
                       : s.kind == Kind::RDF ? "application/rdf+xml"
                                             : "application/rss+xml") +
           "\" title=\"" + Esc(s.Name) + " » Feed\" href=\"" + Esc(st.Base + FeedPath(s)) + "\">\n";
  }
  return out + style + "</head>\n<body>\n";
}

// The slug goes into the addresses unescaped, here and in footer, so it must hold only characters
// that are plain in both a URL and an HTML attribute.
std::string masthead(const Site& s) {
  std::string p = "/sites/" + s.Slug + "/";
  return "<header class=\"masthead\">\n<a class=\"logo\" href=\"" + p + "\">" + Esc(s.Name) +
         "</a>\n<nav><ul><li><a href=\"" + p + "\">Home</a></li><li><a href=\"" + p +
         "category/news/\">News</a></li><li><a href=\"" + p +
         "category/reviews/\">Reviews</a></li><li><a href=\"" + p +
         "category/features/\">Features</a></li><li><a href=\"" + p +
         "category/interviews/\">Interviews with the people who make comics</a></li>"
         "</ul></nav>\n</header>\n";
}

// Lists up to five stories in stored order, leaving out index skip. An article passes its own
// index; the front page passes size_t(-1), which no story index equals.
std::string sidebar(const State& st, const Site& s, size_t skip) {
  std::string out = "<aside class=\"sidebar\">\n<h3>Most read this week</h3>\n<ol>\n";
  int shown = 0;
  // Counting the links written, not the stories passed, means the skipped one costs no place: with
  // ten stories and skip 2 the list holds 0, 1, 3, 4 and 5.
  for (size_t i = 0; i < s.Stories.size() && shown < 5; i++) {
    if (i == skip) continue;
    out += "<li><a href=\"" + Esc(st.Base + StoryPath(s, i)) + "\">" + Esc(s.Stories[i].Title) +
           "</a></li>\n";
    shown++;
  }
  return out + "</ol>\n<p>About " + Esc(s.Name) +
         ": independent coverage of comics and manga, written by a small team of volunteers "
         "who read everything so that you do not have to.</p>\n<div class=\"ad\">Advertisement"
         "</div>\n</aside>\n";
}

std::string footer(const Site& s) {
  std::string p = "/sites/" + s.Slug + "/";
  return "<footer>\n<p>© 2025 " + Esc(s.Name) + ". All rights reserved.</p>\n<p><a href=\"" + p +
         "about\">About us</a> · <a href=\"" + p + "contact\">Contact</a> · <a href=\"" + p +
         "privacy\">Privacy policy</a> · <a href=\"" + p +
         "subscribe\">Get our weekly letter about the comics we read</a></p>\n</footer>\n"
         "</body>\n</html>\n";
}

}  // namespace

// Escapes the title for both places it appears in, but inserts body as it is, so callers pass
// finished HTML.
std::string SimplePage(std::string_view title, std::string_view body) {
  return "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         Esc(title) + "</title>\n</head>\n<body>\n<h1>" + Esc(title) + "</h1>\n" +
         std::string(body) + "\n</body>\n</html>\n";
}

std::string FrontPage(const State& st, const Site& s) {
  std::string out = head(st, s, s.Name + ": manga and comics news", "") + masthead(s) +
                    "<div class=\"layout\">\n<main>\n<h1>" + Esc(s.Name) + "</h1>\n";
  if (s.kind == Kind::Headlines) {
    // Headlines only, the newest also repeated with a fragment, as front pages do.
    for (size_t i = 0; i < s.Stories.size(); i++) {
      // One story is linked plain, with #comments, for the first three also with #top, and for the
      // first five again from the sidebar in absolute form. A reader must drop fragments and
      // resolve addresses to count it once.
      std::string link = StoryPath(s, i);
      out += "<div class=\"headline\"><h2><a href=\"" + link + "\">" + Esc(s.Stories[i].Title) +
             "</a></h2><a href=\"" + link + "#comments\">Comments</a></div>\n";
    }
    out += "<h3>Top stories again</h3>\n<ul>\n";
    for (size_t i = 0; i < s.Stories.size() && i < 3; i++)
      out +=
          "<li><a href=\"" + StoryPath(s, i) + "#top\">" + Esc(s.Stories[i].Title) + "</a></li>\n";
    out += "</ul>\n<p><a href=\"/sites/" + s.Slug +
           "/tag/harbor-lights/\">More stories about Harbor Lights and its creator</a></p>\n";
  } else {
    for (size_t i = 0; i < s.Stories.size(); i++) {
      out += "<article class=\"teaser\"><h2><a href=\"" + StoryPath(s, i) + "\">" +
             Esc(s.Stories[i].Title) + "</a></h2><p>" + Esc(s.Stories[i].Summary) +
             "</p></article>\n";
    }
  }
  return out + "</main>\n" + sidebar(st, s, size_t(-1)) + "</div>\n" + footer(s);
}

// Writes all paragraphs before any markup, because the picture positions depend on their final
// number. The index i must be below s.Stories.size().
std::string ArticlePage(const State& st, const Site& s, size_t i) {
  const Story& story = s.Stories[i];
  // Seeding from slug, index and Seed gives a story the same text on each request. Paragraphs and
  // then section headings draw from this one generator, so an added or moved draw changes what
  // follows it.
  Rng r{Hash(s.Slug + "/story/" + std::to_string(i), st.opt.Seed)};
  Topic topic = TopicOf(story.Series);
  int pics = st.opt.Pictures;

  // The body: a lede, then paragraphs until the page reaches its size; never fewer than the
  // pictures need so that each picture stands between two paragraphs.
  size_t target = size_t(st.opt.ArticleKB) * 1024;
  // Leaves 4500 bytes of the target to the rest of the page. The test keeps the unsigned
  // subtraction from wrapping round: ArticleKB 4 gives 4096 and so want 0, while 20 gives 20480
  // and want 15980.
  size_t want = target > 4500 ? target - 4500 : 0;
  std::vector<std::string> paras;
  paras.push_back((story.Summary.empty() ? "" : story.Summary + " ") + Paragraph(r, topic, 220));
  size_t total = paras[0].size();
  // The loop stops only when there are both enough bytes and enough paragraphs. With want 0 and
  // five pictures it still goes on to seven paragraphs, and with no pictures to four.
  while (total < want || paras.size() < size_t(std::max(4, pics + 2))) {
    paras.push_back(Paragraph(r, topic, 300 + size_t(r.Below(500))));
    total += paras.back().size();
  }
  size_t n = paras.size();
  std::vector<size_t> picAfter;
  // Spreads the pictures evenly over the gaps: 12 paragraphs and 5 pictures give positions 1, 3,
  // 5, 7 and 9. Since n is at least pics + 2, no two pictures share a position and the last
  // paragraph comes after the last picture.
  for (int j = 0; j < pics; j++) picAfter.push_back(1 + size_t(j) * (n - 2) / size_t(pics));

  // The ending matters: draw in pictures.cpp reads the digit after "-p" and makes even numbers
  // comic pages, matching the captioned figures below.
  auto picName = [&](int j) { return s.Slug + "-" + std::to_string(i) + "-p" + std::to_string(j); };
  std::string extra = "<meta name=\"description\" content=\"" + Esc(story.Summary) +
                      "\">\n<meta property=\"og:title\" content=\"" + Esc(story.Title) + "\">\n";
  // Has the same name and size as the first figure's src, so both share one address and one cached
  // picture.
  if (pics > 0)
    extra += "<meta property=\"og:image\" content=\"" +
             Esc(st.Base + PicturePath(picName(0), 1200, 800)) + "\">\n";

  // The writer's name is not drawn from r but picked by story index plus slug length, wrapped
  // round the list, so it stays the same if the text changes.
  std::string out = head(st, s, story.Title + " — " + s.Name, extra) + masthead(s) +
                    "<div class=\"layout\">\n<main>\n<article>\n<h1>" + Esc(story.Title) +
                    "</h1>\n<p class=\"byline\"><img src=\"" +
                    PicturePath("avatar-" + Slug(topic.Creator), 48, 48, true) +
                    "\" width=\"48\" height=\"48\" alt=\"\"> By " +
                    Esc(Creators[(i + s.Slug.size()) % Creators.size()]) + " · " +
                    shortDate(story.Published) + "</p>\n";
  for (size_t k = 0; k < n; k++) {
    if (k > 0 && k % 3 == 0) out += "<h2>" + Esc(SectionHeading(r)) + "</h2>\n";
    out += "<p>" + Esc(paras[k]) + "</p>\n";
    if (k == 1)
      out +=
          "<p class=\"promo\">Sign up for our newsletter to get the week's comics news every "
          "Friday.</p>\n";
    for (int j = 0; j < pics; j++) {
      if (picAfter[size_t(j)] != k) continue;
      std::string name = picName(j);
      // Even pictures are captioned figures offered in several sizes, odd ones plain PNG images of
      // fixed size. The largest, 1920 by 1280, is 2457600 pixels and so within the limits in
      // pictures.cpp.
      if (j % 2 == 0) {
        out += "<figure class=\"wp-block-image\"><img src=\"" + PicturePath(name, 1200, 800) +
               "\" srcset=\"" + PicturePath(name, 640, 427) + " 640w, " +
               PicturePath(name, 1280, 853) + " 1280w, " + PicturePath(name, 1920, 1280) +
               " 1920w\" sizes=\"(max-width: 800px) 100vw, 800px\" alt=\"\" loading=\"lazy\">"
               "<figcaption>" +
               Esc(j == 0 ? "A page from " + topic.Series + " (courtesy of " + topic.Publisher + ")"
                          : "Artwork from " + topic.Series + " by " + topic.Creator) +
               "</figcaption></figure>\n";
      } else {
        out += "<div class=\"inline-image\"><img src=\"" + PicturePath(name, 800, 450, true) +
               "\" width=\"800\" height=\"450\" alt=\"" + Esc(topic.Series) + "\"></div>\n";
      }
    }
  }
  out +=
      "<p class=\"share\">Share this story: <a href=\"#\">Mastodon</a> · <a "
      "href=\"#\">Email</a></p>\n</article>\n<section class=\"related\">\n<h2>Related "
      "stories</h2>\n<ul>\n";
  // Takes the next three stories, wrapping at the end: for index 8 of ten, 9, 0 and 1. The bound
  // on k keeps a story from listing itself, so a lone story gets an empty list.
  for (size_t k = 1; k <= 3 && k < s.Stories.size(); k++) {
    size_t o = (i + k) % s.Stories.size();
    out += "<li><a href=\"" + StoryPath(s, o) + "\">" + Esc(s.Stories[o].Title) + "</a></li>\n";
  }
  out +=
      "</ul>\n</section>\n<section class=\"comments\" id=\"comments\">\n<h3>Comments</h3>\n"
      "<p>Comments are moderated. Please be kind to one another and stay on topic when you "
      "write here.</p>\n<form method=\"post\"><textarea name=\"comment\"></textarea>"
      "<button>Post comment</button></form>\n</section>\n</main>\n";
  return out + sidebar(st, s, i) + "</div>\n" + footer(s);
}

// SimplePage inserts b unescaped, so site names go through Esc and ampersands in addresses are
// written as entities while b is built.
std::string IndexPage(const State& st) {
  std::string b =
      "<p>A made-up internet for Panelvane. Everything here is invented.</p>\n"
      "<h2>News sites</h2>\n<ul>\n";
  for (const auto& s : st.news.Sites) {
    b += "<li><a href=\"" + FrontPath(s) + "\">" + Esc(s.Name) + "</a>";
    if (s.kind != Kind::Headlines)
      b += " (<a href=\"" + FeedPath(s) + "\">feed</a>)";
    else
      b += " (headlines only)";
    b += "</li>\n";
  }
  b += "</ul>\n<h2>Release API</h2>\n<ul>\n"
       "<li><a href=\"/mu/v1/releases/days?page=1&amp;include_metadata=true\">"
       "/mu/v1/releases/days?page=1</a></li>\n"
       "<li>POST /mu/v1/releases/search with {\"search\": \"Harbor Lights\"}</li>\n";
  if (!st.catalog.Series.empty())
    b += "<li><a href=\"/mu/v1/series/" + std::to_string(st.catalog.Series[0].ID) +
         "\">/mu/v1/series/" + std::to_string(st.catalog.Series[0].ID) + "</a></li>\n";
  b += "</ul>\n<h2>Comics</h2>\n<ul>\n"
       "<li><a href=\"/xkcd/info.0.json\">/xkcd/info.0.json</a> (the newest strip)</li>\n"
       "<li><a href=\"/archive/advancedsearch.php?q=fawcett-comics&amp;rows=8&amp;page=1\">"
       "/archive/advancedsearch.php</a></li>\n"
       "<li><a href=\"/archive/metadata/pv-captain-lantern-collection\">"
       "/archive/metadata/pv-captain-lantern-collection</a></li>\n";
  b += "</ul>\n<h2>Failures</h2>\n<ul>\n";
  for (const char* f : {"500", "stall", "trickle", "loop", "huge", "dead"})
    b += "<li><a href=\"/fault/" + std::string(f) + "\">/fault/" + f + "</a></li>\n";
  // The names matter: draw looks for "cover" and "page" in them, so this shows one picture of each
  // kind, the first as JPEG and the second as PNG.
  b += "</ul>\n<h2>Pictures</h2>\n<p><img src=\"" + PicturePath("sample-cover", 300, 420) +
       "\" alt=\"\"> <img src=\"" + PicturePath("sample-page", 300, 420, true) +
       "\" alt=\"\"></p>\n";
  return SimplePage("panelvane-world", b);
}

}  // namespace world
