/*
 * Checks how a news page is turned into an ordered list of text, heading and picture blocks, from
 * the limits on a single piece of text up to the choice of a region on a whole page. Small helpers
 * build HTML with text of a chosen length, so that cases can sit on either side of a limit, and
 * the letter of each paragraph shows where it came from. Whole-page tests go through extractOf and
 * compare the blocks in order, while the scoring and role tests parse a Page and look up elements
 * by id. The tests change nothing that another one reads, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "article/article.h"
#include "article/internal.h"
#include "page.h"

namespace article {

// googletest finds this by argument-dependent lookup when a comparison of blocks fails, so it has
// to stand in Block's own namespace; inside the unnamed namespace below it would not be found. A
// heading prints as: heading "Part one".
void PrintTo(const Block& b, std::ostream* os) {
  *os << (b.Heading ? "heading " : "") << (b.Image.empty() ? "" : b.Image + " ") << '"' << b.Text
      << '"';
}

namespace {

const char* kBase = "https://news.example/a/story.html";

// The expected numbers rely on text(n) being n bytes long. The default letter must also match the
// default of text(), since tests compare p(300) with text(300).
std::string p(size_t n, char letter = 'a') { return "<p>" + text(n, letter) + "</p>"; }

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. A failed extraction therefore gives an empty list, and callers that index the
// result check its size first.
std::vector<Block> extractOf(const std::string& html) {
  auto got = Extract(html, kBase);
  EXPECT_TRUE(got.has_value());
  return got ? *got : std::vector<Block>{};
}

// Limits are inclusive and counted in bytes: 40 to 4000 for a paragraph, at least 80 for a list
// item, 4 to 140 for a heading.
TEST(Keep, LengthsAndBoilerplate) {
  struct Case {
    std::string text;
    bool heading, listItem, want;
  };
  // The boilerplate rows are long enough to pass on length, so the word alone rejects them: 30
  // bytes plus " newsletter" is 41. With " cookie" the text has 247 bytes and stays, because such
  // a word counts only against shorter text.
  const Case cases[] = {
      {"", false, false, false},
      {text(39), false, false, false},
      {text(40), false, false, true},
      {text(79), false, true, false},
      {text(80), false, true, true},
      {text(30) + " newsletter", false, false, false},
      {text(40) + " Sign Up", false, false, false},
      {text(40) + " ©", false, false, false},
      {text(240) + " cookie", false, false, true},
      {text(4000), false, false, true},
      {text(4001), false, false, false},
      {"abc", true, false, false},
      {"abcd", true, false, true},
      {text(140), true, false, true},
      {text(141), true, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keep(c.text, c.heading, c.listItem), c.want) << c.text.size() << ": " << c.text;
}

TEST(Scores, LongParagraphsFeedFourAncestors) {
  // The 59-byte paragraph is one short of counting; if it counted, d5 would score 119 instead of
  // 60.
  Page page("<div id=d1><div id=d2><div id=d3><div id=d4><div id=d5>" + p(60) + p(59) +
            "</div></div></div></div></div>");
  auto got = scores(page.doc());
  // d1 is the fifth ancestor and gets no entry. The size is asserted first because the lines below
  // index the result.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::make_pair(page.find("d5"), int64_t(60)));
  // Each level up gets three quarters of the level below, cut to a whole number at every step: 60,
  // 45, 33 (from 33.75), 24 (from 24.75). Scaling 60 directly by the cube of three quarters would
  // give 25 for d2, so the rounding order matters.
  EXPECT_EQ(got[1], std::make_pair(page.find("d4"), int64_t(45)));
  EXPECT_EQ(got[2], std::make_pair(page.find("d3"), int64_t(33)));
  EXPECT_EQ(got[3], std::make_pair(page.find("d2"), int64_t(24)));
}

// The div inside the aside gets no score either, so a skipped element takes its whole subtree out
// of the count.
TEST(Scores, SkippedRegionsCountNothing) {
  Page page("<aside><div>" + p(300) + "</div></aside><nav>" + p(300) + "</nav>");
  EXPECT_TRUE(scores(page.doc()).empty());
}

TEST(Extract, ArticleElementWinsOverHigherScoringRegion) {
  // The side region holds 1200 bytes against 600 in the article element, so text volume alone
  // would pick the wrong one.
  std::string html = "<body><div id=side>" + p(400, 's') + p(400, 's') + p(400, 's') +
                     "</div><article>" + p(300, 'x') + p(300, 'y') + "</article></body>";
  auto got = extractOf(html);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Text, text(300, 'x'));
  EXPECT_EQ(got[1].Text, text(300, 'y'));
}

TEST(Extract, ShortArticleFallsBackToBestRegion) {
  // Here the article element has just 450 bytes, too little to win on its tag, and the div with
  // 800 bytes is taken instead.
  std::string html = "<body><main><div>" + p(400, 's') + p(400, 's') +
                     "</div></main><section><article>" + p(450, 'x') +
                     "</article></section></body>";
  auto got = extractOf(html);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Text, text(400, 's'));
}

TEST(Extract, LargestOfSeveralArticles) {
  // Sizes are 520, 600 (two paragraphs of 300) and 600. The total counts, not the longest
  // paragraph, and of the two equal ones the earlier is expected.
  std::string html = "<article>" + p(520, 'a') + "</article><article>" + p(300, 'b') + p(300, 'b') +
                     "</article><article>" + p(600, 'c') + "</article>";
  auto got = extractOf(html);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Text, text(300, 'b'));
}

// A page without readable text is a success with no blocks, not an error: extractOf also expects a
// value here. A share picture alone does not make an article.
TEST(Extract, NothingReadable) {
  EXPECT_TRUE(extractOf("<p>short</p>").empty());
  EXPECT_TRUE(extractOf("").empty());
  EXPECT_TRUE(extractOf(R"(<meta property="og:image" content="/s.jpg"><p>tiny</p>)").empty());
}

TEST(Collect, BlocksInReadingOrder) {
  // The blockquote's 50 bytes are held to the paragraph limit of 40, not to the list item limit of
  // 80, which is why it stays while the 79-byte item goes.
  std::string html =
      "<article><h1>Title outside the kept headings</h1><h2>Yes</h2><h2>Part one</h2>" + p(300) +
      "<ul><li>" + text(79) + "</li><li>" + text(80) + "</li></ul><blockquote>" + text(50) +
      "</blockquote><div><h3>" + text(141) + "</h3><span>" + text(100) +
      "</span></div><h4>Closing words</h4><figure><img src=end.jpg></figure></article>";
  auto got = extractOf(html);
  // The 3-byte and 141-byte headings go, so do the short list item and the heading and picture
  // left at the end; the loose text in the span is a paragraph of its own.
  std::vector<Block> want = {
      {true, "", "Part one"}, {false, "", text(300)}, {false, "", text(80)},
      {false, "", text(50)},  {false, "", text(100)},
  };
  EXPECT_EQ(got, want);
}

TEST(Collect, StandAlonePicturesNeedWidth400) {
  // The width must be a plain number of at least 400, so a missing width and "800px" both fail. A
  // figure vouches for its picture whatever the width, and its caption becomes the text of the
  // picture's block.
  std::string html = "<article>" + p(300) +
                     R"(<img src="narrow.jpg" width="399"><img src="wide.jpg" width="400">)"
                     R"(<img src="nowidth.jpg"><img src="px.jpg" width="800px">)"
                     R"(<figure><img src="small.jpg" width="50"><figcaption>Cap</figcaption>)"
                     "</figure>" +
                     p(300) + "</article>";
  auto got = extractOf(html);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1], (Block{false, "https://news.example/a/wide.jpg", ""}));
  EXPECT_EQ(got[2], (Block{false, "https://news.example/a/small.jpg", "Cap"}));
}

// Pictures a script loads, the stand-ins pages give for browsers without scripts, and the
// pictures set in paragraphs of their own; each is kept once, where it stands.
TEST(Collect, LazyPicturesAndTheirStandIns) {
  // The src is an inline placeholder; the real address is in data-src.
  const std::string lazy = R"(<img src="data:image/gif;base64,R0" data-src="lazy.jpg" width=800>)";
  // It states no width, so it is accepted only through the img before it: that img's width of 800
  // serves for both, even with white space or a comment between them. After an img without a width
  // it is dropped.
  const std::string stand = R"(<noscript><img src="lazy-full.jpg"></noscript>)";
  struct Case {
    const char* name;
    std::string middle;
    std::vector<std::string> want;  // the pictures between the two paragraphs
  } cases[] = {
      {"lazy img", lazy, {"lazy.jpg"}},
      {"its stand-in is not a second picture", lazy + "\n" + stand, {"lazy.jpg"}},
      {"the stand-in serves an img without an address",
       R"(<img src="data:," data-lazy="x" width=800> <!-- x --> )" + stand,
       {"lazy-full.jpg"}},
      {"a narrow img with a wide stand-in",
       R"(<img src="data:," width=300><noscript><img src="n.jpg" width=900></noscript>)",
       {"n.jpg"}},
      {"a stand-in needs width", R"(<img src="data:,">)" + stand, {}},
      {"a wide stand-in on its own",
       R"(<div><noscript><img src="n.jpg" width=900></noscript>)",
       {"n.jpg"}},
      {"tracking pixels", R"(<noscript><img src="t.jpg" width=1 height=1></noscript>)", {}},
      {"pictures in paragraphs",
       "<p>" + lazy + "</p><p><a href=x>" + lazy +
           R"(</a><picture><img src="pic.jpg"></picture></p>)"
           R"(<p><img src="small.jpg" width=50></p>)",
       {"lazy.jpg", "pic.jpg"}},
      {"not in a paragraph's furniture",
       R"(<p><span class="share"><img src="fb.jpg" width=800></span></p>)",
       {}},
  };
  for (const Case& c : cases) {
    // The outer paragraphs give the article 600 bytes of text, and checking that they are still
    // first and last shows that no picture moved past them and no stray text was added at the
    // ends.
    auto got = extractOf("<article>" + p(300) + c.middle + p(300, 'b') + "</article>");
    std::vector<std::string> images;
    ASSERT_GE(got.size(), 2u) << c.name;
    EXPECT_EQ(got.front().Text, text(300)) << c.name;
    EXPECT_EQ(got.back().Text, text(300, 'b')) << c.name;
    for (const Block& b : got)
      if (!b.Image.empty()) images.push_back(b.Image.substr(b.Image.rfind('/') + 1));
    EXPECT_EQ(images, c.want) << c.name;
  }
}

// A picture in a paragraph comes before the paragraph's text.
TEST(Collect, PictureInAParagraphLeadsItsText) {
  auto got = extractOf("<article>" + p(300) + "<p><img src=in.jpg width=900>" + text(200, 'c') +
                       "</p>" + p(300, 'b') + "</article>");
  std::vector<Block> want = {{false, "", text(300)},
                             {false, "https://news.example/a/in.jpg", ""},
                             {false, "", text(200, 'c')},
                             {false, "", text(300, 'b')}};
  EXPECT_EQ(got, want);
}

TEST(Collect, AtMostSixDistinctPictures) {
  std::string figs;
  // The second p1 must not use up one of the six places, or p6 would be lost; p7 is the one over
  // the limit.
  for (int i : {1, 2, 1, 3, 4, 5, 6, 7})
    figs += "<figure><img src=\"p" + std::to_string(i) + ".jpg\"></figure>";
  auto got = extractOf("<article>" + p(600) + figs + p(100) + "</article>");
  std::vector<std::string> images;
  for (const Block& b : got)
    if (!b.Image.empty()) images.push_back(b.Image.substr(b.Image.rfind('/') + 1));
  EXPECT_EQ(images,
            (std::vector<std::string>{"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}));
}

// The share picture is put in front only when the first four blocks hold no picture of their own.
TEST(Extract, SharePictureLeadsWhenFirstBlocksHaveNone) {
  std::string head = R"(<head><meta property="og:image" content="/share.jpg"></head>)";
  auto got = extractOf(head + "<article>" + p(600) + "</article>");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Block{false, "https://news.example/share.jpg", ""}));

  // The page's own picture is the fourth block, just early enough, so nothing is added and the
  // count stays at 5.
  got = extractOf(head + "<article>" + p(200) + p(200) + p(200) +
                  "<figure><img src=in.jpg></figure>" + p(200) + "</article>");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[3].Image, "https://news.example/a/in.jpg");

  // One more paragraph makes the picture the fifth block: six blocks from the page plus the share
  // picture in front give 7.
  got = extractOf(head + "<article>" + p(200) + p(200) + p(200) + p(200) +
                  "<figure><img src=in.jpg></figure>" + p(200) + "</article>");
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].Image, "https://news.example/share.jpg");
}

TEST(Extract, SurvivesDeepNesting) {
  // None of these elements is closed, so each repetition nests deeper, to 20000 levels or more.
  // Code that recursed once per level could exhaust the stack. The check is for a result at all,
  // not for its blocks.
  for (const char* open : {"<div>", "<noscript>", "<noscript><img src=n.jpg width=800>",
                           "<p><img src=data:, width=900><noscript>", "<figure><picture>"}) {
    std::string html;
    for (int i = 0; i < 20000; i++) html += open;
    html += "<article>" + p(600) + "</article>";
    auto got = Extract(html, kBase);
    ASSERT_TRUE(got.has_value()) << open;
  }
}

// Pages on which the reader's article sits beside a region that used to win the scoring, or
// whose text is not set in paragraphs. Each page gives the story's blocks and nothing else.
TEST(Extract, PicksTheStoryNotItsNeighbour) {
  // All of the text lies inside the anchor, so a paragraph made from this alone is nothing but
  // link text.
  auto link = [](int i, size_t n) {
    return "<a href=\"/s/" + std::to_string(i) + "\">" + text(n, 'm') + "</a>";
  };
  auto story = [](char a, char b) { return p(200, a) + p(200, b); };
  // The neighbours are built to outweigh the 400-byte story: 900 bytes of pure links in the
  // column, and 968 in the teasers, 400 of them links. The list items have 90 bytes each, above
  // the limit of 80, so length alone would not drop them.
  std::string linkColumn, teasers, linkList;
  for (int i = 0; i < 6; i++) linkColumn += "<p>" + link(i, 150) + "</p>";
  for (int i = 0; i < 8; i++) teasers += "<p>" + link(i, 50) + " " + text(70, 'q') + "</p>";
  for (int i = 0; i < 10; i++) linkList += "<li>" + link(i, 90) + "</li>";
  const Block s{false, "", text(200, 's')}, t{false, "", text(200, 't')};
  const std::string line = text(120, 'l');
  // Each line parted by br is a block of its own, and a double br leaves no empty block between.
  const Block l{false, "", line};
  struct Case {
    const char* name;
    std::string html;
    std::vector<Block> want;
  };
  // Table rows escape the 40-byte minimum, as "One 120,000" shows: cells are joined by a space,
  // while inline markup inside a cell adds none. In the slideshow the 150-byte captions go but the
  // pictures stay. In the last case 800 bytes of comments lie beside 300 of story, and the article
  // is still read without them.
  const Case cases[] = {
      {"a column of link paragraphs",
       "<div>" + linkColumn + "</div><div>" + story('s', 't') + "</div>",
       {s, t}},
      {"a column of teasers, a headline and a blurb each",
       "<div>" + teasers + "</div><div>" + story('s', 't') + "</div>",
       {s, t}},
      {"lines parted by br in a div",
       "<div>" + line + "<br>" + line + "<br><br>" + line + "<br>" + line + "</div><div>" +
           p(60, 'x') + "</div>",
       {l, l, l, l}},
      {"loose lines around inline markup",
       "<div><b>" + line + "</b><br>" + line + "</div>",
       {l, l}},
      {"preformatted text",
       "<article>" + p(300, 's') + "<pre>" + text(250, 'c') + "</pre>" + "</article>",
       {{false, "", text(300, 's')}, {false, "", text(250, 'c')}}},
      {"a table of figures, row by row",
       "<article>" + p(500, 's') +
           "<table><tr><th>Volume</th><th>Copies</th></tr><tr><td>One</td><td><b>120</b>,000</td>"
           "</tr></table></article>",
       {{false, "", text(500, 's')}, {false, "", "Volume Copies"}, {false, "", "One 120,000"}}},
      {"a layout table is read for its paragraphs",
       "<table><tr><td>" + story('s', 't') + "</td><td><p>short</p></td></tr></table>",
       {s, t}},
      // Collection drops a paragraph of more than 4000 bytes; it must not choose the region.
      {"an over-long paragraph beside the story",
       "<div>" + p(4001, 'x') + "</div><div>" + story('s', 't') + "</div>",
       {s, t}},
      // The story's sections are parted by a link list, which brings their parent's score down;
      // the sections scoring close to the best are gathered, a stray short note is not.
      {"sibling sections",
       "<div><section>" + p(300, 'a') + p(300, 'b') + p(300, 'c') + "</section><ul>" + linkList +
           "</ul><section>" + p(250, 'd') + p(250, 'e') + "</section><section>" + p(70, 'z') +
           "</section></div>",
       {{false, "", text(300, 'a')},
        {false, "", text(300, 'b')},
        {false, "", text(300, 'c')},
        {false, "", text(250, 'd')},
        {false, "", text(250, 'e')}}},
      // Parts of one story, each wrapped deep in the same markup, with a note between them.
      {"parts in the same markup",
       "<div><div><div class=\"story-part\">" + p(300, 'a') + p(300, 'b') + p(300, 'c') +
           "</div></div></div><div><p>" + text(100, 'n') +
           "</p></div><div><div><div class=\"story-part\">" + p(250, 'd') + p(250, 'e') +
           "</div></div></div>",
       {{false, "", text(300, 'a')},
        {false, "", text(300, 'b')},
        {false, "", text(300, 'c')},
        {false, "", text(250, 'd')},
        {false, "", text(250, 'e')}}},
      {"a teaser list inside the article",
       "<article>" + p(300, 's') + "<ul>" + linkList + "</ul>" + p(300, 't') + "</article>",
       {{false, "", text(300, 's')}, {false, "", text(300, 't')}}},
      {"a slideshow of captions inside the article",
       "<article>" + p(300, 's') + "<div class=\"slideshow\"><div><img src=g1.jpg width=800><p>" +
           text(150, 'c') + "</p></div><div><img src=g2.jpg width=800><p>" + text(150, 'c') +
           "</p></div></div>" + p(300, 't') + "</article>",
       {{false, "", text(300, 's')},
        {false, "https://news.example/a/g1.jpg", ""},
        {false, "https://news.example/a/g2.jpg", ""},
        {false, "", text(300, 't')}}},
      {"comments and hidden text inside the article",
       "<article>" + p(300, 's') + "<div hidden>" + p(300, 'h') + "</div>" + p(300, 't') +
           "<ol id=\"comments\"><li>" + text(300, 'c') + "</li></ol></article>",
       {{false, "", text(300, 's')}, {false, "", text(300, 't')}}},
      // With the class names read, the only text is furniture: it is read without them.
      {"a story in a wrapper named like furniture",
       "<div class=\"layout-with-sidebar\">" + story('s', 't') + "</div>",
       {s, t}},
      {"a short story is not traded for the comments below it",
       "<article>" + p(300, 's') + "<div class=\"comment-list\">" + p(400, 'c') + p(400, 'c') +
           "</div></article>",
       {{false, "", text(300, 's')}}},
  };
  // Whole lists are compared, so a block too many fails just like a missing one, and the name
  // tells which page it was.
  for (const Case& c : cases) EXPECT_EQ(extractOf("<body>" + c.html + "</body>"), c.want) << c.name;
}

TEST(Role, ClassAndIdNames) {
  struct Case {
    const char* html;
    Role want;
  };
  // Names match by whole words, so "header-adjust" is not an "ad", while "ads-top" is furniture. A
  // word such as "main" or "content" outweighs a furniture word beside it, but "post" does not.
  // Hiding an element outweighs even "content", and the style is read without regard to case or
  // spaces.
  const Case cases[] = {
      {"<div id=x class=\"sidebar\">", Role::Furniture},
      {"<div id=x class=\"post Related-Links\">", Role::Furniture},
      {"<div id=x><div id=\"comments\">", Role::Plain},  // only the element's own names count
      {"<section id=x class=\"ad\">", Role::Furniture},
      {"<section id=x class=\"ads-top wide\">", Role::Furniture},
      {"<section id=x class=\"header-adjust\">", Role::Plain},
      {"<div id=x class=\"content-with-sidebar\">", Role::Plain},
      {"<div id=x class=\"main share-bar\">", Role::Plain},
      {"<div id=x class=\"photo-gallery\">", Role::Gallery},
      {"<div id=x class=\"wp-caption\">", Role::Gallery},
      {"<div id=x style=\"color: red; display : none\">", Role::Furniture},
      {"<div id=x style=\"display: block\">", Role::Plain},
      {"<div id=x style=\"display:NONE\">", Role::Furniture},
      {"<div id=x aria-hidden=\"true\" class=\"content\">", Role::Furniture},
      {"<div id=x>", Role::Plain},
  };
  for (const Case& c : cases) {
    Page page(c.html);
    EXPECT_EQ(roleOf(page.find("x")), c.want) << c.html;
  }
  // With false as the second argument class names are ignored, which lets a story inside a wrapper
  // with a furniture name be read after all.
  Page page("<div id=x class=\"comments\">");
  EXPECT_EQ(roleOf(page.find("x"), false), Role::Plain);
}

TEST(Chars, CountsTextOfNonPictureBlocks) {
  // Headings count and captions do not: 4 bytes of "abcd" plus 2 of "ef" give 6, and the 7 of
  // "caption" are left out.
  EXPECT_EQ(Chars({{true, "", "abcd"}, {false, "http://x/p.jpg", "caption"}, {false, "", "ef"}}),
            6u);
  EXPECT_EQ(Chars({}), 0u);
}

}  // namespace
}  // namespace article
