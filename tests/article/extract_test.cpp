#include <gtest/gtest.h>

#include "article/article.h"
#include "article/internal.h"
#include "page.h"

namespace article {
namespace {

const char* kBase = "https://news.example/a/story.html";

std::string p(size_t n, char letter = 'a') { return "<p>" + text(n, letter) + "</p>"; }

std::vector<Block> extractOf(const std::string& html) {
  auto got = Extract(html, kBase);
  EXPECT_TRUE(got.has_value());
  return got ? *got : std::vector<Block>{};
}

TEST(Keep, LengthsAndBoilerplate) {
  struct Case {
    std::string text;
    bool heading, listItem, want;
  };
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
  Page page("<div id=d1><div id=d2><div id=d3><div id=d4><div id=d5>" + p(60) + p(59) +
            "</div></div></div></div></div>");
  auto got = scores(page.doc());
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::make_pair(page.find("d5"), int64_t(60)));
  EXPECT_EQ(got[1], std::make_pair(page.find("d4"), int64_t(45)));
  EXPECT_EQ(got[2], std::make_pair(page.find("d3"), int64_t(33)));
  EXPECT_EQ(got[3], std::make_pair(page.find("d2"), int64_t(24)));
}

TEST(Scores, SkippedRegionsCountNothing) {
  Page page("<aside><div>" + p(300) + "</div></aside><nav>" + p(300) + "</nav>");
  EXPECT_TRUE(scores(page.doc()).empty());
}

TEST(Extract, ArticleElementWinsOverHigherScoringRegion) {
  std::string html = "<body><div id=side>" + p(400, 's') + p(400, 's') + p(400, 's') +
                     "</div><article>" + p(300, 'x') + p(300, 'y') + "</article></body>";
  auto got = extractOf(html);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Text, text(300, 'x'));
  EXPECT_EQ(got[1].Text, text(300, 'y'));
}

TEST(Extract, ShortArticleFallsBackToBestRegion) {
  std::string html = "<body><main><div>" + p(400, 's') + p(400, 's') +
                     "</div></main><section><article>" + p(450, 'x') +
                     "</article></section></body>";
  auto got = extractOf(html);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Text, text(400, 's'));
}

TEST(Extract, LargestOfSeveralArticles) {
  std::string html = "<article>" + p(520, 'a') + "</article><article>" + p(300, 'b') + p(300, 'b') +
                     "</article><article>" + p(600, 'c') + "</article>";
  auto got = extractOf(html);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Text, text(300, 'b'));
}

TEST(Extract, NothingReadable) {
  EXPECT_TRUE(extractOf("<p>short</p>").empty());
  EXPECT_TRUE(extractOf("").empty());
  EXPECT_TRUE(extractOf(R"(<meta property="og:image" content="/s.jpg"><p>tiny</p>)").empty());
}

TEST(Collect, BlocksInReadingOrder) {
  std::string html =
      "<article><h1>Title outside the kept headings</h1><h2>Yes</h2><h2>Part one</h2>" + p(300) +
      "<ul><li>" + text(79) + "</li><li>" + text(80) + "</li></ul><blockquote>" + text(50) +
      "</blockquote><div><h3>" + text(141) + "</h3><span>" + text(100) +
      "</span></div><h4>Closing words</h4><figure><img src=end.jpg></figure></article>";
  auto got = extractOf(html);
  // The 3-byte and 141-byte headings go, so do the short list item, the loose span and the
  // heading and picture left at the end.
  std::vector<Block> want = {
      {true, "", "Part one"},
      {false, "", text(300)},
      {false, "", text(80)},
      {false, "", text(50)},
  };
  EXPECT_EQ(got, want);
}

TEST(Collect, StandAlonePicturesNeedWidth400) {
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

TEST(Collect, AtMostSixDistinctPictures) {
  std::string figs;
  for (int i : {1, 2, 1, 3, 4, 5, 6, 7})
    figs += "<figure><img src=\"p" + std::to_string(i) + ".jpg\"></figure>";
  auto got = extractOf("<article>" + p(600) + figs + p(100) + "</article>");
  std::vector<std::string> images;
  for (const Block& b : got)
    if (!b.Image.empty()) images.push_back(b.Image.substr(b.Image.rfind('/') + 1));
  EXPECT_EQ(images,
            (std::vector<std::string>{"p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg"}));
}

TEST(Extract, SharePictureLeadsWhenFirstBlocksHaveNone) {
  std::string head = R"(<head><meta property="og:image" content="/share.jpg"></head>)";
  auto got = extractOf(head + "<article>" + p(600) + "</article>");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Block{false, "https://news.example/share.jpg", ""}));

  got = extractOf(head + "<article>" + p(200) + p(200) + p(200) +
                  "<figure><img src=in.jpg></figure>" + p(200) + "</article>");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[3].Image, "https://news.example/a/in.jpg");

  got = extractOf(head + "<article>" + p(200) + p(200) + p(200) + p(200) +
                  "<figure><img src=in.jpg></figure>" + p(200) + "</article>");
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].Image, "https://news.example/share.jpg");
}

TEST(Extract, SurvivesDeepNesting) {
  std::string html;
  for (int i = 0; i < 20000; i++) html += "<div>";
  html += "<article>" + p(600) + "</article>";
  auto got = Extract(html, kBase);
  ASSERT_TRUE(got.has_value());
}

TEST(Chars, CountsTextOfNonPictureBlocks) {
  EXPECT_EQ(Chars({{true, "", "abcd"}, {false, "http://x/p.jpg", "caption"}, {false, "", "ef"}}),
            6u);
  EXPECT_EQ(Chars({}), 0u);
}

}  // namespace
}  // namespace article
