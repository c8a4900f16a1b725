#include "base/html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; i++) out += s;
  return out;
}

struct Shape {
  size_t depth = 0, nodes = 0, maxAttributes = 0;
  std::string text;  // all text, in document order
};

Shape shapeOf(const GumboNode* root) {
  Shape sh;
  std::vector<std::pair<const GumboNode*, size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    sh.nodes++;
    sh.depth = std::max(sh.depth, d);
    const GumboVector* kids = nullptr;
    if (n->type == GUMBO_NODE_DOCUMENT) {
      kids = &n->v.document.children;
    } else if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
      kids = &n->v.element.children;
      sh.maxAttributes = std::max<size_t>(sh.maxAttributes, n->v.element.attributes.length);
    } else if (n->type == GUMBO_NODE_TEXT) {
      sh.text += n->v.text.text;
    }
    if (kids == nullptr) continue;
    for (unsigned i = kids->length; i-- > 0;)
      stack.emplace_back(static_cast<const GumboNode*>(kids->data[i]), d + 1);
  }
  return sh;
}

// Nesting that gumbo would follow thousands deep (recursing when it frees the tree, and scanning
// its whole stack for most tags) is flattened before gumbo sees it; the text inside stays, unless
// the page is so long that it is cut.
TEST(ParseHTML, DeepMarkupIsFlattened) {
  struct Case {
    const char* name;
    std::string page;
    bool cut;  // longer than the tree may grow
  } cases[] = {
      {"inline", repeat("<q>", 300000) + "end", true},
      {"span", repeat("<span>", 300000) + "end", true},
      {"div", repeat("<div>", 50000) + "end", false},
      {"article", repeat("<article><p>", 10000) + "end", false},
      {"table", repeat("<table><tr><td>", 10000) + "end", false},
      {"list", repeat("<ul><li>", 30000) + "end", false},
      {"foreign", repeat("<svg><foreignObject><div>", 20000) + "end", false},
      {"form", repeat("<form><div></form>", 30000) + "end", false},
      {"formatting", repeat("<b><i><u>", 20000) + "end", false},
  };
  for (const Case& c : cases) {
    auto doc = ParseHTML(c.page);
    ASSERT_TRUE(doc) << c.name;
    Shape sh = shapeOf((*doc)->document);
    // html, body and a text node come on top of the elements the page nests.
    EXPECT_LE(sh.depth, kHTMLDepth + 8) << c.name;
    if (!c.cut) {
      EXPECT_TRUE(sh.text.ends_with("end")) << c.name;
    }
  }
}

TEST(ParseHTML, CrowdedTagsKeepTheirFirstAttributes) {
  std::string page = "<p";
  for (int i = 0; i < 50000; i++)
    page += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  page += ">text</p>";
  auto doc = ParseHTML(page);
  ASSERT_TRUE(doc);
  Shape sh = shapeOf((*doc)->document);
  EXPECT_EQ(sh.maxAttributes, kHTMLAttributes);
  EXPECT_EQ(sh.text, "text");
  EXPECT_EQ(BoundHTML("<a x=1 y=\"2\" z>t</a>"), "<a x=1 y=\"2\" z>t</a>");
}

// Formatting elements closed early are reopened by every later text: a small page of them would
// otherwise make millions of nodes. The page is cut where its tree grows too large.
TEST(ParseHTML, NodesAreBounded) {
  std::string page = "<div>";
  for (int i = 0; i < 250; i++) page += "<b c=" + std::to_string(i) + ">";
  page += "</div>" + repeat("<div>x</div>", 4000);
  auto doc = ParseHTML(page);
  ASSERT_TRUE(doc);
  EXPECT_LE(shapeOf((*doc)->document).nodes, 2 * kHTMLNodes);
}

// Ordinary pages, sloppy ones included, reach gumbo as they are.
TEST(ParseHTML, OrdinaryPagesAreUntouched) {
  const char* pages[] = {
      "<!DOCTYPE html><html><head><title>T</title><meta charset=utf-8></head><body>"
      "<p>One<p>Two<ul><li>a<li>b</ul><table><tr><td>c<td>d</table></body></html>",
      "<b><p>misnested</b> bold</p><a href=x><div>block in a link</a></div>",
      "<script>if (a < b) document.write('<div><div><div>');</script>"
      "<style>p > a { x: 1 }</style><!-- <div> --><textarea><div></textarea>",
      "<svg><path d=M0/><g><circle r=1 /></g></svg><math><mi>x</mi></math>",
      "<select><option>a<option>b</select><form><input><button>go</button></form>",
      "<p>a < b & c</p><![CDATA[<div>]]><? pi ?></ p>",
  };
  for (const char* p : pages) EXPECT_EQ(BoundHTML(p), p);
}

// Dropping raw text leaves the elements, empty, and every other byte where it was: the pass ends
// a script where the tokenizer does, so text after a script that hides markup is still read.
TEST(ParseHTML, RawTextIsDroppedWhereTheTokenizerEndsIt) {
  struct Case {
    const char* page;
    const char* want;
  } cases[] = {
      {"<p>a<script>if (a < b) x('<p>');</script>b", "<p>a<script></script>b"},
      {"<style>p > a { x: 1 }</style><p>t", "<style></style><p>t"},
      {"<iframe src=x><p>fallback</p></iframe>z", "<iframe src=x></iframe>z"},
      {"<SCRIPT type=x>a</SCRIPT >b", "<SCRIPT type=x></SCRIPT >b"},
      // Inside "<!--" a nested "<script>" keeps the first "</script>" from ending the text.
      {"<script><!--<script></script>x</script>y", "<script></script>y"},
      {"<script><!-- a --></script>y", "<script></script>y"},
      {"<p>cut<script>never ends", "<p>cut<script>"},
      // Text that shows, or markup rather than raw text, is kept.
      {"<title>T</title><textarea><b></textarea><xmp><i></xmp>",
       "<title>T</title><textarea><b></textarea><xmp><i></xmp>"},
      {"<noscript><img src=a.jpg></noscript>", "<noscript><img src=a.jpg></noscript>"},
      {"<svg><script>a<g/></script><style>c</style></svg>",
       "<svg><script>a<g/></script><style>c</style></svg>"},
      {"<!-- <script> --><p>t</p>", "<!-- <script> --><p>t</p>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BoundHTML(c.page, RawText::Drop), c.want) << c.page;
    EXPECT_EQ(BoundHTML(c.page), c.page) << c.page;
  }
  auto doc = ParseHTML("<p>a<script>var s = '</p><p>no';</script>b</p>", RawText::Drop);
  ASSERT_TRUE(doc);
  EXPECT_EQ(shapeOf((*doc)->document).text, "ab");
}

// gumbo 0.10.1 gives up on some pages by failing an assertion, which would end the program; such
// a page is refused instead, and parsing goes on working.
TEST(ParseHTML, PagesGumboGivesUpOnAreRefused) {
  auto doc = ParseHTML("<table><svg><select>x<desc><select><tbody>");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().msg, "cannot parse page");
  auto ok = ParseHTML("<p>fine</p>");
  ASSERT_TRUE(ok);
  EXPECT_EQ(shapeOf((*ok)->document).text, "fine");
}

}  // namespace
}  // namespace base
