#include <gtest/gtest.h>

#include <random>
#include <string>

#include "article/article.h"
#include "article/internal.h"
#include "page.h"

namespace article {
namespace {

// The article element as the plain definition chooses it: every one collected in turn, leaving
// out those inside page furniture and link lists.
const GumboNode* collectEach(const GumboNode* doc, size_t& total) {
  const GumboNode* best = nullptr;
  total = 0;
  auto lists = linkLists(doc);
  std::vector<const GumboNode*> stack{doc};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (!hasChildren(n) || roleOf(n) == Role::Furniture || lists.count(n)) continue;
    if (is(n, GUMBO_TAG_ARTICLE)) {
      size_t t = Chars(collect(n, lists, "https://x.test/"));
      if (t > total) {
        total = t;
        best = n;
      }
    }
    pushChildren(stack, n);
  }
  return best;
}

void expectSameChoice(const std::string& html) {
  Page page(html);
  size_t want = 0, got = 0;
  const GumboNode* a = collectEach(page.doc(), want);
  const GumboNode* b = bestArticle(page.doc(), linkLists(page.doc()), got);
  EXPECT_EQ(got, want) << html;
  EXPECT_EQ(b, a) << html;
}

// The one-pass choice credits each text block to exactly the article elements whose collection
// reaches it: across nesting, pictures, skipped elements, text blocks inside text blocks, and
// headings left at the end.
TEST(BestArticle, AgreesWithCollectingEachArticle) {
  const std::string para = "<p>" + text(120) + "</p>", item = "<li>" + text(90) + "</li>";
  const std::string cases[] = {
      "<article>" + para + "<article>" + para + para + "</article></article>",
      "<article><h2>Heading one</h2>" + para + "<h3>Trailing heading</h3></article>",
      "<article><h2>Only headings</h2><h3>And more</h3></article><article>" + para + "</article>",
      "<article><ul>" + item + "<li><article>" + para + para + "</article></li></ul></article>",
      "<article><figure><article>" + para + "</article></figure>" + para + "</article>",
      "<article><nav>" + para + "</nav><aside><article>" + para + para + "</article></aside>" +
          para + "</article>",
      "<article><p>" + text(50) + "<article>" + para + "</article></p>" + para + "</article>",
      "<article><blockquote>" + para + "</blockquote><picture>" + para + "</picture></article>",
      "<div><article>" + para + "</article><article>" + para + "</article></div>",
      "<article><p>" + text(30) + " newsletter</p><p>" + text(4001) + "</p>" + para + "</article>",
      "<article><ul><li>" + text(60) + "<ul>" + item + "</ul></li></ul></article>",
  };
  for (const std::string& html : cases) expectSameChoice(html);

  // And on pages made of random pieces.
  const char* pieces[] = {
      "<article>", "</article>", "<p>", "</p>", "<li>", "</li>", "<ul>", "</ul>", "<h2>", "</h2>",
      "<h3>", "<blockquote>", "</blockquote>", "<figure>", "</figure>", "<nav>", "</nav>", "<div>",
      "</div>", "<br>", "<img width=500 src=a.jpg>", "<picture>", "</picture>", " ",
      // Links, loose text, tables and the names of furniture and galleries.
      "<a href=x>", "</a>", "<pre>", "</pre>", "<table><tr><td>", "</td><td>", "</td></tr></table>",
      "<div class=comments>", "<div class=gallery>", "<div hidden>", "<span>", "</span>"};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; round++) {
    std::string html;
    for (int k = 0, n = 5 + int(rng() % 60); k < n; k++) {
      if (rng() % 10 < 6) {
        html += pieces[rng() % std::size(pieces)];
      } else {
        html += text(rng() % 3 == 0 ? 30 + rng() % 300 : rng() % 20);
        if (rng() % 9 == 0) html += " newsletter ";
      }
    }
    expectSameChoice(html);
  }
}

// Thousands of nested article elements cost one pass, not one collection each (that took seconds),
// and a page nested deeper than gumbo can free still yields its article.
TEST(BestArticle, DeepAndNestedPages) {
  std::string nested;
  for (int i = 0; i < 5000; i++) nested += "<article><p>" + text(70) + "</p>";
  auto blocks = Extract(nested, "https://x.test/");
  ASSERT_TRUE(blocks);
  EXPECT_GE(Chars(*blocks), 500u);

  std::string deep = "<article>";
  for (int i = 0; i < 8; i++) deep += "<p>" + text(100) + "</p>";
  deep += "</article>";
  for (int i = 0; i < 300000; i++) deep += "<q>";
  blocks = Extract(deep, "https://x.test/");
  ASSERT_TRUE(blocks);
  EXPECT_EQ(blocks->size(), 8u);

  // Without article elements: parts of the same markup nested in one another, link lists nested
  // in one another, and a skipped element at the top, each read once.
  std::string parts, lists = "<nav>";
  for (int i = 0; i < 5000; i++) parts += "<div class=part><p>" + text(70) + "</p>";
  for (int i = 0; i < 5000; i++)
    lists += "<div><a href=x>" + text(70) + "</a><p>" + text(70) + "</p>";
  for (const std::string& page : {parts, lists}) {
    blocks = Extract(page, "https://x.test/");
    ASSERT_TRUE(blocks);
  }
  EXPECT_GE(Chars(*Extract(parts, "https://x.test/")), 500u);
}

}  // namespace
}  // namespace article
